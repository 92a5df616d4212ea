/*
 * Steps the lamp, fan and shaker code by hand and checks the bytes that reach the output board.
 * The usual path is that a test sets an adjustment, the sled or the game state, a process
 * publishes its choice during vemko_step, a worker pass turns that choice into output values, and
 * board() reads them back. The Outputs fixture puts the workers under manual control, so a test
 * decides when a pass runs. Cases of one test share the sled, the rider and the workers, so the
 * table loops reset at the start and stop the workers at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "adjust.h"
#include "iolib/vboard.h"
#include "lamp.h"
#include "os/osclock.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sntest.h"
#include "snfan.h"
#include "sngame.h"
#include "snplayer.h"
#include "snshake.h"
#include "snship.h"
#include "snworker.h"
#include "testlib.h"

namespace fs = std::filesystem;

namespace
{
player_object s_rider; // the local sled's rider, when a case has one
const uint32_t LAYOUT[CMOS_LAYOUT_WORDS] = {0, 0x8000, 64, 64, 100, 100, 0};
const adjustment_def_t DEFS[] = {{ADJ_FAN_INTENSITY, 0, 3, 2},
                                 {ADJ_SHAKER_INTENSITY, 0, 3, 1},
                                 {ADJ_TAIL_LIGHT, 0, 1, 1},
                                 {-1, 0, 0, 0}};
void no_audits(FILE *) {}
int no_adjustments(FILE *) { return 0; }
void no_reset() {}
const cmos_setup_t SETUP = {no_audits, no_adjustments, no_reset, LAYOUT, DEFS, 3, 0};

constexpr int UNREADABLE = -1; // no CMOS set up: every adjustment read fails

// Board bytes.
constexpr int LAMPS = 3, FAN_FIRST = 6, TAIL_FIRST = 7, FAN_SECOND = 8, DUTY = 10, ENABLES = 11;
constexpr uint8_t FAN_ENABLE = 0x10, TAIL_ENABLE = 0x20;

// A process that exists and does nothing else, for cases that need a process of a given class. It
// has to give way in sleep_me on each turn, or the step that runs it would not come to an end.
void sleeper(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

struct Outputs : testing::Test {
    fs::path folder;
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/outputsXXXXXX";
        folder = mkdtemp(pattern);
        vemko_reset();
        vemko_set_game_folder(folder.c_str());
        vemko_set_step_mode(true);
        vboard_reset();
        sntest_reset();
        snworker_set_manual(1);
        os_srand(1);
        sngame_set_game_state(GS_POWERUP);
        *snship_get_ship(0) = snow_ship_t{};
        s_rider = player_object{};
    }
    void TearDown() override
    {
        // The workers stop while manual mode still holds, so none is left over to run on a thread
        // once the mode is lifted.
        snworker_stop_all();
        snworker_set_manual(0);
        snfan_set_pass_hook(nullptr);
        snshake_set_pass_hook(nullptr);
        unsetenv("SHAKE_TEST");
        sngame_set_game_state(GS_POWERUP);
        vemko_reset();
        vemko_set_game_folder(".");
        // The folder goes last, after the game folder has been pointed away from it.
        fs::remove_all(folder);
    }
    // The CMOS with the three adjustments, or none at all.
    void adjust(int number, int value)
    {
        // Returning before setup_cmos is what makes the adjustment unreadable, so this relies on
        // the reset that went before. A failed ASSERT below leaves only this helper; the calling
        // test carries on.
        if (value == UNREADABLE)
            return;
        ASSERT_EQ(setup_cmos(&SETUP), 0);
        ASSERT_EQ(set_adjustment(number, value), 0);
    }
    static io_output_t board()
    {
        io_output_t out;
        vboard_outputs(&out);
        return out;
    }
    // One frame: the worker pass runs first (as the stepped program runs it), then the
    // processes, then the outputs go to the board.
    static io_output_t frame(void (*pass)())
    {
        // The pass comes before the step, so a worker acts on what the processes published one
        // frame earlier. A change made just before frame n therefore shows in the worker's output
        // from frame n + 1 on, and the expected pass numbers in the tests count on that.
        pass();
        vemko_step(1);
        return board();
    }
    static void set_sled(float boost_time, float throttle)
    {
        snship_get_ship(0)->boost_time = boost_time;
        snship_get_ship(0)->controls.throttle = throttle;
    }
};

// ---- Lamps -------------------------------------------------------------------------------------

// A lamp bit over a run of frames: always lit, never lit, or both.
enum Seen { OFF, STEADY, FLASHING };

Seen seen(const std::vector<io_output_t> &frames, int byte, uint8_t bit)
{
    // Counts the frames with the bit lit: none gives OFF, all give STEADY, anything between gives
    // FLASHING. An empty run counts as OFF, because the zero check comes first. The run must be
    // longer than half a flash period, or a flashing lamp could pass for a steady or a dark one.
    int lit = 0;
    for (const io_output_t &f : frames)
        lit += (f.bytes[byte] & bit) != 0;
    return lit == 0 ? OFF : lit == static_cast<int>(frames.size()) ? STEADY : FLASHING;
}

TEST_F(Outputs, FlashingLightIsTenPassesOnAndTenOff)
{
    lamp_tail_thread();
    lamp_flash(LAMP_START);
    std::string lights;
    // The light changes on passes 10, 20, 30, 40 and 50, so the first dark stretch is nine passes
    // long and the string ends in a single lit one.
    for (int n = 0; n < 50; n++)
        lights += frame(lamp_worker_pass).bytes[LAMPS] & LAMP_START ? '#' : '.';
    EXPECT_EQ(lights, std::string(9, '.') + std::string(10, '#') + std::string(10, '.') + std::string(10, '#') +
                          std::string(10, '.') + '#');
    // Stopping the flash leaves the light as it stands; off puts it out.
    lamp_stop_flash(LAMP_START);
    // Pass 50 has just lit the lamp, so a stopped flash must still show the bit here.
    EXPECT_NE(frame(lamp_worker_pass).bytes[LAMPS] & LAMP_START, 0);
    lamp_off(LAMP_START);
    EXPECT_EQ(frame(lamp_worker_pass).bytes[LAMPS], 0);
}

TEST_F(Outputs, TailLight)
{
    // 240 passes' delay, then 30 more lit from the phase's restart at 60, then 31 dark, 30 lit.
    const std::string LEADER = "270-300 331-361 392-422 453-483 514-544 575-605";
    // The expected ranges follow from the pass counts. A leader from the start goes dark at 240 +
    // 30 = 270, and again every 31 + 30 = 61 passes: 331, 392 and so on. When the place changes at
    // pass 500 the worker first sees it at 501, and 30 lit passes put the first dark one at 531,
    // then 592.
    struct Case {
        const char *name;
        int adjustment;
        int32_t state;
        bool demo;
        int32_t place, leader_from; // the place until pass `leader_from`, 1 from there on
        std::string dark;           // passes (1 on) at which the light is off, as ranges "a-b"
    } cases[] = {
        {"switched off", 0, GS_RACE, false, 1, 0, "never lit"},
        {"leader throughout", 1, GS_RACE, false, 1, 0, LEADER},
        {"unreadable counts as on", UNREADABLE, GS_RACE_OVER, false, 1, 0, LEADER},
        // The worker sees the new place from the next pass on, the frame after it changed.
        {"second, then leading from 500", 1, GS_RACE, false, 2, 500, "531-561 592-622"},
        {"never leading", 1, GS_RACE, false, 3, 10000, ""},
        {"race start does not blink", 1, GS_RACE_START, false, 1, 0, ""},
        {"demo race", 1, GS_RACE, true, 1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh state, because the delay and phase of the case before
        // would shift all its ranges. Step mode is set again after the reset.
        vemko_reset();
        vemko_set_step_mode(true);
        vboard_reset();
        adjust(ADJ_TAIL_LIGHT, c.adjustment);
        lamp_tail_thread();
        // A sleeping process of this class is all that sets the demo case apart from an ordinary
        // race with the same state and place.
        if (c.demo)
            qcreate("attgame", 2038, sleeper, 0, 0, 0, 0);
        sngame_set_game_state(c.state);
        snship_get_ship(0)->place = c.place; // the local sled's, as the race position writes it
        vemko_step(1); // the process publishes what the worker reads
        std::string dark;
        int from = 0;
        bool ever_lit = false;
        for (int pass = 1; pass <= 630; pass++) {
            if (pass == c.leader_from)
                snship_get_ship(0)->place = 1;
            io_output_t out = frame(lamp_worker_pass);
            // Lit or dark is read from the enable bit; the duty byte is only required to be full
            // while the bit is set.
            bool lit = (out.bytes[ENABLES] & TAIL_ENABLE) != 0;
            ever_lit |= lit;
            if (lit) {
                ASSERT_EQ(out.bytes[TAIL_FIRST], 255) << pass;
            }
            // Zero means that no dark range is open, which works because passes count from 1.
            if (!lit && !from)
                from = pass;
            // A range is written when the light comes back, so its end is the pass before. Lit
            // again at 301 after going dark at 270 gives "270-300". A range still open at pass 630
            // is not written, and the leader's last one, 575-605, closes in time.
            if (lit && from) {
                dark += (dark.empty() ? "" : " ") + std::to_string(from) + "-" + std::to_string(pass - 1);
                from = 0;
            }
        }
        // A light that stays dark and one that stays lit both leave the string empty; ever_lit
        // tells them apart.
        EXPECT_EQ(ever_lit ? dark : "never lit", c.dark);
        snworker_stop_all();
    }
}

TEST_F(Outputs, ButtonLightsFollowTheGameState)
{
    enum Rider { NO_RIDER, AT_REST, SWINGING, HIT };
    struct Case {
        const char *name;
        int32_t state;
        bool demo;
        Rider rider;
        Seen start, attack;
    } cases[] = {
        {"attract", GS_ATTRACT, false, NO_RIDER, FLASHING, STEADY},
        {"select", GS_SELECT, false, NO_RIDER, FLASHING, OFF},
        {"race set-up", GS_RACE_SETUP, false, NO_RIDER, OFF, OFF},
        {"race set-up of the demo", GS_RACE_SETUP, true, NO_RIDER, FLASHING, OFF},
        {"game over", GS_RACE_TEARDOWN, false, NO_RIDER, OFF, OFF},
        {"race start, no rider", GS_RACE_START, false, NO_RIDER, OFF, STEADY},
        {"race, rider at rest", GS_RACE, false, AT_REST, OFF, STEADY},
        {"race, rider swinging", GS_RACE, false, SWINGING, OFF, FLASHING},
        {"race end, rider hit", GS_RACE_OVER, false, HIT, OFF, FLASHING},
        {"demo race", GS_RACE, true, AT_REST, FLASHING, STEADY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vemko_reset();
        vemko_set_step_mode(true);
        lamp_tail_thread();
        if (c.demo)
            qcreate("attgame", 2038, sleeper, 0, 0, 0, 0);
        // The flash is started before the state is set, so the rows that expect OFF for the start
        // button show that the state puts out a flash already running.
        lamp_flash(LAMP_START); // the coin messages' flash
        snship_get_ship(0)->player = c.rider != NO_RIDER ? &s_rider : nullptr;
        // Steps left in an attack and the 0x08 flag are set in separate cases, so each has to make
        // the attack light flash without the other.
        s_rider.attack_steps = c.rider == SWINGING ? 3 : 0;
        s_rider.attack_flags = c.rider == HIT ? 0x08 : 0;
        sngame_set_game_state(c.state);
        std::vector<io_output_t> frames;
        for (int n = 0; n < 45; n++)
            frames.push_back(frame(lamp_worker_pass));
        frames.erase(frames.begin(), frames.begin() + 2); // what was lit before the state's first frame
        EXPECT_EQ(seen(frames, LAMPS, LAMP_START), c.start);
        EXPECT_EQ(seen(frames, LAMPS, LAMP_ATTACK), c.attack);
        snworker_stop_all();
    }
}

// ---- Fan ---------------------------------------------------------------------------------------

TEST_F(Outputs, FanFollowsTheSled)
{
    // Despite its name, speed_value goes into the sled's boost_time, and fraction into its
    // throttle. The rows sit on both sides of the changes of state: throttle 0.05 is calm and 0.06
    // level, 0.9 level and 0.95 full, while a boost time of 100 leaves full in place and 150 gives
    // fast even at throttle 0.2. In the level rows the first byte is offset / 2 + 1, so offset 6
    // gives 4 and offset 12 gives 7.
    struct Case {
        float speed_value, fraction;
        int mode;
        int32_t state, offset;
        uint8_t first, second;
        bool enabled;
    } cases[] = {
        {0.0f, 0.0f, 0, SNFAN_CALM, 0, 0, 255, false},   {0.0f, 0.05f, 1, SNFAN_CALM, 0, 0, 255, false},
        {0.0f, 0.06f, 1, SNFAN_LEVEL, 0, 1, 10, true},   {0.0f, 0.5f, 0, SNFAN_LEVEL, 6, 4, 10, true},
        {0.0f, 0.9f, 2, SNFAN_LEVEL, 12, 7, 10, true},   {0.0f, 0.95f, 0, SNFAN_FULL, 0, 4, 4, true},
        {0.0f, 0.95f, 1, SNFAN_FULL, 0, 4, 3, true},     {0.0f, 1.0f, UNREADABLE, SNFAN_FULL, 0, 4, 2, true},
        {100.0f, 1.0f, 1, SNFAN_FULL, 0, 4, 3, true},    {150.0f, 0.2f, 0, SNFAN_FAST, 0, 10, 2, true},
        {150.0f, 0.2f, 2, SNFAN_FAST, 0, 255, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed_value << " " << c.fraction << " mode " << c.mode);
        vemko_reset();
        vemko_set_step_mode(true);
        adjust(ADJ_FAN_INTENSITY, c.mode);
        snfan_thread();
        snfan_on();
        set_sled(c.speed_value, c.fraction);
        // The process must publish its choice before the passes below, which would otherwise still
        // work from the old one.
        vemko_step(1);
        EXPECT_EQ(snfan_get_choice().state, c.state);
        EXPECT_EQ(snfan_get_choice().offset, c.offset);
        frame(snfan_worker_pass); // the new pattern's first pair
        io_output_t out = frame(snfan_worker_pass);
        EXPECT_EQ(out.bytes[FAN_FIRST], c.first);
        EXPECT_EQ(out.bytes[FAN_SECOND], c.second);
        EXPECT_EQ((out.bytes[ENABLES] & FAN_ENABLE) != 0, c.enabled);
        snfan_off();
        EXPECT_EQ(frame(snfan_worker_pass).bytes[ENABLES] & FAN_ENABLE, 0);
        snworker_stop_all();
    }
}

TEST_F(Outputs, FanAndShakerOffTheOperatorsWay)
{
    adjust(ADJ_FAN_INTENSITY, 3);
    // The second adjustment is set directly, because another call of adjust would set the CMOS up
    // again.
    ASSERT_EQ(set_adjustment(ADJ_SHAKER_INTENSITY, 3), 0);
    snfan_thread();
    snshake_thread();
    EXPECT_FALSE(existp(SNFAN_PROCESS_CLASS, 0xFFFF));
    EXPECT_FALSE(existp(SNSHAKE_PROCESS_CLASS, 0xFFFF));
    snfan_on();
    snshake_on();
    // Boost and full throttle together would drive both outputs hard, so zeros on the board can't
    // come from a sled at rest.
    set_sled(150.0f, 1.0f);
    vemko_step(2);
    EXPECT_EQ(board().bytes[ENABLES], 0);
    EXPECT_EQ(board().bytes[DUTY], 0);
    EXPECT_FALSE(snfan_is_on());
    EXPECT_FALSE(snshake_is_on());
}

// A fan pass reads the choice of the frame that chose the pair, never the offset of a level
// with the one-pair pattern of another state.
TEST_F(Outputs, FanNeverReadsPastAPattern)
{
    adjust(ADJ_FAN_INTENSITY, 0);
    snfan_thread();
    snfan_on();
    // Neighbouring entries call for different states, so the pattern changes on every frame, in
    // and out of the level state with its many offsets.
    std::vector<std::pair<float, float>> motions = {{0, 0.99f}, {0, 0.5f}, {0, 1.0f}, {200, 0.3f}, {0, 0.0f}};
    for (int n = 0; n < 60; n++) {
        auto [speed, fraction] = motions[static_cast<size_t>(n) % motions.size()];
        set_sled(speed, fraction);
        io_output_t out = frame(snfan_worker_pass);
        // These are the pairs that mode 0 can show: a second byte of 10 for level, 255 for calm,
        // then 4, 4 for full and 10, 2 for fast. A level offset applied to another state's pattern
        // would give some other pair.
        bool known = out.bytes[FAN_SECOND] == 10 || out.bytes[FAN_SECOND] == 255 ||
                     (out.bytes[FAN_FIRST] == 4 && out.bytes[FAN_SECOND] == 4) ||
                     (out.bytes[FAN_FIRST] == 10 && out.bytes[FAN_SECOND] == 2);
        ASSERT_TRUE(known) << n << ": " << int(out.bytes[FAN_FIRST]) << ", " << int(out.bytes[FAN_SECOND]);
    }
}

// ---- Shaker ------------------------------------------------------------------------------------

TEST_F(Outputs, ShakerKicksThenFollowsTheSled)
{
    struct Case {
        float speed_value, fraction;
        int mode;
        int32_t state;
        // The first value must follow the kick at once. Later ones are checked for membership
        // alone, not for order.
        std::vector<uint8_t> pattern;
    } cases[] = {
        {0.0f, 0.0f, 1, SNSHAKE_IDLE, {128, 80, 48, 16, 24, 4, 6, 1}},
        {0.0f, 0.15f, UNREADABLE, SNSHAKE_IDLE, {128, 80, 48, 16, 24, 4, 6, 1}},
        {0.0f, 0.81f, 0, SNSHAKE_FULL, {132, 137, 138, 168, 140, 42, 136, 162, 136, 136, 0, 0}},
        {0.0f, 1.0f, 2, SNSHAKE_FULL, {164, 201, 138, 169, 141, 170, 172, 162, 154, 172, 0, 0}},
        {101.0f, 0.0f, 0, SNSHAKE_BOOST, {170, 102, 201, 85, 149}},
        {101.0f, 0.5f, 2, SNSHAKE_BOOST, {187, 110, 235, 117, 221}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed_value << " " << c.fraction << " mode " << c.mode);
        vemko_reset();
        vemko_set_step_mode(true);
        adjust(ADJ_SHAKER_INTENSITY, c.mode);
        snshake_thread();
        set_sled(c.speed_value, c.fraction);
        // The process publishes a choice while the shaker is still off, so the state can be
        // checked before anything shakes.
        vemko_step(1);
        EXPECT_EQ(snshake_get_choice().state, c.state);
        EXPECT_EQ(frame(snshake_worker_pass).bytes[DUTY], 0); // not on yet
        snshake_on();
        EXPECT_EQ(frame(snshake_worker_pass).bytes[DUTY], 255); // the kick
        EXPECT_EQ(frame(snshake_worker_pass).bytes[DUTY], c.pattern[0]);
        // None of the patterns holds 255, so a second kick would fail here.
        for (int n = 0; n < 20; n++) {
            uint8_t duty = frame(snshake_worker_pass).bytes[DUTY];
            EXPECT_NE(std::find(c.pattern.begin(), c.pattern.end(), duty), c.pattern.end()) << int(duty);
        }
        snshake_off();
        EXPECT_EQ(frame(snshake_worker_pass).bytes[DUTY], 0);
        snworker_stop_all();
    }
}

TEST_F(Outputs, ShakerRampsToFullThenHoldsOff)
{
    adjust(ADJ_SHAKER_INTENSITY, 1);
    snshake_thread();
    set_sled(0.0f, 0.5f);
    std::vector<snshake_choice_t> frames;
    // No worker pass runs in this test; it follows the choice the process publishes, one record
    // per step.
    for (int n = 0; n < 100; n++) {
        vemko_step(1);
        frames.push_back(snshake_get_choice());
    }
    // Seven ramp frames with index 1 to 7 come first, then ninety full ones, frames 7 to 96,
    // during which the unchanged throttle must not start another ramp.
    for (int n = 0; n < 7; n++) {
        EXPECT_EQ(frames[n].state, SNSHAKE_RAMP) << n;
        EXPECT_EQ(frames[n].index, n + 1) << n;
    }
    for (int n = 7; n < 97; n++) {
        ASSERT_EQ(frames[n].state, SNSHAKE_FULL) << n;
        ASSERT_LT(frames[n].index, 7) << n;
    }
    EXPECT_EQ(frames[97].state, SNSHAKE_RAMP); // the hold-off is over
    EXPECT_EQ(frames[97].index, 1);
}

TEST_F(Outputs, ShakeTestCycle)
{
    setenv("SHAKE_TEST", "1", 1);
    adjust(ADJ_SHAKER_INTENSITY, 0);
    snshake_thread();
    snshake_worker_pass(); // on from the start, with a kick
    CapturedOutput out;
    std::string runs;
    int32_t last = -1, length = 0;
    // A run is written down when the next state begins, so the loop goes ten frames past the cycle
    // to close the last run. Those ten belong to the new cycle's first state and don't appear in
    // the runs.
    for (int n = 0; n < SNSHAKE_TEST_CYCLE + 10; n++) {
        vemko_step(1);
        if (n == 0) {
            EXPECT_EQ(board().bytes[DUTY], 255);
        }
        int32_t state = snshake_get_choice().state;
        if (state != last && last != -1) {
            runs += std::to_string(last) + "x" + std::to_string(length) + " ";
            length = 0;
        }
        last = state;
        length++;
    }
    EXPECT_EQ(runs, "2x360 6x600 1x600 ");
    std::string text = out.text();
    auto count = [&](const std::string &line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            n++;
        return n;
    };
    // The cycle's 360 idle frames and the ten of the next cycle make 370.
    EXPECT_EQ(count("IDLE\n"), 370u);
    EXPECT_EQ(count("FULL\n"), 600u);
    EXPECT_EQ(count("BOOST\n"), 600u);
    snshake_stop(); // the test cycle runs on
    EXPECT_TRUE(existp(SNSHAKE_PROCESS_CLASS, 0xFFFF));
}

// ---- Off against a pass in flight --------------------------------------------------------------

std::thread off_thread;

// Serves as a pass hook: it starts Off on another thread in the middle of a pass and holds the
// pass until the switch reads off. The join is left to the test, after the pass has returned, so
// Off is free to wait for the pass to end. The hook is a plain function pointer without captures,
// which is why the functions are template arguments and the thread is a global.
template <void (*Off)(), bool (*IsOn)()> void off_mid_pass()
{
    // Assigning to a thread that is still joinable terminates the program, so each use must be
    // joined before the next.
    off_thread = std::thread(Off);
    while (IsOn()) {
    }
}

TEST_F(Outputs, OffDuringAPassStaysOff)
{
    adjust(ADJ_FAN_INTENSITY, 2);
    set_adjustment(ADJ_SHAKER_INTENSITY, 2);
    snfan_thread();
    snshake_thread();
    set_sled(0.0f, 1.0f);
    vemko_step(1);
    snfan_on();
    snshake_on();
    frame(snfan_worker_pass);
    frame(snshake_worker_pass); // the kick
    // The shaker has to be running before the hook goes in, or the zeros checked later would prove
    // nothing.
    ASSERT_NE(frame(snshake_worker_pass).bytes[DUTY], 0);

    snfan_set_pass_hook(off_mid_pass<snfan_off, snfan_is_on>);
    snfan_worker_pass();
    off_thread.join();
    snshake_set_pass_hook(off_mid_pass<snshake_off, snshake_is_on>);
    snshake_worker_pass();
    off_thread.join();
    for (int n = 0; n < 3; n++) {
        // The board is read before this turn's shaker pass, so the first turn shows what the
        // interrupted pass left and the later ones show that it stays off.
        io_output_t out = frame(snfan_worker_pass);
        snshake_worker_pass();
        EXPECT_EQ(out.bytes[ENABLES] & FAN_ENABLE, 0);
        EXPECT_EQ(out.bytes[DUTY], 0);
    }
}

// ---- Workers on their own threads ---------------------------------------------------------------

// Workers run by hand within the game's passes draw numbers of their own, as on threads of their
// own: the game's sequence is the same with them as without them, and a worker's goes on from
// one pass to the next.
TEST_F(Outputs, WorkersRunByHandDrawTheirOwnNumbers)
{
    // The worker's function is a lambda without captures, so it can reach this vector only because
    // it is static. A static outlives a repeated run of the test, hence the clear.
    static std::vector<int> drawn;
    drawn.clear();
    snworker_t worker{"draws", 10, [] { drawn.push_back(os_rand()); }};
    ASSERT_TRUE(snworker_start(&worker));
    os_srand(7);
    const int before = os_rand();
    // The clock moves by the worker's full period after each call, so it falls due once per turn
    // and draws three numbers.
    for (int pass = 0; pass < 3; pass++) {
        snworker_run_due();
        os_clock_advance_ms(10);
    }
    const int after = os_rand();
    snworker_stop(&worker);

    // With the same seed, two draws in a row must give before and after. Had the worker's three
    // draws come from the game's sequence, after would be its fifth number and not its second.
    os_srand(7);
    EXPECT_EQ(before, os_rand());
    EXPECT_EQ(after, os_rand());
    os_srand(1); // where a new thread's sequence starts
    ASSERT_EQ(drawn.size(), 3u);
    for (int n : drawn)
        EXPECT_EQ(n, os_rand());
}

TEST_F(Outputs, WorkersOnThreadsAgainstRapidChanges)
{
    snworker_set_manual(0);
    ASSERT_EQ(setup_cmos(&SETUP), 0);
    lamp_tail_thread();
    snfan_thread();
    snshake_thread();
    lamp_tail_thread(); // a second start is harmless
    for (int n = 0; n < 300; n++) {
        // The divisors 7, 11, 3 and 2 drift against one another, so boost, throttle, game state
        // and switches change in shifting combinations while the worker threads run.
        set_sled(n % 7 == 0 ? 150.0f : 0.0f, static_cast<float>(n % 11) / 10.0f);
        sngame_set_game_state(n % 3 ? GS_RACE : GS_SELECT);
        if (n % 2) {
            snfan_on();
            snshake_on();
            lamp_flash(LAMP_ATTACK);
        } else {
            snfan_off();
            snshake_off();
            lamp_off(LAMP_ATTACK);
        }
        vemko_step(1);
    }
    snfan_off();
    snshake_off();
    lamp_disable();
    // The threads stop before the last step, so nothing rewrites the outputs between that step and
    // the reads.
    snworker_stop_all();
    vemko_step(1);
    EXPECT_EQ(board().bytes[ENABLES], 0);
    EXPECT_EQ(board().bytes[DUTY], 0);
}
} // namespace
