// The I/O layer on tolvar's service in this process: each scan's request is served at once on
// the test's thread over the virtual board, on the virtual counter.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diagtest.h"
#include "iolib/vboard.h"
#include "os/osclock.h"
#include "os/ossync.h"
#include "services/tvclient.h"
#include "services/tvcoin.h"

namespace {

std::vector<std::pair<int, int>> calls;
void record(int state, int n) { calls.push_back({state, n}); }

bool serving;
void serve()
{
    if (!serving)
        return;
    tvio_direct_pass();
    tvio_coin_pass();
}

struct DiagIo : DiagCabinet {
    void SetUp() override
    {
        DiagCabinet::SetUp();
        os_clock_use_virtual();
        vboard_reset();
        vboard_set_kind(0);
        tvio_reset();
        tvio_set_board(&tvio_virtual_board);
        coin_init_all();
        tvio_direct_start();
        tvclient_use_blocks(tvio_outbound(), tvio_inbound());
        tvio_word(tvio_inbound()->request).store(1);  // an exchange asked for, as by a scan before
        serving = true;
        calls.clear();
        diag_io_attach_in_process(serve);
    }
    void TearDown() override
    {
        diag_io_reset();
        tvclient_detach();
        tvio_reset();
        vboard_reset();
        DiagCabinet::TearDown();
    }
    static io_output_t board_outputs()
    {
        io_output_t out;
        vboard_outputs(&out);
        return out;
    }
};

TEST_F(DiagIo, SwitchWordsFollowTheBoard)
{
    ASSERT_TRUE(diag_io_attached());
    vboard_press(0);
    vboard_press(32 + 7);  // TEST
    diag_io_scan();
    EXPECT_EQ(get_player_sw_current() & 0xFF, 0x01u);
    EXPECT_EQ(diag_get_player_sw_current() & 0xFF, 0xFEu);
    EXPECT_EQ(read_player12_direct(), 0xFFFEu);
    EXPECT_EQ(get_dip_coin_current() & 0x80, 0x80u);
    EXPECT_EQ(read_coin_direct() & 0x80, 0u);
    EXPECT_EQ(get_player_sw_close(), 0x01u);
    EXPECT_EQ(get_dip_coin_close(), 0x80u);
    diag_io_scan();
    EXPECT_EQ(get_player_sw_close(), 0u);  // an edge shows in one scan only
    EXPECT_EQ(get_player_sw_current() & 0xFF, 0x01u);
    vboard_release(0);
    diag_io_scan();
    EXPECT_EQ(get_player_sw_open(), 0x01u);
    EXPECT_EQ(get_player_sw_current() & 0xFF, 0u);
}

TEST_F(DiagIo, HandlersTakeEveryEdgeOnce)
{
    EXPECT_EQ(set_psw_handler(32, record), nullptr);
    EXPECT_EQ(set_psw_handler(-1, record), nullptr);
    EXPECT_EQ(set_psw_handler(5, record), nullptr);
    EXPECT_EQ(set_psw_handler(5, record), record);
    set_dcsw_handler(7, record);
    for (int i = 0; i < 3; i++) {
        vboard_press(5);
        vboard_release(5);
    }
    vboard_press(32 + 7);
    diag_io_scan();
    // Closures first, then openings; then the DIP/coin switches.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 5}, {1, 5}, {1, 5}, {0, 5}, {0, 5}, {0, 5}, {1, 7}}));

    // A request still pending: the snapshot is not refreshed and nothing is called again.
    calls.clear();
    serving = false;
    diag_io_scan();
    diag_io_scan();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(get_player_sw_close(), 0u);

    // A switch without a handler: its counts are dropped.
    set_psw_handler(5, nullptr);
    vboard_press(5);
    serving = true;
    diag_io_scan();
    set_psw_handler(5, record);
    diag_io_scan();
    EXPECT_TRUE(calls.empty());
}

// F17: the plug-in asks for 8 channels without a second buffer: 4 are copied, none to NULL.
TEST_F(DiagIo, AnalogChannelsStopAtFour)
{
    EXPECT_EQ(get_a2d_current(4), 0);
    vboard_set_analog(1, 300);
    vboard_set_analog(3, 700);
    uint16_t current[8];
    for (uint16_t &c : current)
        c = 0xBEEF;
    EXPECT_EQ(set_a2d_mask(0xFA, current, nullptr, 8), 8u);
    diag_io_scan();
    EXPECT_EQ(get_a2d_current(1), 300);
    EXPECT_EQ(current[0], 0xBEEF);  // not in the mask
    EXPECT_EQ(current[1], 300);
    EXPECT_EQ(current[3], 700);
    for (int n = 4; n < 8; n++)
        EXPECT_EQ(current[n], 0xBEEF) << n;
    uint16_t second[4] = {};
    set_a2d_mask(0x02, current, second, 4);
    diag_io_scan();
    EXPECT_EQ(second[1], static_cast<uint16_t>(tvio_outbound()->inputs.adc_second[1]));
}

TEST_F(DiagIo, StagedOutputsReachTheBoard)
{
    diag_io_scan();  // the board's kind, 0, is known from the first snapshot on
    EXPECT_EQ(io_write_lamp(0, 0x55), 0x55);
    io_write_lamp(2, 0x66);  // kind 0 has two lamps
    io_write_wheel(1, 2, 3);
    io_shaker_duty(9);
    io_selenoid_enable(1, 1);
    io_selnoid_setup(0, 4, 5);
    io_write_led(1, 7);  // kind 0 has no LEDs
    diag_io_scan();
    ASSERT_GT(vboard_log_count(), 0);
    const uint8_t *logged = vboard_log_entry(vboard_log_count() - 1)->bytes;
    const uint8_t expected[IO_OUTPUT_BYTES] = {3, 2, 0x55, 0, 1, 0, 4, 0, 5, 0, 9, 0x20};
    EXPECT_EQ(std::vector<uint8_t>(logged, logged + IO_OUTPUT_BYTES),
              std::vector<uint8_t>(expected, expected + IO_OUTPUT_BYTES));

    // Kind 1: solenoids and shaker change nothing; three lamps, the LEDs, the wheel in byte 0.
    vboard_set_kind(1);
    diag_io_scan();
    io_output_t before = board_outputs();
    io_shaker_duty(1);
    io_selenoid_enable(1, 0);
    io_selnoid_setup(1, 8, 8);
    diag_io_scan();
    io_output_t after = board_outputs();
    EXPECT_EQ(std::vector<uint8_t>(after.bytes, after.bytes + IO_OUTPUT_BYTES),
              std::vector<uint8_t>(before.bytes, before.bytes + IO_OUTPUT_BYTES));
    io_write_lamp(2, 0x66);
    io_write_led(6, 0x77);
    io_write_wheel(9, 8, 7);
    diag_io_scan();
    after = board_outputs();
    EXPECT_EQ(after.bytes[4], 0x66);
    EXPECT_EQ(after.bytes[11], 0x77);
    EXPECT_EQ(after.bytes[0], 9);
}

TEST_F(DiagIo, CoinLockHandshake)
{
    request_coin_lock();
    diag_io_scan();
    EXPECT_EQ(ack_coin_lock(), 1);
    coin_unlock();
    diag_io_scan();
    EXPECT_EQ(check_coin_unlock(), 1);
    EXPECT_EQ(get_coin_credits()->credits, tvio_outbound()->credits.credits);
    EXPECT_EQ(clear_all_units(), 1);
    EXPECT_NE(get_clear_all_units(), 0u);
    diag_io_scan();
    EXPECT_EQ(get_clear_all_units(), 0u);
}

// F18: with no tolvar the layer stays detached and every switch reads open, DIP switch 1 too.
TEST_F(DiagIo, DetachedEverySwitchReadsOpen)
{
    diag_io_reset();
    tvclient_detach();
    EXPECT_FALSE(diag_io_attach());
    EXPECT_FALSE(diag_io_attached());
    set_psw_handler(0, record);
    vboard_press(0);
    diag_io_scan();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(read_dip_direct(), 0xFFFFu);
    EXPECT_EQ(read_player12_direct(), 0xFFFFu);
    EXPECT_EQ(get_dip_coin_current(), 0u);
    EXPECT_EQ(diag_get_dip_coin_current(), 0xFFFFFFFFu);
    EXPECT_EQ(get_clear_all_units(), 0u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(subtract_credits(1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "subtract_credits failed (6)\n");
}

// The keys the input thread's steps post to this thread, each with its time from `start`.
std::vector<std::pair<double, uint32_t>> take_keys(double start)
{
    std::vector<std::pair<double, uint32_t>> keys;
    gui_msg_t msg;
    while (gui_peek_message(&msg, 0, 0, true))
        keys.push_back({os_clock_now_ms() - start, (uint32_t)msg.wparam});
    return keys;
}

// The input thread's steps on the virtual counter: the keys a held button gives, and when.
TEST_F(DiagIo, TheInputThreadRepeatsTheMovingButtonsOnly)
{
    struct Case {
        const char *held;
        int switch_number;
        bool quiet;  // disable_switch_messages
        uint32_t key;
        std::vector<double> at;
    } cases[] = {
        {"VOLUME +", 32 + 6, false, VK_DOWN, {0, 750, 1000, 1250, 1500}},
        {"VOLUME -", 32 + 5, false, VK_UP, {0, 750, 1000, 1250, 1500}},
        {"player 2's second button", 8 + 1, false, VK_DOWN, {0, 750, 1000, 1250, 1500}},
        {"TEST", 32 + 7, false, VK_RETURN, {0}},
        {"player 1's attack button", 7, false, VK_RETURN, {0}},
        {"the service credit", 32 + 4, false, 0, {}},
        {"VOLUME + while switch messages are off", 32 + 6, true, 0, {}},
        {"TEST while switch messages are off", 32 + 7, true, 0, {}},
    };
    uint32_t me = gui_thread_id();
    for (const Case &c : cases) {
        diag_input_reset();
        disable_switch_messages = c.quiet;
        os_clock_advance_ms(diag_input_step(me));  // the first read: nothing held
        double start = os_clock_now_ms(), now = 0;
        vboard_press(c.switch_number);
        std::vector<double> at;
        for (bool held = true; now < 2000; now = os_clock_now_ms() - start) {
            if (held && now >= 1600) {
                vboard_release(c.switch_number);
                held = false;
            }
            int wait = diag_input_step(me);
            gui_msg_t msg;
            while (gui_peek_message(&msg, 0, 0, true)) {
                EXPECT_EQ(msg.hwnd, 0u) << c.held;
                EXPECT_EQ(msg.message, WM_KEYDOWN) << c.held;
                EXPECT_EQ(msg.wparam, c.key) << c.held;
                EXPECT_EQ(msg.lparam, 0x01500001) << c.held;
                at.push_back(now);
            }
            os_clock_advance_ms(wait);
        }
        EXPECT_EQ(at, c.at) << c.held;
    }
    disable_switch_messages = 0;
}

// How long a button is held, as the board's reads show it, decides its keys: a repeat after
// 750 ms and every 250 ms. Reads that come late (tolvar's thread kept waiting) move a repeat to
// the read that shows it due, and never make one of a press shorter than that: a read counts
// from when it was asked for, and one that came late from no earlier than a scan before it came.
TEST_F(DiagIo, HeldButtonsRepeatAsLongAsTheReadsShowThemHeld)
{
    auto at_once = [](int) { return true; };
    auto every_40_ms = [](int ms) { return ms % 40 == 0; };
    auto stalled = [](int from, int to) { return [from, to](int ms) { return ms < from || ms >= to; }; };
    struct Case {
        const char *what;
        int press_ms, release_ms;
        std::function<bool(int)> answers;  // whether the board answers at this millisecond
        std::vector<int> keys;
    } cases[] = {
        {"200 ms", 0, 200, at_once, {0}},
        {"740 ms", 0, 740, at_once, {0}},
        {"760 ms", 0, 760, at_once, {0, 750}},
        {"1600 ms", 0, 1600, at_once, {0, 750, 1000, 1250, 1500}},
        {"2500 ms", 0, 2500, at_once, {0, 750, 1000, 1250, 1500, 1750, 2000, 2250}},
        {"1600 ms, each read answered up to 40 ms late", 0, 1600, every_40_ms, {0, 800, 1040, 1280, 1560}},
        {"760 ms, each read answered up to 40 ms late", 0, 760, every_40_ms, {0}},
        {"300 ms let go while the board is stalled", 0, 300, stalled(200, 2200), {0}},
        {"2500 ms through a stall: the repeats it held back come as it ends", 0, 2500, stalled(200, 2200),
         {0, 2210, 2220, 2230, 2240, 2250, 2260, 2270}},
        {"100 ms pressed late in a stall", 1950, 2050, stalled(0, 2000), {2000}},
        {"850 ms pressed late in a stall", 1950, 2800, stalled(0, 2000), {2000, 2750}},
    };
    uint32_t me = gui_thread_id();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        diag_input_reset();
        serving = true;
        os_clock_advance_ms(diag_input_step(me));
        double start = os_clock_now_ms();
        std::vector<int> keys;
        for (int now = 0; now < 3000; now = (int)(os_clock_now_ms() - start)) {
            if (now == c.press_ms)
                vboard_press(32 + 6);  // VOLUME +
            if (now == c.release_ms)
                vboard_release(32 + 6);
            serving = c.answers(now);
            int wait = diag_input_step(me);
            for (auto key : take_keys(start)) {
                EXPECT_EQ(key.second, (uint32_t)VK_DOWN);
                keys.push_back((int)key.first);
            }
            os_clock_advance_ms(wait);
        }
        EXPECT_EQ(keys, c.keys);
    }
    serving = true;
}

// tolvar's blocks published from this process, as tolvar publishes them (its mutex held, the
// shared memory, IOBlock), so that the diagnostics attach to them as to tolvar's; the passes
// still run on the test's thread. The mutex goes with it; the blocks with tvio_reset.
struct Published {
    os_handle_t exists = OS_NO_HANDLE;
    Published()
    {
        bool existed = false;
        exists = os_mutex_create(TVIO_EXISTS_MUTEX, true, &existed);
        EXPECT_FALSE(existed);
        EXPECT_TRUE(tvio_map_blocks("diag_tests") && tvio_publish("diag_tests"));
    }
    ~Published() { os_mutex_close(exists); }
};

// What the board's first read shows was done before the diagnostics could see it (the TEST
// press that ended the game, which the game never read): it gives no key, and a button held
// from then gives one only once let go and pressed again. The first read is the one the
// diagnostics ask for as they attach, in this process or through tolvar's blocks: the inputs
// in the block are the last client's (here all open), also while tolvar is slow to answer.
TEST_F(DiagIo, ButtonsFromBeforeTheFirstReadGiveNoKey)
{
    uint32_t me = gui_thread_id();
    for (bool through_tolvar : {false, true}) {
        std::optional<Published> published;
        if (through_tolvar)
            published.emplace();
        for (int first_answer_ms : {0, 500}) {
            SCOPED_TRACE(std::string(through_tolvar ? "through tolvar, " : "in process, ") + "first answer after " +
                         std::to_string(first_answer_ms) + " ms");
            diag_io_reset();
            serving = true;
            tvio_direct_start();  // the last client's reads
            tvio_word(tvio_inbound()->request).store(0);  // and its exchange done
            if (through_tolvar)
                ASSERT_TRUE(diag_io_attach());
            else
                diag_io_attach_in_process(serve);
            diag_input_reset();
            // Through tolvar its passes run between the scans, in process inside them.
            auto step = [&] {
                if (through_tolvar)
                    serve();
                os_clock_advance_ms(diag_input_step(me));
            };
            vboard_press(32 + 7);  // TEST, tapped
            vboard_release(32 + 7);
            vboard_press(32 + 5);  // VOLUME -, held
            double start = os_clock_now_ms();
            for (int step_count = 0; step_count < 100; step_count++) {
                serving = os_clock_now_ms() - start >= first_answer_ms;
                step();
            }
            EXPECT_TRUE(take_keys(start).empty());
            vboard_release(32 + 5);
            step();
            vboard_press(32 + 5);
            step();
            vboard_release(32 + 5);
            step();
            auto keys = take_keys(start);
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0].second, (uint32_t)VK_UP);
            if (through_tolvar) {  // the last outputs wait for an answer: tolvar's threads give it
                ASSERT_TRUE(tvio_start_threads("diag_tests"));
                diag_io_reset();
                tvio_stop_threads();
            }
        }
    }
}

// The diagnostics' end, however it comes (the window closed or SIGTERM end through the reset;
// Exit, an update or revert through diag_exit): every output off on the board before it returns.
TEST_F(DiagIo, EveryOutputIsOffOnTheBoardAsTheDiagnosticsEnd)
{
    static int exit_code;
    diag_exit_hook_t previous = diag_set_exit_hook([](int code) { exit_code = code; });
    struct Case {
        const char *end;
        void (*ending)();
    } cases[] = {
        {"the window closed", diag_io_reset},
        {"Exit", [] { diag_exit(0); }},
    };
    for (const Case &c : cases) {
        for (uint32_t kind : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.end) + ", board kind " + std::to_string(kind));
            diag_io_reset();
            vboard_set_kind(kind);
            diag_io_attach_in_process(serve);
            diag_io_scan();
            io_write_wheel(0x7f, 6, 0x40);
            io_write_lamp(1, 12);
            io_selnoid_setup(0, 255, 0);
            io_selenoid_enable(0, 1);
            io_shaker_duty(137);
            diag_io_scan();
            ASSERT_EQ(board_outputs().bytes[kind == 0 ? 4 : 0], 0x7f);
            exit_code = -1;
            c.ending();
            io_output_t off = io_outputs_off(kind), on_board = board_outputs();
            EXPECT_EQ(std::vector<uint8_t>(on_board.bytes, on_board.bytes + IO_OUTPUT_BYTES),
                      std::vector<uint8_t>(off.bytes, off.bytes + IO_OUTPUT_BYTES));
        }
    }
    EXPECT_EQ(exit_code, 0);
    diag_set_exit_hook(previous);
}

// A button pressed and let go between two scans (a key typed while the window's thread was busy
// reaches the board as both at once) is one key; a screen that reads the buttons itself sees it
// down once too.
TEST_F(DiagIo, ATapBetweenTwoScansIsOneKey)
{
    struct Case {
        const char *tapped;
        int switch_number;
        uint32_t key;
        diag_predicate_t button;
    } cases[] = {
        {"VOLUME +", 32 + 6, VK_DOWN, diag_colors.get_down},
        {"VOLUME -", 32 + 5, VK_UP, diag_colors.get_up},
        {"TEST", 32 + 7, VK_RETURN, diag_colors.get_enter},
        {"the service credit", 32 + 4, 0, diag_colors.get_credit},
    };
    uint32_t me = gui_thread_id();
    for (const Case &c : cases) {
        diag_input_reset();
        diag_input_step(me);
        vboard_press(c.switch_number);
        vboard_release(c.switch_number);
        std::vector<uint32_t> keys;
        for (int step = 0; step < 100; step++) {
            os_clock_advance_ms(diag_input_step(me));
            gui_msg_t msg;
            while (gui_peek_message(&msg, 0, 0, true))
                keys.push_back((uint32_t)msg.wparam);
        }
        EXPECT_EQ(keys, c.key ? std::vector<uint32_t>{c.key} : std::vector<uint32_t>{}) << c.tapped;
        vboard_press(c.switch_number);
        vboard_release(c.switch_number);
        diag_io_scan();
        EXPECT_TRUE(c.button()) << c.tapped;
        diag_io_scan();
        EXPECT_FALSE(c.button()) << c.tapped;
    }
}

}  // namespace
