/*
 * Keeps the range and default of each adjustment and prints them as startadjust entries.
 * adjust_definitions holds the numbers, while adjust_texts holds the wording, the layout and the
 * output order; adjust_write_definitions walks the texts and joins each to its row by number. A
 * new default is therefore changed in one table, but a new adjustment needs a row in both before
 * it is printed.
 */
#include "adjust.h"

#include <array>

// Each row is number, min, max, default. Numbers run from 48 without a gap, so number - 48 is the
// index, and the -1 row stops find_definition.
adjustment_def_t adjust_definitions[ADJUST_COUNT + 1] = {
    {ADJ_DIFFICULTY, 0, 4, 2},
    {ADJ_SINGLE_FREE_GAME, 0, 1, 1},
    {ADJ_LINK_FREE_GAME, 0, 4, 1},
    {ADJ_FAN_INTENSITY, 0, 3, 2},
    {ADJ_SHAKER_INTENSITY, 0, 3, 1},
    {ADJ_TAIL_LIGHT, 0, 1, 1},
    {ADJ_GAME_START_TIME, 45, 90, 55},
    {ADJ_INITIALS_ENTRY, 0, 1, 1},
    {ADJ_WHEEL_STRENGTH, 0, 4, 4},
    {ADJ_UNUSED_57, 0, 1, 0},
    {ADJ_WHEEL_CAL_58, 0, 255, 255},
    {ADJ_WHEEL_CAL_59, 0, 255, 255},
    {ADJ_WHEEL_CAL_60, 0, 255, 0},
    {ADJ_MIN_GAME_VOLUME, 0, 255, 20},
    {ADJ_LINK_NUMBER, 0, 4, 0},
    {ADJ_HIDDEN_63, 0, 255, 0},
    {ADJ_HIDDEN_64, 0, 1, 0},
    {ADJ_FAMILY_MODE, 0, 1, 0},
    {-1, 0, 0, 0},
};

namespace
{
// Chooses the layout in write_one: a list prints its items, a range its min and max, a toggle
// neither, and a hidden one not even its name.
enum adjust_form_t { FORM_LIST, FORM_TOGGLE, FORM_RANGE, FORM_HIDDEN };

constexpr int CONTROL_LIST = 1;
constexpr int CONTROL_TOGGLE = 2;
constexpr int MAX_ITEMS = 5;

// Only FORM_LIST reads list_title and items, so the other forms may leave them null. An item's
// position is its value: fan intensity defaults to 2, which is "HARD".
struct adjust_text_t {
    int number;
    adjust_form_t form;
    const char *name;
    const char *list_title;
    std::array<const char *, MAX_ITEMS> items; // in value order; unused ones are 0
};

// In the order the diagnostics list them; 57 is kept in CMOS but never offered.
constexpr adjust_text_t adjust_texts[] = {
    {ADJ_LINK_NUMBER, FORM_LIST, "GAME LINK NUMBER", "GAME LINK NUMBER", {"LINKING DISABLED", "1", "2", "3", "4"}},
    {ADJ_MIN_GAME_VOLUME, FORM_RANGE, "MINIMUM GAME VOLUME", nullptr, {}},
    {ADJ_DIFFICULTY,
     FORM_LIST,
     "GAME DIFFICULTY",
     "DIFFICULTY LEVEL",
     {"EASIEST", "EASY", "NORMAL", "HARD", "HARDEST"}},
    {ADJ_SINGLE_FREE_GAME, FORM_TOGGLE, "SINGLE 1ST FREE GAME", nullptr, {}},
    {ADJ_LINK_FREE_GAME,
     FORM_LIST,
     "LINK 1ST FREE GAME",
     "LINKED 1ST PLACE FREE GAME",
     {"OFF", "MUST BEAT ALL DRONES", "TWO PLAYERS", "THREE PLAYERS", "FOUR PLAYERS"}},
    {ADJ_GAME_START_TIME, FORM_RANGE, "GAME START TIME", nullptr, {}},
    {ADJ_INITIALS_ENTRY, FORM_TOGGLE, "INITIALS ENTRY", nullptr, {}},
    {ADJ_FAN_INTENSITY, FORM_LIST, "FAN INTENSITY", "FAN INTENSITY LEVEL", {"EASY", "MEDIUM", "HARD", "OFF"}},
    {ADJ_SHAKER_INTENSITY, FORM_LIST, "SHAKER INTENSITY", "SHAKER INTENSITY LEVEL", {"EASY", "MEDIUM", "HARD", "OFF"}},
    {ADJ_TAIL_LIGHT, FORM_TOGGLE, "TAIL LIGHT", nullptr, {}},
    {ADJ_WHEEL_CAL_58, FORM_HIDDEN, nullptr, nullptr, {}},
    {ADJ_WHEEL_CAL_59, FORM_HIDDEN, nullptr, nullptr, {}},
    {ADJ_WHEEL_CAL_60, FORM_HIDDEN, nullptr, nullptr, {}},
    {ADJ_HIDDEN_63, FORM_HIDDEN, nullptr, nullptr, {}},
    {ADJ_HIDDEN_64, FORM_HIDDEN, nullptr, nullptr, {}},
    {ADJ_WHEEL_STRENGTH,
     FORM_LIST,
     "WHEEL STRENGTH",
     "STRENGTH LEVEL",
     {"VERY LIGHT", "LIGHT", "NORMAL", "HEAVY", "VERY HEAVY"}},
    {ADJ_FAMILY_MODE, FORM_TOGGLE, "FAMILY MODE", nullptr, {}},
};

const adjustment_def_t *find_definition(int number)
{
    for (const adjustment_def_t *d = adjust_definitions; d->number >= 0; d++)
        if (d->number == number)
            return d;
    return nullptr;
}

// Returns what the last print gave: its character count, or a negative number if that print
// failed.
int write_one(FILE *file, const adjust_text_t &t, const adjustment_def_t &d)
{
    switch (t.form) {
    case FORM_LIST: {
        std::fprintf(file, "startadjust %d \"%s\" default %d control %d\r\n", t.number, t.name, d.default_value,
                     CONTROL_LIST);
        std::fprintf(file, "listtitle \"%s\"\r\n", t.list_title);
        // A list of four leaves the fifth slot null, which must not reach %s.
        for (const char *item : t.items)
            if (item)
                std::fprintf(file, "listitem \"%s\"\r\n", item);
        return std::fprintf(file, "adjustdone\r\n\r\n");
    }
    case FORM_TOGGLE:
        return std::fprintf(file, "startadjust %d \"%s\" default %d control %d adjustdone\r\n\r\n", t.number, t.name,
                            d.default_value, CONTROL_TOGGLE);
    case FORM_RANGE:
        return std::fprintf(file, "startadjust %d \"%s\" min %d max %d default %d adjustdone\r\n\r\n", t.number, t.name,
                            d.min, d.max, d.default_value);
    case FORM_HIDDEN:
        return std::fprintf(file, "startadjust %d default %d adjustdone\r\n", t.number, d.default_value);
    }
    return -1;
}
} // namespace

int adjust_write_definitions(FILE *file)
{
    int result = 0;
    for (const adjust_text_t &t : adjust_texts) {
        // A text whose number has no row is skipped and leaves the result as it was; with no match
        // at all the result stays 0.
        const adjustment_def_t *d = find_definition(t.number);
        if (d)
            result = write_one(file, t, *d);
    }
    return result;
}
