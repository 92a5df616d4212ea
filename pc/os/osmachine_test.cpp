/*
 * Tests the machine layer against a scratch cabinet: private roots left by killed programs,
 * version texts found in program files, the limits on machine.ini, the computer name, root and
 * clock, and the reboot command. Both fixtures derive from CabinetTest, and the tests put their
 * files under its `root`. A test that changes machine.ini calls os_cabinet_use again before it
 * looks at the outcome. What is said on stderr counts as a result too, so it is captured around
 * the calls that may print.
 */
#include "os/osmachine.h"

#include "ostest.h"

namespace {

struct OsMachine : CabinetTest {};

// A program killed outside a cabinet leaves its private root; the next one to start removes
// it, but never the root of a program still running, nor a folder of that name that holds no
// owner file (not made by our programs).
TEST_F(OsMachine, StaleRootsOfKilledProgramsGoAtTheNextStart)
{
    using std::filesystem::exists;
    outside_t killed = start_outside({"root"});
    std::filesystem::path killed_root = killed.line();
    ASSERT_TRUE(exists(killed_root / "WINNT/owner")) << killed_root;
    // SIGKILL cannot be caught, so the program has no chance to remove its own root. That is what
    // leaves the stale folder the next start has to find.
    kill(killed.pid, SIGKILL);
    EXPECT_EQ(killed.end(), -SIGKILL);
    EXPECT_TRUE(exists(killed_root));
    // mkdtemp writes the final name over the XXXXXX, so the pattern has to be a writable array.
    // The folder it makes is empty and so has no owner file.
    char pattern[] = "/tmp/cabinetXXXXXX";
    std::filesystem::path unowned = mkdtemp(pattern);
    // This start is the one that sweeps: the killed program's root must be gone once the new root
    // has been printed, while the unowned folder stays.
    outside_t running = start_outside({"root"});
    std::filesystem::path running_root = running.line();
    EXPECT_FALSE(exists(killed_root));
    EXPECT_TRUE(exists(unowned));
    // A second start while `running` is alive shows that a root in use survives the sweep and that
    // two programs get different roots.
    outside_t next = start_outside({"root"});
    std::filesystem::path next_root = next.line();
    EXPECT_TRUE(exists(running_root));
    EXPECT_NE(next_root, running_root);
    for (outside_t *child : {&running, &next}) {
        kill(child->pid, SIGTERM);
        // A program stopped by SIGTERM is expected to clean up and exit with 128 + 15 = 143,
        // whereas the killed one above reported -SIGKILL, an end by the signal itself.
        EXPECT_EQ(child->end(), 128 + SIGTERM);
    }
    EXPECT_FALSE(exists(running_root));
    EXPECT_FALSE(exists(next_root));
    std::filesystem::remove_all(unowned);
}

TEST_F(OsMachine, FileVersionsAreFoundInAnyFile)
{
    // The NUL is added by hand because it ends the version text inside a file; the case "at the
    // end" cuts it off again, so there the end of the file has to end the text.
    const std::string text = std::string("OSVERSION:FileVersion=1, 0, 0, 2;ProductVersion=1, 0, 0, 3") + '\0';
    std::string junk(70000, '\x7f');
    // The offsets put the text across byte 65536. With 65530 bytes of junk, "OSVERS" lies before
    // that byte and "ION:" after it; with 65536 - 12 = 65524, the ten characters of the marker end
    // at 65533 and the key is split after "Fi". The bare markers check that the search goes on
    // after a marker without the key, and "Version" that a key must match whole, not as the tail
    // of "FileVersion".
    struct Case {
        const char *what;
        std::string bytes;
        const char *key;
        const char *version;  // nullptr: none
    } cases[] = {
        {"file version", "MZ" + junk + text + junk, "FileVersion", "1, 0, 0, 2"},
        {"product version", "MZ" + text, "ProductVersion", "1, 0, 0, 3"},
        {"at the end", junk.substr(0, 65530) + text.substr(0, text.size() - 1), "ProductVersion", "1, 0, 0, 3"},
        {"across a chunk", junk.substr(0, 65536 - 12) + text + junk, "FileVersion", "1, 0, 0, 2"},
        {"after the bare marker", std::string("OSVERSION:") + '\0' + "OSVERSION:x" + '\0' + text, "FileVersion", "1, 0, 0, 2"},
        {"no such key", text, "Comments", nullptr},
        {"key is a suffix", text, "Version", nullptr},
        {"no text", junk, "FileVersion", nullptr},
        {"empty", "", "FileVersion", nullptr},
    };
    for (const Case &c : cases) {
        std::filesystem::path file = root / "prog.exe";
        write(file, c.bytes);
        char version[32] = "";
        ASSERT_EQ(os_file_version(file.c_str(), c.key, version, sizeof version), c.version != nullptr) << c.what;
        if (c.version) {
            EXPECT_STREQ(version, c.version) << c.what;
        }
    }
    char small[10];
    EXPECT_FALSE(os_file_version((root / "prog.exe").c_str(), "FileVersion", small, sizeof small));
    EXPECT_FALSE(os_file_version((root / "missing.exe").c_str(), "FileVersion", small, sizeof small));
}

// A set-up file far too big (a sparse one of 3 GiB reads as NULs for minutes) is refused at
// once by name and the defaults stand; a damaged line is said with its number, and the lines
// after it are read.
TEST_F(OsMachine, OversizedAndDamagedSetUpFilesAreNamedAndSkipped)
{
    char host[OS_MAX_NAME] = "";
    // One byte less than the buffer is offered, so the zero at its end stays and the name is
    // terminated even if it was cut.
    gethostname(host, sizeof host - 1);
    std::string defaulted = host;
    for (char &c : defaulted)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const std::string named = "[machine]\nname=CAB7\n";
    std::string at_limit = named;
    // Fills up with comment lines of at most 80 bytes to exactly the limit. From the 20 bytes of
    // `named` to 65536 that is 818 full lines and a last one of 76 bytes, 75 semicolons and the
    // newline.
    while (at_limit.size() < static_cast<size_t>(OS_MAX_SETUP_FILE))
        at_limit += std::string(std::min<size_t>(80, OS_MAX_SETUP_FILE - at_limit.size()) - 1, ';') + "\n";
    // A file over the limit loses its name line as well, so the host's name in capitals is
    // expected; a damaged line costs just itself, and CAB7 is still read. The text with the NUL is
    // given its length, 31, because a string made from a plain literal would end at that NUL.
    struct Case {
        const char *what;
        std::string text;
        off_t size;  // stretched to this many bytes (a sparse tail of NULs); 0: as written
        std::string name;
        const char *said;  // nullptr: nothing
    } cases[] = {
        {"3 GiB, sparse", named, off_t{3} << 30, defaulted, "machine.ini: 3221225472 bytes, more than a set-up file may have"},
        {"a byte over", at_limit + "\n", 0, defaulted, "machine.ini: 65537 bytes"},
        {"at the limit", at_limit, 0, "CAB7", nullptr},
        {"a NUL byte", std::string("[machine]\nna\0me=CAB1\nname=CAB7\n", 31), 0, "CAB7", "machine.ini line 2: a NUL byte in the line; line ignored"},
        {"a long line", "[machine]\n;" + std::string(5000, 'x') + "\nname=CAB7\n", 0, "CAB7", "machine.ini line 2: line too long; line ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path ini = root / "WINNT/machine.ini";
        std::filesystem::remove(ini);
        write(ini, c.text);
        if (c.size)
            std::filesystem::resize_file(ini, static_cast<uintmax_t>(c.size));
        // Capturing begins before the set-up is chosen and ends after the name is asked for, so a
        // message counts whichever of the two calls prints it.
        testing::internal::CaptureStderr();
        os_cabinet_use(root.c_str());
        EXPECT_EQ(os_computer_name(), c.name);
        std::string said = testing::internal::GetCapturedStderr();
        if (c.said)
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
}

TEST_F(OsMachine, NameRootAndClock)
{
    EXPECT_STREQ(os_computer_name(), "CAB1");
    EXPECT_EQ(std::filesystem::path(os_cabinet_root()), root);
    // Without CABINET_ROOT the nearest folder above holding the set-up is the root.
    std::filesystem::create_directories(root / "Tavren Games/Snow");
    // The search starts two folders below the root, so it has to pass Snow and Tavren Games before
    // it meets the folder with the set-up.
    std::filesystem::current_path(root / "Tavren Games/Snow");
    os_cabinet_use("");
    EXPECT_EQ(std::filesystem::path(os_cabinet_root()), root);
    // With no machine.ini there is no name to read, and the host's name in capitals takes its
    // place.
    std::filesystem::remove(root / "WINNT/machine.ini");
    os_cabinet_use(root.c_str());
    char host[OS_MAX_NAME] = "";
    gethostname(host, sizeof host - 1);
    std::string upper = host;
    for (char &c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(os_computer_name(), upper);

    os_clock_use_virtual(0);
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, so the clock, which starts at midnight on 1
    // January 2001, shows 01:02:03 and 4 ms. The sum below packs the time into one number, 10203.
    os_clock_advance_ms(3723004);
    os_time_t now = os_local_time();
    EXPECT_EQ(now.year, 2001);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.hour * 10000 + now.minute * 100 + now.second, 10203);
    EXPECT_EQ(now.millisecond, 4);
}

// Gives the set-up a reboot command. "true" and "false" are the standard programs that exit with 0
// and 1, so the result of os_reboot can be told apart without anything being restarted.
struct OsReboot : CabinetTest {
    std::string command = "true";
    std::string machine_ini() override { return "[machine]\nreboot=" + command + "\n"; }
};

TEST_F(OsReboot, RunsTheCommandOrTheHook)
{
    EXPECT_TRUE(os_reboot());
    write(root / "WINNT/machine.ini", "[machine]\nreboot=false\n");
    os_cabinet_use(root.c_str());
    EXPECT_FALSE(os_reboot());
    // A static can be used by a lambda without capturing it. It is set to 0 separately because a
    // static keeps its value when the test is repeated in one process.
    static int asked;
    asked = 0;
    os_set_reboot_hook([] { return ++asked > 0; });
    // The set-up still says "false", so a true result shows that the hook was asked in place of
    // the command.
    EXPECT_TRUE(os_reboot());
    EXPECT_EQ(asked, 1);
    // The hook has to go before the last part, which is about a set-up without a command, and it
    // must not stay behind for later tests.
    os_set_reboot_hook(nullptr);
    write(root / "WINNT/machine.ini", "[machine]\n");
    os_cabinet_use(root.c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(os_reboot());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no reboot command"), std::string::npos);
}

}  // namespace
