#include "mkgame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "adjust.h"
#include "audits.h"
#include "hstd.h"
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


} // namespace

bool mkgame_write_cmos(const std::string &game_dir)
{
    std::string previous = vemko_game_folder();
    vemko_set_game_folder(game_dir.c_str());
    // A new image takes the default tables through the reset, as on a cabinet's first start.
    const cmos_setup_t setup = {audits_write_definitions, adjust_write_definitions, hstd_cmos_reset_hstd,
                                cmos_layout_block,        adjust_definitions,       ADJUST_COUNT,
                                CMOS_GAME_AUDITS};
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
    // A cabinet's image (audits, adjustments, records) is its own: a changed layout is met by
    // the game's own check, as on a cabinet.
    if (has_cmos_image(game_dir))
        std::printf("mkdata: %s has a CMOS image; kept\n", game_dir.c_str());
    else
        ok = mkgame_write_cmos(game_dir) && ok;
    return ok;
}
