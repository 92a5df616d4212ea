#include "mkgame.h"

#include <string>

#include "mkbank.h"
#include "mkvrk.h"

namespace
{
constexpr int32_t GLIDE_RGB_565 = 0xa;
constexpr int WHITE_SIZE = 8;
constexpr uint16_t WHITE_565 = 0xFFFF;

std::vector<uint8_t> text_bytes(const char *text)
{
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

// The settings the game reads at power-on, as a cabinet ships them: no network wait, no art tool.
const char GAME_ENV[] = "[VintraKolmesk]\r\n"
                        "USE_DHCP_TIMEOUT=0\r\n"
                        "ART_TOOL_MODE=0\r\n"
                        "FEEDBACK_ENABLE=1\r\n";

// vemko takes its settings from its defaults; the file must be there all the same.
const char VEMKO_INI[] = "; vemko configuration of the sample cabinet: defaults throughout\r\n";

const char EXISTS_TXT[] = "The game's data is present.\r\n";
} // namespace

bool mkgame_write_all(const std::string &game_dir)
{
    bool ok = mkbank_write_file(game_dir + "/exists.txt", text_bytes(EXISTS_TXT));
    ok = mkbank_write_file(game_dir + "/game.env", text_bytes(GAME_ENV)) && ok;
    ok = mkbank_write_file(game_dir + "/vemko.ini", text_bytes(VEMKO_INI)) && ok;
    ok = mkbank_write_file(game_dir + "/WHITE.VRK",
                           mkvrk_image(WHITE_SIZE, WHITE_SIZE, GLIDE_RGB_565, [](int, int) { return WHITE_565; })) &&
         ok;
    return ok;
}
