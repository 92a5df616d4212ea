// The race's picture banners: count-down digits, GO, checkpoint, winner and finished. Each is a
// textured quad that its process grows, blinks and fades on the draw list. The quad's record
// lives in module storage, not on the process's stack, so a banner killed while it runs leaves
// at worst a still picture until the HUD removes the banners' draw objects.
#include "snmsg.h"

#include <algorithm>

#include "drstate.h"
#include "geolib.h"
#include "glide.h"
#include "mainlib.h"
#include "os/osrand.h"
#include "sndraw.h"
#include "sngame.h"
#include "snhud.h"
#include "snsnd.h"
#include "triangle.h"
#include "vemko/vemko.h"

namespace
{
constexpr uint32_t SPEECH_FLAGS = 768;
constexpr uint32_t GO_SPEECH = 1034, GO_EFFECT = 103;
constexpr int GO_SPEECH_VOLUME = 180, GO_EFFECT_VOLUME = 255;
constexpr uint32_t GREEN = 0xFF00FF00u, YELLOW = 0xFFFFFF00u;
constexpr int BANNER_FONT = 7;

uint32_t textures[SNMSG2_TEXTURES];

// How a banner grows, blinks and fades, by frame k from 0.
struct banner_kind_t {
    const char *name;
    float x, y, scale, t_extent;
    double growth;
    int32_t grow_last;
    int32_t blink_first, blink_last; // alpha 0 while k mod 10 is 0..4
    int32_t fade_first, fade_last;
    double fade;
    int32_t frames;
    int32_t clear_slot; // cleared at the start of every frame, -1 none
};
constexpr banner_kind_t COUNT = {"count", 320, 280, 0.08f, 1.0f, 0.00866667, 59, 0, -1, 41, 59, 0.05, 60, -1};
constexpr banner_kind_t GO = {"go", 320, 280, 0.08f, 0.5f, 0.00866667, 60, 11, 59, 61, 99, 0.025, 100, -1};
constexpr banner_kind_t CHKPNT = {"chkpnt", 320, 305, 0.1f, 0.125f, 0.01, 99, 0, -1, 81, 99, 0.05, 100, SNMSG_RACE_SLOT};
constexpr banner_kind_t WINNER = {"winner", 320, 0, 0.0f, 0.25f, 0.0166667, 30, 11, 59, 361, 419, 0.0166667, 420, -1};

struct banner_t {
    banner_draw_t record;
    PexaHandle object;
};
banner_t banners[SNMSG2_BANNERS];

// A record is free once no draw object reads it: its banner ended, or the HUD removed the
// draw object of a banner that was killed.
bool in_use(const banner_t &b)
{
    if (!b.object)
        return false;
    for (auto *o = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); o; o = o->next)
        if (o->data == &b.record)
            return true;
    return false;
}

banner_t *take_banner()
{
    for (banner_t &b : banners)
        if (!in_use(b))
            return &b;
    return nullptr;
}

void run_banner(const banner_kind_t &kind, int picture, uint32_t texture, float y)
{
    banner_t *b = take_banner();
    if (!b)
        return;
    const snmsg2_picture_t &p = snmsg2_pictures[picture];
    double s = kind.scale, a = 1.0;
    b->record = {texture, kind.x, y, static_cast<float>(s * p.width), static_cast<float>(s * p.height), 255.0f, 1.0f,
                 kind.t_extent};
    b->object = pexa_add_draw_object(kind.name, SNHUD_BANNER_DRAW_ID, 0, SNMSG2_DRAW_ORDER, &b->record,
                                     snmsg2_draw_banner);
    if (!b->object)
        return;
    for (int32_t k = 0; k < kind.frames; k++) {
        if (kind.clear_slot >= 0)
            snmsg_clear(kind.clear_slot);
        if (k >= 1 && k <= kind.grow_last)
            s += kind.growth;
        if (k >= kind.fade_first && k <= kind.fade_last)
            a = std::max(a - kind.fade, 0.0);
        b->record.half_width = static_cast<float>(s * p.width);
        b->record.half_height = static_cast<float>(s * p.height);
        const bool blanked = k >= kind.blink_first && k <= kind.blink_last && k % 10 < 5;
        b->record.alpha = blanked ? 0.0f : static_cast<float>(255.0 * a);
        sleep_me(1);
    }
    pexa_delete_draw_object(b->object);
    b->object = nullptr;
}

void text_banner(const char *text, int32_t in, int32_t hold, uint32_t colour, int32_t x_start, int32_t x_hold,
                 int32_t x_end, int32_t y)
{
    snmsg_post(SNMSG_RACE_SLOT, in, hold, in, colour, BANNER_FONT, 2, text, x_start, x_hold, x_end, y, y, y);
}

void show_result(int picture, int32_t y, int32_t text_y)
{
    if (textures[picture]) {
        iqcreate("winner", SNHUD_CLASS, snmsg2_winner_proc, textures[picture], y, 0, 0);
        return;
    }
    text_banner(snmsg2_pictures[picture].text, 15, 420, GREEN, -200, static_cast<int32_t>(screen_width * 0.5f), 700,
                text_y);
}
} // namespace

uint32_t snmsg2_load_banner_texture(const char *name)
{
    const pexa_texture_t *t =
        pexa_load_texture(name, static_cast<int>(Geolib_GetTextureContext()), 0, 0, 0, 0, 1, 1);
    return t ? t->handle : 0;
}

void snmsg2_load_textures()
{
    for (int i = 0; i < SNMSG2_TEXTURES; i++)
        textures[i] = snmsg2_load_banner_texture(snmsg2_pictures[i].texture);
}

void snmsg2_init() {}
void snmsg2_stop() {}

void snmsg2_start_countdown(int32_t n) { iqcreate("count", SNHUD_CLASS, snmsg2_count_proc, n, 0, 0, 0); }

void snmsg2_show_go()
{
    snsnd_effect_call(GO_EFFECT + static_cast<uint32_t>(os_rand() % 3), GO_EFFECT_VOLUME, 0);
    if (textures[SNMSG2_GO]) {
        snsnd_speech_call(GO_SPEECH, GO_SPEECH_VOLUME, SPEECH_FLAGS);
        iqcreate("go", SNHUD_CLASS, snmsg2_go_proc, 0, 0, 0, 0);
    } else {
        text_banner("GO!", 10, 60, GREEN, -150, 320, -150, 300);
    }
}

void snmsg2_show_checkpoint()
{
    if (sngame_get_raw_game_state() == GS_RACE_OVER)
        return;
    if (textures[SNMSG2_CHKPNT])
        iqcreate("chkpnt", SNHUD_CLASS, snmsg2_checkpoint_proc, 0, 0, 0, 0);
    else
        text_banner("CHECKPOINT!", 10, 90, YELLOW, -300, 320, -300, 300);
}

void snmsg2_show_winner(int32_t y) { show_result(SNMSG2_WINNER, y, y); }
void snmsg2_show_finished() { show_result(SNMSG2_FINISH, 434, 420); }

void snmsg2_draw_banner(void *data)
{
    const banner_draw_t *r = static_cast<const banner_draw_t *>(data);
    const pexa_texture_t *t = pexa_get_texture(r->texture);
    if (!t)
        return;
    GameDrawState_Set(draw_state_default);
    GameDrawState_SetTexture(t);
    const uint32_t alpha = static_cast<uint32_t>(static_cast<int32_t>(r->alpha)) & 0xFF;
    GameDrawState_SetConstantColor(alpha << 24 | 0xFFFFFF);
    // Our images keep their top row first and the screen counts y up, so the quad runs t from
    // 0 at its top edge, and both triangles turn counter-clockwise to pass the preset's culling.
    const float l = r->x - r->half_width, rt = r->x + r->half_width;
    const float top = r->y + r->half_height, bottom = r->y - r->half_height;
    const float s = 255.0f * r->s_extent, tt = 255.0f * r->t_extent;
    const TriVertexTall left_top = {l, top, 1.0f, 0.0f, 0.0f}, right_top = {rt, top, 1.0f, s, 0.0f};
    const TriVertexTall left_bottom = {l, bottom, 1.0f, 0.0f, tt}, right_bottom = {rt, bottom, 1.0f, s, tt};
    grDrawTriangle(&left_top, &left_bottom, &right_bottom);
    grDrawTriangle(&left_top, &right_bottom, &right_top);
}

void snmsg2_count_proc(intptr_t *args)
{
    static constexpr struct {
        uint32_t call;
        int volume;
    } speech[3] = {{1030, 170}, {1029, 160}, {1028, 150}}; // 1, 2, 3
    const intptr_t n = args[0];
    if (n < 1 || n > 3)
        return;
    snsnd_speech_call(speech[n - 1].call, speech[n - 1].volume, SPEECH_FLAGS);
    const int picture = SNMSG2_CNT3 + static_cast<int>(3 - n);
    if (textures[picture])
        run_banner(COUNT, picture, textures[picture], COUNT.y);
}

void snmsg2_go_proc(intptr_t *) { run_banner(GO, SNMSG2_GO, textures[SNMSG2_GO], GO.y); }

// Clears the race slot every frame, so no race text stands under the banner.
void snmsg2_checkpoint_proc(intptr_t *)
{
    run_banner(CHKPNT, SNMSG2_CHKPNT, textures[SNMSG2_CHKPNT], CHKPNT.y);
}

void snmsg2_winner_proc(intptr_t *args)
{
    run_banner(WINNER, SNMSG2_WINNER, static_cast<uint32_t>(args[0]), static_cast<float>(args[1]));
}
