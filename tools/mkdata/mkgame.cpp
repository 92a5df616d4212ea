#include "mkgame.h"

#include <string>

#include "mkbank.h"

namespace
{
constexpr uint32_t VRK_MAGIC = 0x314B5256; // "VRK1"
constexpr uint32_t VRK_VERSION = 1;
constexpr int VRK_HEADER_SIZE = 40;
constexpr uint32_t GLIDE_RGB_565 = 0xa;
constexpr int WHITE_SIZE = 8;

void put_word(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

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

std::vector<uint8_t> mkgame_vrk_rgb565(int width, int height, uint16_t texel)
{
    std::vector<uint8_t> bytes(VRK_HEADER_SIZE + static_cast<size_t>(width) * height * 2);
    put_word(bytes, 0, VRK_MAGIC);
    put_word(bytes, 4, VRK_VERSION);
    put_word(bytes, 16, static_cast<uint32_t>(width));
    put_word(bytes, 20, static_cast<uint32_t>(height));
    put_word(bytes, 36, GLIDE_RGB_565);
    for (size_t at = VRK_HEADER_SIZE; at < bytes.size(); at += 2) {
        bytes[at] = static_cast<uint8_t>(texel);
        bytes[at + 1] = static_cast<uint8_t>(texel >> 8);
    }
    return bytes;
}

bool mkgame_write_all(const std::string &game_dir)
{
    bool ok = mkbank_write_file(game_dir + "/exists.txt", text_bytes(EXISTS_TXT));
    ok = mkbank_write_file(game_dir + "/game.env", text_bytes(GAME_ENV)) && ok;
    ok = mkbank_write_file(game_dir + "/vemko.ini", text_bytes(VEMKO_INI)) && ok;
    ok = mkbank_write_file(game_dir + "/WHITE.VRK", mkgame_vrk_rgb565(WHITE_SIZE, WHITE_SIZE, 0xFFFF)) && ok;
    return ok;
}
