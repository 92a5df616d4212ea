/*
 * Loads a track's background scene, keeps its objects centred on the camera's target, and replaces
 * some of its textures in small steps. Loading picks a table record, reads its scene file and
 * collects substitute images; init then builds one draw state shared by the background objects,
 * the object slots, a task per slot and a download task. The trigger only sets flags, which the
 * download task polls once a frame. The hooks must run as load, init, exit, unload, because tasks
 * and objects hold pointers into the slots, the draw state and the substitute data.
 */
#include "snbgrnd.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "camera.h"
#include "glide.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "os/osfile.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sndraw.h"
#include "snfog.h"

#define SNBGRND_SOURCE "snbgrnd"

namespace
{

void free_backgrounds(const snbgrnd_record_t *record);

constexpr snbgrnd_record_t none{};

// Fills one prefix and leaves the other three null; the loops over prefixes skip those.
constexpr snbgrnd_record_t row(const char *file, const char *prefix, int32_t trigger)
{
    return {file, {prefix, nullptr, nullptr, nullptr}, snbgrnd_init_generic, free_backgrounds, trigger};
}

// Twenty tracks, then the default that stands for every track without a file.
const snbgrnd_record_t s_table[SNBGRND_TRACKS + 1] = {
    row("bg_lvl1", "sky1", 284), row("bg_lvl2", "sky2", -1), none, row("bg_lvl4", "sky4", -1),
    row("bg_lvl5", "sky5", -1),  row("bg_lvl6", "sky6", -1), row("bg_lvl7", "sky7", -1), row("bg_lvl8", "sky8", 865),
    none, none, none, none, none, none, none, none, none, none, none, none,
    row("bg_lvl0", "sky0", 0),
};

// Never null: it starts at the default record and loading only moves it to another table row.
const snbgrnd_record_t *s_record = &s_table[SNBGRND_TRACKS];
bool s_file_loaded;

snbgrnd_slot_t s_slots[MAX_BACKGROUNDS];
int s_slot_count;

// Entries below s_sub_count include names that do not qualify or whose file failed to load. Those
// have loaded at 0 and serve only to recognise the name again.
snbgrnd_tex_sub_t s_subs[MAX_TEX_SUBS];
int s_sub_count;
bool s_subs_full; // the warning of a 41st name is given once a load
// s_started runs the walk and s_index is its position. s_done blocks another start until the next
// init.
int s_started, s_done, s_index;

GameDrawState *s_state;
float s_fog_level;

// Copied bytewise, because the data is a plain byte buffer; the word is taken in the machine's own
// byte order.
uint32_t header_word(const uint8_t *data, int offset)
{
    uint32_t w;
    std::memcpy(&w, data + offset, sizeof w);
    return w;
}

// Both formats take 16 bits a texel, which is where the factor 2 in the size and offset sums comes
// from.
int is_texel_format(uint32_t format) { return format == GR_TEXFMT_RGB_565 || format == GR_TEXFMT_ARGB_4444; }

// A substitute must cover the texture it replaces exactly, or the download reads past the file
// and writes past the texture.
bool fits(const char *file, const uint8_t *data, int64_t size, const GeolibTexture *texture)
{
    const pexa_texture_t *t = pexa_get_texture(texture->handle);
    bool ok = t && size >= SNBGRND_HEADER_SIZE;
    // The header is read only once the file is known to hold its 40 bytes. The size is summed in
    // 64 bits: a 256 by 256 image needs 40 + 256 * 256 * 2 = 131112 bytes.
    if (ok) {
        uint32_t w = header_word(data, 16), h = header_word(data, 20), format = header_word(data, 36);
        ok = is_texel_format(format) && format == (uint32_t)t->format && w == (uint32_t)t->width &&
             h == (uint32_t)t->height && size >= SNBGRND_HEADER_SIZE + (int64_t)w * h * 2;
    }
    if (!ok)
        misc_warning("snbgrnd_check_geometry_for_tex_sub(): WARNING - \"%s\" does not fit its texture\n", file);
    return ok;
}

// Read whole at load, so the race never waits on the disk.
void load_substitute(snbgrnd_tex_sub_t *sub, GeolibTexture *texture)
{
    os_file_info_t info;
    // An absent file is passed over silently; one that exists but cannot be read gets a warning.
    if (!os_find_file(vemko_game_folder(), sub->file_name, &info))
        return;
    uint8_t *data = nullptr;
    // The upper limit keeps the size within a long where that type has 32 bits.
    if (!info.is_folder && info.size > 0 && info.size <= INT32_MAX) {
        data = static_cast<uint8_t *>(std::malloc(info.size));
        // The reader gets the address of a copy, so data still holds the allocated block for the
        // free below.
        void *buffer = data;
        if (data && dioReadFile(sub->file_name, &buffer, static_cast<long>(info.size)) != info.size) {
            std::free(data);
            data = nullptr;
        }
    }
    if (!data) {
        misc_warning("snbgrnd_check_geometry_for_tex_sub(): WARNING - couldn't load \"%s\"\n", sub->file_name);
        return;
    }
    if (!fits(sub->file_name, data, info.size, texture)) {
        std::free(data);
        return;
    }
    // The record owns the buffer from here until snbgrnd_unload frees it. Earlier exits leave
    // loaded at 0, so the download walk skips the record.
    sub->data = data;
    sub->loaded = 1;
    sub->texture = texture;
}

bool known_name(const char *name)
{
    for (int i = 0; i < s_sub_count; i++)
        if (strcasecmp(s_subs[i].texture_name, name) == 0)
            return true;
    return false;
}

// Frees and clears every slot, used or not. Tasks and display objects point into these arrays, so
// they must be gone first.
void free_backgrounds(const snbgrnd_record_t *)
{
    for (snbgrnd_slot_t &slot : s_slots) {
        std::free(slot.objs);
        slot = snbgrnd_slot_t{};
    }
    s_slot_count = 0;
}

snbgrnd_slot_t *new_background()
{
    if (s_slot_count >= MAX_BACKGROUNDS) {
        misc_assert_failed("snbgrnd_new_background(): MAX_BACKGROUNDS exceeded", "num_backgrounds >= MAX_BACKGROUNDS",
                           SNBGRND_SOURCE, 226);
        return nullptr;
    }
    return &s_slots[s_slot_count++];
}

// Runs once a frame while the slot's moved bit is set. SNBGRND_SLOT_CREATED is 3 and includes that
// bit (3 & 2 = 2), so a new slot starts out moving.
void bkgrnd_proc(intptr_t *args)
{
    auto *slot = reinterpret_cast<snbgrnd_slot_t *>(args[0]);
    while (slot->flags & SNBGRND_SLOT_MOVED) {
        Matrix m;
        math_matrix_rotate_y(&m, &math_identity_matrix, math_degrees_to_radians(slot->angle));
        slot->angle += slot->step;
        // One correction is enough while a step stays within 360 degrees: 359.5 plus 1 gives
        // 360.5, then 0.5.
        if (slot->angle > 360.0f)
            slot->angle -= 360.0f;
        else if (slot->angle < 0.0f)
            slot->angle += 360.0f;
        // Following the camera's target every frame keeps the scenery from coming nearer as the
        // camera travels.
        math_matrix_set_translation(&m, &camera_get_camera()->target);
        for (int i = 0; i < slot->count; i++)
            math_matrix_copy(&slot->objs[i].ownMatrix, &m);
        // The fog share becomes the top byte: density 0.5 at level 0.5 gives 63.75, stored as 63.
        // The OR needs the packed colour to leave that byte zero.
        const float a = std::clamp(snfog_get_density() * s_fog_level * 255.0f, 0.0f, 255.0f);
        s_state->words[GDS_CONSTANT_COLOR] = GameDrawState_PackColor(snfog_get_color()) | (uint32_t)a << 24;
        sleep_me(1);
    }
}

// One step of the walk: up to 16 rows of the current record, or its mark, or on past records
// with nothing to send; never past the count.
void download_step()
{
    while (s_started && s_index < s_sub_count) {
        snbgrnd_tex_sub_t &sub = s_subs[s_index];
        const pexa_texture_t *t =
            sub.loaded && !sub.downloaded && sub.texture ? pexa_get_texture(sub.texture->handle) : nullptr;
        const uint32_t format = t ? header_word(sub.data, 36) : 0;
        if (t && !is_texel_format(format))
            misc_assert_failed("snbgrnd_download_subtex_proc(): Bad texel format",
                               "(header->format != GR_TEXFMT_RGB_565) && (header->format != GR_TEXFMT_ARGB_4444)",
                               SNBGRND_SOURCE, 390);
        if (!t || !is_texel_format(format)) {
            s_index++;
            continue;
        }
        const int32_t width = (int32_t)header_word(sub.data, 16), height = (int32_t)header_word(sub.data, 20);
        // The index stays put while rows remain, so the next frame resumes at sub.rows. A texture
        // of 256 rows takes 16 steps, and a 17th marks it downloaded; the step after that moves on
        // to the next record.
        if (sub.rows < height) {
            // The last row passed to Glide is inclusive, hence the - 1. A height of 40 goes as
            // rows 0 to 15, 16 to 31 and 32 to 39. The source starts after the header: at width
            // 256 and row 16 that is byte 40 + 512 * 16 = 8232.
            const int32_t n = std::min(SNBGRND_ROWS_PER_FRAME, height - sub.rows);
            grTexDownloadMipMapLevelPartial(t->tmu, t->start_address, t->large_lod, t->large_lod, t->aspect, t->format,
                                            GR_MIPMAPLEVELMASK_BOTH,
                                            sub.data + SNBGRND_HEADER_SIZE + (size_t)width * 2 * sub.rows, sub.rows,
                                            sub.rows + n - 1);
            sub.rows += n;
        } else {
            sub.downloaded = 1;
        }
        return;
    }
}

// Loops until killall ends it in snbgrnd_exit. Completion is noticed on the frame after the walk
// passes the last record.
void bgdown_proc(intptr_t *)
{
    for (;;) {
        if (s_started && s_index >= s_sub_count) {
            s_started = 0;
            s_done = 1;
        }
        download_step();
        sleep_me(1);
    }
}

} // namespace

int snbgrnd_name_qualifies(const char *name)
{
    auto c = [name](int i) { return static_cast<unsigned char>(name[i]); };
    // Makes sure eight characters exist before they are tested, so a short name is not read past
    // its end.
    for (int i = 0; i < 8; i++)
        if (!name[i])
            return 0;
    // Only lower case b, g, t and a match, so the caller lowers the name first. Characters after
    // the eighth are not looked at.
    return c(0) == 'b' && c(1) == 'g' && std::isalpha(c(2)) && std::isdigit(c(3)) && std::isdigit(c(4)) &&
           c(5) == '_' && (c(6) == 't' || c(6) == 'a') && std::isxdigit(c(7));
}

void snbgrnd_check_geometry_for_tex_sub(GeolibObject *geometry)
{
    for (int i = 0; i < geometry->numTextures; i++) {
        GeolibTexture *texture = &geometry->textures[i];
        // The copy is one byte longer and zeroed, so a name that fills its field without a
        // terminator still ends.
        char name[sizeof texture->name + 1] = {};
        std::memcpy(name, texture->name, sizeof texture->name);
        if (known_name(name))
            continue;
        // Names come from the file: past the table, warn and take no more.
        if (s_sub_count >= MAX_TEX_SUBS) {
            if (!s_subs_full)
                misc_warning("snbgrnd_check_geometry_for_tex_sub(): MAX_TEX_SUBS exceeded\n");
            s_subs_full = true;
            return;
        }
        // The entry is taken before the name is tested, so names that do not qualify also use up
        // the table's 40 places.
        snbgrnd_tex_sub_t *sub = &s_subs[s_sub_count++];
        std::snprintf(sub->texture_name, sizeof sub->texture_name, "%s", name);
        std::snprintf(sub->file_name, sizeof sub->file_name, "%s", name);
        for (char &ch : sub->file_name)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!snbgrnd_name_qualifies(sub->file_name))
            continue;
        // Stepping the third letter names the second image: bga01_t3 looks for bgb01_t3.
        sub->file_name[2]++;
        load_substitute(sub, texture);
    }
}

void snbgrnd_load(int32_t track)
{
    // Must come before s_record changes, because the unload frees the file named by the old
    // record.
    snbgrnd_unload();
    s_started = 0;
    s_subs_full = false;
    s_record = track >= 0 && track < SNBGRND_TRACKS && s_table[track].file ? &s_table[track] : &s_table[SNBGRND_TRACKS];
    if (Miff_LoadFile(s_record->file) != 0) {
        misc_debug("file %s failed to load\n", s_record->file);
        return;
    }
    s_file_loaded = true;
    Miff_ProcessChunks();
    // Textures have to be in place before the loop below, as fits compares each substitute with
    // the texture behind the handle.
    Geolib_LoadTexturesList(0);
    for (const char *prefix : s_record->prefix) {
        if (!prefix)
            continue;
        GeolibObjectList *list = Geolib_GetListOfObjsWithPrefix(prefix);
        for (int i = 0; list && i < list->count; i++) {
            if (!list->objects[i])
                misc_assert_failed("snbgrnd_init_generic(): NULL geometry in list", "!geometry", SNBGRND_SOURCE, 171);
            else
                snbgrnd_check_geometry_for_tex_sub(list->objects[i]);
        }
        // Only the list is freed; the geometry it points to stays in use.
        std::free(list);
    }
}

void snbgrnd_init()
{
    s_state = GameDrawState_New();
    if (!s_state) {
        misc_assert_failed("snbgrnd_init(): No draw state", "!background_draw_state", SNBGRND_SOURCE, 310);
        return;
    }
    uint32_t *w = s_state->words;
    // With f as one minus the local alpha, the blend gives f * texture + (1 - f) * constant
    // colour: alpha 0 shows the texture alone. The starting constant has a zero top byte, and
    // bkgrnd_proc rewrites it later.
    w[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_BLEND;
    w[GDS_COLOR_FACTOR] = GR_COMBINE_FACTOR_ONE_MINUS_LOCAL_ALPHA;
    w[GDS_COLOR_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    w[GDS_COLOR_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    w[GDS_COLOR_INVERT] = 0;
    w[GDS_CONSTANT_COLOR] = 0x00FFFFFF;
    // Background pixels pass whatever the depth buffer holds, so drawing order decides what covers
    // them.
    w[GDS_DEPTH_FUNCTION] = GR_CMP_ALWAYS;
    w[GDS_FOG_MODE] = GR_FOG_DISABLE;
    // Resets the walk but not the records: those already marked downloaded stay so until the
    // unload and are skipped.
    s_started = 0;
    s_done = 0;
    s_fog_level = 0.0f;
    free_backgrounds(s_record);
    pexa_set_clear_enable(0);
    pexa_set_background_color(SNBGRND_CLEAR_COLOR);
    // Needs s_state and the emptied slots from above, since snbgrnd_init_generic stores the state
    // in each object it adds.
    if (s_record->init)
        s_record->init(s_record);
    qcreate("bgdown", SNBGRND_CLASS, bgdown_proc, 0, 0, 0, 0);
}

void snbgrnd_init_generic(const snbgrnd_record_t *record)
{
    const CameraInfo *cam = camera_get_camera();
    for (const char *prefix : record->prefix) {
        if (!prefix)
            continue;
        GeolibObjectList *list = Geolib_GetListOfObjsWithPrefix(prefix);
        if (!list) {
            misc_error("snbgrnd_init_generic(): Failed to find any objects with prefix \"%s\"\n", prefix);
            continue;
        }
        snbgrnd_slot_t *slot = new_background();
        if (slot) {
            // The display keeps pointers into this array, so it must stay in place until
            // snbgrnd_exit removes the objects. If the allocation fails, the slot stays used with
            // no objects and no task.
            slot->objs = static_cast<ObjlibObject *>(std::calloc(list->count, sizeof(ObjlibObject)));
            if (!slot->objs)
                misc_assert_failed("snbgrnd_init_generic(): Out of memory for bg objects", "!bg->objs", SNBGRND_SOURCE,
                                   262);
        }
        if (slot && slot->objs) {
            slot->count = list->count;
            slot->flags = SNBGRND_SLOT_CREATED;
            for (int i = 0; i < list->count; i++) {
                ObjlibObject *o = &slot->objs[i];
                Objlib_InitObject(o);
                o->drawState = s_state;
                Objlib_AddObject(o, list->objects[i]->name, SNBGRND_DISPLAY_ID, SNBGRND_DRAW_ORDER, list->objects[i],
                                 Draw_ObjectCallback);
                math_matrix_set_translation(&o->ownMatrix, &cam->target);
            }
            qcreate("bkgrnd", SNBGRND_CLASS, bkgrnd_proc, reinterpret_cast<intptr_t>(slot), 0, 0, 0);
        }
        std::free(list);
    }
}

void snbgrnd_set_fog_enable(int on)
{
    if (!s_state) {
        misc_assert_failed("snbgrnd_set_fog_enable(): Draw state not set up", "!background_draw_state", SNBGRND_SOURCE,
                           452);
        return;
    }
    s_state->words[GDS_FOG_MODE] = on ? 1 : 0;
}

// Init sets the level back to 0, so call this after it.
void snbgrnd_set_fog_level(float level) { s_fog_level = level; }

void snbgrnd_trigger_tex_sub(int32_t index)
{
    // Compares with <= so that a skipped path point does not lose the swap: with trigger 284,
    // point 283 does nothing and 286 still starts it.
    if (s_record->trigger != -1 && s_record->trigger <= index && !s_started && !s_done && s_sub_count > 0) {
        s_started = 1;
        s_index = 0;
    }
}

void snbgrnd_exit()
{
    // The tasks go first because they read the slots and the draw state; then the objects leave
    // the display, and only then is their memory freed.
    killall(SNBGRND_CLASS, 0xFFFF);
    Objlib_RemoveObjectsById(SNBGRND_DISPLAY_ID);
    if (s_record->free)
        s_record->free(s_record);
    if (s_state)
        GameDrawState_Delete(s_state);
    s_state = nullptr;
    pexa_set_clear_enable(1);
}

// Run after snbgrnd_exit, since the download task reads the buffers freed here. The records are
// cleared because their texture pointers lead into the scene's geometry. A second call finds
// nothing to free.
void snbgrnd_unload()
{
    if (s_file_loaded)
        Miff_FreeFile(s_record->file);
    s_file_loaded = false;
    for (int i = 0; i < s_sub_count; i++)
        std::free(s_subs[i].data);
    std::fill(std::begin(s_subs), std::end(s_subs), snbgrnd_tex_sub_t{});
    s_sub_count = 0;
}

const snbgrnd_record_t *snbgrnd_get_table() { return s_table; }
// The index is checked against the table's size, not the count, so an unused entry comes back
// zeroed rather than null.
snbgrnd_tex_sub_t *snbgrnd_get_tex_sub(int index) { return index >= 0 && index < MAX_TEX_SUBS ? &s_subs[index] : nullptr; }
int snbgrnd_get_tex_sub_count() { return s_sub_count; }
int snbgrnd_get_download_started() { return s_started; }
int snbgrnd_get_download_done() { return s_done; }
snbgrnd_slot_t *snbgrnd_get_slot(int index) { return index >= 0 && index < MAX_BACKGROUNDS ? &s_slots[index] : nullptr; }
int snbgrnd_get_slot_count() { return s_slot_count; }
GameDrawState *snbgrnd_get_draw_state() { return s_state; }
