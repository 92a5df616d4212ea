// The game folder's basics: the data marker, the settings file, vemko's configuration, the
// plain white texture that drawing selects, and the CMOS image.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t MKGAME_BANNER_WIDTH = 256, MKGAME_BANNER_HEIGHT = 128;
constexpr int MKGAME_SCREEN_WIDTH = 640, MKGAME_SCREEN_HEIGHT = 480;

// The board script "attack.txt": attack pressed for MKGAME_ATTACK_HOLD frames every
// MKGAME_ATTACK_EVERY frames from GO of a fast start (`GAME_FAST_START=1 SELECT_SKIP=1`) to frame
// MKGAME_ATTACK_UNTIL.
constexpr const char *MKGAME_ATTACK_SCRIPT = "attack.txt";
constexpr int MKGAME_ATTACK_FROM = 318, MKGAME_ATTACK_EVERY = 90, MKGAME_ATTACK_HOLD = 35, MKGAME_ATTACK_UNTIL = 1500;
std::string mkgame_attack_script();

// Writes "exists.txt", the attack script, "game.env", "vemko.ini", "WHITE.VRK", the attract pages, the
// free-race banners and, where the game's folder has none ("cmos*.dat"), the CMOS image into it.
bool mkgame_write_all(const std::string &game_dir);
// Board scripts for `snow --script` into the cabinet's root, whose path has no blank (./play
// refuses one): "finish.txt", a race straight to the high-score entry.
bool mkgame_write_board_scripts(const std::string &root);
// The free-race banners' textures "freerace.vrk", "free.vrk" and "race.vrk": their words, white,
// in the big font's coverage as alpha.
bool mkgame_write_banners(const std::string &game_dir);
// A band of one colour across a backdrop, screen rows `bottom` to `top` (up from the bottom).
struct mkgame_band_t {
    int bottom, top;
    uint16_t rgb565;
};

// The twelve tiles of a full-screen backdrop, named by `format` with 0 to 11 ("cont%02d.vrk"),
// with a band across it when given.
bool mkgame_write_backdrop(const std::string &game_dir, const char *format, const mkgame_band_t *band = nullptr);
// One attract page's twelve tiles: its colour from dark at the bottom, its label across the screen.
bool mkgame_write_page(const std::string &game_dir, const char *format, const char *label, uint32_t rgb);
// Every attract page, the join and continue screens, the demo's logo and loading background
// ("title_ol.vrk", "aload.vrk") and the credits text "credits.TXT".
bool mkgame_write_attract(const std::string &game_dir);
// The CMOS image "cmos1.dat" (with vemko's "audits.fmt", the game's audit pages, and "adjust.fmt") in the game's layout,
// factory settings but for a calibrated wheel (adjustments 58-60), so that the feedback's power-on
// does not stop the game, and the default high-score tables. Uses vemko's store and leaves vemko
// reset.
bool mkgame_write_cmos(const std::string &game_dir);
