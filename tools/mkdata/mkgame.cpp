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
#include "pexa/pexa_fonts.h"
#include "vemko/vemko_host.h"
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
constexpr int LABEL_TOP = 150, LABEL_BAND = 120; // the band of the screen a page's name fills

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

// A board script for a race straight to the high-score entry, with GAME_FAST_START=1
// SELECT_SKIP=1 GAME_DEBUG_USE=1 GAME_DEBUG_STEPS=100 (GAME_SCREEN_GRAB=1 grabs too).
const char FINISH_TXT[] = "# Full throttle from the start; attack held 35 frames (four grabs with GAME_SCREEN_GRAB=1).\n"
                          "frame 300 analog 1 1023\n"
                          "frame 400 press p7\n"
                          "frame 435 release p7\n"
                          "# Nine jumps of the debug navigation (view) along the path, then the sled drives to\n"
                          "# the finish (race over at frame 1228) and the throttle closes.\n"
                          "frame 700 press p5\nframe 702 release p5\nframe 710 press p5\nframe 712 release p5\n"
                          "frame 720 press p5\nframe 722 release p5\nframe 730 press p5\nframe 732 release p5\n"
                          "frame 740 press p5\nframe 742 release p5\nframe 750 press p5\nframe 752 release p5\n"
                          "frame 760 press p5\nframe 762 release p5\nframe 770 press p5\nframe 772 release p5\n"
                          "frame 780 press p5\nframe 782 release p5\n"
                          "frame 1230 analog 1 0\n"
                          "# The entry (from frame 1714): the wheel turns the strip to B, start takes it; on to C,\n"
                          "# taken twice.\n"
                          "frame 1760 analog 0 760\nframe 1790 analog 0 510\n"
                          "frame 1810 press dc0\nframe 1815 release dc0\n"
                          "frame 1840 analog 0 760\nframe 1860 analog 0 510\n"
                          "frame 1880 press dc0\nframe 1885 release dc0\n"
                          "frame 1930 press dc0\nframe 1935 release dc0\n";

// The credits page's scrolling text: headings capitalised (white), the rest yellow.
const char CREDITS_TXT[] = "VINTRA KOLMESK\r\n"
                           "\r\n"
                           "GAME DESIGN AND PROGRAMMING\r\n"
                           "  the cabinet team\r\n"
                           "\r\n"
                           "ENGINE AND DRAWING\r\n"
                           "  scene files, cameras and lighting\r\n"
                           "  the software rasterizer\r\n"
                           "\r\n"
                           "SLEDS AND RIDERS\r\n"
                           "  physics, tricks and drones\r\n"
                           "  power-ups and attacks\r\n"
                           "\r\n"
                           "TRACKS AND ART\r\n"
                           "  procedural snow, drawn by the sample writer\r\n"
                           "  backdrops lettered from the font tables\r\n"
                           "\r\n"
                           "SOUND\r\n"
                           "  synthesized tunes and voices\r\n"
                           "  engines and ambient sounds\r\n"
                           "\r\n"
                           "FRONT END\r\n"
                           "  attract, select and high scores\r\n"
                           "  coins, credits and audits\r\n"
                           "\r\n"
                           "CABINET SERVICES\r\n"
                           "  core services and diagnostics\r\n"
                           "  the test plug-in\r\n"
                           "\r\n"
                           "TESTING\r\n"
                           "  everyone who raced the sample cabinet\r\n"
                           "\r\n"
                           "THANKS FOR PLAYING\r\n";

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
bool mkgame_write_backdrop(const std::string &game_dir, const char *format, const mkgame_band_t *band)
{
    bool ok = true;
    for (int i = 0; i < SNATT_TILES; i++) {
        const snatt_grid_t &g = SNATT_GRID[i];
        char name[32];
        std::snprintf(name, sizeof name, format, i);
        ok = mkbank_write_file(game_dir + "/" + name,
                               mkvrk_image(static_cast<uint32_t>(g.width), static_cast<uint32_t>(g.height),
                                           GLIDE_RGB_565,
                                           [&g, band](int, int y) {
                                               int screen_y = g.y + g.height - 1 - y; // rows top first
                                               if (band && screen_y >= band->bottom && screen_y <= band->top)
                                                   return band->rgb565;
                                               uint16_t blue = static_cast<uint16_t>(8 + screen_y * 23 / 479);
                                               uint16_t green = static_cast<uint16_t>(screen_y * 20 / 479);
                                               return static_cast<uint16_t>((green << 5) | blue);
                                           })) &&
             ok;
    }
    return ok;
}

// A page's twelve tiles: a vertical gradient of the page's colour over the whole screen with its
// name lettered across it, so that the pages can be told apart.
bool mkgame_write_page(const std::string &game_dir, const char *format, const char *label, uint32_t rgb)
{
    const text_layout_t layout = lay_out(pexa_font_HT53, label, MKGAME_SCREEN_WIDTH, LABEL_BAND);
    bool ok = true;
    for (int i = 0; i < SNATT_TILES; i++) {
        const snatt_grid_t &g = SNATT_GRID[i];
        char name[32];
        std::snprintf(name, sizeof name, format, i);
        auto texel = [&](int x, int y) {
            int from_top = static_cast<int>(MKGAME_SCREEN_HEIGHT) - g.y - g.height + y;
            int shade = 96 + 159 * (static_cast<int>(MKGAME_SCREEN_HEIGHT) - from_top) / MKGAME_SCREEN_HEIGHT;
            int ink = coverage(layout, g.x + x, from_top - LABEL_TOP);
            auto channel = [&](int shift, int bits) {
                int base = static_cast<int>((rgb >> shift) & 0xFF) * shade / 255;
                int value = base + (255 - base) * ink / 255;
                return static_cast<uint16_t>(value >> (8 - bits));
            };
            return static_cast<uint16_t>(channel(16, 5) << 11 | channel(8, 6) << 5 | channel(0, 5));
        };
        ok = mkbank_write_file(game_dir + "/" + name,
                               mkvrk_image(static_cast<uint32_t>(g.width), static_cast<uint32_t>(g.height),
                                           GLIDE_RGB_565, texel)) &&
             ok;
    }
    return ok;
}

bool mkgame_write_attract(const std::string &game_dir)
{
    struct page_t {
        const char *format, *label;
        uint32_t rgb;
    } pages[] = {
        {"title%02d.vrk", "TITLE", 0x2050C0},  {"ftitle%02d.vrk", "FAMILY TITLE", 0x3070A0},
        {"quan%02d.vrk", "QUAN", 0x802060},    {"link_2%02d.vrk", "2 LINKED", 0x208040},
        {"link_3%02d.vrk", "3 LINKED", 0x308050}, {"link_4%02d.vrk", "4 LINKED", 0x409060},
        {"web%02d.vrk", "WEB", 0x606010},      {"legal%02d.vrk", "LEGAL", 0x505050},
        {"aama%02d.vrk", "AAMA", 0x704020},    {"freeat%02d.vrk", "FREE GAME", 0x10A040},
        {"tip1%02d.vrk", "TIP 1", 0x106080},   {"tip2%02d.vrk", "TIP 2", 0x107090},
        {"tip3%02d.vrk", "TIP 3", 0x1080A0},   {"tip4%02d.vrk", "TIP 4", 0x1090B0},
        {"credm%02d.vrk", "CREDITS SOON", 0x603080}, {"creds%02d.vrk", "CREDITS", 0x301040},
        {"join%02d.vrk", "JOIN", 0xA03010},    {"cont%02d.vrk", "CONTINUE", 0x102060},
    };
    bool ok = true;
    for (const page_t &p : pages)
        ok = mkgame_write_page(game_dir, p.format, p.label, p.rgb) && ok;
    // The demo's logo (lettering over clear) and the loading background behind it.
    const text_layout_t logo = lay_out(pexa_font_HT53, "VINTRA", SNATT_LOGO_SIZE, SNATT_LOGO_SIZE);
    ok = mkbank_write_file(game_dir + "/" + SNATT_LOGO_IMAGE,
                           mkvrk_image(SNATT_LOGO_SIZE, SNATT_LOGO_SIZE, GLIDE_ARGB_4444, [&logo](int x, int y) {
                               return static_cast<uint16_t>((coverage(logo, x, y) >> 4) << 12 | 0x0FC4);
                           })) &&
         ok;
    ok = mkbank_write_file(game_dir + "/" + SNATT_LOAD_IMAGE,
                           mkvrk_image(SNATT_LOGO_SIZE, SNATT_LOGO_SIZE, GLIDE_RGB_565, [](int, int y) {
                               return static_cast<uint16_t>(4 + y * 20 / SNATT_LOGO_SIZE);
                           })) &&
         ok;
    return mkbank_write_file(game_dir + "/credits.TXT", text_bytes(CREDITS_TXT)) && ok;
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

bool mkgame_write_board_scripts(const std::string &root)
{
    return mkbank_write_file(root + "/finish.txt", text_bytes(FINISH_TXT));
}

std::string mkgame_attack_script()
{
    std::string text = "# The attack button (p7) held " + std::to_string(MKGAME_ATTACK_HOLD) + " frames every " +
                       std::to_string(MKGAME_ATTACK_EVERY) + " frames from GO of a fast start (frame " +
                       std::to_string(MKGAME_ATTACK_FROM) + ").\n";
    for (int frame = MKGAME_ATTACK_FROM; frame < MKGAME_ATTACK_UNTIL; frame += MKGAME_ATTACK_EVERY)
        text += "frame " + std::to_string(frame) + " press p7\nframe " + std::to_string(frame + MKGAME_ATTACK_HOLD) +
                " release p7\n";
    return text;
}

bool mkgame_write_all(const std::string &game_dir)
{
    bool ok = mkbank_write_file(game_dir + "/exists.txt", text_bytes(EXISTS_TXT));
    ok = mkbank_write_file(game_dir + "/" + MKGAME_ATTACK_SCRIPT, text_bytes(mkgame_attack_script().c_str())) && ok;
    ok = mkbank_write_file(game_dir + "/game.env", text_bytes(GAME_ENV)) && ok;
    ok = mkbank_write_file(game_dir + "/vemko.ini", text_bytes(VEMKO_INI)) && ok;
    ok = mkbank_write_file(game_dir + "/WHITE.VRK",
                           mkvrk_image(WHITE_SIZE, WHITE_SIZE, GLIDE_RGB_565, [](int, int) { return WHITE_565; })) &&
         ok;
    ok = mkgame_write_attract(game_dir) && ok; // with the continue countdown's screen
    ok = mkgame_write_banners(game_dir) && ok;
    // A cabinet's image (audits, adjustments, records) is its own: a changed layout is met by
    // the game's own check, as on a cabinet.
    if (has_cmos_image(game_dir))
        std::printf("mkdata: %s has a CMOS image; kept\n", game_dir.c_str());
    else
        ok = mkgame_write_cmos(game_dir) && ok;
    return ok;
}
