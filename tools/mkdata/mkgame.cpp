#include "mkgame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "adjust.h"
#include "audits.h"
#include "iolib/vboard.h"
#include "mkbank.h"
#include "mkvrk.h"
#include "pc/pexa/pexa_fonts.h"
#include "pc/vemko/vemko_host.h"
#include "sncmos.h"
#include "snatt.h"
#include "sngame.h"

#include <filesystem>
#include <strings.h>

namespace
{
constexpr int32_t GLIDE_RGB_565 = 0xa;
constexpr int32_t GLIDE_ARGB_4444 = 0xc;
constexpr int WHITE_SIZE = 8;
constexpr uint16_t WHITE_565 = 0xFFFF;

std::vector<uint8_t> text_bytes(const char *text)
{
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// The settings the game reads, as a cabinet ships them: no network wait, no art tool, the link
// number from the operator's adjustment, fan and shaker on in races.
const char GAME_ENV[] = "; Game settings: the environment overrides every one of them.\r\n"
                        "[VintraKolmesk]\r\n"
                        "USE_DHCP_TIMEOUT=0\r\n"
                        "ART_TOOL_MODE=0\r\n"
                        "FEEDBACK_ENABLE=1\r\n"
                        "FEEDBACK_RUMBLE=1\r\n"
                        "LINK_NUMBER=0\r\n"
                        "SHAKER_ENABLE=1\r\n"
                        "FAN_ENABLE=1\r\n"
                        "GAME_END=1\r\n";

// vemko takes its settings from its defaults; the file must be there all the same.
const char VEMKO_INI[] = "; vemko configuration of the sample cabinet: defaults throughout\r\n";

const char EXISTS_TXT[] = "The game's data is present.\r\n";

// The virtual board's modelled wheel: its motor centre, and the motor steps either side that
// take it from the sensor's rest to the end of the sensor's travel.
constexpr int32_t SAMPLE_WHEEL_CENTER = VBOARD_DEFAULT_WHEEL.center;
constexpr int32_t SAMPLE_WHEEL_RANGE =
    static_cast<int32_t>((VBOARD_WHEEL_REST + VBOARD_DEFAULT_WHEEL.counts_per_step - 1) /
                         VBOARD_DEFAULT_WHEEL.counts_per_step);
// The default best times of each track: time (ms), sled, character; initials of our own.
struct hstd_default_t {
    char initials[4];
    int32_t time, sled, character;
};
constexpr hstd_default_t HSTD_DEFAULTS[MKGAME_TRACKS][MKGAME_TABLE_ENTRIES] = {
    {{"JDB", 109410, 2, 2}, {"ACE", 110100, 4, 3}, {"KAT", 111210, 5, 2}, {"MRZ", 112020, 0, 1}, {"TOM", 113130, 3, 1},
     {"LUX", 115050, 1, 2}, {"BOB", 116070, 4, 5}, {"SAM", 117210, 3, 1}, {"EVE", 119130, 2, 5}, {"DAN", 120170, 1, 2}},
    {{"ICE", 106832, 2, 0}, {"RAY", 107010, 2, 3}, {"PAM", 108010, 1, 1}, {"GUS", 109020, 2, 0}, {"ZOE", 110035, 3, 3},
     {"NED", 111050, 0, 2}, {"ADA", 112080, 0, 5}, {"HAL", 113130, 3, 3}, {"IVY", 115210, 0, 2}, {"OLE", 116340, 1, 4}},
    {{"SKI", 115220, 2, 5}, {"FUN", 140870, 2, 1}, {"A1 ", 158470, 2, 2}, {"TED", 72254, 1, 3}, {"MAX", 75545, 3, 0},
     {"UMA", 77430, 3, 5}, {"VAL", 79790, 2, 1}, {"WES", 81959, 1, 3}, {"XAV", 83443, 2, 4}, {"YUL", 85911, 0, 1}},
    {{"RED", 102720, 2, 1}, {"SUN", 103000, 1, 3}, {"ELK", 104010, 1, 2}, {"OWL", 108040, 0, 5}, {"FOX", 107090, 3, 1},
     {"BEE", 108160, 0, 0}, {"ANT", 109250, 2, 4}, {"COD", 111360, 0, 3}, {"EMU", 112490, 2, 0}, {"GNU", 112640, 1, 5}},
    {{"JET", 102230, 2, 3}, {"ROY", 103020, 1, 4}, {"LEE", 104070, 1, 0}, {"KIM", 106140, 0, 1}, {"JOE", 107210, 3, 0},
     {"ANN", 108465, 0, 3}, {"BEN", 109462, 2, 2}, {"CY!", 110442, 0, 4}, {"DOT", 112129, 2, 2}, {"ELI", 112668, 1, 5}},
    {{"WIZ", 89412, 2, 1}, {"ZAP", 91387, 2, 1}, {"POW", 93647, 1, 1}, {"BAM", 95354, 2, 1}, {"ZIP", 97045, 3, 1},
     {"YAK", 99330, 0, 1}, {"HOP", 101490, 0, 1}, {"GO!", 103059, 3, 1}, {"RUN", 105443, 0, 1}, {"FLY", 106041, 1, 1}},
    {{"OIL", 103910, 2, 4}, {"GAS", 104001, 2, 1}, {"MUD", 105120, 2, 2}, {"FIR", 105260, 1, 5}, {"PIN", 106360, 3, 1},
     {"OAK", 107460, 3, 0}, {"ASH", 109790, 2, 4}, {"ELM", 110959, 1, 2}, {"YEW", 112443, 2, 3}, {"BOG", 113911, 0, 3}},
    {{"BOO", 100530, 2, 5}, {"OOH", 101570, 1, 1}, {"EEK", 102430, 1, 4}, {"BAT", 103810, 0, 3}, {"CAT", 104980, 3, 1},
     {"RAT", 105543, 0, 2}, {"IMP", 106223, 2, 0}, {"ORC", 107873, 0, 2}, {"ELF", 108931, 2, 3}, {"$$$", 110978, 1, 0}},
};

// The coverage of `text` in `font` at a texel of a width x height image that the text fills
// (nine tenths across or four fifths down at most), centred; rows top first.
struct text_layout_t {
    const pexa_font_table_t *font;
    const char *text;
    float scale, left, top;
};

text_layout_t lay_out(const pexa_font_table_t &font, const char *text, uint32_t width, uint32_t height)
{
    int32_t advance = 0;
    for (const char *c = text; *c; c++)
        advance += font.glyphs[*c - font.first_char].advance;
    float scale = std::min(0.9f * static_cast<float>(width) / static_cast<float>(advance),
                           0.8f * static_cast<float>(height) / static_cast<float>(font.height));
    return {&font, text, scale, (static_cast<float>(width) - scale * static_cast<float>(advance)) / 2.0f,
            (static_cast<float>(height) - scale * static_cast<float>(font.height)) / 2.0f};
}

uint8_t coverage(const text_layout_t &l, int x, int y)
{
    const pexa_font_table_t &f = *l.font;
    int fx = static_cast<int>((static_cast<float>(x) - l.left) / l.scale);
    int above = f.ascent - static_cast<int>((static_cast<float>(y) - l.top) / l.scale); // above the baseline
    int pen = 0;
    for (const char *c = l.text; *c; c++) {
        const pexa_glyph_t &g = f.glyphs[*c - f.first_char];
        int gx = fx - pen - g.left, row = g.top - above;
        if (gx >= 0 && gx < g.width && row >= 0 && row < g.height)
            return f.pages[(static_cast<size_t>(g.page) * f.page_size + g.y + row) * f.page_size + g.x + gx];
        pen += g.advance;
    }
    return 0;
}

// White text whose alpha is the glyphs' coverage: the banners draw it in their own colour.
std::vector<uint8_t> text_texture(const char *text, uint32_t width, uint32_t height)
{
    text_layout_t layout = lay_out(pexa_font_HT53, text, width, height);
    return mkvrk_image(width, height, GLIDE_ARGB_4444, [&layout](int x, int y) {
        return static_cast<uint16_t>((coverage(layout, x, y) >> 4) << 12 | 0x0FFF);
    });
}

void put_word(uint8_t *at, int32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8 * i);
}

} // namespace

bool mkgame_write_tables(const std::string &game_dir)
{
    std::string fmt;
    bool ok = true;
    for (int t = 0; t < MKGAME_TRACKS; t++) {
        char line[64], file[32];
        std::snprintf(file, sizeof file, "tbl%dinit.dat", t);
        std::snprintf(line, sizeof line, "table \"Track %d\" \"%s\"\r\n", t + 1, file);
        fmt += line;
        std::vector<uint8_t> table(MKGAME_TABLE_ENTRIES * MKGAME_ENTRY_BYTES);
        for (int e = 0; e < MKGAME_TABLE_ENTRIES; e++) {
            const hstd_default_t &d = HSTD_DEFAULTS[t][e];
            uint8_t *at = &table[static_cast<size_t>(e) * MKGAME_ENTRY_BYTES];
            std::memcpy(at, d.initials, 4);
            put_word(at + 4, d.time);
            put_word(at + 8, d.sled);
            put_word(at + 12, d.character);
        }
        ok = mkbank_write_file(game_dir + "/" + file, table) && ok;
    }
    return mkbank_write_file(game_dir + "/diag.fmt", text_bytes(fmt.c_str())) && ok;
}

bool mkgame_write_cmos(const std::string &game_dir)
{
    std::string previous = vemko_game_folder();
    vemko_set_game_folder(game_dir.c_str());
    const cmos_setup_t setup = {audits_write_definitions, adjust_write_definitions, nullptr, cmos_layout_block,
                                adjust_definitions,       ADJUST_COUNT,             CMOS_GAME_AUDITS};
    bool ok = setup_cmos(&setup) == 0 && set_adjustment(ADJ_WHEEL_CAL_58, SAMPLE_WHEEL_RANGE) == 0 &&
              set_adjustment(ADJ_WHEEL_CAL_59, SAMPLE_WHEEL_RANGE) == 0 &&
              set_adjustment(ADJ_WHEEL_CAL_60, SAMPLE_WHEEL_CENTER) == 0 && force_cmos_update() == 0;
    // The copies the diagnostics leave after an operator's visit: the same image and write count.
    std::error_code error;
    for (const char *copy : {"cmos2.dat", "cmos3.dat"})
        ok = ok && std::filesystem::copy_file(game_dir + "/cmos1.dat", game_dir + "/" + copy,
                                              std::filesystem::copy_options::overwrite_existing, error);
    if (!ok)
        std::fprintf(stderr, "mkdata: cannot write the CMOS image in %s\n", game_dir.c_str());
    vemko_reset();
    vemko_set_game_folder(previous.c_str());
    return ok;
}

// Whether the folder holds a CMOS image ("cmos*.dat", any case) already.
static bool has_cmos_image(const std::string &game_dir)
{
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(game_dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() >= 8 && strncasecmp(name.c_str(), "cmos", 4) == 0 &&
            strcasecmp(name.c_str() + name.size() - 4, ".dat") == 0)
            return true;
    }
    return false;
}

// A backdrop's twelve tiles, each its grid cell's size: a vertical blue gradient over the whole
// screen, so the tiles meet without a seam.
bool mkgame_write_backdrop(const std::string &game_dir, const char *format)
{
    bool ok = true;
    for (int i = 0; i < SNATT_TILES; i++) {
        const snatt_grid_t &g = SNATT_GRID[i];
        char name[32];
        std::snprintf(name, sizeof name, format, i);
        ok = mkbank_write_file(game_dir + "/" + name,
                               mkvrk_image(static_cast<uint32_t>(g.width), static_cast<uint32_t>(g.height),
                                           GLIDE_RGB_565,
                                           [&g](int, int y) {
                                               int screen_y = g.y + g.height - 1 - y; // rows top first
                                               uint16_t blue = static_cast<uint16_t>(8 + screen_y * 23 / 479);
                                               uint16_t green = static_cast<uint16_t>(screen_y * 20 / 479);
                                               return static_cast<uint16_t>((green << 5) | blue);
                                           })) &&
             ok;
    }
    return ok;
}

bool mkgame_write_banners(const std::string &game_dir)
{
    struct banner_t {
        const char *texture, *text;
    } banners[] = {{SNGAME_FREERACE_IMAGE.texture, "FREE RACE"}, {SNGAME_FREE_IMAGE.texture, "FREE"},
                   {SNGAME_RACE_IMAGE.texture, "RACE"}};
    bool ok = true;
    for (const banner_t &b : banners)
        ok = mkbank_write_file(game_dir + "/" + b.texture,
                               text_texture(b.text, MKGAME_BANNER_WIDTH, MKGAME_BANNER_HEIGHT)) &&
             ok;
    return ok;
}

bool mkgame_write_all(const std::string &game_dir)
{
    bool ok = mkbank_write_file(game_dir + "/exists.txt", text_bytes(EXISTS_TXT));
    ok = mkbank_write_file(game_dir + "/game.env", text_bytes(GAME_ENV)) && ok;
    ok = mkbank_write_file(game_dir + "/vemko.ini", text_bytes(VEMKO_INI)) && ok;
    ok = mkbank_write_file(game_dir + "/WHITE.VRK",
                           mkvrk_image(WHITE_SIZE, WHITE_SIZE, GLIDE_RGB_565, [](int, int) { return WHITE_565; })) &&
         ok;
    ok = mkgame_write_backdrop(game_dir, "cont%02d.vrk") && ok; // the continue countdown's screen
    ok = mkgame_write_banners(game_dir) && ok;
    ok = mkgame_write_tables(game_dir) && ok;
    // A cabinet's image (audits, adjustments, records) is its own: a changed layout is met by
    // the game's own check, as on a cabinet.
    if (has_cmos_image(game_dir))
        std::printf("mkdata: %s has a CMOS image; kept\n", game_dir.c_str());
    else
        ok = mkgame_write_cmos(game_dir) && ok;
    return ok;
}
