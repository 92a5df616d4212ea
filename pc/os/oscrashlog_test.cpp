// The crash handler: the dump's exact text, the names, the log's place and name, a debugger's
// breakpoint, and real crashes of a child program.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "os/oscrashlog.h"
#include "ostest.h"
#include "test_paths.h"

namespace {

// Collects the dump in the std::string that user points to; pieces are joined in the order they
// arrive.
void append(const char *text, void *user) { *static_cast<std::string *>(user) += text; }

std::string dump(const os_exception_t &context, const char *module = "C:\\Tavren Games\\Snow\\snow.exe")
{
    std::string text;
    exc_write_dump(&context, module, append, &text);
    return text;
}

// A context of known registers, one of them wider than 32 bits.
os_exception_t synthetic()
{
    os_exception_t c{};
    c.code = 0xC0000005;
    c.address = 0x40A1B2;
    c.local_time = 978307200 + 3661;  // Mon Jan  1 01:01:01 2001
    c.seg_gs = 0x2B;
    c.seg_fs = 0x53;
    c.edi = 1;
    c.esi = 0x12FF40;
    c.ebx = 0x7FFDF000;
    c.edx = 0x10;
    c.ecx = 0xFFFFFFFF;
    c.eax = 0x123456789AULL;
    c.ebp = 0x12FF80;
    c.eip = 0x40A1B2;
    c.seg_cs = 0x33;
    c.eflags = 0x10246;
    c.esp = 0x12FF30;
    c.seg_ss = 0x2B;
    c.fp_control = 0x37F;
    c.fp_status = 0x20;
    c.fp_tag = 0xFFFF;
    // Neighbouring bytes differ by 3, so a byte left out or swapped in the dump shows up in the
    // golden text. The cast keeps the low eight bits: an index of 86 would give 258, stored as 2.
    for (int i = 0; i < OS_EXCEPTION_FP_AREA; i++)
        c.fp_registers[i] = (uint8_t)(i * 3);
    return c;
}

TEST(ExceptionDump, ASyntheticContextGivesTheGoldenText)
{
    std::string golden = CabinetTest::read(std::string(test_golden_dir) + "/exc_dump.txt");
    std::string text = dump(synthetic());
    // With GUI_GOLDEN_UPDATE starting with 1 the run writes the golden file instead of comparing,
    // so such a run proves nothing about the text. Binary mode keeps the bytes as the dump gave
    // them.
    const char *update = getenv("GUI_GOLDEN_UPDATE");
    if (update && *update == '1')
        std::ofstream(std::string(test_golden_dir) + "/exc_dump.txt", std::ios::binary) << text;
    else
        EXPECT_EQ(text, golden);
}

// Changes only the code of the synthetic context. Codes with a name must print it, and the others
// must print the code itself as eight hex digits, so 0x1F appears as 0x0000001F.
TEST(ExceptionDump, NamesFromTheTableElseTheCode)
{
    struct Case {
        uint32_t code;
        const char *line;
    } cases[] = {
        {0xC0000094, "INTEGER DIVISION BY ZERO EXCEPTION at address"},
        {0xC000008D, "FLOATING POINT DENORMALIZED OPERNAND EXCEPTION at"},
        {2, "USER LOCKUP EXCEPTION at"},
        {6, "OBJECT MANAGER FATAL ERROR EXCEPTION at"},
        {0x1F, "UNKNOWN EXCEPTION (0x0000001F) at"},
        {0xC00000FD, "UNKNOWN EXCEPTION (0xC00000FD) at"},
    };
    for (const Case &c : cases) {
        os_exception_t context = synthetic();
        context.code = c.code;
        // The two newlines tie the name to the start of a paragraph; a name in the middle of a
        // line would not match.
        EXPECT_NE(dump(context).find("\n\n" + std::string(c.line)), std::string::npos) << std::hex << c.code;
    }
}

// The signal alone does not decide the result: the SIGFPE rows differ only in their second value,
// the si_code, and expect different exceptions.
TEST(ExceptionDump, SignalsMapToTheirCodes)
{
    struct Case {
        int signal, code;
        uint32_t exception;
    } cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGBUS, BUS_ADRALN, 0x80000002}, {SIGFPE, FPE_INTDIV, 0xC0000094},
        {SIGFPE, FPE_INTOVF, 0xC0000095},   {SIGFPE, FPE_FLTDIV, 0xC000008E}, {SIGFPE, FPE_FLTOVF, 0xC0000091},
        {SIGFPE, FPE_FLTUND, 0xC0000093},   {SIGFPE, FPE_FLTRES, 0xC000008F}, {SIGFPE, FPE_FLTINV, 0xC0000090},
        {SIGFPE, FPE_FLTSUB, 0xC000008C},   {SIGILL, ILL_PRVOPC, 0xC0000096}, {SIGTRAP, TRAP_BRKPT, 0x80000003},
        {SIGTRAP, TRAP_TRACE, 0x80000004},
    };
    for (const Case &c : cases)
        EXPECT_EQ(os_exception_code(c.signal, c.code), c.exception) << c.signal << " " << c.code;
}

bool attached() { return true; }

// Gives a test a root in which the parent folder exists but the log folder does not, so a test can
// tell whether the handler made it. The base SetUp must run first, because root comes from it.
struct ExceptionLog : CabinetTest {
    std::filesystem::path logs;
    void SetUp() override
    {
        CabinetTest::SetUp();
        logs = root / "Tavren Games" / "Exception Logs";
        std::filesystem::create_directories(root / "Tavren Games");
        ASSERT_TRUE(exc_locate(1));
        exc_set_debugger_probe(attached);  // so the filter returns instead of ending the test
    }
    void TearDown() override
    {
        // Takes the stub probe out again, so that later tests do not run with a debugger reported
        // as attached.
        exc_set_debugger_probe(nullptr);
        CabinetTest::TearDown();
    }
};

TEST_F(ExceptionLog, ABreakpointUnderADebuggerWritesNothing)
{
    os_exception_t context = synthetic();
    EXPECT_EQ(evaluate_exception(OS_EXCEPTION_BREAKPOINT, &context), 0);
    EXPECT_EQ(evaluate_exception(OS_EXCEPTION_SINGLE_STEP, &context), 0);
    // Even the folder must be missing: it may be made only when there is a log to write.
    EXPECT_FALSE(std::filesystem::exists(logs));
}

// The folder is made; each log takes the lowest free number from 2; TMP is not read or changed.
TEST_F(ExceptionLog, LogsLandInTheirFolderNumberedFromTwo)
{
    // TMP points to an empty folder of its own, so a log that went there by mistake is found by
    // the is_empty check below.
    std::filesystem::path elsewhere = root / "tmp";
    std::filesystem::create_directories(elsewhere);
    setenv("TMP", elsewhere.c_str(), 1);
    os_exception_t context = synthetic();
    EXPECT_EQ(evaluate_exception(context.code, &context), 0);
    EXPECT_EQ(evaluate_exception(context.code, &context), 0);
    // Opens a gap below exc3. The third log must fill it as exc2 again, which is why exc4 must not
    // exist afterwards.
    std::filesystem::remove(logs / "exc2");
    EXPECT_EQ(evaluate_exception(context.code, &context), 0);
    EXPECT_STREQ(getenv("TMP"), elsewhere.c_str());
    unsetenv("TMP");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    ASSERT_TRUE(std::filesystem::exists(logs / "exc2"));
    EXPECT_TRUE(std::filesystem::exists(logs / "exc3"));
    EXPECT_FALSE(std::filesystem::exists(logs / "exc4"));
    std::string text = CabinetTest::read(logs / "exc2");
    // The date takes 24 characters and the two newlines make 26.
    EXPECT_EQ(text.substr(0, 26), "Mon Jan  1 01:01:01 2001\n\n");
    EXPECT_NE(text.find("ACCESS VIOLATION EXCEPTION at address 0x0040A1B2 in /"), std::string::npos);
}

// Real crashes of a child that installed the handler: the log, and the exit code it was given.
TEST_F(ExceptionLog, CrashesOfAChildLeaveALogAndTheirExitCode)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer takes the crash signals for its own report";
#endif
    struct Case {
        const char *kind;
        int code;
        const char *name;
    } cases[] = {
        {"segv", 3, "ACCESS VIOLATION EXCEPTION"},
        {"divide", 1, "INTEGER DIVISION BY ZERO EXCEPTION"},
        {"stack", 3, "ACCESS VIOLATION EXCEPTION"},
    };
    // Log numbers follow the order of the cases: segv writes exc2, divide exc3 and stack exc4. A
    // crash that left no log would shift the numbers of those after it.
    int n = 2;
    for (const Case &c : cases) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string code = std::to_string(c.code);
            execl(test_crash_child, test_crash_child, c.kind, code.c_str(), (char *)nullptr);
            // Reached only when execl failed. _exit skips the exit handlers copied from the test
            // program, and 127 is the code of no case, so the parent's check fails.
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by its signal fails here; the handler has to end the process with a
        // normal exit.
        ASSERT_TRUE(WIFEXITED(status)) << c.kind;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.kind;
        std::string text = CabinetTest::read(logs / ("exc" + std::to_string(n++)));
        EXPECT_NE(text.find(std::string("\n\n") + c.name + " at address 0x"), std::string::npos) << c.kind << text;
        EXPECT_NE(text.find("crash_child\nDebug registers:\n"), std::string::npos) << c.kind;
    }
}

}  // namespace
