// The high-score table page ("attpage"), shown in attract and after an initials entry.
#include "hstdpage.h"

#include <cstdio>
#include <cstdlib>

#include "drstate.h"
#include "geolib.h"
#include "mainlib.h"
#include "misc.h"
#include "misctext.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "snatt.h"

// This list, not the entry screen's track names, titles the page.
const char *const hstdpage_titles[HSTD_TRACKS] = {
    "BLIZZARD In D.C.",    "SWISS ALPS",    "LOGGING CAMP",     "CHERNOBYL - MELTDOWN",
    "LOST HIMALAYAN CITY", "VINTRA CIRCLE", "ALASKAN PIPELINE", "HAUNTED FOREST",
};

namespace
{
constexpr int ROWS = HSTD_ENTRIES, ROW_STRINGS = 3;
constexpr float TEXT_Z = 2.0f;
constexpr int TITLE_X = 10, TITLE_FROM_TOP = 86, ROWS_FROM_TOP = HSTDPAGE_ROWS_FROM_TOP, ROW_PITCH = 35;
// These are print positions, not resting places. row_proc first shifts a row by -512, then moves
// it right by the screen width in steps of 16, so on a 640-wide screen the rank goes from -65 to
// -577 and comes to rest at 63.
constexpr int RANK_X = -65, INITIALS_X = -50, TIME_X = 10;
constexpr int ROW_DELAY = 1, ROW_DELAY_PER_ROW = 10;
constexpr float ROW_SPEED = 16.0f, ROW_OFFSET = 512.0f, BLINK_AWAY_X = 1000.0f;
constexpr int32_t ROW_DIRECTION = -1;
constexpr int BLINK_TICKS = 8;
constexpr int GREAT_X_FROM_CENTRE = 138, GREAT_Y = 84;
constexpr float SLED_ICON_X = 232.0f, CHARACTER_ICON_X = 6.0f, ICON_DEPTH = 1.001f;
// An absolute height, while the text rows are measured down from the screen's top. On a 480-line
// screen the best row's text lies at 480 - 121 = 359, so its icon lies 11 lower; both then step
// down by ROW_PITCH.
constexpr int ICON_Y = 348;
constexpr int FADE_FRAMES = 16;

// What each row's line process moves: seven words as the page fills them.
struct row_record_t {
    pexa_string_t *strings[ROW_STRINGS]; // rank, initials, time
    int32_t delay;
    float speed;
    int32_t steps;
    int32_t direction;
};

// One colour channel of the best row: a value outside its band moves toward it by its step;
// inside, a step that would leave the band stops at the bound and turns back.
struct band_t {
    int32_t value, step, low, high;
};

int32_t page_flag;
bool contexts_open;
pexa_string_t *title, *great;
pexa_string_t *row_strings[ROWS][ROW_STRINGS];
// Kept at file scope because the row processes hold pointers to these records long after
// start_rows has returned.
row_record_t rows[ROWS];
sprite_image_t icon_images[ROWS][2];
pexa_sprite_t *icons[ROWS][2];

// sleep_me takes a 16-bit count here, so a longer wait is cut into pieces: 70000 ticks become
// 65535 and then 4465. Zero or a negative count returns without sleeping.
void sleep_ticks(int32_t ticks)
{
    for (; ticks > 0; ticks -= UINT16_MAX)
        sleep_me(static_cast<uint16_t>(ticks < UINT16_MAX ? ticks : UINT16_MAX));
}

pexa_string_t *print_at(int x, int y, const char *text)
{
    pexa_set_text_position(x, y, TEXT_Z);
    return pexa_print_string(text);
}

void band_step(band_t *b)
{
    // Outside the band the sign of the step is forced toward it, whatever it was. Green starts at
    // 16, below its low bound 50, and goes 32, 48, 64; red starts at 241, above its high bound
    // 155, and falls by 14 a tick.
    if (b->value < b->low) {
        b->step = std::abs(b->step);
        b->value += b->step;
    } else if (b->value > b->high) {
        b->step = -std::abs(b->step);
        b->value += b->step;
    } else if (b->value + b->step > b->high) {
        b->value = b->high;
        b->step = -b->step;
    } else if (b->value + b->step < b->low) {
        b->value = b->low;
        b->step = -b->step;
    } else {
        b->value += b->step;
    }
}

// "HSTDC1".."HSTDC3": the best row's colour, every tick.
void color_proc(intptr_t *args)
{
    pexa_string_t *string = reinterpret_cast<pexa_string_t *>(args[0]);
    band_t green = {16, 16, 50, 255}, red = {255 - 14, 14, 50, 155};
    for (;;) {
        // Alpha stays full and blue stays at 200 while red and green vary. Both bands keep their
        // values between 16 and 255, so each fits its byte: the first tick gives 0xFFF110C8.
        misc_set_string_color(string, 0xFF0000C8u | static_cast<uint32_t>(red.value) << 16 |
                                          static_cast<uint32_t>(green.value) << 8);
        band_step(&green);
        band_step(&red);
        sleep_me(1);
    }
}

// Places the row's strings at the given x, cut to whole pixels, and keeps each string's own y. A
// null string is skipped, so its slot in x has no effect.
void move_row(const row_record_t *row, const double *x)
{
    for (int i = 0; i < ROW_STRINGS; i++)
        if (row->strings[i])
            misc_move_string(row->strings[i], static_cast<float>(static_cast<int>(x[i])),
                             static_cast<float>(static_cast<int>(row->strings[i]->y)));
}

// "HSTDL0": the row waits off the screen, slides in, and, when it is the new entry's, blinks.
void row_proc(intptr_t *args)
{
    const row_record_t *row = reinterpret_cast<const row_record_t *>(args[0]);
    double x[ROW_STRINGS] = {};
    for (int i = 0; i < ROW_STRINGS; i++)
        if (pexa_string_t *s = row->strings[i]) {
            s->x += static_cast<float>(row->direction) * ROW_OFFSET;
            pexa_change_string(s);
            x[i] = s->x;
        }
    // Row 0 waits 1 tick and each later row 10 more, so with 40 steps row r comes to rest at 40 +
    // 10 * r ticks.
    sleep_ticks(row->delay);
    for (int step = 0; step < row->steps; step++) {
        for (double &xi : x)
            xi += -row->direction * row->speed;
        move_row(row, x);
        sleep_me(1);
    }
    if (!args[1])
        return;
    // The highlight is used up only now, with the row at rest. start_rows read the flag for its
    // rows long before, so clearing it affects later pages and not this one.
    hstd_set_page_done(0);
    const double away[ROW_STRINGS] = {BLINK_AWAY_X, BLINK_AWAY_X, BLINK_AWAY_X};
    // Blinking moves the row out to x 1000 and back instead of hiding it. The loop has no end of
    // its own; killall in hstdpage_cleanup stops it.
    for (;;) {
        move_row(row, x);
        sleep_me(BLINK_TICKS);
        move_row(row, away);
        sleep_me(BLINK_TICKS);
    }
}

void print_rows(const hstd_entry_t *table)
{
    pexa_set_text_font(6);
    pexa_set_text_color(0xFF00FF00);
    for (int r = 0; r < ROWS; r++) {
        int y = static_cast<int>(screen_height - ROWS_FROM_TOP) - ROW_PITCH * r;
        const hstd_entry_t &e = table[r];
        int32_t minutes, seconds, hundredths;
        hstd_split_time(e.time, &minutes, &seconds, &hundredths);
        pexa_set_text_justify(PEXA_JUSTIFY_RIGHT);
        pexa_set_text_position(RANK_X, y, TEXT_Z);
        row_strings[r][0] = pexa_printf_string("%d)", r + 1);
        pexa_set_text_justify(PEXA_JUSTIFY_LEFT);
        pexa_set_text_position(INITIALS_X, y, TEXT_Z);
        row_strings[r][1] = pexa_printf_string("%s", e.initials);
        pexa_set_text_position(TIME_X, y, TEXT_Z);
        row_strings[r][2] = pexa_printf_string("%01d:%02d.%02d", minutes, seconds, hundredths);
    }
}

void start_rows()
{
    static const char *const color_names[ROW_STRINGS] = {"HSTDC1", "HSTDC2", "HSTDC3"};
    for (int r = 0; r < ROWS; r++) {
        row_record_t &row = rows[r];
        for (int i = 0; i < ROW_STRINGS; i++)
            row.strings[i] = row_strings[r][i];
        row.delay = ROW_DELAY + ROW_DELAY_PER_ROW * r;
        row.speed = ROW_SPEED;
        row.steps = static_cast<int32_t>(screen_width / ROW_SPEED);
        row.direction = ROW_DIRECTION;
        // The insert position alone is not enough: it counts only while the page-done flag is set,
        // which keeps a later showing of the table from blinking an old entry.
        intptr_t highlight = hstd_get_page_done() && r == hstd_get_insert_position();
        iqcreate("HSTDL0", HSTDPAGE_CLASS, row_proc, reinterpret_cast<intptr_t>(&row), highlight, 0, 0);
        if (r == 0)
            for (int i = 0; i < ROW_STRINGS; i++)
                qcreate(color_names[i], HSTDPAGE_CLASS, color_proc, reinterpret_cast<intptr_t>(row.strings[i]), 0, 0,
                        0);
    }
}

pexa_sprite_t *icon(sprite_image_t *image, const char *texture, float x, float y)
{
    *image = {texture, HSTDPAGE_ICON_WIDTH, HSTDPAGE_ICON_HEIGHT, 0.0f, -HSTDPAGE_ICON_HEIGHT, 0.0f, 1.0f, 0.0f, 1.0f};
    pexa_sprite_t *sprite = pexa_create_sprite(image, x, y, ICON_DEPTH, static_cast<int>(Geolib_GetTextureContext()));
    if (sprite)
        sprite->x_scale = sprite->y_scale = 1.0f;
    return sprite;
}

// Each icon stands on its row's line. Icons of values outside 0..5 (a damaged record) are left
// out; the first sprite that cannot be made ends the icons.
void add_icons(const hstd_entry_t *table)
{
    for (int r = 0; r < ROWS; r++) {
        float y = static_cast<float>(ICON_Y - ROW_PITCH * r);
        const hstd_entry_t &e = table[r];
        if (e.sled >= 0 && e.sled <= HSTD_MAX_ICON) {
            icons[r][0] = icon(&icon_images[r][0], hstdpage_sled_icons[e.sled], SLED_ICON_X, y);
            if (!icons[r][0]) {
                misc_error("ERROR: Couldn't allocate sled icon sprite %d\n", r);
                return;
            }
        }
        if (e.character >= 0 && e.character <= HSTD_MAX_ICON) {
            icons[r][1] = icon(&icon_images[r][1], hstdpage_character_icons[e.character], CHARACTER_ICON_X, y);
            if (!icons[r][1]) {
                misc_error("ERROR: Couldn't allocate character icon sprite %d\n", r);
                return;
            }
        }
    }
}

// Loads both sets, numbered 1 to 6, into the current texture context, so that context must be open
// before the call. The icon tables may list the names in another order, since the whole set is
// loaded.
void load_icon_textures()
{
    for (int n = 1; n <= HSTD_MAX_ICON + 1; n++)
        for (const char *format : {"mh_p%d.vrk", "ms_p%d.vrk"}) {
            char name[32];
            std::snprintf(name, sizeof name, format, n);
            pexa_load_texture(name, static_cast<int>(Geolib_GetTextureContext()), 0, 0, 1, 1, 1, 1);
        }
}

// Nulling the pointer is what lets hstdpage_cleanup run twice without deleting a string again.
void forget_string(pexa_string_t **s)
{
    if (*s)
        pexa_delete_string(*s);
    *s = nullptr;
}
} // namespace

void hstdpage_proc(intptr_t *args)
{
    // A track with no table ends the page before the hook is set or a context opened, so there is
    // nothing to undo; it also keeps the title and backdrop lookups below within their arrays.
    const hstd_entry_t *table = hstd_get_table(static_cast<int32_t>(args[0]));
    if (!table)
        return;
    const int32_t track = static_cast<int32_t>(args[0]), ticks = static_cast<int32_t>(args[1]);
    // The hook goes in before anything is made, so a page torn down from here on can be cleaned up
    // by attract.
    snatt_set_page_hook(hstdpage_cleanup);
    Geolib_CreateTextureContext();
    GameDrawState_EnterContext();
    contexts_open = true;
    pexa_fade_screen(0.0f, 1, 0);
    pexa_set_background_color(0);
    page_flag = static_cast<int32_t>(args[2]);
    qcreate("hstde1", HSTDPAGE_CLASS, hstd_backdrop_proc, reinterpret_cast<intptr_t>(hstdpage_backdrops[track]), 0, 0,
            0);
    load_icon_textures();

    pexa_set_text_justify(PEXA_JUSTIFY_LEFT);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(0xFFFF00FF);
    pexa_set_string_id(HSTDPAGE_TEXT_ID);
    pexa_set_text_id(HSTDPAGE_TEXT_ID);
    pexa_set_text_font(8);
    pexa_set_text_color(0xFFFFFF00);
    pexa_set_text_scale(1.0f, 1.0f);
    title = print_at(TITLE_X, static_cast<int>(screen_height - TITLE_FROM_TOP), hstdpage_titles[track]);
    print_rows(table);
    start_rows();
    if (page_flag == HSTDPAGE_AFTER_ENTRY) {
        pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
        pexa_set_text_font(8);
        pexa_set_text_color(0xFFC0C000);
        great = print_at(static_cast<int>(screen_width / 2 + GREAT_X_FROM_CENTRE), GREAT_Y, "GREAT RACING!");
    }
    add_icons(table);
    pexa_set_text_scale(1.0f, 1.0f);
    sleep_me(10);
    pexa_fade_screen(1.0f, FADE_FRAMES, 0);

    // The fade out is part of the page's time: 600 ticks give a wait of 584 and a fade of 16. With
    // the 10 ticks slept before the fade in, the page lasts 610. Another flag value skips the wait
    // and cleans up at once.
    if (page_flag == HSTDPAGE_ATTRACT || page_flag == HSTDPAGE_AFTER_ENTRY) {
        if (page_flag == HSTDPAGE_ATTRACT)
            snatt_sync_wait(ticks - FADE_FRAMES);
        else
            sleep_ticks(ticks - FADE_FRAMES);
        pexa_fade_screen(0.0f, FADE_FRAMES, 0);
        sleep_me(FADE_FRAMES);
    }
    hstdpage_cleanup();
}

// Also run by attract's clean-up when the page is torn down in the middle. A page ended before
// its new row came to rest does not pass the highlight on to a later page.
void hstdpage_cleanup()
{
    // The strings go before the processes that move them, so no sleep may be put between here and
    // killall: a row or colour process that ran in between would use a deleted string.
    for (auto &row : row_strings)
        for (pexa_string_t *&s : row)
            forget_string(&s);
    for (auto &row : icons)
        for (pexa_sprite_t *&sprite : row)
            if (sprite) {
                pexa_delete_sprite(sprite);
                sprite = nullptr;
            }
    forget_string(&title);
    forget_string(&great);
    killall(HSTDPAGE_CLASS, 0xFFFF);
    hstd_delete_backdrop();
    if (contexts_open) {
        Geolib_DestroyTextureContext();
        GameDrawState_ExitContext();
        contexts_open = false;
    }
    snatt_clear_page_hook();
    hstd_set_page_done(0);
}
