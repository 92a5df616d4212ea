// Supervision on virtual time: scripted programs stand in for the game, the diagnostics and the
// updater; each scenario's "sane.log" is compared byte for byte (the clock starts at 00:00:00
// on 01/01), with its audits and the order of what was started, ended and asked for.
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include "os/ossync.h"
#include "osprocscript.h"
#include "services/tvgames.h"
#include "tolvar/tvsuper.h"
#include "tvtest.h"

namespace {

std::vector<std::string> events;  // "ms what"
// The scripted operations that the recorders below pass each call on to. Set anew in every SetUp,
// because the script is installed again there.
const os_process_ops_t *script_ops;
// A request to end or kill a program carries just its handle. This map, filled at each successful
// start, gives the name that goes into events.
std::map<os_process_t, std::string> names;
// What recorded_reboot answers. False sends shutdown_system down its other branch, which logs the
// failure and calls tolvar_end.
bool reboot_works;

// The time is the virtual clock's, cut to whole milliseconds, so an entry such as "1000 start
// snow.exe" is exact and can be compared as text.
void note(const std::string &what) { events.push_back(std::to_string(static_cast<int64_t>(os_clock_now_ms())) + " " + what); }

// Takes the first word of the command line and keeps what follows its last backslash: "c:\Tavren
// Games\Snow\snow.exe" gives "snow.exe". The updater is started as plain "launcher.exe"; there
// find_last_of returns npos, npos + 1 wraps to 0, and the whole word is kept.
std::string program_of(const char *command_line)
{
    std::string word = os_command_line_split(command_line)[0];
    return word.substr(word.find_last_of("\\") + 1);
}

// tolvar stopped by its user: its main thread's tvsuper_end_client, on a thread of its own as in
// tolvar. The supervision goes on once that thread has asked the client (if any) to end.
std::thread stopper;
// Guards stopper_id and asked, which the stopper thread and the supervision's thread both use.
std::mutex stopper_lock;
std::condition_variable stopper_asked;
// Tells the stopper's own request from those the supervision makes through the same
// recorded_ask_end; only the stopper's sets asked.
std::thread::id stopper_id;
bool asked;
const char *stop_at_start_of;  // the program whose next start the stop meets, or nullptr

// Runs on the thread that drives the supervision and holds it until the stopper's request has been
// made, so the order of events does not depend on thread scheduling. The stopper must have been
// joined before this is called again: assigning to a std::thread that is still joinable terminates
// the program.
void stop_by_user(void *)
{
    std::unique_lock<std::mutex> hold(stopper_lock);
    asked = false;
    // tvsuper_end_client waits until the supervision says it has ended. Called directly here it
    // would block the very thread it waits for, until its time ran out.
    stopper = std::thread([] {
        {
            // The id must be stored before tvsuper_end_client runs, since recorded_ask_end
            // compares against it. This lock is first granted when the wait below releases it.
            std::lock_guard<std::mutex> hold(stopper_lock);
            stopper_id = std::this_thread::get_id();
        }
        tvsuper_end_client();
    });
    // On return, ending is already true and the request is already in events, so whatever the
    // supervision does next comes after both.
    stopper_asked.wait(hold, [] { return asked; });
}

// A stop that meets this start comes before the program exists. Its request therefore goes to no
// client, and the supervision has to ask the new client itself once it sees ending.
bool recorded_start(const char *command_line, const char *working_folder, os_process_t *process)
{
    if (stop_at_start_of && program_of(command_line) == stop_at_start_of) {
        // Cleared before the stop, so that a later start of the same program is not stopped a
        // second time.
        stop_at_start_of = nullptr;
        stop_by_user(nullptr);
    }
    bool ok = script_ops->start(command_line, working_folder, process);
    // Noted after the call, because the entry tells whether the start succeeded. Failed tries are
    // entries too: missing diagnostics give three of them.
    note("start " + program_of(command_line) + (ok ? "" : " failed"));
    if (ok)
        names[*process] = program_of(command_line);
    return ok;
}
// Waits and exit code reads are passed on without a note. The supervision repeats them every 100
// ms or every second, and they would bury the starts and ends that the tests compare.
uint32_t recorded_wait(os_process_t p, uint32_t ms) { return script_ops->wait(p, ms); }
bool recorded_exit_code(os_process_t p, int *code) { return script_ops->exit_code(p, code); }
bool recorded_terminate(os_process_t p, int code)
{
    note("terminate " + names[p]);
    return script_ops->terminate(p, code);
}
void recorded_close(os_process_t p) { script_ops->close(p); }
int recorded_killed_by(os_process_t p) { return script_ops->killed_by(p); }
bool recorded_heeds_end(os_process_t p) { return script_ops->heeds_end(p); }
std::string recorded_why(os_process_t p) { return script_ops->why(p); }
// Notes and forwards the request first and wakes stop_by_user last, so the supervision resumes
// with the request already delivered. The count() check keeps an unknown handle, such as that of
// no client, from being added to names by operator[].
bool recorded_ask_end(os_process_t p)
{
    note("ask to end " + (names.count(p) ? names[p] : "no program"));
    bool ok = script_ops->ask_end(p);
    std::lock_guard<std::mutex> hold(stopper_lock);
    if (std::this_thread::get_id() == stopper_id) {
        asked = true;
        stopper_asked.notify_all();
    }
    return ok;
}
// Filled by position, so the order must follow the members of os_process_ops_t.
const os_process_ops_t recording = {recorded_start,     recorded_wait,    recorded_exit_code,
                                    recorded_terminate, recorded_close,   recorded_killed_by,
                                    recorded_ask_end,   recorded_heeds_end, recorded_why};

bool recorded_reboot()
{
    note("reboot");
    return reboot_works;
}
// Unlike os_exit_process this returns, so tolvar_end goes on to set stopped and the supervision
// loop runs out by itself. That lets a test look at the state after an exit.
void recorded_exit(int code) { note("exit " + std::to_string(code)); }
// Sets stopped and nothing else: the running client is not asked to end and no end is logged. The
// user's stop, which does both, is stop_by_user.
void stop(void *) { tvsuper_stop(); }

using Script = std::vector<os_script_step_t>;
// Times count from the program's start, not from the step before: started at 1000 with after_ms
// 5000, the game signals readiness at 1500 and ends at 6000.
Script ready_then_exit(int after_ms, int code) { return {{500, "GameInitEvent", 0}, {after_ms, nullptr, code}}; }
// Becomes ready and then runs on, so a scenario that reaches it needs a stop to finish.
const Script ready = {{500, "GameInitEvent", 0}};
// Neither signals nor ends, so the start wait runs its full length: started at 1000, polled every
// 100 ms for 60 s, given up at 61000.
const Script hangs = {};
// Ends before any readiness. Used for each start it gives 1000, 5000, 9000 and 13000: 3 s of life
// plus 1 s of waiting each time. After the fourth death, at 16000, run_game gives up, and the
// outer loop starts the game again at 17000.
const Script dies = {{3000, nullptr, 1}};
// The fourth value is the signal that kills the program, 0 for none; the fifth is the reason that
// os_process_why hands back.
const Script dies_saying_why = {{3000, nullptr, 1, 0, "window: no window on X display :9: refused"}};

// Sets up a cabinet with one game folder, scripted programs, a recorded reboot and a recorded
// exit. Tests call the thread functions directly, so each returns when the supervision is over and
// its results can be compared at once.
struct Supervision : ServiceTest {
    os_handle_t kill_event;
    void SetUp() override
    {
        ServiceTest::SetUp();
        use_pricing("USA 13");
        os_script_install();
        // Comes after the script is installed, so that the operations handed back for forwarding
        // are the scripted ones.
        script_ops = os_process_set_ops(&recording);
        names.clear();
        events.clear();
        reboot_works = true;
        os_set_reboot_hook(recorded_reboot);
        // An empty file will do, since a start of snow.exe runs its script.
        write(root / "Tavren Games/Snow/snow.exe", "");
        std::filesystem::create_directories(root / "Tavren Games/Diagnostics");
        std::filesystem::create_directories(root / "Tavren Games/Exception Logs");
        ASSERT_EQ(execute_default_game(), 1);
        // Must come before the hook and the event are set: it puts os_exit_process back, with
        // which a tolvar_end would end the test program itself, and it clears the kill event.
        tvsuper_reset();
        tvsuper_set_exit_hook(recorded_exit);
        kill_event = os_event_create("GameKillEvent", nullptr);
        // Both modules need the same event: client_ended resets the one that tvsuper was given.
        tvio_set_kill_event(kill_event);
        tvsuper_set_kill_event(kill_event);
        set_dip(0xFFFF);
    }
    // The board's DIP switches, as the I/O thread's next read finds them.
    static void set_dip(uint16_t dip_sw)
    {
        fake.inputs.dip_sw = dip_sw;
        tvio_inbound()->request = 1;
        tvio_direct_pass();
    }
    void TearDown() override
    {
        // The stopper still uses the supervision's state until tvsuper_end_client returns, so it
        // is joined before anything is reset.
        if (stopper.joinable())
            stopper.join();
        // A finished thread's id may be given to a new thread. The default id belongs to no
        // running thread, so no later request is mistaken for the stopper's.
        stopper_id = {};
        stop_at_start_of = nullptr;
        // Closes a client still held, which goes through the process operations, so it comes
        // before the script is removed.
        tvsuper_reset();
        os_script_remove();
        os_set_reboot_hook(nullptr);
        os_event_close(kill_event);
        ServiceTest::TearDown();
    }
    std::string sane_log() { return read(root / "Tavren Games/Exception Logs/sane.log"); }
    // The time is a point on the virtual clock, not a delay; a test that starts later has to add
    // the present time.
    static void stop_at(int64_t ms) { os_clock_at(os_ms_to_ticks(ms), stop, nullptr); }
};

// One row is one run of start_game_thread: the scripts, the switch and the stop go in, and the
// log, audits and events must come out.
struct scenario_t {
    const char *what;
    std::vector<Script> games, diags;  // one a start, the last serving every later one; no diags: none installed
    bool dip;
    bool reboot_fails;
    int64_t stop_ms;  // 0: the supervision ends by itself
    const char *log;
    // Just the audits listed are checked; an empty list checks none.
    std::vector<std::pair<int, uint32_t>> audits;
    std::vector<std::string> events;
    const char *said = nullptr;  // a line on stderr
};

// The end of a log line. The date is fixed because the virtual clock starts on 01/01.
#define T " on 01/01\r\n"
// The quoted command line as make_command builds it. Failed starts are logged with it, while
// starts and exits carry the bare program name.
#define SNOW "\"c:\\Tavren Games\\Snow\\snow.exe\""

TEST_F(Supervision, ScenariosLogCountAndStartInOrder)
{
    // How the times come about, in the first row: ready at 1500, the game outlasts four one-second
    // waits, to 5500, and ends at 6000. It restarts at once, is ready at 6500 and outlasts two
    // more, to 7500 and 8500, which makes a GAME_UPTIME of 6. The stop at 8000 is noticed when the
    // wait in progress returns, so that last second still counts.
    const scenario_t scenarios[] = {
        {"first start, a normal exit, a restart", {ready_then_exit(5000, 0)}, {}, false, false, 8000,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe NORMALLY exited  at:  00:00:06" T "snow.exe restarted at:  00:00:06" T,
         {{TOLVAR_STARTUPS, 1}, {GAME_STARTUPS, 1}, {GAME_RESTARTS, 1}, {GAME_NORMAL_EXITS, 1}, {GAME_UPTIME, 6}},
         {"1000 start snow.exe", "6000 start snow.exe"}},
        {"an abnormal exit restarts at once, its reason logged",
         {{{500, "GameInitEvent", 0}, {3000, nullptr, 1, 0, "window: X display :9 lost"}}, ready}, {}, false, false, 6000,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe ABNORMALLY exited  at:  00:00:04" T "snow.exe ended: window: X display :9 lost at:  00:00:04" T
         "snow.exe restarted at:  00:00:05" T,
         {{GAME_ABNORMAL_EXITS, 1}, {GAME_RESTARTS, 1}, {GAME_UPTIME, 3}},
         {"1000 start snow.exe", "5000 start snow.exe"}},
        {"exit 2 runs the diagnostics, then the game again", {ready_then_exit(2000, 2), ready},
         {ready_then_exit(1000, 0)}, false, false, 6000,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe Exit due to Diagnostic Request:  00:00:03" T "Diagnostics started at:  00:00:03" T
         "Normal Diagnostics Exit at:  00:00:04" T "snow.exe restarted at:  00:00:05" T,
         {{GAME_STARTUPS, 1}, {GAME_RESTARTS, 1}, {GAME_NORMAL_EXITS, 0}, {GAME_UPTIME, 2}},
         {"1000 start snow.exe", "3000 start diag.exe", "5000 start snow.exe"}},
        {"diagnostics missing: back to the game", {ready_then_exit(2000, 2), ready}, {}, false, false, 5000,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe Exit due to Diagnostic Request:  00:00:03" T "Diagnostics Start Failure at:  00:00:03" T
         "snow.exe restarted at:  00:00:04" T,
         {{GAME_RESTARTS, 1}},
         {"1000 start snow.exe", "3000 start diag.exe failed", "3000 start diag.exe failed",
          "3000 start diag.exe failed", "4000 start snow.exe"}},
        {"DIP switch on: diagnostics first and after a normal exit, none after exit 1",
         {ready_then_exit(1500, 1), ready_then_exit(1500, 0)}, {ready_then_exit(1000, 0)}, true, false, 10000,
         "Tolvar powered up at:  00:00:00" T "Diagnostics started at:  00:00:01" T
         "Normal Diagnostics Exit at:  00:00:02" T "snow.exe initially started at:  00:00:03" T
         "snow.exe ABNORMALLY exited  at:  00:00:04" T "snow.exe restarted at:  00:00:06" T
         "snow.exe NORMALLY exited  at:  00:00:07" T "Diagnostics started at:  00:00:07" T
         "Normal Diagnostics Exit at:  00:00:08" T "snow.exe restarted at:  00:00:09" T,
         {{GAME_STARTUPS, 1}, {GAME_RESTARTS, 2}, {GAME_ABNORMAL_EXITS, 1}, {GAME_NORMAL_EXITS, 1}},
         {"1000 start diag.exe", "3000 start snow.exe", "5500 start snow.exe", "7000 start diag.exe",
          "9000 start snow.exe"}},
        {"no readiness while running: the hung game ended, one reboot", {hangs}, {}, false, false, 0,
         "Tolvar powered up at:  00:00:00" T SNOW " Initialization failure and REBOOT at:  00:01:01" T,
         {{GAME_INIT_FAILS, 1}, {GAME_STARTUPS, 0}},
         {"1000 start snow.exe", "61000 terminate snow.exe", "61000 reboot"}},
        {"a reboot that fails: the hung game ended, said, tolvar ends with nothing started", {hangs, ready}, {}, false,
         true, 63000,
         "Tolvar powered up at:  00:00:00" T SNOW " Initialization failure and REBOOT at:  00:01:01" T
         "tolvar: the machine cannot be rebooted; tolvar ends at:  00:01:01" T,
         {{GAME_INIT_FAILS, 1}, {GAME_STARTUPS, 0}},
         {"1000 start snow.exe", "61000 terminate snow.exe", "61000 reboot", "61000 exit 1"},
         "tolvar: the machine cannot be rebooted; tolvar ends\n"},
        // Each end seen at once, not after the start's 60 s; its code and its reason logged.
        {"dying in start-up: four starts, then the loop", {dies_saying_why, dies, dies, dies, ready}, {}, false, false,
         18000,
         "Tolvar powered up at:  00:00:00" T SNOW " Initialization failure at:  00:00:04" T
         SNOW " ended in its start with exit code 1: window: no window on X display :9: refused at:  00:00:04" T
         SNOW " Initialization failure at:  00:00:08" T SNOW " ended in its start with exit code 1 at:  00:00:08" T
         SNOW " Initialization failure at:  00:00:12" T SNOW " ended in its start with exit code 1 at:  00:00:12" T
         SNOW " Initialization failure at:  00:00:16" T SNOW " ended in its start with exit code 1 at:  00:00:16" T
         "snow.exe initially started at:  00:00:17" T,
         {{GAME_INIT_FAILS, 4}, {GAME_STARTUPS, 1}},
         {"1000 start snow.exe", "5000 start snow.exe", "9000 start snow.exe", "13000 start snow.exe",
          "17000 start snow.exe"}},
        {"diagnostics exit 1: watchdog armed, the updater started, tolvar ends", {ready_then_exit(2000, 2)},
         {ready_then_exit(1000, 1)}, false, false, 0,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe Exit due to Diagnostic Request:  00:00:03" T "Diagnostics started at:  00:00:03" T
         "Diagnostics Update Exit at:  00:00:04" T,
         {},
         {"1000 start snow.exe", "3000 start diag.exe", "4100 start launcher.exe", "4100 exit 0"}},
        {"diagnostics exit 7: abnormal, back to the game", {ready_then_exit(2000, 2), ready},
         {ready_then_exit(1000, 7)}, false, false, 6000,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe Exit due to Diagnostic Request:  00:00:03" T "Diagnostics started at:  00:00:03" T
         "ABNORMAL Diagnostics Exit at:  00:00:04" T "snow.exe restarted at:  00:00:05" T,
         {{GAME_RESTARTS, 1}},
         {"1000 start snow.exe", "3000 start diag.exe", "5000 start snow.exe"}},
        {"diagnostics ending abnormally: their reason logged", {ready_then_exit(2000, 2), ready},
         {{{1000, nullptr, 7, 0, "window: X display :9 lost"}}}, false, false, 6000,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe Exit due to Diagnostic Request:  00:00:03" T "Diagnostics started at:  00:00:03" T
         "ABNORMAL Diagnostics Exit at:  00:00:04" T "Diagnostics ended: window: X display :9 lost at:  00:00:04" T
         "snow.exe restarted at:  00:00:05" T,
         {{GAME_RESTARTS, 1}},
         {"1000 start snow.exe", "3000 start diag.exe", "5000 start snow.exe"}},
        {"diagnostics killed (reads 1): abnormal, never an update", {ready_then_exit(2000, 2), ready},
         {{{1000, nullptr, 0, SIGKILL}}}, false, false, 6000,
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe Exit due to Diagnostic Request:  00:00:03" T "Diagnostics started at:  00:00:03" T
         "ABNORMAL Diagnostics Exit at:  00:00:04" T "snow.exe restarted at:  00:00:05" T,
         {{GAME_RESTARTS, 1}},
         {"1000 start snow.exe", "3000 start diag.exe", "5000 start snow.exe"}},
    };
    for (const scenario_t &s : scenarios) {
        SCOPED_TRACE(s.what);
        // The test framework has already run SetUp once and will run TearDown once at the end.
        // Tearing down first keeps the two paired and gives every row a fresh cabinet and clock.
        TearDown();
        SetUp();
        for (const Script &g : s.games)
            os_script_program("snow.exe", g);
        // With no script for diag.exe its start fails. run_diags tries three times without a
        // pause, hence three failed entries at 3000, then goes back to the game.
        for (const Script &d : s.diags)
            os_script_program("diag.exe", d);
        // hand_over closes the updater's handle without waiting for its end, so a program that
        // ends at once is enough.
        os_script_program("launcher.exe", {{0, nullptr, 0}});
        // The switches are active low: 0xFFFE has bit 0 clear, which is switch 1 on. In that row
        // the diagnostics run first, 1000 to 2000. Exit 1 at 4500 skips the next check, so the
        // game is back at 5500; exit 0 at 7000 does not, so the diagnostics start at that moment.
        set_dip(s.dip ? 0xFFFE : 0xFFFF);
        reboot_works = !s.reboot_fails;
        // Rows without a stop must finish by themselves: after a reboot through rebooting, after
        // an update through the stopped flag that tolvar_end sets.
        if (s.stop_ms)
            stop_at(s.stop_ms);
        testing::internal::CaptureStderr();
        start_game_thread();
        std::string err = testing::internal::GetCapturedStderr();
        if (s.said) {
            EXPECT_NE(err.find(s.said), std::string::npos) << err;
        }
        EXPECT_EQ(sane_log(), s.log);
        for (auto [number, value] : s.audits)
            EXPECT_EQ(audit(number), value) << tv_audit_names[number];
        // The whole list must match, so one start, kill or request too many fails the row as
        // surely as a missing one.
        EXPECT_EQ(events, s.events);
        // run_diags sets the state to TVIO_GAME_DIAGNOSTICS while they run; client_ended has to
        // take it back on every way out.
        EXPECT_EQ(tvio_game_state(), 0);
    }
}

// A stop by the user ends the client it meets by asking it, though the stop came before the
// client was there to be asked, and starts nothing more; a game that dies in its start ends a
// test run at once. Neither waits out the start's 60 s.
TEST_F(Supervision, AStopOrADeadGameEndsTheStartWaitAtOnce)
{
    // A row ends in one of three ways: by a stop at a time, by a stop met at a program's start,
    // or, in a test run, by the game's own death.
    struct Case {
        const char *what;
        std::vector<Script> games, diags;
        bool test_run;
        int64_t stop_ms;               // the user's stop at this time, or
        const char *stop_at_start_of;  // as this program starts
        const char *log;
        std::vector<std::string> events;
    } cases[] = {
        {"a stop as the game starts", {ready}, {}, false, 0, "snow.exe",
         "Tolvar powered up at:  00:00:00" T SNOW " Initialization failure at:  00:00:01" T
         SNOW " ended in its start with exit code 143 at:  00:00:01" T,
         {"1000 ask to end no program", "1000 start snow.exe", "1100 ask to end snow.exe"}},
        {"a stop as the diagnostics start", {ready_then_exit(2000, 2)}, {ready}, false, 0, "diag.exe",
         "Tolvar powered up at:  00:00:00" T "snow.exe initially started at:  00:00:01" T
         "snow.exe Exit due to Diagnostic Request:  00:00:03" T "Diagnostics started at:  00:00:03" T
         "ABNORMAL Diagnostics Exit at:  00:00:04" T,
         {"1000 start snow.exe", "3000 ask to end no program", "3000 start diag.exe", "4000 ask to end diag.exe"}},
        {"a stop while the game starts on a cabinet: asked once", {hangs}, {}, false, 2050, nullptr,
         "Tolvar powered up at:  00:00:00" T SNOW " Initialization failure at:  00:00:02" T
         SNOW " ended in its start with exit code 143 at:  00:00:02" T,
         {"1000 start snow.exe", "2050 ask to end snow.exe"}},
        {"a game dying in its start in a test run", {{{2950, nullptr, 2}}}, {}, true, 0, nullptr,
         "Tolvar powered up at:  00:00:00" T SNOW " Initialization failure at:  00:00:04" T
         SNOW " ended in its start with exit code 2 at:  00:00:04" T,
         {"1000 start snow.exe", "4000 exit 2"}},
    };
    // When a stop meets a start, the new client is asked at the next poll: the game at 1100, after
    // a 100 ms slice of the start wait, the diagnostics at 4000, after the one-second wait of
    // wait_for_client. In the test run the game dies at 3950 and the poll at 4000 sees it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (const Script &g : c.games)
            os_script_program("snow.exe", g);
        for (const Script &d : c.diags)
            os_script_program("diag.exe", d);
        tvsuper_set_start_failure_ends(c.test_run);
        // This stop finds the game running and asks it directly at 2050. The supervision sees
        // ending at its next poll, but asked_to_end already holds this client, so no second
        // request appears.
        if (c.stop_ms)
            os_clock_at(os_ms_to_ticks(c.stop_ms), stop_by_user, nullptr);
        // Set after SetUp, because the TearDown above clears it.
        stop_at_start_of = c.stop_at_start_of;
        testing::internal::CaptureStderr();
        start_game_thread();
        std::string err = testing::internal::GetCapturedStderr();
        if (stopper.joinable())
            stopper.join();
        EXPECT_EQ(sane_log(), c.log);
        EXPECT_EQ(events, c.events);
        // Stopped games end with 143, so the line with code 2 belongs to the test run alone.
        EXPECT_EQ(err.find("ended in its start with exit code 2") != std::string::npos, c.test_run) << err;
    }
}

TEST_F(Supervision, AnUpdateWaitsForTheBoardsWatchdogAtMostFiveSeconds)
{
    for (bool dead : {false, true}) {
        SCOPED_TRACE(dead ? "the board never reports it" : "the board reports it");
        TearDown();
        SetUp();
        fake.watchdog_dead = dead;
        os_script_program("snow.exe", ready_then_exit(2000, 2));
        // Exit 2 is the revert. It takes the same hand_over as the update's exit 1 and differs in
        // the line logged.
        os_script_program("diag.exe", ready_then_exit(1000, 2));
        os_script_program("launcher.exe", {{0, nullptr, 0}});
        testing::internal::CaptureStderr();
        start_game_thread();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(fake.watchdog_armed);
        // The diagnostics end at 4000. A board that answers at once costs just the fixed 100 ms,
        // giving 4100; a silent one adds the full 5000 ms, giving 9100. The updater is started and
        // tolvar ends with 0 in both cases.
        EXPECT_EQ(events.back(), dead ? "9100 exit 0" : "4100 exit 0");
        EXPECT_EQ(err.find("never reported its watchdog armed") != std::string::npos, dead) << err;
        EXPECT_NE(sane_log().find("Diagnostics Revert Exit at:  00:00:04" T), std::string::npos);
    }
}

TEST_F(Supervision, NoGameFolderLeavesOnlyTheService)
{
    // Removed after SetUp has chosen the default game, so the supervision finds the folder gone at
    // its own start and returns before its loop.
    std::filesystem::remove_all(root / "Tavren Games/Snow");
    start_game_thread();
    EXPECT_EQ(sane_log(), "Tolvar powered up at:  00:00:00" T "Tolvar exclusively waiting for updates at:  00:00:01" T);
    EXPECT_TRUE(events.empty());
    fake.pending_coins[COIN_LEFT] = 1;  // the coins are still served
    // The passes are run by hand in place of the I/O threads: the first fetches the coin from the
    // board, the second turns it into a credit.
    tvio_direct_pass();
    tvio_coin_pass();
    EXPECT_EQ(credits().credits, 1);
}

// After any end of the game, TEST's state, the kill event and a coin lock the game left behind
// are gone: coins are credited again, and the next TEST is seen.
void game_left_test_and_lock(void *event)
{
    tvio_set_game_state(2);
    os_event_set(*static_cast<os_handle_t *>(event));
    tvio_word(tvio_inbound()->coin_lock).store(2);
    tvio_word(tvio_inbound()->subtract_credits).store(3);
}

// Exit codes 0 and 1 take different branches after the game's end, but client_ended runs before
// they part. The leftovers are set at 2000 and the game ends at 4000.
TEST_F(Supervision, NothingTheGameLeftBehindOutlivesIt)
{
    for (int code : {0, 1}) {
        SCOPED_TRACE(code);
        TearDown();
        SetUp();
        os_script_program("snow.exe", ready_then_exit(3000, code));
        // The address is passed, not the handle, so the callback reads the event that belongs to
        // this round's SetUp.
        os_clock_at(os_ms_to_ticks(2000), game_left_test_and_lock, &kill_event);
        stop_at(6000);
        start_game_thread();
        EXPECT_EQ(tvio_game_state(), 0);
        EXPECT_EQ(os_event_wait(kill_event, 0), OS_WAIT_TIMEOUT);
        EXPECT_EQ(tvio_inbound()->coin_lock, 0);
        EXPECT_EQ(tvio_inbound()->subtract_credits, 0);
        fake.pending_coins[COIN_LEFT] = 1;
        tvio_direct_pass();
        tvio_coin_pass();
        EXPECT_EQ(credits().credits, 1);
    }
}

// The credits the diagnostics stored while they ran are what tolvar publishes after them, however
// they ended: the ones held from before them would be given again, or lost.
void diagnostics_store_credits(void *) { EXPECT_EQ(set_audit_key(CREDITS_AUD, 5), 0); }

// coin_reinit_all runs before the exit code is judged, so the three ends must give the same
// credits.
TEST_F(Supervision, TheDiagnosticsEndRereadsPricingAndCreditsHoweverTheyEnded)
{
    const struct {
        const char *what;
        Script diag;
    } ends[] = {
        {"a normal exit", ready_then_exit(1000, 0)},
        {"killed by a signal", {{1000, nullptr, 0, SIGKILL}}},
        {"an abnormal exit", {{1000, nullptr, 7}}},
    };
    for (const auto &end : ends) {
        SCOPED_TRACE(end.what);
        TearDown();
        SetUp();
        os_script_program("snow.exe", ready_then_exit(2000, 2));
        os_script_program("diag.exe", end.diag);
        os_clock_at(os_ms_to_ticks(3500), diagnostics_store_credits, nullptr);  // they run from 3 s to 4 s
        // The game is back at 5000 and would ask for the diagnostics again at 7000. Stopping at
        // 6000 keeps it to one run of them.
        stop_at(6000);
        start_game_thread();
        EXPECT_EQ(credits().credits, 5);
    }
}

TEST_F(Supervision, UptimeCountsTenEveryTenSecondsAndNeverOverwritesAnUnreadableValue)
{
    // Steps end at 10, 20 and so on to 60 s, six times 10 seconds. The seventh ends at 70 s, finds
    // stopped set and adds nothing.
    stop_at(65000);
    qel_uptime_thread();
    EXPECT_EQ(audit(QEL_UPTIME), 60u);
    // A value that cannot be read as a count is left as it is.
    tvsuper_reset();
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\QEL_UPTIME", &key), 0);
    // Two bytes of binary data are not a count, so get_audit_key fails and the thread must skip
    // its write.
    const uint16_t odd = 7;
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, &odd, sizeof odd), 0);
    // The first run left the clock at 70 s. The stop at 95 s lets two steps, at 80 and 90 s, meet
    // the odd value.
    stop_at(static_cast<int64_t>(os_clock_now_ms()) + 25000);
    testing::internal::CaptureStderr();
    qel_uptime_thread();
    testing::internal::GetCapturedStderr();
    uint16_t stored = 0;
    uint32_t size = sizeof stored + 2;
    ASSERT_EQ(os_reg_query_value(key, nullptr, nullptr, &stored, &size), 0);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(stored, 7);
    os_reg_close_key(key);
}

TEST_F(Supervision, TheLogIsMadeWhereMissingAndOnlyAppended)
{
    std::filesystem::remove_all(root / "Tavren Games/Exception Logs");
    log_start_exit(6, nullptr);
    log_start_exit(LOG_DIAG_STARTED, nullptr);
    // Both lines are there: the second call appended to the file that the first one had made. A
    // code without a text of its own is still logged, by its number.
    EXPECT_EQ(sane_log(), "Unknown log code 6:  00:00:00" T "Diagnostics started at:  00:00:00" T);
    // Without its parent the folder cannot be made: nothing written, nothing counted.
    std::filesystem::remove_all(root / "Tavren Games");
    log_start_exit(LOG_TOLVAR_POWERED_UP, "Tolvar");
    EXPECT_FALSE(std::filesystem::exists(root / "Tavren Games"));
    // The startup is counted only along with its log line, so the audits and the log cannot drift
    // apart here.
    EXPECT_EQ(audit(TOLVAR_STARTUPS), 0u);
}

}  // namespace
