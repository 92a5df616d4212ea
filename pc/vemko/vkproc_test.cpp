/*
 * Drives the process scheduler and the pass loop with small processes that append what they do to
 * a shared trace, each entry tagged with its pass, and compares the trace, clock or counters with
 * expected values. The first fixture resets the library and turns step mode on, so passes advance
 * a virtual clock. The second leaves step mode off but keeps the virtual clock, so the dispatch
 * loop's real-time pacing can be checked to the tick against a list of work times. Kill settings
 * and frame work reach the callbacks through globals, set before the passes run.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "os/osclock.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace {

std::vector<std::string> trace;

void note(const std::string &what) { trace.push_back(std::to_string(vemko_pass_count()) + ":" + what); }

// A process that notes its name (its first argument) every pass.
void looper(intptr_t *args)
{
    for (;;) {
        note(reinterpret_cast<const char *>(args[0]));
        // A second argument of 0 counts as 1, so processes created with zeros run every pass.
        sleep_me(static_cast<uint16_t>(args[1] ? args[1] : 1));
    }
}

intptr_t text(const char *s) { return reinterpret_cast<intptr_t>(s); }

struct Scheduler : testing::Test {
    void SetUp() override
    {
        // The reset comes first because it turns step mode off and sets the pass count to 0.
        vemko_reset();
        vemko_set_step_mode(true);
        trace.clear();
    }
    void TearDown() override { vemko_reset(); }
    // Returns the whole trace, renumbered: if 7 passes had run before, first is 8 and "9:a"
    // becomes "2:a". Notes made before the call are kept, so a test should start with an empty
    // trace.
    std::vector<std::string> passes(int n)
    {
        uint32_t first = vemko_pass_count() + 1;
        vemko_step(n);
        std::vector<std::string> relative;  // pass numbers from 1 for this run
        for (const std::string &t : trace) {
            uint32_t p = static_cast<uint32_t>(std::stoul(t));
            relative.push_back(std::to_string(p + 1 - first) + t.substr(t.find(':')));
        }
        return relative;
    }
};

using Trace = std::vector<std::string>;

// b sleeps two passes: it runs in pass 1, is ready again in pass 3 and is missing from pass 2.
// Waking does not move it in the list, so it still comes between a and c.
TEST_F(Scheduler, RunsProcessesInCreationOrderAndWakesSleepers)
{
    qcreate("a", 1, looper, text("a"), 1, 0, 0);
    qcreate("b", 1, looper, text("b"), 2, 0, 0);
    qcreate("c", 1, looper, text("c"), 1, 0, 0);
    EXPECT_EQ(passes(3), (Trace{"1:a", "1:b", "1:c", "2:a", "2:c", "3:a", "3:b", "3:c"}));
}

void iq_child(intptr_t *)
{
    note("child first step");
    sleep_me(1);
    for (;;) {
        note("child");
        sleep_me(1);
    }
}

void q_child(intptr_t *)
{
    for (;;) {
        note("qchild");
        sleep_me(1);
    }
}

void parent(intptr_t *)
{
    note("parent");
    // The child runs inside this call up to its first sleep_me, so its note falls between the
    // parent's notes.
    process_ptr iq = iqcreate("iq", 2, iq_child, 0, 0, 0, 0);
    note(iq ? "iqcreate returned" : "iqcreate failed");
    // This only links the process in, ready from the next pass. It stands behind iq in the list,
    // hence "child" before "qchild" in pass 2.
    qcreate("q", 2, q_child, 0, 0, 0, 0);
    note("qcreate returned");
    for (;;) {
        sleep_me(1);
        note("parent");
    }
}

TEST_F(Scheduler, IqcreateRunsTheChildAtOnceAndQcreateInALaterPass)
{
    qcreate("parent", 1, parent, 0, 0, 0, 0);
    EXPECT_EQ(passes(2), (Trace{"1:parent", "1:child first step", "1:iqcreate returned", "1:qcreate returned",
                                "2:parent", "2:child", "2:qchild"}));
}

// Kills as the continue countdown and the teardown lists do them. The killer notes, kills,
// notes again (if it gets control back), then sleeps; others just note every pass.
enum KillKind { KILL_SELF, KILLALL_OWN_CLASS, KILLALL_OTHER_CLASS, KILL_OTHER_BY_HANDLE };
struct KillCase {
    const char *name;
    KillKind kind;
    Trace expected;
};
KillKind kill_kind;
process_ptr victim;

void killer(intptr_t *)
{
    note("killer");
    sleep_me(1);
    note("killer kills");
    switch (kill_kind) {
    case KILL_SELF: kill(get_process_pointer(), 1); break;
    // Class 10 holds the killer and x. x is idle and is released at once; the killer is running,
    // so it is only marked. existp skips marked processes, so it reports the class gone while the
    // killer still runs.
    case KILLALL_OWN_CLASS: killall(10, 0xFFFF); break;
    case KILLALL_OTHER_CLASS: killall(11, 0xFFFF); break;
    case KILL_OTHER_BY_HANDLE: kill(victim, 1); break;
    }
    note(existp(10, 0xFFFF) ? "killer goes on, class 10 lives" : "killer goes on, class 10 gone");
    // A killer marked by its own killall ends in this call.
    sleep_me(1);
    note("killer after its sleep");
    sleep_me(100);
}

TEST_F(Scheduler, KillAndKillallEndTheRightProcessesAtTheRightTime)
{
    const KillCase cases[] = {
        {"kill of self does not return", KILL_SELF, {"1:killer", "1:x", "1:y", "2:killer kills", "2:x", "2:y", "3:x", "3:y"}},
        {"killall of the caller's class: it finishes its step",
         KILLALL_OWN_CLASS,
         {"1:killer", "1:x", "1:y", "2:killer kills", "2:killer goes on, class 10 gone", "2:y", "3:y"}},
        {"killall of another class",
         KILLALL_OTHER_CLASS,
         {"1:killer", "1:x", "1:y", "2:killer kills", "2:killer goes on, class 10 lives", "2:x", "3:killer after its sleep",
          "3:x"}},
        {"kill by handle",
         KILL_OTHER_BY_HANDLE,
         {"1:killer", "1:x", "1:y", "2:killer kills", "2:killer goes on, class 10 lives", "2:y", "3:killer after its sleep",
          "3:y"}},
    };
    for (const KillCase &c : cases) {
        // Without a fresh start, processes and notes of the previous case would leak into this
        // one.
        SetUp();
        kill_kind = c.kind;
        // Created first, the killer acts in pass 2 before x and y get their turn, so a victim has
        // no entry for that pass.
        qcreate("killer", 10, killer, 0, 0, 0, 0);
        victim = qcreate("x", 10, looper, text("x"), 0, 0, 0);
        qcreate("y", 11, looper, text("y"), 0, 0, 0);
        EXPECT_EQ(passes(3), c.expected) << c.name;
    }
}

void victim_inside_iqcreate_child(intptr_t *)
{
    note("child kills its creator's class");
    // The creator is waiting in iqcreate for this process, so it is marked rather than released:
    // control must still return to its stack.
    killall(10, 0xFFFF);
    sleep_me(1);
    note("child lives on");
    sleep_me(100);
}

void creator(intptr_t *)
{
    iqcreate("child", 11, victim_inside_iqcreate_child, 0, 0, 0, 0);
    note("creator finishes its step");
    // The mark set by the child takes effect here, so the note below is not reached.
    sleep_me(1);
    note("creator after its sleep");
}

TEST_F(Scheduler, AProcessKilledWhileInsideIqcreateFinishesItsStep)
{
    qcreate("creator", 10, creator, 0, 0, 0, 0);
    EXPECT_EQ(passes(2), (Trace{"1:child kills its creator's class", "1:creator finishes its step", "2:child lives on"}));
}

void returns_at_once(intptr_t *) { note("done"); }

TEST_F(Scheduler, StaleHandlesAreHarmless)
{
    process_ptr gone = qcreate("short", 5, returns_at_once, 0, 0, 0, 0);
    vemko_step(1);
    EXPECT_FALSE(existp(5, 0xFFFF));
    process_ptr next = qcreate("long", 5, looper, text("long"), 0, 0, 0);  // takes the freed slot
    // The slot is the same, but its generation went up on release, and the handle includes the
    // generation.
    EXPECT_NE(gone, next);
    kill(gone, 1);
    kill(gone, 1);
    kill(nullptr, 1);
    EXPECT_TRUE(existp(5, 0xFFFF));
    kill(next, 1);
    EXPECT_FALSE(existp(5, 0xFFFF));
}

TEST_F(Scheduler, ExistpMatchesTheClassUnderTheMask)
{
    qcreate("demo", 2038, looper, text("demo"), 0, 0, 0);
    // Both classes are masked before comparing: 2038 is 0x7F6 and 2039 is 0x7F7, different under
    // 0xFFFF but both 0x700 under 0xFF00. Mask 0 matches any live process.
    struct {
        uint16_t class_id, mask;
        int exists;
    } cases[] = {{2038, 0xFFFF, 1}, {2038, static_cast<uint16_t>(-1), 1}, {2039, 0xFFFF, 0}, {2039, 0xFF00, 1}, {0, 0, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(existp(c.class_id, c.mask) != 0, c.exists != 0) << c.class_id << " mask " << c.mask;
    killall(2038, 0xFFFF);
    EXPECT_FALSE(existp(2038, 0xFFFF));
}

void pre_a() { note("pre a"); }
void pre_b() { note("pre b"); }
void post() { note("post"); }
void hook(int phase, process_record_t *p) { note("hook " + std::to_string(phase) + (p ? std::string(" ") + p->name : "")); }

TEST_F(Scheduler, HooksRunInOrderAroundThePassAndEveryProcess)
{
    pre_proc_func(pre_a);
    pre_proc_func(pre_b);
    post_proc_func(post);
    set_process_hook(hook);
    qcreate("p", 1, looper, text("p"), 0, 0, 0);
    EXPECT_EQ(passes(1), (Trace{"1:pre a", "1:pre b", "1:hook 0", "1:hook 0 p", "1:p", "1:hook 1", "1:post"}));
}

TEST_F(Scheduler, ProcessListShowsNamesClassesAndSleepTimes)
{
    qcreate("first", 0x7d0, looper, text("first"), 5, 0, 0);
    qcreate("second", 0x8000, looper, text("second"), 1, 0, 0);
    vemko_step(2);
    process_record_t *p = get_process_head();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "first");
    EXPECT_EQ(p->class_id, 0x7d0);
    // It ran in pass 1 and slept 5, so it is ready in pass 6; pass 2 stored the remaining 6 - 2 =
    // 4.
    EXPECT_EQ(p->sleep_time, 4);
    ASSERT_NE(p->next, nullptr);
    EXPECT_STREQ(p->next->name, "second");
    EXPECT_EQ(p->next->next, nullptr);
}

struct Arguments {
    int value;
};
void reads_pointer_argument(intptr_t *args)
{
    note(std::to_string(reinterpret_cast<Arguments *>(args[0])->value) + " " + std::to_string(args[3]));
}

TEST_F(Scheduler, ArgumentWordsHoldPointers)
{
    static Arguments a{42};
    iqcreate("ptr", 1, reads_pointer_argument, reinterpret_cast<intptr_t>(&a), 0, 0, -7);
    ASSERT_EQ(trace.size(), 1u);  // ran at once, before any pass
    EXPECT_EQ(trace[0], std::to_string(vemko_pass_count()) + ":42 -7");
}

// Milliseconds on the performance counter, which step mode moves.
static int64_t counter_ms()
{
    int64_t ticks = 0;
    os_query_counter(&ticks);
    return ticks / (OS_COUNTER_FREQUENCY / 1000);
}

TEST_F(Scheduler, StepModeRunsPassesOnVirtualTime)
{
    int64_t start = counter_ms();
    uint32_t tsec = get_tsec();
    vemko_step(60);
    EXPECT_EQ(counter_ms() - start, 1000);
    EXPECT_EQ(get_tsec() - tsec, 1u);
    sleep_me(30);  // outside any process: waits passes
    EXPECT_EQ(counter_ms() - start, 1500);
}

// A reset is a restart: real time from pass 0, so a later test's real-time loop is paced, and
// seconds from 0.
TEST_F(Scheduler, ResetLeavesStepMode)
{
    // These passes take 1.5 s, so the seconds would read 1 if the reset kept the old start.
    vemko_step(90);
    vemko_reset();
    EXPECT_FALSE(vemko_step_mode());
    EXPECT_EQ(vemko_pass_count(), 0u);
    EXPECT_EQ(get_tsec(), 0u);
}

}  // namespace

namespace {

void stops_after_five(intptr_t *args)
{
    // args points into the process's slot, so the count lasts across sleeps: passes 1 to 4 sleep,
    // pass 5 leaves the loop.
    while (++args[0] < 5)
        sleep_me(1);
    // This only sets a flag that the dispatch loop tests between passes, so pass 5 still
    // completes.
    vemko_stop();
    sleep_me(1);
}

TEST_F(Scheduler, DispatchRunsPassesUntilStopped)
{
    qcreate("stopper", 1, stops_after_five, 0, 0, 0, 0);
    uint32_t first = vemko_pass_count();
    vemko_dispatch();  // step mode: no waiting between passes
    EXPECT_EQ(vemko_pass_count() - first, 5u);
}

}  // namespace

namespace {

// Real-time passes on the virtual clock: every frame records when it started, then takes
// the time its entry in `work` says.
std::vector<int64_t> frame_starts;
std::vector<int64_t> work;

void timed_frame()
{
    int64_t now;
    os_query_counter(&now);
    frame_starts.push_back(now);
    vemko_run_pass();
    // The start was just recorded, so size - 1 is this frame's index. The work is added after the
    // pass and delays the next frame.
    os_clock_advance_ticks(work[frame_starts.size() - 1]);
    if (frame_starts.size() == work.size())
        vemko_stop();
}

struct RealTime : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        os_clock_use_virtual(1000);
    }
    void TearDown() override
    {
        vemko_reset();
        os_clock_use_real();
    }
    // Start of every frame, in ticks from the first one.
    std::vector<int64_t> run(std::vector<int64_t> frame_work)
    {
        // Needs at least one entry: timed_frame reads its entry first and stops once there are as
        // many starts as entries.
        work = std::move(frame_work);
        frame_starts.clear();
        vemko_dispatch(timed_frame);
        std::vector<int64_t> relative;
        for (int64_t t : frame_starts)
            relative.push_back(t - frame_starts[0]);
        return relative;
    }
};

constexpr int64_t PERIOD_60 = OS_COUNTER_FREQUENCY / 60;  // 17066 ticks, 16.67 ms

// Due times are computed from the base, not by adding periods: frame 2 is due at 34133, where two
// truncated periods would give 34132. The 100 ticks of work fit in the shorter period, 1066.
TEST_F(RealTime, FramesStartOnTheLoopFrequency)
{
    struct Case {
        int frequency;
        std::vector<int64_t> expected;
    } cases[] = {
        {60, {0, 17066, 34133, 51200}},   // exact 1/60 s steps, no drift
        {960, {0, 1066, 2133, 3200}},
    };
    for (const Case &c : cases) {
        set_ploop_frequency(c.frequency);
        EXPECT_EQ(run(std::vector<int64_t>(c.expected.size(), 100)), c.expected) << c.frequency;
    }
}

// In the first case frame 1 ends at 17066 + 51198 = 68264, past the due times 34133 and 51200,
// while frame 4 waits two ticks for 68266. In the second it ends at 2065066, more than 60 passes
// behind 34133, so the base moves there and the next frame comes one period later, at 2082132.
TEST_F(RealTime, LateFramesCatchUpAndALongStallRestartsThePace)
{
    struct Case {
        const char *what;
        std::vector<int64_t> work, expected;
    } cases[] = {
        // Three periods of work in frame 1: frames 2 and 3 follow at once, frame 4 is on time.
        {"catch up", {0, 3 * PERIOD_60, 0, 0, 0, 0}, {0, 17066, 68264, 68264, 68266, 85333}},
        // Two seconds lost: no burst of catching up, the pace starts again from frame 2.
        {"restart", {0, 2 * OS_COUNTER_FREQUENCY, 0, 0}, {0, 17066, 2065066, 2082132}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.work), c.expected) << c.what;
}

}  // namespace
