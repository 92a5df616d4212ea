// The message slots. Each slot's process slides its text in from the start point, holds it
// (blinking if asked) and slides it out to the end point, where it is deleted; a post into a
// busy slot takes it over at once.
#include "snmsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "misctext.h"
#include "vemko/vemko.h"

namespace
{
constexpr uint32_t TEXT_BG = 0xFFFF00FFu;
// Both pairs count frames: the text shows for 12 of every 25 when slow and for 7 of every 15 when
// fast.
constexpr int32_t SLOW_PERIOD = 25, SLOW_SHOW = 12, FAST_PERIOD = 15, FAST_SHOW = 7;

snmsg_t slots[SNMSG_SLOTS];

// Leaves the pointer null, so it can be called again for the same slot. The state is left to the
// caller.
void delete_string(snmsg_t *m)
{
    if (m->string)
        pexa_delete_string(m->string);
    m->string = nullptr;
}

// Needs an existing string. It changes only what is on screen; m->text keeps the message, so a
// blanked text can be restored from it.
void set_text(snmsg_t *m, const char *text)
{
    std::snprintf(m->string->text, sizeof m->string->text, "%s", text);
    pexa_change_string(m->string);
}

// Belongs to the slot's process, not to the slot: the frames left in the current phase, the next
// position to draw and the step per frame.
struct path_t {
    int32_t counter;
    float x, y, dx, dy;
};

// From (x0, y0) toward (x1, y1) in `frames` steps (at least 1).
void head(path_t *p, float x0, float y0, float x1, float y1, int32_t frames)
{
    // Guards the division only. The counter keeps the caller's value, so a phase of 0 frames ends
    // on its first pass.
    const float n = static_cast<float>(std::max(frames, 1));
    p->counter = frames;
    p->x = x0;
    p->y = y0;
    p->dx = (x1 - x0) / n;
    p->dy = (y1 - y0) / n;
}

// Draws first and steps after, so the start point itself is seen: 600 to 320 in 20 frames shows
// 600, 586 and so on, and 320 on the 21st pass. Fractions stay in the path and are cut only for
// drawing.
void move(snmsg_t *m, path_t *p)
{
    if (m->string)
        misc_move_string(m->string, static_cast<float>(static_cast<int32_t>(p->x)),
                         static_cast<float>(static_cast<int32_t>(p->y)));
    p->x += p->dx;
    p->y += p->dy;
}

void blink(snmsg_t *m, int32_t counter)
{
    if (!m->string || m->blink < 1 || m->blink > 2)
        return;
    // The counter runs down, so with period 15 the text returns at remainder 7, stays through 1
    // and is blanked at 0, which makes 7 frames shown and 8 blank. The string is rewritten only at
    // these two points.
    const int32_t period = m->blink == 1 ? SLOW_PERIOD : FAST_PERIOD, shown = m->blink == 1 ? SLOW_SHOW : FAST_SHOW;
    if (counter % period == 0)
        set_text(m, "");
    else if (counter % period == shown)
        set_text(m, m->text);
}

void post_frame(snmsg_t *m, path_t *p)
{
    // A posted slot is set up and then falls into state 2 in the same frame. Deleting the old
    // string here is what lets a new message replace a running one in any state.
    if (m->state == 1) {
        delete_string(m);
        // The text settings apply to the string printed next, so they all come before
        // pexa_print_string.
        pexa_set_text_font(m->font);
        pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
        pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
        pexa_set_text_bg_color(TEXT_BG);
        pexa_set_text_color(m->colour);
        pexa_set_text_position(static_cast<int>(m->x_start), static_cast<int>(m->y_start), 1.0f);
        m->string = pexa_print_string(m->text);
        head(p, m->x_start, m->y_start, m->x_hold, m->y_hold, m->in_frames);
        m->state = 2;
    }
    switch (m->state) {
    case 2:
        move(m, p);
        if (p->counter < 1) {
            p->x = m->x_hold;
            p->y = m->y_hold;
            p->counter = m->hold_frames;
            m->state = 3;
        }
        p->counter--;
        break;
    case 3:
        if (p->counter < 1) {
            head(p, m->x_hold, m->y_hold, m->x_end, m->y_end, m->out_frames);
            // The hold may end in the blank part of a blink; without this the message would leave
            // unseen.
            if (m->string)
                set_text(m, m->text);
            m->state = 4;
        } else {
            blink(m, p->counter);
        }
        p->counter--;
        break;
    case 4:
        move(m, p);
        if (p->counter < 1) {
            m->state = 0;
            delete_string(m);
        }
        p->counter--;
        break;
    default:
        break;
    }
}

bool valid(int32_t slot) { return slot >= 0 && slot < SNMSG_SLOTS; }
} // namespace

void snmsg_init()
{
    for (snmsg_t &m : slots) {
        // Overwrites the string pointer without deleting the string, so a second init needs
        // snmsg_stop before it.
        m = {0, 15, 180, 15, 0xFFFFFF00u, 4, 0, "", 0, 0, 0, 0, 0, 0, nullptr};
        // The process keeps this address for its whole life, which holds because the slots are
        // static.
        iqcreate("msgs", SNMSG_CLASS, snmsg_proc, reinterpret_cast<intptr_t>(&m), 0, 0, 0);
    }
}

void snmsg_post(int32_t slot, int32_t in_frames, int32_t hold_frames, int32_t out_frames, uint32_t colour, int32_t font,
                int32_t blink, const char *text, int32_t x_start, int32_t x_hold, int32_t x_end, int32_t y_start,
                int32_t y_hold, int32_t y_end)
{
    if (!valid(slot))
        return;
    snmsg_t &m = slots[slot];
    m.in_frames = in_frames;
    m.hold_frames = hold_frames;
    m.out_frames = out_frames;
    m.colour = colour;
    m.font = font;
    m.blink = blink;
    std::snprintf(m.text, sizeof m.text, "%s", text ? text : "");
    m.x_start = static_cast<float>(x_start);
    m.x_hold = static_cast<float>(x_hold);
    m.x_end = static_cast<float>(x_end);
    m.y_start = static_cast<float>(y_start);
    m.y_hold = static_cast<float>(y_hold);
    m.y_end = static_cast<float>(y_end);
    // A post only fills in the fields. The slot's process makes the string on its next pass, and
    // until then the old text stays on screen.
    m.state = 1;
}

// Slot 0 can be posted to but reports 0 here, and snmsg_clear ignores it.
int snmsg_is_active(int32_t slot) { return slot >= 1 && slot < SNMSG_SLOTS && slots[slot].state != 0 ? 1 : 0; }

void snmsg_clear(int32_t slot)
{
    if (slot < 1 || slot >= SNMSG_SLOTS)
        return;
    // State 0 idles the process; the path it still holds does no harm, since the next post lays a
    // new one.
    slots[slot].state = 0;
    delete_string(&slots[slot]);
}

void snmsg_stop()
{
    // The processes go first, so none can move or print a string while the strings are being
    // deleted.
    killall(SNMSG_CLASS, 0xFFFF);
    for (snmsg_t &m : slots)
        delete_string(&m);
}

const snmsg_t *snmsg_get_slot(int32_t slot) { return valid(slot) ? &slots[slot] : nullptr; }

void snmsg_proc(intptr_t *args)
{
    snmsg_t *m = reinterpret_cast<snmsg_t *>(args[0]);
    // Lives as long as the process and keeps its values across sleep_me, so each pass carries on
    // from the last.
    path_t path{};
    for (;;) {
        post_frame(m, &path);
        sleep_me(1);
    }
}
