#include "os/osproc.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include "osprocscript.h"
#include "os/ossync.h"
#include "ostest.h"

namespace {

struct OsProc : CabinetTest {
    void SetUp() override
    {
        CabinetTest::SetUp();
        link_child(root / "Tavren Games/Snow/snow.exe");
    }
    // Runs a command line to its end; its exit code, or -1 when it does not start.
    static int run(const std::string &command, const char *folder = nullptr)
    {
        os_process_t p;
        if (!os_process_start(command.c_str(), folder, &p))
            return -1;
        int code = -2;
        EXPECT_EQ(os_process_wait(p, OS_INFINITE), OS_PROCESS_ENDED);
        EXPECT_TRUE(os_process_exit_code(p, &code));
        os_process_close(p);
        return code;
    }
};

TEST_F(OsProc, ExitCodesAndDeaths)
{
    struct Case {
        const char *arguments;
        int code;
    } cases[] = {{"exit 0", 0}, {"exit 1", 1}, {"exit 2", 2}, {"exit 7", 7}, {"exit 255", 255}, {"segv", 1}, {"sigkill", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(run(std::string("\"c:\\Tavren Games\\Snow\\snow.exe\" ") + c.arguments), c.code) << c.arguments;
}

// Asked to stop, a program leaves by its way out: exit code 128 + the signal, the quick-exit
// handlers run (its private root gone).
TEST_F(OsProc, StopSignalsEndTheProgramAsItsOwnExitDoes)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        outside_t child = start_outside({"root"});
        std::filesystem::path private_root = child.line();
        ASSERT_TRUE(std::filesystem::exists(private_root)) << private_root;
        kill(child.pid, signal_number);
        EXPECT_EQ(child.end(), 128 + signal_number);
        EXPECT_FALSE(std::filesystem::exists(private_root));
    }
}

// os_exit_process: the buffered output written, the quick-exit handlers run (the program's own
// and the private root's removal), the code given.
TEST_F(OsProc, ExitProcessFlushesAndRunsTheQuickExitHandlers)
{
    outside_t child = start_outside({"quickexit", "7"});
    std::filesystem::path private_root = child.line();
    EXPECT_EQ(child.line(), "buffered output");
    EXPECT_EQ(child.line(), "handler ran");
    EXPECT_EQ(child.end(), 7);
    ASSERT_FALSE(private_root.empty());
    EXPECT_FALSE(std::filesystem::exists(private_root));
}

// A root given relative to where a program was started names the same cabinet in the programs
// it starts in folders of their own (the event made here is the one the child sets).
TEST_F(OsProc, ARelativeRootIsTheSameCabinetForTheProgramsStarted)
{
    std::filesystem::current_path(root.parent_path());
    os_cabinet_use(root.filename().c_str());
    EXPECT_EQ(std::filesystem::path(getenv(OS_ROOT_VARIABLE)), root);
    os_handle_t ready = os_event_create("GameInitEvent", nullptr);
    EXPECT_EQ(run("\"c:\\Tavren Games\\Snow\\snow.exe\" setevent GameInitEvent", "c:\\Tavren Games\\Snow\\"), 0);
    EXPECT_EQ(os_event_wait(ready, 0), OS_WAIT_OBJECT_0);
    os_event_close(ready);
}

TEST_F(OsProc, ARunningProcessHasNoExitCodeUntilTerminated)
{
    os_process_t p;
    ASSERT_TRUE(os_process_start("\"C:\\TAVREN GAMES\\snow\\SNOW.EXE\" hang", nullptr, &p)) << os_process_error();
    int code = -1;
    EXPECT_FALSE(os_process_exit_code(p, &code));
    EXPECT_EQ(os_process_wait(p, 0), OS_PROCESS_TIMEOUT);
    ASSERT_TRUE(os_process_terminate(p, 9));
    EXPECT_EQ(os_process_wait(p, OS_INFINITE), OS_PROCESS_ENDED);
    ASSERT_TRUE(os_process_exit_code(p, &code));
    EXPECT_EQ(code, 9);
    os_process_close(p);
    EXPECT_EQ(os_process_wait(p, 0), OS_PROCESS_WAIT_FAILED);
}

// A program's reason for ending reaches its starter (the last one, on one line), even when the
// starter was itself given a reasons' socket by its own; one that gave none has none.
TEST_F(OsProc, TheReasonAProgramGivesReachesItsStarter)
{
    setenv("OS_PROCESS_WHY_FD", "0", 1);  // as our own starter would have named one
    struct Case {
        const char *arguments;
        int code;
        std::string why;
    } cases[] = {
        {"why \"no window on X display :9: refused\" 1", 1, "no window on X display :9: refused"},
        {"why \"two\nlines\" 3", 3, "two lines"},
        {"exit 2", 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments);
        os_process_t p;
        ASSERT_TRUE(os_process_start((std::string("\"c:\\Tavren Games\\Snow\\snow.exe\" ") + c.arguments).c_str(),
                                     "c:\\Tavren Games\\Snow\\", &p));
        EXPECT_EQ(os_process_wait(p, OS_INFINITE), OS_PROCESS_ENDED);
        int code = -1;
        EXPECT_TRUE(os_process_exit_code(p, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(os_process_why(p), c.why);
        EXPECT_EQ(os_process_why(p), c.why);  // read again
        os_process_close(p);
    }
    unsetenv("OS_PROCESS_WHY_FD");
}

// Asked to end, a program with a handler of its own that takes its time writing is on its way
// out; one that ignores the request is not; one that has ended is not signalled, and its code
// stands.
TEST_F(OsProc, AskedToEndAProgramHeedsItOrNotAndAnEndedOneKeepsItsCode)
{
    std::filesystem::path ready = root / "ready.txt";
    struct Case {
        const char *what;
        std::string body;
        bool heeds;
    } cases[] = {
        {"slow to leave", "exec '" + child().string() + "' root -1 60000 >'" + ready.string() + "'\n", true},
        {"deaf", "trap '' TERM\nexec '" + child().string() + "' root >'" + ready.string() + "'\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(ready);
        write(root / "Tavren Games/Snow/slow.exe", "#!/bin/sh\n" + c.body);
        std::filesystem::permissions(root / "Tavren Games/Snow/slow.exe", std::filesystem::perms::owner_all);
        os_process_t p;
        ASSERT_TRUE(os_process_start("\"c:\\Tavren Games\\Snow\\slow.exe\"", nullptr, &p)) << os_process_error();
        while (read(ready).empty())  // its handler is in place once it says its root
            EXPECT_EQ(os_process_wait(p, 5), OS_PROCESS_TIMEOUT);
        ASSERT_TRUE(os_process_ask_end(p));
        for (int polls = 0; polls < 2000 && os_process_heeds_end(p) != c.heeds; polls++)
            os_process_wait(p, 5);
        EXPECT_EQ(os_process_heeds_end(p), c.heeds);
        EXPECT_EQ(os_process_wait(p, 0), OS_PROCESS_TIMEOUT);
        ASSERT_TRUE(os_process_terminate(p, 1));
        os_process_close(p);
    }
    // Ended, but not yet looked at: asking and terminating leave its own code.
    os_process_t p;
    ASSERT_TRUE(os_process_start("\"c:\\Tavren Games\\Snow\\snow.exe\" exit 7", nullptr, &p));
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_ALL, 0, &ended, WEXITED | WNOWAIT), 0);  // our only child, left unreaped
    EXPECT_TRUE(os_process_ask_end(p));
    EXPECT_TRUE(os_process_terminate(p, 1));
    int code = -1;
    EXPECT_TRUE(os_process_exit_code(p, &code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(os_process_killed_by(p), 0);
    os_process_close(p);
}

TEST_F(OsProc, StartsInItsWorkingFolder)
{
    std::filesystem::create_directories(root / "Tavren Games/Snow/Data");
    std::filesystem::path out = root / "cwd.txt";
    EXPECT_EQ(run("\"c:\\Tavren Games\\Snow\\snow.exe\" cwd " + out.string(), "c:\\tavren games\\snow\\data\\"), 0);
    EXPECT_EQ(read(out), (root / "Tavren Games/Snow/Data").string());
    EXPECT_EQ(run("\"c:\\Tavren Games\\Snow\\snow.exe\" exit 0", "c:\\Nowhere"), -1);
    EXPECT_NE(strstr(os_process_error(), "working folder"), nullptr);
}

TEST_F(OsProc, BareNamesAreSearchedInOrder)
{
    std::filesystem::create_directories(root / "Work");
    std::filesystem::current_path(root / "Work");
    std::filesystem::path out = root / "which.txt";
    std::filesystem::path places[] = {root / "Work/which.exe", root / "WINNT/system32/WHICH.EXE", root / "WINNT/which.exe"};
    for (const auto &place : places)
        link_child(place);
    for (const auto &place : places) {
        EXPECT_EQ(run("which.exe argv0 " + out.string()), 0);
        EXPECT_EQ(read(out), place.string());
        std::filesystem::remove(place);
    }
    EXPECT_EQ(run("which.exe exit 0"), -1);
    EXPECT_EQ(run("os_child exit 3"), 3);  // the starting program's own folder comes first
}

TEST_F(OsProc, MissingOrUnrunnableProgramsFailWithTheReason)
{
    write(root / "Tavren Games/Snow/notes.exe", "text");
    chmod((root / "Tavren Games/Snow/notes.exe").c_str(), 0644);
    EXPECT_EQ(run("\"c:\\Tavren Games\\Snow\\gone.exe\""), -1);
    EXPECT_NE(strstr(os_process_error(), "cannot find the program \"c:\\Tavren Games\\Snow\\gone.exe\""), nullptr);
    EXPECT_EQ(run("\"c:\\Tavren Games\\Snow\\notes.exe\""), -1);
    EXPECT_NE(strstr(os_process_error(), "not a runnable program"), nullptr);
    EXPECT_EQ(run("launcher.exe"), -1);
    EXPECT_EQ(run("   "), -1);
}

TEST(OsCommandLine, SplitsByWindowsRules)
{
    struct Case {
        const char *line;
        std::vector<std::string> words;
    } cases[] = {
        {"\"c:\\Tavren Games\\Snow\\snow.exe\"", {"c:\\Tavren Games\\Snow\\snow.exe"}},
        {"launcher.exe", {"launcher.exe"}},
        {"  a.exe  b\tc ", {"a.exe", "b", "c"}},
        {"\"c:\\dir\\\" x", {"c:\\dir\\", "x"}},  // the program's name takes backslashes as they are
        {"p \"a b\" c\\\\d", {"p", "a b", "c\\\\d"}},
        {"p a\\\"b \"c\\\\\" d", {"p", "a\"b", "c\\", "d"}},
        {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
        {"p \"\"", {"p", ""}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_command_line_split(c.line), c.words) << c.line;
}

// Supervision-like timing on scripted programs: a game that signals readiness, runs and
// crashes; one that hangs in its start; one that cannot be started.
TEST_F(OsProc, ScriptedProgramsRunOnVirtualTime)
{
    os_script_install();
    os_script_program("snow.exe", {{5000, "GameInitEvent", 0}, {20000, nullptr, 1}});
    os_script_program("snow.exe", {});
    os_handle_t ready = os_event_create("GameInitEvent", nullptr);
    os_process_t game;
    ASSERT_TRUE(os_process_start("\"c:\\Tavren Games\\Snow\\snow.exe\"", "c:\\Tavren Games\\Snow\\", &game));
    EXPECT_EQ(os_event_wait(ready, 60000), OS_WAIT_OBJECT_0);
    EXPECT_EQ(os_clock_now_ms(), 5000.0);
    int seconds = 0;
    while (os_process_wait(game, 1000) == OS_PROCESS_TIMEOUT)
        seconds++;
    int code = -1;
    ASSERT_TRUE(os_process_exit_code(game, &code));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(seconds, 14);
    EXPECT_EQ(os_clock_now_ms(), 20000.0);
    os_process_close(game);

    ASSERT_TRUE(os_process_start("\"c:\\Tavren Games\\Snow\\SNOW.EXE\"", nullptr, &game));  // the hang
    EXPECT_EQ(os_event_wait(ready, 60000), OS_WAIT_TIMEOUT);
    EXPECT_EQ(os_clock_now_ms(), 80000.0);
    EXPECT_FALSE(os_process_exit_code(game, &code));
    os_process_terminate(game, 1);
    os_process_close(game);

    EXPECT_FALSE(os_process_start("\"c:\\Tavren Games\\Diagnostics\\diag.exe\"", nullptr, &game));
    ASSERT_EQ(os_script_starts().size(), 3u);
    EXPECT_EQ(os_script_starts()[0].working_folder, "c:\\Tavren Games\\Snow\\");
    EXPECT_EQ(os_script_starts()[1].at_ms, 20000);
    os_event_close(ready);
    os_script_remove();
}

}  // namespace
