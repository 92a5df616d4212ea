/*
 * Checks whole-file reads against a temporary game folder, and the console's key queue against raw
 * terminal bytes. The read cases run from one table over one shared buffer. The key case sends
 * bytes through the terminal decoder and one key straight in, then reads both back from the same
 * queue.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "vkint.h"

namespace fs = std::filesystem;

namespace {

TEST(DioReadFile, ReadsWholeFilesFoundIgnoringCase)
{
    char pattern[] = "/tmp/vkfileXXXXXX";
    fs::path folder = mkdtemp(pattern);
    fs::create_directories(folder / "data");
    std::ofstream(folder / "data" / "foo.mif") << "0123456789";
    vemko_set_game_folder(folder.c_str());
    char buffer[16];
    void *p = buffer;
    struct {
        const char *name;
        long count, result;
    } cases[] = {
        {"DATA\\FOO.MIF", 10, 10},
        {"data/foo.mif", 16, 10},
        {"DATA\\FOO.MIF", 9, -1},  // would not fit: refused, nothing is cut short silently
        {"DATA\\BAR.MIF", 16, -1},
        {"data", 16, -1},
    };
    testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        // Cleared for each case, so bytes left by an earlier read cannot pass for this one's.
        memset(buffer, 0, sizeof buffer);
        EXPECT_EQ(dioReadFile(c.name, &p, c.count), c.result) << c.name << " " << c.count;
        if (c.result > 0) {
            EXPECT_EQ(std::string(buffer, 10), "0123456789");
        }
    }
    testing::internal::GetCapturedStderr();
    vemko_set_game_folder(".");
    fs::remove_all(folder);
}

TEST(RemoteConsole, GivesKeysInOrderWithArrowsPrefixed)
{
    vemko_reset();
    EXPECT_FALSE(RedirectorServerKbhit());
    // Ten bytes become eight keys: each arrow's three bytes shrink to two, while the ESC before
    // 'x' is held until 'x' shows it starts no arrow.
    const unsigned char terminal[] = {'a', 27, '[', 'A', 27, 'x', '\n', 27, '[', 'D'};
    vkconsole_from_terminal(terminal, sizeof terminal);
    vemko_console_feed('q');
    const int expected[] = {'a', 0xE0, 0x48, 27, 'x', '\n', 0xE0, 0x4B, 'q'};
    for (int key : expected) {
        ASSERT_TRUE(RedirectorServerKbhit());
        EXPECT_EQ(RedirectorServerGetchar(), key);
    }
    EXPECT_FALSE(RedirectorServerKbhit());
}

}  // namespace
