#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>

#include "coin.h"
#include "drstate.h"
#include "feedback.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "hstd.h"
#include "iolib/vboard.h"
#include "knobs.h"
#include "lamp.h"
#include "miff.h"
#include "misc.h"
#include "mkgame.h"
#include "mkrider.h"
#include "mksled.h"
#include "mktrack.h"
#include "net.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "sncmos.h"
#include "snfan.h"
#include "sndraw.h"
#include "snatt.h"
#include "sntest.h"
#include "snfog.h"
#include "sngame.h"
#include "snlink.h"
#include "snmain.h"
#include "snmain_seam.h"
#include "snshake.h"
#include "snworker.h"
#include "testlib.h"
#include "timer.h"

namespace
{
// The link's datagrams stay in the process: a cabinet alone on its link, or one that hears a
// second cabinet with its own node.
std::deque<std::vector<uint8_t>> inbound;
int medium_open(uint32_t *address) { return *address = 0xA9FE0102, 1; }
int medium_send(const uint8_t *, int) { return NET_SENT; }
int medium_receive(uint8_t *buffer, int size, int *truncated)
{
    if (inbound.empty())
        return NET_NOTHING;
    std::vector<uint8_t> d = inbound.front();
    inbound.pop_front();
    int n = std::min(size, static_cast<int>(d.size()));
    std::memcpy(buffer, d.data(), static_cast<size_t>(n));
    *truncated = 0;
    return n;
}
void medium_wait(int) {}
void medium_close() {}
const net_transport_t MEDIUM = {medium_open, medium_send, medium_receive, medium_wait, medium_close};

// Another cabinet's packet with our node from another address, once the link runs.
std::vector<uint8_t> duplicate_packet;
void net_turn()
{
    if (Net_IsRunning() && !duplicate_packet.empty()) {
        inbound.push_back(duplicate_packet);
        duplicate_packet.clear();
    }
    Net_WorkerTurn();
}

int exit_code = -1;
uint32_t exit_pass;
void record_exit(int code)
{
    exit_code = code;
    exit_pass = vemko_pass_count();
}

constexpr int POWER_ON_PASSES = 200; // power-on takes about 64

struct PowerOn : testing::Test {
    FlowFolder folder;
    std::vector<std::string> env_names;

    void SetUp() override
    {
        ASSERT_TRUE(mkgame_write_all(folder.game.string()));
        ASSERT_TRUE(mksled_write_all(folder.game.string())); // the sled models power-on loads
        ASSERT_TRUE(mkrider_write_all(folder.game.string())); // and the riders
        ASSERT_TRUE(mktrack_write_sector_files(folder.game.string()));
        vemko_reset();
        vboard_reset();
        vemko_set_game_folder(folder.game.c_str());
        vemko_set_step_mode(true);
        timer_init();
        pexa_fake_install();
        sntest_reset();
        feedback_reset();
        feedback_set_manual_tick(1);
        snworker_set_manual(1);
        Net_SetTransport(&MEDIUM);
        Net_SetManualWorker(1);
        Net_SetDefaultLinkNumber(0);
        inbound.clear();
        Knobs_Init();
        Miff_InitHandlers();
        snmain_set_exit_hook(record_exit);
        exit_code = -1;
        sngame_set_game_state(GS_POWERUP);
    }
    void TearDown() override
    {
        snatt_stop(); // its page's tiles, contexts and hook, which outlive the processes
        snatt_stop_pages();
        vemko_reset();
        // An attract page left on the screen leaves its contexts open, and every power-on makes
        // states of its own; the next power-on starts with none, as the program does.
        GameDrawState_Reset();
        while (Geolib_GetTextureContext())
            Geolib_DestroyTextureContext();
        if (snmain_debug_key_hook.next)
            Knobs_RemoveHook(&snmain_debug_key_hook);
        Net_PowerOffInternal();
        Net_SetTransport(nullptr);
        Net_SetManualWorker(0);
        Net_SetDefaultLinkNumber(0);
        feedback_reset();
        feedback_set_manual_tick(0);
        snworker_stop_all();
        snworker_set_manual(0);
        snmain_set_exit_hook(nullptr);
        for (const std::string &name : env_names)
            unsetenv(name.c_str());
    }
    void set_env(const char *name, const char *value)
    {
        setenv(name, value, 1);
        env_names.emplace_back(name);
    }
    void start() { create_process("main", 0, nullptr, snmain_proc, PROCESS_STACK_MIN); }
    // The state machine has left power-up.
    static bool game_started() { return sngame_get_raw_game_state() != GS_POWERUP; }
    // Runs passes until the game flow starts (or `limit` passes).
    bool run_to_game(int limit = POWER_ON_PASSES)
    {
        for (int n = 0; n < limit; n++) {
            if (game_started())
                return true;
            vemko_step(1);
        }
        return game_started();
    }
    // The power-on screen's lines, oldest first.
    static std::vector<std::string> screen()
    {
        std::vector<std::string> lines;
        for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
            lines.insert(lines.begin(), s->text);
        return lines;
    }
    static bool printed(const std::string &text)
    {
        for (const std::string &call : pexa_fake.calls)
            if (call.rfind("print " + text + " at", 0) == 0)
                return true;
        return false;
    }
};
} // namespace

TEST_F(PowerOn, StepsInOrder)
{
    // A node heard before power-on is forgotten by the link protocol's start.
    NetHeader heard = {0, 0, 5, SNLINK_HEARTBEAT, 8, 0};
    uint32_t beat[2] = {};
    snlink_dispatch(&heard, reinterpret_cast<const uint8_t *>(beat), sizeof beat);
    ASSERT_EQ(snlink_get_live_nodes() & 0x20u, 0x20u);
    start();
    ASSERT_TRUE(run_to_game());
    EXPECT_EQ(snlink_get_live_nodes(), 1u << Net_GetLocalNode());
    // The power-on's own calls.
    std::vector<std::string> calls;
    for (const std::string &call : sntest_log())
        if (call.rfind("audio_thunk_", 0) != 0 || call == "audio_thunk_Init()" ||
            call.rfind("audio_thunk_SetChannelMask", 0) == 0) // the sound start-up's library calls
            calls.push_back(call);
    EXPECT_EQ(calls, (std::vector<std::string>{
                                 "audio_thunk_Init()", // the sound start-up
                                 "audio_thunk_SetChannelMask(63)",
                             }));
    EXPECT_TRUE(existp(SNATT_MAIN_CLASS, 0xFFFF)); // the state machine opens attract
    EXPECT_NE(draw_state_lines_nodepth, nullptr);
    // The screen as it stood, then cleared.
    for (const char *line : {"VINTRA KOLMESK", "VERSION 1.002", "Dec 18 2000", "10:58:33", "LINKING DISABLED",
                             "LOADING SOUNDS...", "LOADING DATA..."})
        EXPECT_TRUE(printed(line)) << line;
    EXPECT_FALSE(printed("ERROR: WHEEL NOT CALIBRATED"));
    EXPECT_TRUE(screen().empty()) << screen().front();
    EXPECT_EQ(pexa_fake.calls.front(), "background FF000000");
    std::vector<std::string> loads;
    for (const std::string &call : pexa_fake.calls)
        if (call.rfind("load ", 0) == 0)
            loads.push_back(call);
    loads.resize(std::min<size_t>(loads.size(), 7)); // the sled models' textures follow
    EXPECT_EQ(loads, (std::vector<std::string>{"load font 2", "load font 4", "load font 5", "load font 6",
                                               "load font 7", "load font 8", "load texture WHITE.VRK 0"}));
    EXPECT_EQ(vemko_set_exit_hook(nullptr), snmain_end_for_diagnostics); // TEST's end writes the uptime audits
    EXPECT_TRUE(std::filesystem::exists("working"));
    EXPECT_EQ(std::filesystem::file_size("working"), 0u);
    // The cabinet outputs' processes run.
    for (uint16_t output : {SNSHAKE_PROCESS_CLASS, SNFAN_PROCESS_CLASS, LAMP_PROCESS_CLASS})
        EXPECT_TRUE(existp(output, 0xFFFF)) << output;
    EXPECT_EQ(feedback_enabled.load(), 1);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_ATTRACT);

    // setup_cmos wrote the description files with the audit pages; the high scores wrote theirs,
    // and the new image's tables (the defaults, by the reset) are in RAM.
    std::ifstream pages("audits.fmt");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(pages), {}).find("item \"Haunted Forest\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists("diag.fmt"));
    EXPECT_TRUE(std::filesystem::exists("tbl7init.dat"));
    EXPECT_EQ(hstd_get_table(2)[0].time, 115220);

    // The switch handlers, switch by switch.
    struct Switch {
        int number;
        switch_handler_t handler;
    } switches[] = {{0, coin_start_handler},  {1, coin_start_handler},      {8, coin_drop_handler},
                    {9, coin_drop_handler},   {10, coin_drop_handler},      {11, coin_drop_handler},
                    {12, coin_drop_handler},  {6, coin_volume_sw_handler},  {5, coin_volume_sw_handler},
                    {4, coin_service_credit_handler}};
    for (const Switch &s : switches) {
        switch_handler_t set = set_dcsw_handler(s.number, nullptr);
        EXPECT_EQ(set, s.handler) << s.number;
        set_dcsw_handler(s.number, set);
    }
    for (const char *name : {"main", "ccproc", "coindrop", "uptime"}) {
        bool found = false;
        for (process_record_t *p = get_process_head(); p; p = p->next)
            found = found || std::strcmp(p->name, name) == 0;
        EXPECT_TRUE(found) << name; // main goes on as the state machine
    }
}

TEST_F(PowerOn, ArtToolModeRunsTheViewer)
{
    set_env("ART_TOOL_MODE", "1");
    start();
    for (int n = 0; n < POWER_ON_PASSES && !existp(SNFOG_CLASS, 0xFFFF); n++)
        vemko_step(1);
    ASSERT_TRUE(existp(SNFOG_CLASS, 0xFFFF)); // the viewer's set-up started the fog
    EXPECT_FALSE(sntest_called("audio_thunk_Init("));
    EXPECT_FALSE(game_started());
    EXPECT_FALSE(printed("LOADING SOUNDS..."));
    EXPECT_EQ(feedback_enabled.load(), 0);
    // The keys are the viewer's: its Q ends the program with 0.
    pexa_fake.messages.push_back({PEXA_MSG_CHAR, 'q'});
    vemko_step(80);
    EXPECT_EQ(exit_code, 0);
}

TEST_F(PowerOn, FeedbackSetting)
{
    struct Case {
        const char *value; // 0: absent
        int32_t enabled;
    } cases[] = {{nullptr, 1}, {"1", 1}, {"0", 0}, {"yes", 0}};
    for (const Case &c : cases) {
        FlowFolder::write("game.env", c.value ? std::string("[VintraKolmesk]\nFEEDBACK_ENABLE=") + c.value + "\n"
                                              : std::string("[VintraKolmesk]\n"));
        TearDown();
        SetUp();
        FlowFolder::write("game.env", c.value ? std::string("[VintraKolmesk]\nFEEDBACK_ENABLE=") + c.value + "\n"
                                              : std::string("[VintraKolmesk]\n"));
        start();
        ASSERT_TRUE(run_to_game()) << (c.value ? c.value : "absent");
        EXPECT_EQ(feedback_enabled.load(), c.enabled) << (c.value ? c.value : "absent");
    }
}

TEST_F(PowerOn, VolumeAdjustments)
{
    // Read failures (no CMOS set up) give the defaults.
    vemko_reset();
    snmain_init_adjustments();
    EXPECT_EQ(coin_volume_level, 50);
    EXPECT_EQ(coin_attract_volume, 50);
    EXPECT_EQ(coin_minimum_volume, 10);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_POWERUP);

    // The game volume below the minimum is raised to it and stored.
    sngame_set_game_state(GS_RACE);
    const cmos_setup_t setup = {nullptr, nullptr, nullptr, cmos_layout_block, nullptr, 0, CMOS_GAME_AUDITS};
    ASSERT_EQ(setup_cmos(&setup), 0);
    ASSERT_EQ(set_adjustment(3, 20), 0);
    ASSERT_EQ(set_adjustment(61, 40), 0);
    snmain_init_adjustments();
    EXPECT_EQ(coin_volume_level, 40);
    EXPECT_EQ(coin_minimum_volume, 40);
    int32_t stored = 0;
    EXPECT_EQ(get_adjustment(3, &stored), 0);
    EXPECT_EQ(stored, 40);
    EXPECT_EQ(sngame_get_raw_game_state(), GS_POWERUP);
}

TEST_F(PowerOn, DuplicateLinkNumberStopsTheGame)
{
    set_env("LINK_NUMBER", "2");
    pre_proc_func(net_turn);
    NetHeader h{};
    h.node = 1;
    h.kind = 1;
    h.address = 0xA9FE0109;
    duplicate_packet.assign(sizeof h, 0);
    std::memcpy(duplicate_packet.data(), &h, sizeof h);
    h.checksum = static_cast<uint16_t>(misc_checksum(duplicate_packet.data() + 2, static_cast<int>(sizeof h) - 2));
    std::memcpy(duplicate_packet.data(), &h, sizeof h);
    start();
    EXPECT_FALSE(run_to_game());
    EXPECT_TRUE(printed("LINK NUMBER: 2"));
    std::vector<std::string> lines = screen();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"ERROR: MULTIPLE MACHINES", "WITH SAME LINK NUMBER!", "ENTER DIAGNOSTICS TO CORRECT"}));
    EXPECT_FALSE(sntest_called("coin_init("));
}

TEST_F(PowerOn, FailedFontIsReportedAndStartUpGoesOn)
{
    pexa_fake.failing_font = 5;
    CapturedOutput out;
    start();
    ASSERT_TRUE(run_to_game());
    EXPECT_NE(out.text().find("\nsnmain_load_a_font(): ERROR could not load HT14 font.\n"), std::string::npos);
}

TEST_F(PowerOn, LinkNumberSetting)
{
    struct Case {
        const char *value;
        const char *line;
        bool warned;
    } cases[] = {{"0", "LINKING DISABLED", false},
                 {"3", "LINK NUMBER: 3", false},
                 {"9", "LINKING DISABLED", true},  // the link layer would stop the program on it
                 {"-1", "LINKING DISABLED", true}, // 65535 in 16 bits
                 {"8", "LINK NUMBER: 8", false}};
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        set_env("LINK_NUMBER", c.value);
        CapturedOutput out;
        start();
        ASSERT_TRUE(run_to_game()) << c.value;
        EXPECT_TRUE(printed(c.line)) << c.value;
        EXPECT_EQ(out.text().find("LINK_NUMBER") != std::string::npos, c.warned) << c.value << out.text();
        EXPECT_EQ(testlib_assert_count(), 0);
    }
}

TEST_F(PowerOn, HighScoreResetAdjustment)
{
    // The operator's reset: set before power-on, done once, and cleared.
    const cmos_setup_t setup = {nullptr, nullptr, nullptr, cmos_layout_block, nullptr, 0, CMOS_GAME_AUDITS};
    ASSERT_EQ(setup_cmos(&setup), 0);
    ASSERT_EQ(set_adjustment(CMOS_ADJ_HSTD_RESET, 1), 0);
    ASSERT_EQ(force_cmos_update(), 0);
    vemko_reset();
    {
        CapturedOutput out;
        cmos_powerup();
        // The default tables are in CMOS and RAM; their own faults are reported, nothing more.
        EXPECT_EQ(out.text(), "hstd_check_for_valid_hstd_data(): HSTD BAD time on TRACK:2\n"
                              "hstd_check_for_valid_hstd_data(): HSTD BAD time on TRACK:5\n");
    }
    hstd_entry_t stored{};
    ASSERT_EQ(get_generic_record(3, 4, &stored), 0);
    EXPECT_STREQ(stored.initials, "FOX");
    EXPECT_EQ(hstd_get_table(3)[4].time, 107090);
    EXPECT_TRUE(std::filesystem::exists("diag.fmt"));
    int32_t value = -1;
    EXPECT_EQ(get_adjustment(CMOS_ADJ_HSTD_RESET, &value), 0);
    EXPECT_EQ(value, 0);

    // Done once: an entry changed since stays.
    stored.time = 100000;
    ASSERT_EQ(set_generic_record(3, 4, &stored), 0);
    ASSERT_EQ(force_cmos_update(), 0);
    vemko_reset();
    cmos_powerup();
    EXPECT_EQ(hstd_get_table(3)[4].time, 100000);
}

// A CMOS whose files cannot be written (a folder stands at the name) is not dead: the power-up
// says which cannot be, and the game starts.
TEST_F(PowerOn, UnwritableCmosFilesAreSaidAndTheGameStarts)
{
    std::filesystem::remove("audits.fmt");
    std::filesystem::create_directory("audits.fmt");
    CapturedOutput out;
    start();
    ASSERT_TRUE(run_to_game());
    EXPECT_NE(out.text().find("cmos_powerup(): the audits' and adjustments' descriptions cannot be written"),
              std::string::npos);
    std::filesystem::create_directory("cmos1.tmp");
    vemko_reset();
    cmos_powerup();
    EXPECT_NE(out.text().find("cmos_powerup(): the CMOS image cannot be written now"), std::string::npos);
    EXPECT_EQ(out.text().find("CMOS IS DEAD"), std::string::npos) << out.text();
}

TEST_F(PowerOn, QuitKeyEndsTheProgramAfterTheOutputs)
{
    start();
    ASSERT_TRUE(run_to_game());
    vemko_step(5);
    sntest_reset();
    pexa_fake.messages.push_back({PEXA_MSG_CHAR, 'q'});
    pexa_fake.messages.push_back({PEXA_MSG_CHAR, 'Q'}); // a second press while quitting changes nothing
    uint32_t pressed = vemko_pass_count() + 1;
    vemko_step(100);
    EXPECT_EQ(exit_code, 0);
    EXPECT_GE(exit_pass - pressed, 64u);
    EXPECT_LE(exit_pass - pressed, 66u);
    io_output_t out;
    vboard_outputs(&out);
    EXPECT_EQ(out.bytes[11], 0); // fan and tail light off
    EXPECT_EQ(out.bytes[10], 0); // no shaking
    EXPECT_EQ(out.bytes[0], 128); // the wheel centred, without force
    EXPECT_EQ(out.bytes[4], 0);
    EXPECT_EQ(Net_IsRunning(), 0);
}

namespace
{
struct Uptime : PowerOn {
    void SetUp() override
    {
        PowerOn::SetUp();
        const cmos_setup_t setup = {nullptr, nullptr, nullptr, cmos_layout_block, nullptr, 0, CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
    }
};
} // namespace

TEST_F(Uptime, PlayFramesOnlyInSelectAndRealRaces)
{
    ASSERT_EQ(set_audit(SNMAIN_AUDIT_UPTIME, 1000, 0), 0);
    ASSERT_EQ(set_audit(SNMAIN_AUDIT_PLAYTIME, 1000, 0), 0);
    qcreate("uptime", SNMAIN_UPTIME_CLASS, snmain_uptime_proc, 0, 0, 0, 0);
    struct Phase {
        int32_t state, demo;
        uint32_t play; // play frames added by 10 passes
    } phases[] = {{GS_ATTRACT, 0, 0}, {GS_SELECT, 0, 10}, {GS_RACE, 1, 0},
                  {GS_RACE, 0, 10},  {GS_RACE_START, 0, 10}, {GS_POWERUP, 0, 0}};
    vemko_step(1);
    uint32_t frames = uptime_frames, play = uptime_play_frames;
    for (const Phase &p : phases) {
        sngame_set_game_state(p.state);
        sntest_set_demo_running(p.demo);
        vemko_step(10);
        EXPECT_EQ(uptime_frames - frames, 10u);
        EXPECT_EQ(uptime_play_frames - play, p.play) << p.state << " " << p.demo;
        frames = uptime_frames;
        play = uptime_play_frames;
    }
    EXPECT_EQ(uptime_start_up, 1000u);

    // Seconds at 60 frames a second, added to the counts the process started from.
    struct Audit {
        uint32_t frames, seconds;
    } audits[] = {{59, 0}, {3600, 60}, {216000, 3600}, {5184000, 86400}};
    for (const Audit &a : audits) {
        uptime_frames = uptime_play_frames = a.frames;
        snmain_write_uptime_audits();
        uint32_t up = 0, played = 0;
        EXPECT_EQ(get_audit(SNMAIN_AUDIT_UPTIME, &up), 0);
        EXPECT_EQ(get_audit(SNMAIN_AUDIT_PLAYTIME, &played), 0);
        EXPECT_EQ(up, 1000 + a.seconds) << a.frames;
        EXPECT_EQ(played, 1000 + a.seconds) << a.frames;
    }
}

// Every way out writes the time counted since attract last wrote the audits, to the image on
// disk; each write sets the totals from the counts the process started from, so nothing is
// counted twice, also not by the next start's attract. Before the process has read its counts
// the stored audits stay.
TEST_F(Uptime, TheWaysOutWriteTheTimeCountedOnce)
{
    const cmos_setup_t setup = {nullptr, nullptr, nullptr, cmos_layout_block, nullptr, 0, CMOS_GAME_AUDITS};
    auto stored = [&](int audit) {
        vemko_reset(); // a restart: what the image on disk holds
        EXPECT_EQ(setup_cmos(&setup), 0);
        uint32_t value = 0;
        EXPECT_EQ(get_audit(audit, &value), 0);
        return value;
    };
    auto run = [](int32_t state, int passes) {
        sngame_set_game_state(state);
        vemko_step(passes);
    };
    struct Way {
        const char *name;
        void (*end)();
        int code;
        uint32_t up, played; // seconds after 1 + 600 passes in attract and 1200 in select
    } ways[] = {
        {"for the diagnostics", [] { snmain_end_for_diagnostics(2); }, 2, 30, 20},
        {"quit", [] { snmain_debug_key('q'); vemko_step(SNMAIN_QUIT_WAIT + 2); }, 0, 31, 21}, // its wait counts
    };
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(set_audit(SNMAIN_AUDIT_UPTIME, 1000, 0), 0);
        ASSERT_EQ(set_audit(SNMAIN_AUDIT_PLAYTIME, 500, 0), 0);
        uptime_counting = false;
        snmain_end_for_diagnostics(2);
        EXPECT_EQ(exit_code, 2);
        EXPECT_EQ(stored(SNMAIN_AUDIT_UPTIME), 1000u);
        EXPECT_EQ(stored(SNMAIN_AUDIT_PLAYTIME), 500u);

        qcreate("uptime", SNMAIN_UPTIME_CLASS, snmain_uptime_proc, 0, 0, 0, 0);
        run(GS_ATTRACT, 601);
        snmain_write_uptime_audits(); // attract's
        run(GS_SELECT, 1200);
        exit_code = -1;
        w.end();
        EXPECT_EQ(exit_code, w.code);
        EXPECT_EQ(stored(SNMAIN_AUDIT_UPTIME), 1000 + w.up);
        EXPECT_EQ(stored(SNMAIN_AUDIT_PLAYTIME), 500 + w.played);

        // The next start's attract adds its own second.
        qcreate("uptime", SNMAIN_UPTIME_CLASS, snmain_uptime_proc, 0, 0, 0, 0);
        run(GS_ATTRACT, 61);
        snmain_write_uptime_audits();
        EXPECT_EQ(stored(SNMAIN_AUDIT_UPTIME), 1000 + w.up + 1);
        EXPECT_EQ(stored(SNMAIN_AUDIT_PLAYTIME), 500 + w.played);
    }
}

TEST_F(Uptime, QuitsAtTheClockLimit)
{
    lamp_tail_thread(); // the tail light on, to see the outputs go off
    qcreate("uptime", SNMAIN_UPTIME_CLASS, snmain_uptime_proc, 0, 0, 0, 0);
    timer_set_time(SNMAIN_UPTIME_LIMIT_MS - 100);
    vemko_step(3);
    io_output_t out;
    vboard_outputs(&out);
    EXPECT_EQ(out.bytes[11], 0x20);
    EXPECT_EQ(exit_code, -1);
    vemko_step(8); // past the limit
    vboard_outputs(&out);
    EXPECT_EQ(out.bytes[11], 0);
    EXPECT_EQ(exit_code, -1); // the outputs are switched off first
    vemko_step(70);
    EXPECT_EQ(exit_code, 0);
}

TEST(DebugKeys, TakesItsKeysOnly)
{
    pexa_fake_install(); // the lists printed are the graphics library's
    vemko_reset();
    CapturedOutput out;
    for (int key : {'a', 'E', 'i', 'L', 'o', 'R'})
        EXPECT_EQ(snmain_debug_key(key), 1) << static_cast<char>(key);
    for (int key : {'b', 'z', '1', ' '})
        EXPECT_EQ(snmain_debug_key(key), 0) << static_cast<char>(key);
    EXPECT_NE(out.text().find("PROCESS LIST"), std::string::npos);
}

TEST(Version, CompactsOnlyTheFourDigitForm)
{
    struct Case {
        const char *text, *compact; // 0: refused
    } cases[] = {{"1, 0, 0, 2", "1.002"}, {"9, 8, 7, 6", "9.876"}, {"10, 0, 0, 2", nullptr},
                 {"1, 0, 0", nullptr},    {"1.0.0.2", nullptr},    {"1, 0, 0, 2 ", nullptr},
                 {"a, b, c, d", nullptr}, {"", nullptr}};
    for (const Case &c : cases) {
        char out[16] = "unchanged";
        bool ok = version_compact(c.text, out, sizeof out);
        EXPECT_EQ(ok, c.compact != nullptr) << c.text;
        if (c.compact) {
            EXPECT_STREQ(out, c.compact);
        }
    }
    // The test program carries the version text as the game does.
    ASSERT_NE(version_get_product_version(), nullptr);
    EXPECT_STREQ(version_get_product_version(), "1.002");
    EXPECT_STREQ(version_get_build_date(), "Dec 18 2000");
    EXPECT_STREQ(version_get_build_time(), "10:58:33");
}

TEST(Version, ReadFromAFile)
{
    FlowFolder folder;
    std::string filler(200000, 'x');
    // Written with '#' for ':' so that this program's own file does not carry a version text.
    std::string mark = "OSVERSION#FileVersion=", version = mark + "1, 2, 3, 4;ProductVersion=5, 6, 7, 8";
    mark[9] = version[9] = ':';
    FlowFolder::write("prog", filler + mark + std::string(1, '\0') + filler + version + std::string(1, '\0'));
    char text[64];
    ASSERT_TRUE(version_read_file("prog", text, sizeof text));
    EXPECT_STREQ(text, "5, 6, 7, 8");
    FlowFolder::write("bare", filler);
    EXPECT_FALSE(version_read_file("bare", text, sizeof text));
    EXPECT_FALSE(version_read_file("missing", text, sizeof text));
}
