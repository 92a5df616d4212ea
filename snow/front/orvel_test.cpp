// The camera-path viewer driven as its user drives it: keys through the remote console into
// the running "orvel" process on vemko's step mode, small scene files of paths, and the printed
// lines checked; gamma through the rasterizer's presentation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "glide/grhost.h"
#include "miff.h"
#include "misctext.h"
#include "mkscene.h"
#include "orvel.h"
#include "pexa/pexa.h"
#include "scene_fixture.h"
#include "snmain.h"
#include "sntest.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace fs = std::filesystem;

namespace
{

// Holds -1 until the viewer exits, so the 0 expected after quitting can only have come through
// record_exit.
int exit_code = -1;
void record_exit(int code) { exit_code = code; }

// Gives a scene file with one path chunk per name, in the given order. Vertex i lies at height 5
// and z = -10 * i, so a camera at path position 8 must stand at z = -80, which FollowingPaths
// checks.
mkscene_bytes path_file(const std::vector<std::pair<std::string, int>> &paths)
{
    mkscene_bytes file = mkscene_header();
    for (auto [name, count] : paths) {
        // The 2.0f is the segment length that the viewer prints as seglength=2.000000; LoopPoints
        // also relies on it when it counts key presses.
        mkscene_path p{name, 2.0f, {}};
        for (int i = 0; i < count; i++)
            p.verts.push_back({0.0f, 5.0f, -10.0f * i, 0, 0});
        mkscene_add_chunk(&file, MIFF_TAG_PATH, mkscene_path_chunk(p));
    }
    return file;
}

struct Orvel : testing::Test {
    fs::path folder;
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders; the removal below clears what an earlier process with the same id left behind.
        folder = fs::temp_directory_path() / ("orvel_test_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        write("ONE.MIF", path_file({{"one", 10}}));
        write("TWO.MIF", path_file({{"first", 10}, {"second", 6}}));
        write("SHORT.MIF", path_file({{"short", 3}}));
        vemko_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.c_str());
        pexa_interface = pexa_load_library("pexa.dll", nullptr);
        // A fatal failure here leaves SetUp before the pointer is used below. GoogleTest then
        // skips the test body but still runs TearDown.
        ASSERT_NE(pexa_interface, nullptr);
        pexa_host_options_t options{1, 0, 1};
        pexa_interface->open(&options);
        scene_fixture_init();
        GameDrawState_Init();
        sntest_reset();
        // The variable outlives a single test, so it is set back before the hook can record
        // anything.
        exit_code = -1;
        snmain_set_exit_hook(record_exit);
        Orvel_StartViewer();
        // Two frames without a key let the new process start, and whatever it prints is dropped,
        // so the first real run() returns only its own output.
        run("");
    }
    void TearDown() override
    {
        vemko_reset();
        snmain_set_exit_hook(nullptr);
        GameDrawState_Shutdown();
        Miff_FreeAll();
        fs::remove_all(folder);
    }
    void write(const std::string &name, const mkscene_bytes &bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything loads it; binary mode keeps bytes that look like newlines unchanged.
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    }
    // Types the keys ('\x01'..'\x04': up, down, left, right) and runs a frame more than keys;
    // gives what was printed.
    std::string run(const std::string &keys, int frames = 0)
    {
        for (char c : keys) {
            // An arrow key reaches a console reader as two codes, the prefix 224 and then a scan
            // code, so one character of keys may feed two codes.
            int extended = c == 1 ? 72 : c == 2 ? 80 : c == 3 ? 75 : c == 4 ? 77 : 0;
            if (extended) {
                vemko_console_feed(224);
                vemko_console_feed(extended);
            } else {
                vemko_console_feed(static_cast<unsigned char>(c));
            }
        }
        // GoogleTest allows one stdout capture at a time, so run() must not be called inside
        // another. A stderr capture around it is fine, as FollowingPaths does.
        testing::internal::CaptureStdout();
        // An arrow counts as one key here although it feeds two codes: three keys with frames = 0
        // give five steps.
        vemko_step(static_cast<int>(keys.size()) + 2 + frames);
        return testing::internal::GetCapturedStdout();
    }
    const orvel_view_t &view() { return *orvel_get_view(); }
};

bool ends_with(const std::string &s, const std::string &end)
{
    // The size test must come first, since the unsigned subtraction would wrap for a string
    // shorter than the ending.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// These must match the values that run() translates into arrow codes.
constexpr char UP = 1, DOWN = 2, LEFT = 3, RIGHT = 4;

TEST_F(Orvel, HelpAndModes)
{
    std::string help = run("h");
    EXPECT_EQ(help.rfind("\nORVEL HELP MENU\nc = Move camera mode\n", 0), 0u);
    EXPECT_NE(help.find("    [ = mark start of loop (A)\t |   ] = mark end of loop(B)\n"), std::string::npos);
    EXPECT_NE(help.find("w = Load a collision grid file\n"), std::string::npos);
    EXPECT_EQ(help.find("g = Load a collision grid file\n"), std::string::npos);
    EXPECT_TRUE(ends_with(help, "\nt = Load a track mesh file\np = Load a path file\n\n"));

    // The cases share one viewer and depend on their order: the refused "r" keeps the move mode
    // set by "c", and "---" ends at 0.5, the minimum, so the "-" of the next case prints 0.5
    // again.
    struct Case {
        std::string keys, out;
        int mode;
    } cases[] = {
        {"s", "use cursor keys to \"strafe\" camera\n\n", ORVEL_MODE_STRAFE},
        {"Z", "use cursor up/down keys to zoom camera\n\n", ORVEL_MODE_ZOOM},
        {"c", "use cursor keys to move camera\n\n", ORVEL_MODE_MOVE},
        {"r", "can't autorotate camera - move away from the origin!\n\n", ORVEL_MODE_MOVE},
        {" r", "autorotating camera\n\n", ORVEL_MODE_ROTATE}, // a step along -z first
        {"---", "speed 1.5\nspeed 1\nspeed 0.5\n", ORVEL_MODE_ROTATE},
        {"-+", "speed 0.5\nspeed 1\n", ORVEL_MODE_ROTATE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.keys), c.out) << c.keys;
        EXPECT_EQ(view().mode, c.mode) << c.keys;
    }
}

// Yaw and pitch come back by one turn after every key.
TEST_F(Orvel, AnglesWrap)
{
    run("[" + std::string(1, RIGHT) + UP);
    EXPECT_EQ(view().yaw, 359.0f);
    EXPECT_EQ(view().pitch, 359.0f);
    run("]``");
    EXPECT_EQ(view().yaw, 180.0f);
    run(std::string(1, LEFT) + DOWN);
    EXPECT_EQ(view().yaw, 181.0f);
    EXPECT_EQ(view().pitch, 1.0f);
}

// One turn every 1800, from -pi, without a jump inside the turn.
TEST(OrvelOrbit, AngleOverOneTurn)
{
    EXPECT_FLOAT_EQ(orvel_orbit_angle(0.0f), -3.1415927f);
    EXPECT_NEAR(orvel_orbit_angle(900.0f), 0.0f, 1e-6f);
    // A full turn comes back to -pi, not +pi. The loop below therefore stops short of 1800; each
    // step of 5 is one degree, 5 / 1800 of a turn.
    EXPECT_FLOAT_EQ(orvel_orbit_angle(1800.0f), -3.1415927f);
    for (float a = 5.0f; a < 1800.0f; a += 5.0f)
        EXPECT_NEAR(orvel_orbit_angle(a) - orvel_orbit_angle(a - 5.0f), 3.1415927f / 180.0f, 1e-5f) << a;
}

TEST_F(Orvel, GammaKeysAndTables)
{
    // From 1.0 to 2.5 takes fifteen steps of 0.1, so thirty presses run well into the upper limit.
    std::string out = run(std::string(30, '4'));
    EXPECT_NE(out.find("gamma 2.40 1.00 1.00 (256 entries)\ngamma 2.50 1.00 1.00 (256 entries)\n"), std::string::npos);
    EXPECT_TRUE(ends_with(out, "\ngamma 2.50 1.00 1.00 (256 entries)\n")) << out;
    EXPECT_EQ(view().gamma[0], 2.5f);
    // In 565 the value holds red 16, green 32 and blue 16. Repeating the top bits below gives 16 *
    // 8 + 4 = 132 and 32 * 4 + 2 = 130.
    std::vector<uint16_t> grey(640 * 480, 0x8410); // 132, 130, 132 widened
    grLfbWriteRegion(GR_BUFFER_FRONTBUFFER, 0, 0, GR_LFB_SRC_FMT_565, 640, 480, FXFALSE, 1280, grey.data());
    std::vector<uint8_t> rgb(640 * 480 * 3);
    grhost_front_rgb(rgb.data());
    // For 132 this gives about 195.95, rounded to 196.
    EXPECT_EQ(rgb[0], static_cast<int>(std::pow(132.0 / 255.0, 1 / 2.5) * 255 + 0.5));
    EXPECT_EQ(rgb[1], 130); // gamma 1.0 is the identity
    EXPECT_EQ(rgb[2], 132);
    out = run(std::string(30, '1'));
    EXPECT_TRUE(ends_with(out, "\ngamma 1.00 1.00 1.00 (256 entries)\n")) << out;
    // The pixels were not written again, so getting 132 back shows that gamma acts on the way out
    // and leaves the stored image alone.
    grhost_front_rgb(rgb.data());
    EXPECT_EQ(rgb[0], 132);
}

// Typed lines: the background colour (clamped), backspace, the length limit, an empty line.
TEST_F(Orvel, LineInput)
{
    struct Case {
        std::string keys, out;
    } cases[] = {
        {"b255, 0, 128\n", "enter R,G,B values (0-255): 255, 0, 128\n\n"
                           "setting color to (255.000000, 0.000000, 128.000000) = 00ff0080\n"},
        {"B300 -5,1\n", "enter R,G,B values (0-255): 300 -5,1\n\n"
                         "setting color to (255.000000, 0.000000, 1.000000) = 00ff0001\n"},
        {"b1 2\n", "enter R,G,B values (0-255): 1 2\n\n"},
        {"b12\b\b\b9 9 9\n", "enter R,G,B values (0-255): 12\b \b\b \b9 9 9\n\n"
                             "setting color to (9.000000, 9.000000, 9.000000) = 00090909\n"},
        {"l\n", "enter file name: \n\n"},
        {"l" + std::string(85, 'x'), "enter file name: " + std::string(79, 'x') + "\n\n\nfile " + std::string(79, 'x') +
                                         " failed to load\n\n"},
    };
    // Two numbers set no colour. The third backspace meets an empty line and echoes nothing. Of 85
    // characters 79 are kept, and the line ends without Enter.
    for (const Case &c : cases)
        EXPECT_EQ(run(c.keys), c.out) << c.keys;
}

TEST_F(Orvel, FollowingPaths)
{
    EXPECT_EQ(run("f"), "\nNo paths loaded - can't switch to path-following mode!\n");
    EXPECT_EQ(view().mode, ORVEL_MODE_MOVE);
    std::string out = run("pONE.MIF\n");
    EXPECT_EQ(out.rfind("enter path file name: ONE.MIF\n\n\nfile ONE.MIF loaded OK\n", 0), 0u) << out;
    EXPECT_EQ(run("f"), "Following path #1: one (   10 verts, seglength=2.000000)\n");
    EXPECT_EQ(view().mode, ORVEL_MODE_PATH);
    // One path: F in path mode stays on it.
    EXPECT_EQ(run("f"), "Following path #1: one (   10 verts, seglength=2.000000)\n");

    // The position stays within [1, count - 2].
    run(std::string(40, DOWN));
    // With 10 vertices the range is 1 to 8, and 40 presses exceed the 7 steps between its ends.
    EXPECT_EQ(view().pathPosition, 1.0f);
    run(std::string(40, UP));
    EXPECT_EQ(view().pathPosition, 8.0f);
    EXPECT_EQ(camera_get_camera()->position.z, -80.0f);

    // A path of 3 vertices is refused: the one followed stays, and so does the position.
    run("pSHORT.MIF\n");
    testing::internal::CaptureStderr();
    std::string refused = run("f");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, "");
    EXPECT_NE(err.find("Orvel_JumpCameraToNearestPathPoint(): empty path"), std::string::npos) << err;
    EXPECT_STREQ(view().path->name, "one");
    EXPECT_EQ(view().pathPosition, 8.0f);
    EXPECT_EQ(view().mode, ORVEL_MODE_PATH);

    run("pTWO.MIF\n");
    // Loading adds to the paths already there: ONE holds #1, SHORT #2 and TWO #3 and #4. The key
    // moves on past the refused #2 and wraps from #4 to #1.
    EXPECT_EQ(run("f"), "Following path #3: first (   10 verts, seglength=2.000000)\n");
    EXPECT_EQ(run("f"), "Following path #4: second (    6 verts, seglength=2.000000)\n");
    EXPECT_EQ(run("f"), "Following path #1: one (   10 verts, seglength=2.000000)\n");
}

// Auto-move with an A-B loop: only A and B both set with A < B loop.
TEST_F(Orvel, LoopPoints)
{
    run("pONE.MIF\nf");
    struct Case {
        float a, b; // positions at which [ and ] are pressed; 0 leaves it unset
        bool loops;
    } cases[] = {{2, 4, true}, {0, 4, false}, {2, 0, false}, {4, 2, false}, {3, 3, false}};
    for (const Case &c : cases) {
        run("\\"); // cleared
        run(std::string(40, DOWN));
        auto mark = [&](float at, char key) {
            // Zero can mean unset because a followed position never goes below 1.
            if (at == 0.0f)
                return;
            // Starts from position 1, where one press moves the rate 2 over the segment length 2,
            // one vertex; reaching 4 takes 3 presses.
            run(std::string(40, DOWN) + std::string(static_cast<size_t>((at - 1.0f) * 2.0f / 2.0f), UP));
            EXPECT_EQ(view().pathPosition, at);
            EXPECT_EQ(run(std::string(1, key)), std::string("loop ") + (key == '[' ? "A" : "B") + " @" +
                                                    (at == 2 ? "   2.000" : at == 3 ? "   3.000" : "   4.000") + "\n");
        };
        mark(c.a, '[');
        mark(c.b, ']');
        // Space starts auto-move from position 1, and 200 extra frames carry the camera beyond 4
        // unless the loop holds it.
        run(std::string(40, DOWN) + " ", 200);
        // This is the position after the last frame, not a maximum over the run.
        float most = view().pathPosition;
        EXPECT_EQ(most <= 4.01f, c.loops) << c.a << " " << c.b << " at " << most;
        // Stops auto-move again; otherwise the next case could not reach its exact positions by
        // key presses.
        run(" ");
    }
    EXPECT_EQ(run("\\"), "A-B loop cleared\n");
}

TEST_F(Orvel, NothingToLookAtAndQuit)
{
    EXPECT_EQ(run("}"), "No objects loaded to look at! Use L to load an object\n");
    // The hook records the code instead of ending the test process; the extra frames give the
    // viewer time to shut down.
    run("q", 200);
    EXPECT_EQ(exit_code, 0);
}

} // namespace
