// The sound layer on the recording audio table: start-up with its retries and halt, tunes and
// their fades, the speech queue, the engine sound; and one run on the real library in step mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "audio_winzem2.h"
#include "coin.h"
#include "mkbank.h"
#include "os/osrand.h"
#include "sound/sound.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "poweron.h"
#include "sngame.h"
#include "sntest.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "snmain.h"
#include "snship.h"
#include "snsnd.h"
#include "testlib.h"
#include "timer.h"

namespace
{
// What the sound layer did: the log without the questions it asked.
std::vector<std::string> done()
{
    // Questions are dropped because how often the layer reads its settings is not under test. With
    // them gone, a test can compare the whole list exactly, so an extra or a missing audio call
    // fails it.
    std::vector<std::string> out;
    for (const std::string &call : sntest_log())
        if (call.rfind("snatt_", 0) != 0 && call.rfind("sngame_get", 0) != 0)
            out.push_back(call);
    return out;
}

// The log entries that start with prefix, in order.
std::vector<std::string> logged(const std::string &prefix)
{
    // Matching from position 0 means that a prefix without arguments, such as
    // "audio_thunk_LoadBank", collects that call with whatever arguments it had, while a longer
    // one picks out a single form of it.
    std::vector<std::string> out;
    for (const std::string &call : sntest_log())
        if (call.compare(0, prefix.size(), prefix) == 0)
            out.push_back(call);
    return out;
}

// The volumes set on a mask, in order.
std::vector<int> volumes(uint32_t mask)
{
    std::vector<int> out;
    // The comma after the mask belongs to the prefix, so mask 1 does not also catch 16. What
    // follows is the volume, and stoi stops at the closing bracket:
    // "audio_thunk_SetChannelsVolume(32, 120)" gives 120.
    std::string prefix = "audio_thunk_SetChannelsVolume(" + std::to_string(mask) + ", ";
    for (const std::string &call : logged(prefix))
        out.push_back(std::stoi(call.substr(prefix.size())));
    return out;
}

bool alive(const char *name)
{
    // Walks the scheduler's live list, so a process that has ended is no longer found. The name
    // must match in full.
    for (process_record_t *p = get_process_head(); p; p = p->next)
        if (std::strcmp(p->name, name) == 0)
            return true;
    return false;
}

class SoundTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The process system is cleared first, so nothing left from an earlier test can run or
        // write to the log once the fakes are in place.
        vemko_reset();
        vemko_set_step_mode(true);
        pexa_fake_install();
        poweron_reset_line();
        sntest_reset();
        // An unusual level that is easy to recognise: it comes back as the master volume at
        // start-up and as the volume of the demo's tune.
        coin_volume_level = 77;
    }
    void TearDown() override
    {
        // Processes go first, so no fade is still working on the tune when it is unloaded. The
        // sound layer remembers its loaded tune between calls, and the next test would otherwise
        // start with it. The reset comes last because the unload itself may be logged.
        vemko_reset();
        snsnd_unload_tune();
        sntest_reset();
    }
    // Start-up inside a process, as the root process runs it.
    static void boot(int passes = 60)
    {
        // Start-up can sleep, so it needs a process to sleep in. The passes stepped afterwards let
        // it finish before the test looks at the result.
        qcreate("root", 1, [](intptr_t *) { snsnd_init_sound(); }, 0, 0, 0, 0);
        vemko_step(passes);
    }
    static void booted()
    {
        // The log is cleared after start-up, so the speech tests see only the calls they cause
        // themselves, with the vocals process already running.
        boot();
        sntest_reset();
        sngame_set_track_index(0);
    }
};

// ---- start-up ----

struct StartCase {
    const char *what;
    // Number of Init calls that fail before one succeeds. A pass makes up to five attempts, so 5
    // failures use up the first pass and the sixth call, in the second pass, works.
    int init_failures;
    const char *bank; // fails `bank_failures` times
    // A bank that fails ends its pass and the next pass begins with Init again. Four failures of
    // speechw therefore give five Init calls, and a fifth failure leaves no pass to try.
    int bank_failures;
    bool halts;
    // Init calls expected in total, over all passes: at most 5 passes of 5 attempts, which is 25.
    int inits;
};

TEST_F(SoundTest, StartUpRetriesAndHaltsOnlyWhenNoPassWorks)
{
    const StartCase cases[] = {
        {"first try", 0, "", 0, false, 1},
        {"fifth attempt", 4, "", 0, false, 5},
        {"second pass", 5, "", 0, false, 6},
        {"never starts", 25, "", 0, true, 25},
        {"speech in the fifth pass", 0, "speechw", 4, false, 5},
        {"speech never loads", 0, "speechw", 5, true, 5},
        {"effects in the second pass", 0, "standfxw", 1, false, 2},
    };
    // Each case gets a fresh process list, screen record and log, since the checks below count
    // entries and would otherwise add up those of earlier cases.
    for (const StartCase &c : cases) {
        SCOPED_TRACE(c.what);
        vemko_reset();
        pexa_fake_install();
        sntest_reset();
        sntest_set("audio_thunk_Init failures", c.init_failures);
        sntest_set(std::string("audio_thunk_LoadBank failures ") + c.bank, c.bank_failures);
        CapturedOutput out;
        // More passes than the default, so that a case that goes through many retries also reaches
        // its end.
        boot(200);
        EXPECT_EQ(static_cast<int>(logged("audio_thunk_Init()").size()), c.inits);
        // Counts the printed errors, one for each failed Init. The search goes on one character
        // after the last hit, or it would find the same message for ever.
        size_t messages = 0;
        for (size_t at = 0; (at = out.text().find("snsnd_init_sound(): ERROR initializing sound system.", at)) !=
                            std::string::npos;
             at++)
            messages++;
        EXPECT_EQ(static_cast<int>(messages), std::min(c.init_failures, 25));
        // The vocals process exists only after a start-up that worked, and the root process is
        // gone by then. In a halt it is the other way round.
        EXPECT_EQ(alive("vocals"), !c.halts);
        EXPECT_EQ(alive("root"), c.halts); // a halted start-up sleeps for ever
        // Keeps what was drawn and in which colour, and cuts each entry at " at " so that moving
        // the text on the screen does not break the test.
        std::vector<std::string> shown;
        for (const std::string &call : pexa_fake.calls)
            if (call.rfind("print ", 0) == 0 || call.rfind("color ", 0) == 0)
                shown.push_back(call.substr(0, call.find(" at ")));
        // The halt screen sets its colour again before each of its three lines, hence six entries.
        // A start-up that recovers after retries must draw nothing.
        if (c.halts)
            EXPECT_EQ(shown, (std::vector<std::string>{"color FFC00000", "print ERROR LOADING SOUNDS", "color FFC00000",
                                                       "print TRY TURNING GAME OFF", "color FFC00000",
                                                       "print AND THEN ON AGAIN"}));
        else
            EXPECT_TRUE(shown.empty());
    }
}

// The recording library, with the coin sounds' hold noted at every bank load.
snsnd_audio_t audio_noting_hold;
// The recording table's own LoadBank, kept so that the wrapper can pass the call on. The table
// holds plain function pointers, which cannot carry state, so this lives outside the test.
int (*audio_noting_hold_inner)(const char *bank);
int load_bank_noting_hold(const char *bank)
{
    // Noted before the load is passed on, so the entry stands just ahead of its LoadBank entry in
    // the log.
    sntest_call("coin sounds held %d", coin_sounds_held());
    return audio_noting_hold_inner(bank);
}

TEST_F(SoundTest, StartUpOrderAfterTheBanks)
{
    // One failure puts two Init calls at the head of the log and shows that nothing else is tried
    // until Init has worked.
    sntest_set("audio_thunk_Init failures", 1);
    // A copy of the table with one entry replaced. The inner pointer must be saved before the
    // replacement, or the wrapper would call itself without end.
    audio_noting_hold = snsnd_audio();
    audio_noting_hold_inner = audio_noting_hold.LoadBank;
    audio_noting_hold.LoadBank = load_bank_noting_hold;
    snsnd_set_audio(&audio_noting_hold);
    boot();
    // Channel mask 63 is 32 + 16 + 8 + 4 + 2 + 1, so it takes in mask 32, which the tunes use, and
    // mask 1, which is channel 0. Master volume 77 is the coin volume set in SetUp.
    std::vector<std::string> log = done();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "audio_thunk_Init()", "audio_thunk_Init()",
                       "audio_thunk_LoadEngineSamples(englow1.snd, engmid1.snd, enghigh1.snd)",
                       "audio_thunk_GetStatus()", "coin sounds held 1", "audio_thunk_LoadBank(standfxw)",
                       "coin sounds held 1", "audio_thunk_LoadBank(speechw)", "coin sounds held 1",
                       "audio_thunk_LoadBank(strtunew)", "audio_thunk_GetStatus()", "audio_thunk_SetChannelMask(63)",
                       "audio_thunk_SetMasterVolume(77)", "audio_thunk_StopAll()"}));
    // The hold read 1 at each of the three bank loads and must be given back by the end, or the
    // coin sounds would stay held.
    EXPECT_EQ(coin_sounds_held(), 0);
    EXPECT_TRUE(alive("vocals"));
}

TEST_F(SoundTest, EngineSamplesThatFailAreReported)
{
    // Called directly and not through start-up, so the one failure meets the engine's own report
    // and no retry hides it.
    sntest_set("audio_thunk_LoadEngineSamples failures", 1);
    CapturedOutput out;
    snsnd_init_engine();
    EXPECT_NE(out.text().find("snsnd_init_engine(): ERROR could not load engine samples."), std::string::npos);
}

// ---- effects and speech calls ----

TEST_F(SoundTest, EffectCallsNameTheirChannelAndAreSilentInTheDemo)
{
    // Every call adds 0x8000 to the caller's flags: 0x200 arrives as 0x8200, while 0x8080 already
    // has the bit and arrives unchanged.
    const uint32_t flags[] = {0x200, 0x180, 256, 384, 768, 0x8080};
    for (uint32_t f : flags) {
        sntest_reset();
        EXPECT_EQ(snsnd_effect_call(16, 200, f), 0);
        EXPECT_EQ(snsnd_effect_call_prio(17, 90, 30, f), 0);
        EXPECT_EQ(snsnd_speech_call(1000, 255, f), 0);
        // The plain calls pass 127 as the fourth argument, and the _prio call passes its own
        // value, here 30. Speech goes to the speechw bank and effects to standfxw.
        char expected[3][80];
        std::snprintf(expected[0], 80, "audio_thunk_SoundCall(standfxw, 16, 200, 127, 0x%x)", f | 0x8000);
        std::snprintf(expected[1], 80, "audio_thunk_SoundCall(standfxw, 17, 90, 30, 0x%x)", f | 0x8000);
        std::snprintf(expected[2], 80, "audio_thunk_SoundCall(speechw, 1000, 255, 127, 0x%x)", f | 0x8000);
        EXPECT_EQ(done(), (std::vector<std::string>{expected[0], expected[1], expected[2]}));
    }
    sntest_reset();
    sntest_set("audio_thunk_SoundCall", 1);
    EXPECT_EQ(snsnd_effect_call(16, 200, 0x200), 1); // the library's refusal comes back
    // In the demo the calls must report a refusal and must also stay away from the library, so
    // both the result and the empty log are checked.
    sntest_reset();
    sntest_set_demo_running(1);
    EXPECT_NE(snsnd_effect_call(16, 200, 0x200), 0);
    EXPECT_NE(snsnd_effect_call_prio(16, 200, 0, 0x200), 0);
    EXPECT_NE(snsnd_speech_call(1000, 200, 0x300), 0);
    EXPECT_TRUE(logged("audio_thunk_SoundCall").empty());
    EXPECT_EQ(snsnd_sound_allowed(), 0); // no adjustments set up: the read fails
    sntest_set_demo_running(0);
    EXPECT_EQ(snsnd_sound_allowed(), 1);
}

// ---- tunes ----

TEST_F(SoundTest, EachTrackLoadsAndFadesInItsTune)
{
    // Track number to bank name and full volume. Track 6 is here because its volume is 160 where
    // the others have 170.
    const std::map<int, std::pair<std::string, int>> tracks = {
        {0, {"dctunew", 170}}, {6, {"alatunew", 160}}, {7, {"Hautunew", 170}}, {20, {"himtunew", 170}}};
    for (const auto &[track, tune] : tracks) {
        SCOPED_TRACE(track);
        sntest_reset();
        sngame_set_track_index(track);
        snsnd_load_tune();
        EXPECT_EQ(logged("audio_thunk_LoadBank").back(), "audio_thunk_LoadBank(" + tune.first + ")");
        snsnd_play_tune();
        // Ten steps more than the fade needs, so a fade that kept on setting the volume after its
        // end would show up in the count below.
        vemko_step(130);
        // The tune is started at volume 0 and made audible by the fade on mask 32 alone, so there
        // is no burst of sound before the first step.
        EXPECT_EQ(logged("audio_thunk_SoundCall"),
                  std::vector<std::string>{"audio_thunk_SoundCall(" + tune.first + ", 0, 0, 127, 0x8280)"});
        std::vector<int> v = volumes(32);
        ASSERT_EQ(v.size(), 121u); // 120 frames of fade, then the full volume
        EXPECT_EQ(v.front(), 0);
        EXPECT_EQ(v.back(), tune.second);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        // Half-way through 120 frames the volume is half the full one: 85 for 170, 80 for 160. The
        // tolerance of 1 leaves room for rounding.
        EXPECT_NEAR(v[60], tune.second / 2, 1);
    }
    // The map is walked in order of track number, so track 20 with himtunew was the last one
    // loaded and is the one to go.
    sntest_reset();
    snsnd_load_tune(); // the track before goes first
    EXPECT_EQ(logged("audio_thunk_UnloadBank"), std::vector<std::string>{"audio_thunk_UnloadBank(himtunew)"});
}

TEST_F(SoundTest, TrackOutsideTheTableAsserts)
{
    // The two values just outside the range: 20 is still a valid track, as the test above loads
    // it.
    for (int track : {21, -1}) {
        sngame_set_track_index(track);
        // A failed assertion arrives here as an exception. If none is thrown, control reaches
        // ADD_FAILURE; the load check after the loop shows that the range is tested before any
        // bank is touched.
        try {
            snsnd_load_tune();
            ADD_FAILURE() << "no assertion for track " << track;
        } catch (const AssertionFailure &failure) {
            EXPECT_EQ(failure.message, "snsnd_load_tune(): Bad track number");
            EXPECT_EQ(failure.expression, "(game_info.track < 0) || (game_info.track >= NUMARRAYELEMS(tune_table))");
        }
    }
    EXPECT_TRUE(logged("audio_thunk_LoadBank").empty());
}

TEST_F(SoundTest, FailedLoadsAndUnloadsAreReported)
{
    // The single failure set for this bank is used up by the first load, so the second load
    // further down succeeds.
    sngame_set_track_index(1);
    sntest_set("audio_thunk_LoadBank failures switunew", 1);
    CapturedOutput out;
    snsnd_load_tune();
    EXPECT_NE(out.text().find("snsnd_load_tune: Error - sound bank switunew failed to load"), std::string::npos);
    snsnd_unload_tune(); // nothing is loaded
    EXPECT_TRUE(logged("audio_thunk_UnloadBank").empty());
    snsnd_load_tune();
    sntest_set("audio_thunk_UnloadBank failures switunew", 1);
    // The bank's name is dropped even when the library fails to delete it. The next unload then
    // makes no call, which is why the count stays at 1.
    snsnd_unload_tune();
    EXPECT_NE(out.text().find("snsnd_unload_tune: Error - deleting sound bank switunew"), std::string::npos);
    snsnd_unload_tune(); // forgotten all the same
    EXPECT_EQ(logged("audio_thunk_UnloadBank").size(), 1u);
}

TEST_F(SoundTest, FadesOutFromTheStoredVolume)
{
    // With 0 frames there is nothing to fade: the stop is in the log without a single step.
    snsnd_stop_tune(0);
    EXPECT_EQ(logged("audio_thunk_StopChannels"), std::vector<std::string>{"audio_thunk_StopChannels(32)"});

    sntest_reset();
    snsnd_play_start_tune();
    EXPECT_EQ(logged("audio_thunk_SoundCall"),
              std::vector<std::string>{"audio_thunk_SoundCall(strtunew, 0, 120, 127, 0x8280)"});
    // The fade takes 80 frames and the stop comes with the last of them: after 79 steps it is
    // still missing, after one more it is there.
    snsnd_fade_tune_80();
    vemko_step(79);
    EXPECT_EQ(logged("audio_thunk_StopChannels").size(), 1u); // the start tune's own stop
    vemko_step(1);
    EXPECT_EQ(logged("audio_thunk_StopChannels").back(), "audio_thunk_StopChannels(32)");
    // From 120 over 80 frames the volume drops 1.5 a frame, so the last value set is near 1.5 and
    // the channel stop does the rest. Sorted from the back means that it never rises on the way.
    std::vector<int> v = volumes(32);
    ASSERT_EQ(v.size(), 80u);
    EXPECT_EQ(v.front(), 120);
    EXPECT_TRUE(std::is_sorted(v.rbegin(), v.rend()));
    EXPECT_LE(v.back(), 2);

    sntest_reset();
    sntest_set_demo_running(1);
    snsnd_stop_tune(10); // the demo fades from the game volume
    EXPECT_EQ(volumes(32).front(), 77);

    sntest_reset();
    // Channel 0 fades from 180 in four equal steps of 45. Zero is not set as a volume; the stop on
    // mask 1 takes its place.
    snsnd_fade_channel0(4);
    vemko_step(4);
    EXPECT_EQ(volumes(1), (std::vector<int>{180, 135, 90, 45}));
    EXPECT_EQ(logged("audio_thunk_StopChannels"), std::vector<std::string>{"audio_thunk_StopChannels(1)"});
}

namespace
{
// The link on the in-process medium for one test, whatever way the test ends.
struct MediumLink {
    MediumLink() { snlink_medium_start(1); }
    ~MediumLink() { snlink_medium_stop(); }
};
} // namespace

TEST_F(SoundTest, DemoTunePlaysOnlyWithTheWholeGroupAndTheCountdown)
{
    // The tag that marks a packet as belonging to this session. A packet sent with SESSION + 1
    // comes from a cabinet in another one.
    constexpr uint16_t SESSION = 0x0404;
    struct {
        const char *name;
        int heard; // 0 no one, 1 a cabinet of this session, 2 one of another
        int countdown;
        bool plays;
    } cases[] = {{"alone", 0, 5, true},
                 {"the whole group in the session", 1, 5, true},
                 {"a cabinet outside the session", 2, 5, false},
                 {"the countdown run out", 0, 0, false}};
    MediumLink link;
    Net_SetPacketTag(SESSION);
    sntest_set_demo_running(1);
    snsnd_load_tune();
    EXPECT_EQ(logged("audio_thunk_LoadBank"), std::vector<std::string>{"audio_thunk_LoadBank(attractw)"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with no other cabinet heard, so a heartbeat from the case before cannot
        // decide this one.
        snlink_init();
        if (c.heard) {
            // The heartbeat carries the current time, so it counts as fresh when the tune asks who
            // is there.
            uint32_t beat[2] = {timer_get_time(), 0};
            snlink_medium_deliver(
                snlink_medium_packet(c.heard == 1 ? SESSION : SESSION + 1, 3, SNLINK_HEARTBEAT, beat, sizeof beat));
        }
        // Clears the calls of the case before. The demo flag and the countdown are then set again,
        // before the tune reads them.
        sntest_reset();
        sntest_set_demo_running(1);
        sngame_set_attract_tune_countdown(c.countdown);
        snsnd_play_tune();
        // 120 frames of fade and one for the full volume, which in the demo is the game volume of
        // 77 and not a value from the track table.
        vemko_step(121);
        EXPECT_EQ(!logged("audio_thunk_SoundCall(attractw, 0, 0, 127, 0x8280)").empty(), c.plays);
        // When the tune must stay silent both sides are -1, so back() is not called on an empty
        // list.
        EXPECT_EQ(c.plays ? volumes(32).back() : -1, c.plays ? 77 : -1);
    }
}

// ---- speech ----

TEST_F(SoundTest, SpeechHoldsLinesOfEqualOrLowerPriority)
{
    booted();
    // The fields are the speech call, its volume, the frames it holds the queue, and its priority.
    const SpeechEntry low[] = {{1001, 200, 30, 5}};
    const SpeechEntry high[] = {{1002, 210, 10, 6}};
    const SpeechEntry any[] = {{1003, 220, 0, 0}};
    EXPECT_EQ(snsnd_request_speech(low, 1), 1);
    EXPECT_EQ(snsnd_request_speech(low, 1), 0); // equal: refused
    EXPECT_EQ(snsnd_request_speech(high, 1), 1); // higher: taken, and said instead
    vemko_step(1);
    EXPECT_EQ(logged("audio_thunk_SoundCall"),
              std::vector<std::string>{"audio_thunk_SoundCall(speechw, 1002, 210, 127, 0x8300)"});
    EXPECT_EQ(snsnd_request_speech(any, 1), 0);
    vemko_step(9);
    EXPECT_EQ(snsnd_request_speech(any, 1), 1); // the hold of 10 frames is over
    vemko_step(1);
    EXPECT_EQ(logged("audio_thunk_SoundCall").back(), "audio_thunk_SoundCall(speechw, 1003, 220, 127, 0x8300)");
    vemko_step(1);
    EXPECT_EQ(snsnd_request_speech(any, 1), 1); // a line with no hold time does not hold

    // Lets the waiting line be said first, so the queue is back at its idle priority of -1 when
    // the bias is added.
    vemko_step(2);
    snsnd_set_speech_bias(5);
    const SpeechEntry four[] = {{1004, 100, 1, 4}};
    const SpeechEntry five[] = {{1005, 100, 1, 5}};
    EXPECT_EQ(snsnd_request_speech(four, 1), 0); // -1 + 5 holds priority 4
    EXPECT_EQ(snsnd_request_speech(five, 1), 1);
}

TEST_F(SoundTest, SpeechRefusesAnEmptyTable)
{
    // A count of zero and a null table are each refused by both calls. The steps at the end make
    // sure that nothing was queued behind the refusal.
    booted();
    const SpeechEntry one[] = {{1001, 200, 30, 5}};
    EXPECT_EQ(snsnd_request_speech(one, 0), 0);
    EXPECT_EQ(snsnd_request_speech(nullptr, 1), 0);
    EXPECT_EQ(snsnd_queue_speech(one, 0, 5), 0);
    EXPECT_EQ(snsnd_queue_speech(nullptr, 1, 5), 0);
    vemko_step(10);
    EXPECT_TRUE(logged("audio_thunk_SoundCall").empty());
}

TEST_F(SoundTest, QueuedSpeechWaitsItsDelay)
{
    booted();
    // Both entries are the same, so the expected log line does not depend on which of them is
    // chosen.
    const SpeechEntry table[] = {{1035, 255, 120, 100}, {1035, 255, 120, 100}};
    EXPECT_EQ(snsnd_queue_speech(table, 2, 10), 1);
    // Ten steps pass in silence while the delay runs, and the line is said on the eleventh.
    vemko_step(10);
    EXPECT_TRUE(logged("audio_thunk_SoundCall").empty());
    vemko_step(1);
    EXPECT_EQ(logged("audio_thunk_SoundCall"),
              std::vector<std::string>{"audio_thunk_SoundCall(speechw, 1035, 255, 127, 0x8300)"});
    // The process is killed while its 100 frames are still running. The 200 steps go well past
    // that delay, and the count of 1 is the line from the first half of the test.
    EXPECT_EQ(snsnd_queue_speech(table, 2, 100), 1);
    killall(SNSND_QUEUED_SPEECH_CLASS, 0xFFFF); // the race's end takes it away
    vemko_step(200);
    EXPECT_EQ(logged("audio_thunk_SoundCall").size(), 1u);
}

TEST_F(SoundTest, DemoSilencesTheSpeechQueue)
{
    booted();
    sntest_set_demo_running(1);
    const SpeechEntry table[] = {{1001, 200, 3, 5}};
    // The request itself is accepted in the demo; the silence comes later, when the line is due to
    // be said.
    EXPECT_EQ(snsnd_request_speech(table, 1), 1);
    vemko_step(2);
    EXPECT_TRUE(logged("audio_thunk_SoundCall").empty());
}

// ---- engine ----

struct EngineFrame {
    float throttle;
    int32_t mode;
    float drive;
};

class EngineTest : public SoundTest
{
  protected:
    snow_ship_t *ship = nullptr;
    // The base set-up clears the process list, so the engine process must be created after it. The
    // process gets the ship's address, and the tests steer it by changing the ship between steps.
    // Ship 0 outlives a test, so its fields are put back to rest here.
    void SetUp() override
    {
        SoundTest::SetUp();
        ship = snship_get_ship(0);
        ship->controls.throttle = 0.0f;
        ship->mode = 0;
        ship->drive_speed = 0.0f;
        qcreate("engsnd", SNSHIP_PROCESS_CLASS, snsnd_engine_proc, reinterpret_cast<intptr_t>(ship), 0, 0, 0);
    }
};

TEST_F(EngineTest, FollowsThrottleModeAndDrive)
{
    sngame_set_game_state(GS_RACE_START);
    vemko_step(5);
    EXPECT_TRUE(logged("audio_thunk_SetStream").empty()); // waits for the race
    sngame_set_game_state(GS_RACE);
    // The volumes below contain a random part, so they hold only for this seed and this number of
    // draws. One more random call anywhere in these frames shifts the values after it.
    os_srand(7);
    // Throttle up with drive, a jump (mode 1), landing, throttle off.
    std::vector<EngineFrame> script;
    for (int i = 0; i < 6; i++)
        script.push_back({0.5f + 0.1f * i, 0, 1.0f});
    for (int i = 0; i < 3; i++)
        script.push_back({1.0f, 1, 1.0f});
    for (int i = 0; i < 3; i++)
        script.push_back({0.0f, 0, 0.0f});
    std::vector<std::string> frames;
    // One step for each entry, with the log cleared before it, so each string holds exactly the
    // calls of one frame, without their common prefix.
    for (const EngineFrame &f : script) {
        ship->controls.throttle = f.throttle;
        ship->mode = f.mode;
        ship->drive_speed = f.drive;
        sntest_reset();
        sngame_set_game_state(GS_RACE);
        vemko_step(1);
        std::string frame;
        for (const std::string &call : done())
            frame += call.substr(std::strlen("audio_thunk_")) + " ";
        frames.push_back(frame);
    }
    // Level steps 1 a frame towards 195 d (140 d with no drive); volume 220 r + rand % 10 - wobble.
    const std::vector<std::string> golden = {
        "SetStream(0, 1, 166, 127) ",
        "SetStream(0, 2, 166, 127) ",
        "SetStream(0, 3, 168, 127) ",
        "SetStream(0, 4, 162, 127) ",
        "SetStream(0, 5, 162, 127) ",
        "SetStream(0, 6, 168, 127) ",
        "SoundCall(standfxw, 2, 175, 127, 0x8000) SetStream(0, 7, 165, 127) ",
        "SetStream(0, 8, 168, 127) ",
        "SetStream(0, 9, 172, 127) ",
        "SoundCall(standfxw, 110, 225, 127, 0x8000) SetStream(0, 10, 165, 127) ",
        "SetStream(0, 11, 166, 127) ",
        "SetStream(0, 12, 164, 127) ",
    };
    // Effect 2 sounds in the seventh frame, where the mode turns to 1, and effect 110 in the
    // tenth, where it returns to 0. Each is heard once, at the change, although the jump lasts
    // three frames.
    EXPECT_EQ(frames, golden);
}

TEST_F(EngineTest, StopFlagEndsTheProcessAndSilencesStreamZero)
{
    sngame_set_game_state(GS_RACE);
    // Gets the process past its wait for the race and into its running loop before it is told to
    // stop.
    vemko_step(3);
    snsnd_stop_engine();
    // The stop call only leaves word for the process, which acts on it in its next step. Clearing
    // the log here shows that nothing but the stream's stop follows.
    sntest_reset();
    vemko_step(1);
    EXPECT_EQ(done(), std::vector<std::string>{"audio_thunk_StopStream(0)"});
    EXPECT_FALSE(alive("engsnd"));
}

// ---- the real library on the game's clock ----

class StepSoundTest : public ::testing::Test
{
  protected:
    std::filesystem::path folder, previous;
    void SetUp() override
    {
        // The process id in the name keeps test runs that go on at the same time out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() / ("snsnd_step_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        previous = std::filesystem::current_path();
        // The banks and step.wav are opened by relative names, so the working directory decides
        // where they are.
        std::filesystem::current_path(folder);
        vemko_reset();
        vemko_set_step_mode(true);
        sntest_reset();
        // A null table selects the real library in place of the recording one.
        snsnd_set_audio(nullptr);
        // The output and the manual ticks are chosen before Init, so the library starts on them.
        // From there it advances with the stepped game clock and not with real time, which makes
        // the sample counts repeatable.
        snd_choose_output("wav:step.wav");
        winzem2_use_manual_ticks(true);
        pre_proc_func(winzem2_follow_clock);
        ASSERT_EQ(audio_thunk_Init(), 0);
    }
    void TearDown() override
    {
        // The library is shut down while its folder still exists, and the working directory is put
        // back before the folder is removed.
        audio_thunk_Shutdown();
        vemko_reset();
        sntest_reset();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }
    static mkbank_pcm tone(double hz, uint32_t rate, int frames)
    {
        mkbank_pcm p;
        p.rate = rate;
        // The peak of 12000 stays well below the 16-bit limit of 32767, which leaves headroom for
        // mixing.
        for (int i = 0; i < frames; i++)
            p.samples.push_back(static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate)));
        return p;
    }
    // The output so far, left channel, one value a frame: its RMS level and zero crossings.
    static std::vector<int16_t> rendered()
    {
        std::ifstream in("step.wav", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<int16_t> left;
        // Samples begin after the 44 bytes of the WAV header. A frame is 4 bytes, left then right,
        // and an incomplete frame at the end is left out.
        for (size_t i = 44; i + 4 <= bytes.size(); i += 4) {
            int16_t v;
            std::memcpy(&v, &bytes[i], 2);
            left.push_back(v);
        }
        return left;
    }
    // The window from, n must lie inside s, because there is no check here.
    static double rms(const std::vector<int16_t> &s, size_t from, size_t n)
    {
        double sum = 0;
        for (size_t i = from; i < from + n; i++)
            sum += static_cast<double>(s[i]) * s[i];
        return std::sqrt(sum / n);
    }
    // A tone crosses zero twice a cycle, so the count stands for its pitch whatever its volume:
    // 100 Hz over ten frames, a sixth of a second, gives about 33.
    static int crossings(const std::vector<int16_t> &s, size_t from, size_t n)
    {
        int count = 0;
        for (size_t i = from + 1; i < from + n; i++)
            count += (s[i - 1] < 0) != (s[i] < 0);
        return count;
    }
};

// Whole-number division gives 520 where the exact value is 520.83. At frame 135 the window starts
// some 112 samples early, which is less than a frame and does no harm here.
constexpr size_t FRAME_SAMPLES = 31250 / 60;

TEST_F(StepSoundTest, TuneRisesOverItsFadeAndTheWavMatchesTheFrames)
{
    mkbank_t bank;
    // One second of 500 Hz is a whole number of cycles, so the loop joins without a jump.
    mkbank_looping(&bank, 0, mkbank_add_sample(&bank, tone(500, 31250, 31250)));
    ASSERT_TRUE(mkbank_write_file("dctunew.bnk", mkbank_build(bank)));
    sngame_set_track_index(0);
    snsnd_load_tune();
    snsnd_play_tune();
    vemko_step(150);
    std::vector<int16_t> s = rendered();
    // 150 frames come to 78125 samples. The margin of 480 allows for output that is made in
    // blocks.
    EXPECT_NEAR(static_cast<double>(s.size()), 150 * 31250.0 / 60, 240 * 2);
    // Frames 10 and 60 lie within the 120-frame fade and frame 135 after it, so the three levels
    // must rise.
    double early = rms(s, 10 * FRAME_SAMPLES, FRAME_SAMPLES), middle = rms(s, 60 * FRAME_SAMPLES, FRAME_SAMPLES),
           late = rms(s, 135 * FRAME_SAMPLES, FRAME_SAMPLES);
    EXPECT_LT(early, middle);
    EXPECT_LT(middle, late);
    snsnd_unload_tune();
}

TEST_F(StepSoundTest, EngineMovesFromTheLowToTheHighSample)
{
    // The three samples are two octaves apart, so the number of zero crossings tells which of them
    // is heard.
    ASSERT_TRUE(mkbank_write_file("englow1.WAV", mkbank_wave(tone(100, 15625, 15625))));
    ASSERT_TRUE(mkbank_write_file("engmid1.WAV", mkbank_wave(tone(400, 15625, 15625))));
    ASSERT_TRUE(mkbank_write_file("enghigh1.WAV", mkbank_wave(tone(1600, 15625, 15625))));
    snsnd_init_engine();
    snow_ship_t *ship = snship_get_ship(0);
    ship->controls.throttle = 1.0f;
    ship->mode = 0;
    ship->drive_speed = 1.0f;
    sngame_set_game_state(GS_RACE);
    qcreate("engsnd", SNSHIP_PROCESS_CLASS, snsnd_engine_proc, reinterpret_cast<intptr_t>(ship), 0, 0, 0);
    // 65 frames remain after the climb, and the second window, frames 240 to 249, lies within
    // them.
    vemko_step(260); // the level climbs one a frame to 195
    snsnd_stop_engine();
    vemko_step(1);
    std::vector<int16_t> s = rendered();
    int low = crossings(s, 20 * FRAME_SAMPLES, 10 * FRAME_SAMPLES);
    int high = crossings(s, 240 * FRAME_SAMPLES, 10 * FRAME_SAMPLES);
    // Without this check a silent start would give 0 crossings, and any sound at all would pass
    // the next line. The outer samples are a factor of 16 apart, so 8 leaves a wide margin.
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 8 * low);
}
} // namespace
