/*
 * Drives the cabinet calls pass by pass and checks what a game would see: switch edges and words,
 * analog copies, staged outputs, and the start contract with the service in this program. Step
 * mode lets a test run passes by count, so script frames and expectations line up by pass number.
 * Board, handlers, exit hook and cabinet root are shared by the whole process: the fixture resets
 * the board side around its tests, and the contract tests put the hook and the root back
 * themselves.
 */
#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "iolib/vboard.h"
#include "os/osclock.h"
#include "os/osmachine.h"
#include "os/osreg.h"
#include "os/ossync.h"
#include "services/tvreg.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace {

std::vector<std::string> edges;
// The pass that plays frame 0 of the script; edges are numbered from it.
uint32_t first_pass;

void on_switch(int state, int n)
{
    edges.push_back(std::to_string(vemko_pass_count() - first_pass) + ": switch " + std::to_string(n) +
                    (state ? " closed" : " open"));
}

// The calls under test keep raw pointers to handlers and to a test's local arrays, so no pass may
// run between the end of a test and the reset in TearDown.
struct Cabinet : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        vboard_reset();
        vboard_load_script("", 0);
        vemko_set_step_mode(true);
        edges.clear();
    }
    void TearDown() override
    {
        vemko_reset();
        vboard_load_script("", 0);
    }
    void load(const char *script) { ASSERT_TRUE(vboard_load_script(script, static_cast<int>(strlen(script)))); }
};

TEST_F(Cabinet, ScriptedSwitchesReachTheEdgeHandlersOnTheirPasses)
{
    EXPECT_EQ(set_dcsw_handler(0, on_switch), nullptr);
    EXPECT_EQ(set_dcsw_handler(0, on_switch), on_switch);
    set_dcsw_handler(7, on_switch);
    // Handlers exist for switches 0 to 31; 32 is refused with nullptr, the same answer as for a
    // switch that had no handler.
    EXPECT_EQ(set_dcsw_handler(32, on_switch), nullptr);
    // Frame 5 gives switch 7 two closures and one opening in a single pass; the handler is called
    // closure first and in turn, so it sees closed, open, closed.
    load("frame 2 press dc0\n"
         "frame 4 release dc0\n"
         "frame 5 press dc7\n"
         "frame 5 release dc7\n"
         "frame 5 press dc7\n"
         "frame 6 press dc9\n"   // no handler: counted and dropped
         "frame 6 press p0\n");  // a player switch: no DIP/coin handler
    // One is added because the count is taken before the step that plays frame 0; the loop's `i`
    // is then the frame number.
    first_pass = vemko_pass_count() + 1;  // the script's frame 0
    uint32_t words_at_3 = 0;
    for (int i = 0; i < 8; i++) {
        vemko_step(1);
        if (i == 3)
            words_at_3 = get_dip_coin_current();
    }
    EXPECT_EQ(edges, (std::vector<std::string>{"2: switch 0 closed", "4: switch 0 open", "5: switch 7 closed",
                                               "5: switch 7 open", "5: switch 7 closed"}));
    // Switch 0 is down from frame 2 to frame 4, so at frame 3 only bit 0 is set; at the end 7 and
    // 9 are still held, handler or not.
    EXPECT_EQ(words_at_3, 1u);
    EXPECT_EQ(get_dip_coin_current(), (1u << 7) | (1u << 9));
    EXPECT_EQ(get_player_sw_current(), 1u);
}

// A key tapped between two passes (shorter than a frame) is seen closed by the next pass only.
TEST_F(Cabinet, ATapBetweenTwoPassesReadsClosedForOnePass)
{
    // Board switches count on from the player word into the DIP/coin word: 5 is player bit 5, and
    // 32 is DIP/coin bit 0.
    struct Case {
        int board_switch;
        uint32_t (*word)();
        uint32_t bit;
    } cases[] = {{5, get_player_sw_current, 1u << 5}, {32, get_dip_coin_current, 1u << 0}};
    for (const Case &c : cases) {
        vemko_step(1);
        vboard_press(c.board_switch);
        vboard_release(c.board_switch);
        // The switch is open again by this snapshot; only its close count makes it read closed.
        // The next snapshot has no new closure, so the bit drops.
        vemko_step(1);
        EXPECT_EQ(c.word(), c.bit) << c.board_switch;
        vemko_step(1);
        EXPECT_EQ(c.word(), 0u) << c.board_switch;
    }
}

TEST_F(Cabinet, AnalogChannelsOfTheMaskAreCopiedEveryPass)
{
    // The fifth element is a guard: the count of 8 passed below is larger than the arrays, so a
    // copy beyond channel 3 would overwrite 0xBEEF.
    uint16_t current[5] = {0, 0, 0, 0, 0xBEEF}, second[5] = {0, 0, 0, 0, 0xBEEF};
    EXPECT_EQ(set_a2d_mask(7, current, second, 8), 8);
    vboard_set_analog(0, 512);
    vboard_set_analog(2, 1023);
    vboard_set_analog(3, 99);
    vemko_step(1);
    EXPECT_EQ(current[0], 512);
    EXPECT_EQ(second[0], 512);
    EXPECT_EQ(current[2], 1023);
    EXPECT_EQ(current[3], 0);  // not in the mask
    set_a2d_mask(0xFF, current, second, 8);
    vemko_step(1);
    EXPECT_EQ(current[3], 99);
    EXPECT_EQ(current[4], 0xBEEF);  // the board has four channels whatever the count says
    EXPECT_EQ(second[4], 0xBEEF);
}

// Another backend in place of the virtual board: the cabinet calls read it alone.
int other_board_reads;
void other_board_get(io_input_t *inputs)
{
    other_board_reads++;
    // Switches are active low, so all ones means everything open.
    memset(inputs, 0xFF, sizeof *inputs);
    // Clears four arrays of 32 counters in one go, which needs them to lie together from
    // `player_close_count` on. Left at 0xFFFFFFFF, they would make every switch read closed and
    // keep a handler's loop running for billions of calls.
    memset(inputs->player_close_count, 0, sizeof(uint32_t) * 4 * 32);
    inputs->coin_sw = 0xFFFE;  // start closed
    inputs->io_board_kind = 0;
}
void other_board_put(const io_output_t *) {}

TEST_F(Cabinet, AnotherBoardReplacesTheVirtualOneWhole)
{
    const vemko_board_t other = {other_board_get, other_board_put};
    vemko_set_board(&other);
    other_board_reads = 0;
    load("frame 1 press dc7\n");  // on the virtual board, which nobody reads now
    vemko_step(3);
    EXPECT_EQ(other_board_reads, 3);
    EXPECT_EQ(get_dip_coin_current(), 1u);
    uint32_t player, dip_coin;
    vboard_switch_words(&player, &dip_coin);
    EXPECT_EQ(dip_coin, 0xFFFFFFFFu) << "the virtual board's script ran behind the installed board";
    vemko_set_board(nullptr);
    // The script did not advance while the other board was in place, so these two passes are its
    // frames 0 and 1, and dc7 closes on the second.
    vemko_step(2);
    EXPECT_EQ(get_dip_coin_current(), 1u << 7);
}

// One staging call and the single output byte to look at; an expected 0x00 means the call leaves
// that byte alone on that board kind.
struct Staging {
    const char *call;
    void (*stage)();
    int byte;
    uint8_t kind0, kind1;  // the byte after the call on each board kind
};

TEST_F(Cabinet, StagedOutputsReachTheBoardLogOnTheirPass)
{
    // Kind 1 takes only the first wheel value, in byte 0, which leaves byte 4 to its third lamp (2
    // + 2). Solenoid 1 is bit 4 + 1 of byte 11, hence 0x20.
    const Staging cases[] = {
        {"wheel a", [] { io_write_wheel(0x11, 0x22, 0x33); }, 4, 0x11, 0x00},
        {"wheel b", [] { io_write_wheel(0x11, 0x22, 0x33); }, 1, 0x22, 0x00},
        {"wheel c", [] { io_write_wheel(0x11, 0x22, 0x33); }, 0, 0x33, 0x11},
        {"lamp 1", [] { io_write_lamp(1, 0xFF); }, 3, 0xFF, 0xFF},
        {"lamp 2", [] { io_write_lamp(2, 0xFF); }, 4, 0x00, 0xFF},
        {"lamp 5", [] { io_write_lamp(5, 0xFF); }, 7, 0x00, 0x00},
        {"solenoid 1 on", [] { io_selenoid_enable(1, 1); }, 11, 0x20, 0x00},
        {"solenoid 0 set-up first", [] { io_selnoid_setup(0, 3, 4); }, 6, 0x03, 0x00},
        {"solenoid 0 set-up second", [] { io_selnoid_setup(0, 3, 4); }, 8, 0x04, 0x00},
        {"solenoid 2", [] { io_selnoid_setup(2, 3, 4); }, 7, 0x00, 0x00},
        {"shaker", [] { io_shaker_duty(0x40); }, 10, 0x40, 0x00},
    };
    for (uint32_t kind : {0u, 1u}) {
        for (const Staging &c : cases) {
            // Called by hand because the fixture runs it once per test, while the log count of 1
            // below needs a fresh board for each case.
            SetUp();
            vboard_set_kind(kind);
            vemko_step(1);  // the first snapshot tells the board kind
            c.stage();
            // A step is expected to move the clock by one frame, about 16.67 ms, and the outputs
            // to be logged at that time.
            double due = os_clock_now_ms() + 1000.0 / 60;
            vemko_step(1);
            uint8_t expected = kind ? c.kind1 : c.kind0;
            io_output_t out;
            vboard_outputs(&out);
            EXPECT_EQ(out.bytes[c.byte], expected) << c.call << " kind " << kind;
            // The log proves nothing here: the call may have changed another byte, as the wheel
            // does with byte 0 on kind 1.
            if (expected == 0)
                continue;
            // Two passes have sent an image, but the first one, with nothing staged, is expected
            // to leave no entry.
            ASSERT_EQ(vboard_log_count(), 1) << c.call << " kind " << kind;
            EXPECT_EQ(vboard_log_entry(0)->bytes[c.byte], expected) << c.call << " kind " << kind;
            EXPECT_NEAR(vboard_log_entry(0)->ms, due, 0.01) << c.call << " kind " << kind;
        }
    }
}

TEST_F(Cabinet, TheWheelCanBeWrittenFromAWorkerThread)
{
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // The same value goes into all three bytes, so a pass that copied the image halfway
        // through a write would show unequal bytes. The lock shared by the write and the copy
        // prevents that.
        for (int i = 0; !stop; i++)
            io_write_wheel(static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    });
    for (int i = 0; i < 200; i++) {
        vemko_step(1);
        io_output_t out;
        vboard_outputs(&out);
        bool whole = out.bytes[0] == out.bytes[1] && out.bytes[1] == out.bytes[4];
        EXPECT_TRUE(whole) << "a torn wheel command";
        if (!whole)
            break;  // the worker is joined either way
    }
    stop = true;
    worker.join();
}

}  // namespace

namespace {

std::vector<int> exit_codes;
// Unlike the real exit, this returns and the passes go on, so a kill event that stayed set would
// record a 2 on each of them.
void record_exit(int code) { exit_codes.push_back(code); }

// The game's side of tolvar's start contract, with the in-process service: readiness once after
// the first pass, and TEST pressed and let go ends the game with 2.
TEST(GameContract, ReadyOnceAndTestEndsTheGameWithTwo)
{
    char pattern[] = "/tmp/vkcontractXXXXXX";
    std::string root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/WINNT");
    std::ofstream(root + "/WINNT/machine.ini") << "[machine]\nname=CAB1\n";
    os_cabinet_use(root.c_str());
    // Created before the first pass, because the game only opens this event, and tries just once.
    os_handle_t init = os_event_create("GameInitEvent", nullptr);
    exit_codes.clear();
    vemko_set_exit_hook(record_exit);
    vemko_reset();
    vboard_reset();
    vemko_init(nullptr, "vemko.ini", 0);
    vemko_set_step_mode(true);
    // Frame 0 is the first step and frames 1 to 4 the next four, so TEST is down but not yet let
    // go when the exit codes are first looked at. The release at frame 6 falls in the last six.
    const char script[] = "frame 3 press dc7\nframe 6 release dc7\n";
    ASSERT_TRUE(vboard_load_script(script, sizeof script - 1));
    vemko_step(1);
    EXPECT_EQ(os_event_wait(init, 0), OS_WAIT_OBJECT_0);
    vemko_step(4);
    EXPECT_TRUE(exit_codes.empty()) << "TEST held does not end the game";
    vemko_step(6);
    // The successful wait above took the signal, so a timeout here shows that no later pass set it
    // again.
    EXPECT_EQ(os_event_wait(init, 0), OS_WAIT_TIMEOUT) << "readiness is said once";
    EXPECT_EQ(exit_codes, std::vector<int>{2});
    vboard_load_script("", 0);
    vemko_reset();
    vemko_set_exit_hook(nullptr);
    os_event_close(init);
    os_cabinet_use("");
    std::filesystem::remove_all(root);
}

// A coin audit damaged while the game was off is said at the in-process service's start, not
// only when the audit is next read (the uptime audit is not, before the game's first minute).
TEST(GameContract, TheServiceStartSaysADamagedAudit)
{
    char pattern[] = "/tmp/vkauditXXXXXX";
    std::string root = mkdtemp(pattern);
    std::filesystem::create_directories(root + "/WINNT");
    std::filesystem::create_directories(root + "/Tavren Games");
    std::ofstream(root + "/WINNT/machine.ini") << "[machine]\nname=CAB1\n";
    os_cabinet_use(root.c_str());
    ASSERT_EQ(set_audit_key(UPTIME_AUDIT_NUM, 10), 0);
    os_hkey_t key;
    const std::string path = std::string("Software\\Tavren Games\\Tolvar\\coin audits\\") + tv_audit_names[UPTIME_AUDIT_NUM];
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), &key), 0);
    // Gives 266. Written straight to the registry, past set_audit_key, so the value no longer
    // agrees with its check.
    const uint32_t flipped = 10 ^ 0x100;
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_DWORD, &flipped, sizeof flipped), 0);
    os_reg_close_key(key);
    reset_audit_keys();
    exit_codes.clear();
    vemko_set_exit_hook(record_exit);
    vemko_reset();
    vboard_reset();
    // Captured from before the init; the service, and its look at the audits, comes up only in the
    // first pass.
    testing::internal::CaptureStderr();
    vemko_init(nullptr, "vemko.ini", 0);
    vemko_set_step_mode(true);
    vemko_step(1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("registry: coin audit UPTIME_AUDIT_NUM fails its check (value 266 kept as it is)\n"),
              std::string::npos)
        << said;
    vemko_reset();
    vemko_set_exit_hook(nullptr);
    reset_audit_keys();
    os_cabinet_use("");
    std::filesystem::remove_all(root);
}

}  // namespace
