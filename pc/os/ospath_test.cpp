/*
 * Tests the path mapping, folder listing and drive table against a small cabinet that has a floppy
 * folder, a second machine and two bad drive lines. The fixture supplies the set-up text and then
 * builds the folders it refers to, and each test changes the working folder or adds files as it
 * needs. Expected host paths are written relative to `root`, so the tables do not depend on where
 * the cabinet lies.
 */
#include "os/ospath.h"

#include <sys/stat.h>

#include "ostest.h"

namespace {

struct OsPath : CabinetTest {
    std::string machine_ini() override
    {
        return "[machine]\nname=CAB1\n[drives]\nA=floppy,2\nD=/nonexistent/cdrom,5\nE=x,9\nC=y,2\n[machines]\nCAB2=cab2\n";
    }
    void SetUp() override
    {
        // The base class goes first, since the folders below are made under its `root`.
        CabinetTest::SetUp();
        write(root / "Tavren Games/Snow/snow.exe", "12345");
        std::filesystem::create_directories(root / "floppy");
        std::filesystem::create_directories(root / "cab2/Tavren Games");
    }
};

TEST_F(OsPath, WindowsPathsMapToTheCabinet)
{
    std::filesystem::current_path(root / "Tavren Games/Snow");
    // The working folder set above decides the rows without a drive. Existing components come back
    // in the case on disk; missing ones, such as "Exception Logs" or "Snow" on the floppy, stay as
    // typed. E: is refused because its line in the set-up was.
    struct Case {
        const char *path;
        const char *host;  // under the root; nullptr: refused
    } cases[] = {
        {"c:\\Tavren Games\\snow", "Tavren Games/Snow"},
        {"C:\\TAVREN GAMES\\SNOW\\SNOW.EXE", "Tavren Games/Snow/snow.exe"},
        {"\\tavren games\\snow\\new.log", "Tavren Games/Snow/new.log"},
        {"\\Tavren Games\\Exception Logs\\sane.log", "Tavren Games/Exception Logs/sane.log"},
        {"snow.exe", "Tavren Games/Snow/snow.exe"},
        {"..\\..\\..\\..\\x", "x"},
        {"c:\\..\\..\\WINNT", "WINNT"},
        {"A:\\", "floppy"},
        {"a:\\Snow\\CAB1", "floppy/Snow/CAB1"},
        {"\\\\cab2\\tavren games", "cab2/Tavren Games"},
        {"\\\\CAB1\\Tavren Games", "Tavren Games"},
        {"Q:\\x", nullptr},
        {"E:\\x", nullptr},
        {"\\\\NOWHERE\\x", nullptr},
    };
    for (const Case &c : cases) {
        char host[OS_MAX_PATH];
        ASSERT_EQ(os_path_to_host(c.path, host, sizeof host), c.host != nullptr) << c.path;
        if (c.host) {
            EXPECT_EQ(std::filesystem::path(host), root / c.host) << c.path;
        }
    }
    std::filesystem::current_path(root / "floppy");  // "\" is the root of the current drive
    char host[OS_MAX_PATH];
    // The floppy's folder lies inside that of C:, so both hold the working folder, and the longer
    // one must win for "\" to mean A:.
    ASSERT_TRUE(os_path_to_host("\\cmos.dat", host, sizeof host));
    EXPECT_EQ(std::filesystem::path(host), root / "floppy/cmos.dat");
}

TEST_F(OsPath, FoldersListDotsFirstThenCaseBlindOrder)
{
    std::filesystem::path games = root / "Tavren Games";
    // Plain byte order would put "B" before "a"; order without case gives "!a", "a", "B".
    for (const char *name : {"B", "a", "!a"})
        write(games / "List" / name, "x");
    auto names = [](const char *folder, const char *pattern) {
        std::vector<os_folder_entry_t> entries;
        EXPECT_TRUE(os_list_folder(folder, pattern, &entries)) << folder;
        std::vector<std::string> list;
        for (const os_folder_entry_t &e : entries)
            list.push_back(e.name);
        return list;
    };
    EXPECT_EQ(names("c:\\tavren games\\list", "*.*"), (std::vector<std::string>{".", "..", "!a", "a", "B"}));
    // The root of a drive is listed without the dots, even though the pattern would match them.
    EXPECT_EQ(names("c:\\", "*.*"), (std::vector<std::string>{"cab2", "floppy", "Tavren Games", "WINNT"}));

    for (const char *name : {"CMOS1.DAT", "cmos2.dat", "cmos.log", "diag.fmt", "Snow.EXE"})
        write(games / "Pat" / name, "abc");
    // "exc*" matches nothing, yet the call succeeds, which `names` checks. In the last row
    // "cmos.log" comes before "CMOS1.DAT" because '.' sorts before '1'.
    struct Case {
        const char *pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"*.exe", {"Snow.EXE"}},
        {"cmos*.dat", {"CMOS1.DAT", "cmos2.dat"}},
        {"cmos?.DAT", {"CMOS1.DAT", "cmos2.dat"}},
        {"exc*", {}},
        {"*", {".", "..", "cmos.log", "CMOS1.DAT", "cmos2.dat", "diag.fmt", "Snow.EXE"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names("\\Tavren Games\\Pat", c.pattern), c.names) << c.pattern;

    chmod((games / "Pat/diag.fmt").c_str(), 0444);
    std::vector<os_folder_entry_t> entries;
    // "d*" does not match the dots, so the one entry is diag.fmt, whose size is the 3 bytes of
    // "abc".
    ASSERT_TRUE(os_list_folder("c:\\Tavren Games\\Pat", "d*", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].attributes, OS_FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(entries[0].size, 3);
    EXPECT_GT(entries[0].write_time, 0);
    // Without wildcards the pattern is a name compared without case, so "pat" finds the folder Pat
    // itself, not what it holds.
    ASSERT_TRUE(os_list_folder("c:\\Tavren Games", "pat", &entries));
    EXPECT_EQ(entries[0].attributes, OS_FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(os_list_folder("c:\\Tavren Games\\Missing", "*.*", &entries));
}

TEST_F(OsPath, DrivesComeInLetterOrderAndBadLinesAreRefused)
{
    // os_drives reports the refused lines during the call, so capturing has to start before it.
    testing::internal::CaptureStderr();
    std::vector<os_drive_t> drives = os_drives();
    std::string messages = testing::internal::GetCapturedStderr();
    // A:, C: and D: remain: C: is there although its line was refused, and E: is not.
    ASSERT_EQ(drives.size(), 3u);
    // Letter and root are checked in one go: "A" followed by "A:\".
    EXPECT_EQ(std::string(1, drives[0].letter) + drives[0].root, "AA:\\");
    EXPECT_EQ(drives[0].type, OS_DRIVE_REMOVABLE);
    EXPECT_EQ(std::filesystem::path(drives[1].folder), root);
    EXPECT_EQ(drives[1].type, OS_DRIVE_FIXED);
    EXPECT_EQ(drives[2].type, OS_DRIVE_CDROM);
    EXPECT_NE(messages.find("machine.ini line 6: drive must be"), std::string::npos) << messages;
    EXPECT_NE(messages.find("machine.ini line 7: drive letter must be"), std::string::npos) << messages;
}

}  // namespace
