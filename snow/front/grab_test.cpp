// Screen grabs: the pixel words, the rows from the top, the attack button's timeline through the
// grab process on the virtual board, the run's one counter, and failing folders and writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "glide.h"
#include "grab.h"
#include "iolib/vboard.h"
#include "mainlib.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace fs = std::filesystem;

namespace
{

std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned word_at(const std::vector<uint8_t> &bytes, size_t i) { return bytes[i] | bytes[i + 1] << 8; }

// Runs in a folder of its own, the working folder the grabs land in.
struct Grab : testing::Test {
    fs::path folder, previous;
    void SetUp() override
    {
        previous = fs::current_path();
        folder = fs::temp_directory_path() / ("grab_test_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        fresh();
    }
    // An empty folder, no processes, a new run's counter.
    void fresh()
    {
        for (const auto &e : fs::directory_iterator(folder))
            fs::remove(e.path());
        grab_reset();
        vemko_reset();
        vboard_reset();
        vemko_set_step_mode(true);
        screen_width = 640;
        screen_height = 480;
        grSstOrigin(GR_ORIGIN_LOWER_LEFT);
    }
    void TearDown() override
    {
        vemko_reset();
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    std::vector<std::string> grabs() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(Grab, PixelsBecomeThreeWords)
{
    struct Case {
        uint16_t pixel;
        unsigned r, g, b;
    } cases[] = {{0x0000, 0, 0, 0}, {0xFFFF, 248, 252, 248}, {0xF800, 248, 0, 0}, {0x07E0, 0, 252, 0},
                 {0x001F, 0, 0, 248}, {0x8410, 128, 128, 128}};
    std::vector<uint16_t> row;
    for (const Case &c : cases)
        row.push_back(c.pixel);
    ASSERT_EQ(grab_write_file(row.data(), static_cast<int>(row.size()), 1, "grab01.raw"), 1);
    std::vector<uint8_t> bytes = read_file(folder / "grab01.raw");
    ASSERT_EQ(bytes.size(), row.size() * 6);
    for (size_t i = 0; i < row.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(word_at(bytes, i * 6), cases[i].r);
        EXPECT_EQ(word_at(bytes, i * 6 + 2), cases[i].g);
        EXPECT_EQ(word_at(bytes, i * 6 + 4), cases[i].b);
    }
}

// The screen's top row (row 479 with the lower-left origin) marked red: the file begins with it,
// and a screen makes 1,843,200 bytes.
TEST_F(Grab, TheFileStartsWithTheTopRow)
{
    std::vector<uint16_t> row(640, 0xF800), rest(640 * 479, 0x001F);
    ASSERT_TRUE(grLfbWriteRegion(GR_BUFFER_FRONTBUFFER, 0, 0, GR_LFB_SRC_FMT_565, 640, 479, FXFALSE, 1280, rest.data()));
    ASSERT_TRUE(grLfbWriteRegion(GR_BUFFER_FRONTBUFFER, 0, 479, GR_LFB_SRC_FMT_565, 640, 1, FXFALSE, 1280, row.data()));
    testing::internal::CaptureStdout();
    ASSERT_EQ(grab_screen_to_next_file(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "saving screen (w:640 h:480)...\nfile grab01.raw written OK\n\n");
    std::vector<uint8_t> bytes = read_file(folder / "grab01.raw");
    ASSERT_EQ(bytes.size(), 1843200u);
    EXPECT_EQ(word_at(bytes, 0), 248u);           // top left: red
    EXPECT_EQ(word_at(bytes, 639 * 6), 248u);     // top right
    EXPECT_EQ(word_at(bytes, 640 * 6), 0u);       // second row: blue
    EXPECT_EQ(word_at(bytes, 640 * 6 + 4), 248u);
}

// Attack held through the grab process: one file every ten frames from the first.
TEST_F(Grab, AttackHeldGrabsEveryTenFrames)
{
    struct Case {
        std::vector<std::pair<int, int>> presses; // first frame, frames held
        size_t files;
    } cases[] = {{{{2, 9}}, 1}, {{{2, 35}}, 4}, {{{2, 3}, {8, 3}}, 1}, {{{2, 3}, {20, 3}}, 2}, {{{2, 10}}, 1},
                 {{{2, 11}}, 2}};
    for (const Case &c : cases) {
        fresh();
        grab_start();
        int frame = 0;
        for (auto [first, held] : c.presses) {
            vemko_step(first - frame);
            vboard_press(7);
            vemko_step(held);
            vboard_release(7);
            frame = first + held;
        }
        vemko_step(30);
        EXPECT_EQ(grabs().size(), c.files) << c.presses.size() << " presses, the first " << c.presses[0].second;
    }
}

// One counter for the run: it starts past the highest grab in the folder and the grab process
// and the viewer's key share it, so no grab replaces another.
TEST_F(Grab, OneCounterPastTheFolder)
{
    std::ofstream(folder / "grab07.raw") << "an earlier run";
    std::ofstream(folder / "grab3.raw") << "x";
    std::ofstream(folder / "grabber.raw") << "x";
    grab_start();
    vboard_press(7);
    vemko_step(1);
    vboard_release(7);
    vemko_step(1);
    ASSERT_EQ(grab_screen_to_next_file(), 1);
    grab_start(); // the next race's process
    vboard_press(7);
    vemko_step(1);
    EXPECT_EQ(read_file(folder / "grab07.raw").size(), 14u);
    for (const char *name : {"grab08.raw", "grab09.raw", "grab10.raw"})
        EXPECT_EQ(fs::file_size(folder / name), 1843200u) << name;
}

// A folder that takes no file, and a write that fails (a full disk): an error, no file, 0.
TEST_F(Grab, FailedWritesLeaveNothing)
{
    uint16_t pixels[4] = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(grab_write_file(pixels, 2, 2, "missing/grab01.raw"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "grab_write_file(): ERROR cannot open file missing/grab01.raw for writing.\n");

    fs::create_symlink("/dev/full", folder / "grab02.raw");
    testing::internal::CaptureStdout();
    EXPECT_EQ(grab_write_file(pixels, 2, 2, "grab02.raw"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("grab_write_file(): ERROR cannot write file grab02.raw", 0), 0u) << out;
    EXPECT_EQ(out.find("written OK"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "grab02.raw")));
}

} // namespace
