// The utilities: software verification against a signature file, the update and revert with
// their media, the floppy copy, the disk check and the watchdog audits.
#include <sys/stat.h>

#include <cstring>
#include <map>

#include "diag/diagupdate.h"
#include "diag/diagverify.h"
#include "diag/diagwatch.h"
#include "diagtest.h"
#include "os/ospath.h"
#include "os/osreg.h"
#include "services/tvio.h"
#include "services/tvreg.h"

namespace {

namespace fs = std::filesystem;

int32_t value_of(const fs::path &file) { return verify_file_value(file.c_str()); }

// The ramp's 768 bytes make one full block of 512 and a partial one of 256, and "abc" is a lone
// partial block, so both the folding of blocks and the short last block are covered.
TEST(VerifyValue, BlocksOfFiveHundredTwelveBytesAreXoredAndEmptyOrMissingFilesHaveNone)
{
    // A writable array, because mkdtemp puts the folder's real name over the X's in place.
    char pattern[] = "/tmp/verifyXXXXXX";
    fs::path dir = mkdtemp(pattern);
    std::string ramp;
    for (int i = 0; i < 768; i++)
        ramp.push_back((char)(i % 256));
    const struct {
        const char *name;
        std::string bytes;
        int32_t value;
    } cases[] = {
        {"abc", "abc", 1219131554},
        {"empty", "", -1},
        {"ramp", ramp, (int32_t)0xAE27BB54},
    };
    for (const auto &c : cases) {
        CabinetTest::write(dir / c.name, c.bytes);
        EXPECT_EQ(value_of(dir / c.name), c.value) << c.name;
    }
    // Ties the hexadecimal spelling above to the signed decimal one: 0xAE27BB54 is 2921839444, and
    // less 2^32 that is -1373127852. A signature file holds the decimal form.
    EXPECT_EQ((int32_t)0xAE27BB54, -1373127852);
    // The same -1 as the empty file gave, so the value alone cannot tell an empty file from a
    // missing one.
    EXPECT_EQ(value_of(dir / "missing"), -1);
    fs::remove_all(dir);
}

struct Verify : DiagCabinet {
    fs::path log() const { return games / "Snow" / "verify.log"; }
    // The tree's files and a signature of the paths as they are on disk (then `flip` changed);
    // gives verify_files' result.
    int run(const std::map<std::string, std::string> &files, const std::vector<std::string> &signature,
            const char *flip = nullptr)
    {
        // These two places are where the cases put their files. A case that writes elsewhere under
        // `games` needs its path removed here too, or its files stay for the cases after it.
        fs::remove_all(games / "Snow");
        fs::remove_all(games / "!top");
        for (const auto &[path, bytes] : files)
            write(games / path, bytes);
        std::string text;
        for (const std::string &path : signature) {
            char host[OS_MAX_PATH] = "";
            os_path_to_host(("C:\\Tavren Games\\" + path).c_str(), host, sizeof host);
            // An entry is two lines, the path and then the value in signed decimal; a file holding
            // "abc" would give 1219131554. A path without a file, such as Snow\gone.bin, is still
            // entered, with -1 as its value.
            text += path + "\n" + std::to_string(value_of(host)) + "\n";
        }
        // Written after the loop, so a signature that names Snow\signature.log itself is computed
        // while that file is not there yet.
        write(games / "Snow" / "signature.log", text);
        // Changed once the signature is on disk. "aab" has the length of the "aaa" it replaces, so
        // the contents have to be compared to notice it.
        if (flip)
            write(games / flip, "aab");
        return verify_files("C:\\Tavren Games", "C:\\Tavren Games\\Snow\\signature.log",
                            "C:\\Tavren Games\\Snow\\verify.log");
    }
};

// Each case builds a tree, signs it and compares the result and the log. A failed pair does not
// stop the walk: with a.bin changed and gone.bin missing, both are logged and the result is that
// of the later one, VERIFY_NOT_FOUND; in the opposite order it is VERIFY_DIFFERS. Files of the
// kinds named in "files never checked" are reported as not found although four of them are on
// disk.
TEST_F(Verify, EachTreeAgainstItsSignature)
{
    // 5 + 300 = 305 characters, over the 255 a line may have. The case that uses it puts
    // Snow\a.bin after it and expects that one to match, so the long line must not shift the pairs
    // that follow.
    const std::string long_path = "Snow\\" + std::string(300, 'x');
    const struct {
        const char *what;
        // Keys are host paths under `games`, with slashes; the signature's paths are relative to
        // C:\Tavren Games and use backslashes.
        std::map<std::string, std::string> files;
        std::vector<std::string> signature;
        const char *flip;  // a file changed after the signature was made
        int result;
        std::vector<std::string> logged;  // the paths of the log's lines, in order
    } cases[] = {
        {"all match", {{"Snow/a.bin", "aaa"}, {"Snow/b.bin", "bbb"}}, {"Snow\\a.bin", "Snow\\b.bin"}, nullptr, 0, {}},
        {"a flipped byte, the later pair still judged",
         {{"Snow/a.bin", "aaa"}, {"Snow/b.bin", "bbb"}},
         {"Snow\\a.bin", "Snow\\gone.bin", "Snow\\b.bin"},
         "Snow/a.bin",
         VERIFY_NOT_FOUND,
         {"-6 Snow\\a.bin", "-5 Snow\\gone.bin"}},
        {"the last failed pair gives the result",
         {{"Snow/a.bin", "aaa"}},
         {"Snow\\gone.bin", "Snow\\a.bin"},
         "Snow/a.bin",
         VERIFY_DIFFERS,
         {"-5 Snow\\gone.bin", "-6 Snow\\a.bin"}},
        {"another case", {{"Snow/Data/Track.MIF", "t"}}, {"SNOW\\data\\track.mif"}, nullptr, 0, {}},
        {"files never checked",
         {{"Snow/cmos1.dat", "c"}, {"Snow/adjust.fmt", "f"}, {"Snow/WorKing", "w"}, {"Snow/x.log", "l"}},
         {"Snow\\cmos1.dat", "Snow\\adjust.fmt", "Snow\\WorKing", "Snow\\x.log", "Snow\\signature.log"},
         nullptr,
         VERIFY_NOT_FOUND,
         {"-5 Snow\\cmos1.dat", "-5 Snow\\adjust.fmt", "-5 Snow\\WorKing", "-5 Snow\\x.log",
          "-5 Snow\\signature.log"}},
        {"a name sorting before the dot", {{"Snow/!a", "bang"}, {"!top", "t"}}, {"Snow\\!a", "!top"}, nullptr, 0, {}},
        {"a folder in a folder", {{"Snow/d1/d2/c.bin", "deep"}}, {"Snow\\d1\\d2\\c.bin"}, nullptr, 0, {}},
        {"a line over 255 characters fails whole", {{"Snow/a.bin", "aaa"}}, {long_path, "Snow\\a.bin"}, nullptr,
         VERIFY_NOT_FOUND, {"-5 " + long_path}},
        {"files not named are never judged", {{"Snow/a.bin", "aaa"}, {"Snow/extra.bin", "e"}}, {"Snow\\a.bin"},
         nullptr, 0, {}},
    };
    for (const auto &c : cases) {
        fs::path before = fs::current_path();
        EXPECT_EQ(run(c.files, c.signature, c.flip), c.result) << c.what;
        EXPECT_EQ(fs::current_path(), before) << c.what << ": the walk keeps the working folder";
        // Entries are counted whether or not they match, so the failing and over-long ones are in
        // the number too.
        EXPECT_EQ(count_signature_entries("C:\\Tavren Games\\Snow\\signature.log"), (int)c.signature.size()) << c.what;
        std::vector<std::string> logged;
        std::istringstream lines(read(log()));
        for (std::string line; std::getline(lines, line);) {
            // rfind with position 0 tests for a prefix. It is an ASSERT because the substr below
            // cuts at 10, the length of "Mismatch: ", and would throw on a shorter line.
            ASSERT_EQ(line.rfind("Mismatch: ", 0), 0u) << line;
            // Keeps the code and the path: "Mismatch: -6 Snow\a.bin (1)" becomes "-6 Snow\a.bin".
            // The search for " (" runs from the end, so a path that contains one stays whole.
            logged.push_back(line.substr(10, line.rfind(" (") - 10));
        }
        EXPECT_EQ(logged, c.logged) << c.what;
    }
}

TEST_F(Verify, AnEmptySignatureVerifiesAMissingOneWritesNoLogAndStandardOutputGetsTheVerdict)
{
    EXPECT_EQ(run({{"Snow/a.bin", "aaa"}}, {}), 0);
    EXPECT_EQ(count_signature_entries("C:\\Tavren Games\\Snow\\signature.log"), 0);
    EXPECT_TRUE(fs::exists(log()));
    EXPECT_EQ(read(log()), "");

    // The log of the run above goes as well; otherwise the check that none was written would find
    // the old one.
    fs::remove(log());
    fs::remove(games / "Snow" / "signature.log");
    EXPECT_EQ(verify_files("C:\\Tavren Games", "C:\\Tavren Games\\Snow\\signature.log",
                           "C:\\Tavren Games\\Snow\\verify.log"),
              VERIFY_NO_SIGNATURE);
    // -1 for a missing signature against 0 for an empty one, which keeps the two cases apart.
    EXPECT_EQ(count_signature_entries("C:\\Tavren Games\\Snow\\signature.log"), -1);
    EXPECT_FALSE(fs::exists(log()));

    testing::internal::CaptureStdout();
    verify_files("C:\\Tavren Games", "C:\\Tavren Games\\Snow\\signature.log", "");
    // The value 1 is not that of "aaa", so the pair differs. The number in brackets in the
    // expected output is this one from the signature, not the value of the file.
    write(games / "Snow" / "signature.log", "Snow\\a.bin\n1\n");
    verify_files("C:\\Tavren Games", "C:\\Tavren Games\\Snow\\signature.log", "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unable to open signature file: [C:\\Tavren Games\\Snow\\signature.log]\n"
              "Mismatch: -6 Snow\\a.bin (1)\nFiles Do Not Verify\n");
}

// The operator's screen on a game the game's own writers made, signed as mkdata signs it.
struct VerifyScreen : DiagWindow {
    // data.bin must be written before the signature is made, since the signature holds what is on
    // disk at that moment. The tests count on it being the single entry: the screen is expected to
    // say "Verifying File 1 of 1" although the game has files of its own.
    void SetUp() override
    {
        DiagWindow::SetUp();
        add_game("Snow");
        ASSERT_TRUE(start());
        write(games / "Snow" / "data.bin", "the game's data");
        ASSERT_TRUE(verify_write_signature("C:\\Tavren Games", "C:\\Tavren Games\\Snow\\signature.log",
                                           [](const verify_entry_t *, const char *) { return true; }));
    }
};

TEST_F(VerifyScreen, OkayFailedAndNoSignature)
{
    fs::path shots = root / "shots";
    ASSERT_TRUE(gui_set_shots(shots.c_str()));
    EXPECT_EQ(act("RETURN", verify_software, nullptr), 0);
    EXPECT_EQ(last_window_text(), "Verify Okay");
    std::vector<std::string> s = screen();
    EXPECT_NE(std::find(s.begin(), s.end(), "window: Verifying..."), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), "window: Verifying File 1 of 1"), s.end());
    std::vector<fs::path> taken;
    for (const auto &entry : fs::directory_iterator(shots))
        taken.push_back(entry.path());
    // A directory_iterator gives no particular order. The shots have numbered names such as
    // 0001.png, so after sorting the last one is the final screen; the ASSERT below protects
    // back() from an empty list.
    std::sort(taken.begin(), taken.end());
    ASSERT_FALSE(taken.empty());
    diag_expect_golden(taken.back(), "verify_okay");
    gui_set_shots(nullptr);

    // One letter differs and the length is the same, so this is a mismatch (-6), not a missing
    // file.
    write(games / "Snow" / "data.bin", "the game's dato");
    act("RETURN", verify_software, nullptr);
    EXPECT_EQ(last_window_text(), "Verify Failed");
    EXPECT_EQ(read(games / "Snow" / "verify.log").rfind("Mismatch: -6 Snow\\data.bin (", 0), 0u);

    fs::remove(games / "Snow" / "signature.log");
    fs::remove(games / "Snow" / "verify.log");
    act("RETURN", verify_software, nullptr);
    EXPECT_EQ(last_window_text(), "Can't Find Signature File... Aborting Verify");
    EXPECT_FALSE(fs::exists(games / "Snow" / "verify.log"));
}

// ---- update, revert, floppy, check disk

struct Utilities : DiagWindow {
    // Read by machine_ini(). Changing it alone has no effect on a running cabinet; set_drives also
    // rewrites the file and loads it.
    std::string drives = "A=floppy,2\nE=usb,2\nD=cdrom,5\n";
    // CAB1 is the computer name, which copy_cmos_to_floppy uses as the folder below the game's:
    // A:\Snow\CAB1.
    std::string machine_ini() override { return "[machine]\nname=CAB1\n[drives]\n" + drives; }

    // The order of the games matters: Snow comes first and so is games[0], the one an update or
    // revert restores to factory state and the floppy copy takes. Tail stands for the other games,
    // whose changes are just written back.
    void SetUp() override
    {
        DiagWindow::SetUp();
        add_game("Snow");
        add_game("Tail");
        ASSERT_TRUE(start());
    }
    // The file must be written before os_cabinet_use reads it. Taking up the cabinet again also
    // matters to make_update_drives, which keeps its list of drives until os_cabinet_generation()
    // changes.
    void set_drives(const std::string &text)
    {
        drives = text;
        write(root / "WINNT/machine.ini", machine_ini());
        os_cabinet_use(root.c_str());
        reset_audit_keys();  // their handles belonged to the cabinet as it was
    }
    // Gives a null pointer for an unknown name, which the callers do not check, so pass only games
    // added in SetUp.
    static diag_game_t *named(const char *name)
    {
        for (uint32_t i = 0; i < diag_control.game_count; i++)
            if (!strcmp(game(i).name, name))
                return &game(i);
        return nullptr;
    }
    // Gives "" when the key does not exist and "bad" when the value is not a string stored with
    // its NUL. "Update" must therefore have size 7, as write_update_key stores strlen + 1 bytes.
    static std::string update_word()
    {
        os_hkey_t key;
        char word[16] = {};
        uint32_t size = sizeof word, type = 0;
        if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\update", &key))
            return "";
        os_reg_query_value(key, nullptr, &type, word, &size);
        os_reg_close_key(key);
        return type == OS_REG_SZ && size == strlen(word) + 1 ? word : "bad";
    }
    // The action's exit code, or -1 when the diagnostics stayed.
    static int exit_of(const char *keys, diag_action_t action, void *arg)
    {
        // Under test diag_exit surfaces as a thrown DiagExited, which leaves update_software
        // before its final return. An action that returns normally therefore ends at the -1 below,
        // whatever it returned.
        try {
            act(keys, action, arg);
        } catch (const DiagExited &e) {
            return e.code;
        }
        return -1;
    }
    // Reads the game's files, not diag_control, so it shows what was written back and not what is
    // merely changed in memory.
    static int32_t on_disk(const fs::path &folder, int n)
    {
        int32_t value = -1;
        EXPECT_TRUE(game_read_adjustment(folder, n, &value));
        return value;
    }
    // True only when no write bit is left for owner, group or others, the bits make_read_only
    // clears. A missing file gives false.
    static bool read_only(const fs::path &file)
    {
        struct stat st;
        return stat(file.c_str(), &st) == 0 && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
    }
};

constexpr int DIFFICULTY = 48;

// When names are found, each launcher is backed up before the first is replaced. In the failing
// copy, z.exe is a folder that matches *.exe: it has nothing to back up, which is no error, but it
// cannot be copied, so the old launcher.exe returns from the backup. In the failing backup,
// WINNT/launcher.exe is itself a folder, and the update stops before replacing anything. A
// Launcher folder without an .exe is a success with nothing to copy.
TEST_F(Utilities, UpdateOnFixtureDrives)
{
    // update_software takes a null argument as an update and anything else as a revert.
    void *update = nullptr;
    const struct {
        const char *what;
        // With A, D and E present, A has no Launcher folder and is passed over, and D is found
        // before E; so "new" from the CD-ROM is expected and not "usb".
        std::string drives;
        std::map<std::string, std::string> files;  // under the root; "/" at the end: a folder
        int exit;
        const char *said;  // the last message
        std::map<std::string, std::string> after;   // files and their text afterwards
    } cases[] = {
        {"no drive", "", {}, -1, "Update Drive Not Connected", {}},
        {"no Launcher folder", "D=cdrom,5\n", {{"cdrom/readme.txt", "x"}}, -1, "Update Media Not Available Or Invalid",
         {}},
        {"no launcher in the folder", "A=floppy,2\nD=cdrom,5\n", {{"cdrom/Launcher/notes.txt", "x"}}, 1, "", {}},
        {"two launchers backed up and copied from the first drive with the folder",
         "A=floppy,2\nD=cdrom,5\nE=usb,2\n",
         {{"cdrom/Launcher/launcher.exe", "new"}, {"cdrom/Launcher/setup.exe", "setup"},
          {"usb/Launcher/launcher.exe", "usb"}, {"WINNT/launcher.exe", "old"}},
         1,
         "Copying setup.exe",
         {{"WINNT/launcher.exe", "new"}, {"WINNT/setup.exe", "setup"}, {"Launcher Backup/launcher.exe", "old"}}},
        {"a copy that fails: the launcher restored",
         "D=cdrom,5\n",
         {{"cdrom/Launcher/launcher.exe", "new"}, {"cdrom/Launcher/z.exe/", ""}, {"WINNT/launcher.exe", "old"}},
         -1,
         "Update Failed. . . Launcher Restored",
         {{"WINNT/launcher.exe", "old"}}},
        {"a backup that fails",
         "D=cdrom,5\n",
         {{"cdrom/Launcher/launcher.exe", "new"}, {"WINNT/launcher.exe/", ""}},
         -1,
         "Launcher Backup Failed. . . Aborting Update",
         {}},
    };
    for (const auto &c : cases) {
        // The launchers are removed with remove_all because an earlier case may have left a folder
        // under that name, or a file without write permission.
        for (const char *folder : {"cdrom", "usb", "floppy", "Launcher Backup", "WINNT/launcher.exe", "WINNT/setup.exe"})
            fs::remove_all(root / folder);
        set_drives(c.drives);
        for (const auto &[path, text] : c.files)
            if (path.back() == '/')
                fs::create_directories(root / path);
            else
                write(root / path, text);
        set_game_adjustment(DIFFICULTY, 3, named("Tail"));
        // The first RETURN confirms, the second leaves the media screen and the third dismisses a
        // failure message; a run that exits does not get to the third.
        EXPECT_EQ(exit_of("RETURN RETURN RETURN", update_software, update), c.exit) << c.what;
        // The key is written before the media is looked at, so it holds "Update" even in the cases
        // where the update then fails.
        EXPECT_EQ(update_word(), "Update") << c.what;
        if (*c.said) {
            EXPECT_EQ(last_window_text(), c.said) << c.what;
        }
        for (const auto &[path, text] : c.after)
            EXPECT_EQ(read(root / path), text) << c.what << ": " << path;
        if (c.exit == 1) {  // every changed game written, the first reset to its factory state
            EXPECT_EQ(on_disk(games / "Tail", DIFFICULTY), 3) << c.what;
        }
        // Only restore_launchers makes a file read-only. A launcher copied from the media keeps
        // its owner's write bit, so this check belongs to the restored case alone.
        if (std::string(c.said).find("Restored") != std::string::npos) {
            EXPECT_TRUE(read_only(root / "WINNT/launcher.exe")) << c.what;
        }
    }
}

// Without drives an update would stop at "Update Drive Not Connected"; the revert gets through
// because it skips install_launcher_update. Both games are changed beforehand to show the
// difference: Snow goes back to its default, while Tail keeps its 3 and has it written to disk.
TEST_F(Utilities, RevertNeedsNoMediaAndNoCancels)
{
    set_drives("");
    set_game_adjustment(DIFFICULTY, 3, named("Snow"));
    set_game_adjustment(DIFFICULTY, 3, named("Tail"));
    set_audit_key(LEFT_COIN_AUDIT_NUM, 5);
    // Compared with null and never dereferenced, so any non-null value will do.
    void *revert = reinterpret_cast<void *>(1);
    EXPECT_EQ(exit_of("DOWN RETURN", update_software, revert), -1);
    EXPECT_EQ(last_window_text(), "Revert Software Cancelled");
    // Cancelling returns before write_update_key, so the key was not even created.
    EXPECT_EQ(update_word(), "");

    EXPECT_EQ(exit_of("RETURN RETURN", update_software, revert), 2);
    EXPECT_EQ(update_word(), "Revert");
    EXPECT_EQ(last_window_text(), "Ready to Revert Software");
    EXPECT_EQ(on_disk(games / "Snow", DIFFICULTY), definition(*named("Snow"), DIFFICULTY)->default_value);
    EXPECT_EQ(on_disk(games / "Tail", DIFFICULTY), 3);
    // Starts at 1 so that a read that left it untouched could not pass for the expected 0.
    uint32_t coins = 1;
    get_audit_key(LEFT_COIN_AUDIT_NUM, &coins);
    EXPECT_EQ(coins, 0u);
}

TEST_F(Utilities, FloppyCopyCompleteAndWithoutLogs)
{
    // Drive A:'s folder has to exist beforehand: make_folder makes a single level, first Snow and
    // then CAB1 in it.
    fs::create_directories(root / "floppy");
    // The folder's case differs from the "exception logs" the copy asks for, so this also relies
    // on paths being matched without regard to case. The copy gets the lower-case name.
    write(games / "Exception Logs" / "exc2", "reset");
    write(games / "Snow" / "cmos.log", "log");
    EXPECT_EQ(act("RETURN RETURN", copy_cmos_to_floppy, nullptr), 0);
    EXPECT_EQ(last_window_text(), "Copy Complete");
    fs::path copy = root / "floppy/Snow/CAB1";
    EXPECT_TRUE(fs::exists(copy / "cmos1.dat"));
    EXPECT_TRUE(fs::exists(copy / "adjust.fmt"));
    EXPECT_EQ(read(copy / "cmos.log"), "log");
    EXPECT_EQ(read(copy / "exception logs" / "exc2"), "reset");

    fs::remove_all(root / "floppy/Snow");
    // Each of the three patterns must match at least one file. Without a .log the copy fails at
    // the third, after the .dat and .fmt files have been written, and the exception logs are not
    // reached; what was copied stays on the disk.
    fs::remove(games / "Snow" / "cmos.log");
    act("RETURN RETURN", copy_cmos_to_floppy, nullptr);
    EXPECT_EQ(last_window_text(), "Copy Error");
    EXPECT_TRUE(fs::exists(copy / "cmos1.dat"));
    EXPECT_TRUE(fs::exists(copy / "adjust.fmt"));
    EXPECT_FALSE(fs::exists(copy / "exception logs"));
}

// Globals, because the reboot hook is a plain function without arguments and has no other way to
// reach the test.
int reboots;
bool images_written_at_reboot;
fs::path reboot_game;
// Thrown to get out of schedule_check_disk. If the hook returned true instead, wait_for_reboot
// would loop and the test would never end.
struct Rebooting {};

bool reboot_and_leave()
{
    reboots++;
    int32_t value = -1;
    // Looks at the disk at the moment of the reboot, which proves that diag_write_back_games ran
    // before it and not after.
    images_written_at_reboot = game_read_adjustment(reboot_game, DIFFICULTY, &value) && value == 3;
    throw Rebooting{};
}

bool reboot_refused() { return false; }

TEST_F(Utilities, CheckDiskWritesTheBootCommandsTheImagesAndThenReboots)
{
    const char *session = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    act("RETURN RETURN", schedule_check_disk, nullptr);
    EXPECT_EQ(last_window_text(), "Error Check Disk");  // no such key on this machine

    os_hkey_t key;
    // set_boot_execute opens the key without creating it, so the test has to make it before the
    // later steps can succeed.
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, session, "", false, &key, nullptr), 0);
    act("DOWN RETURN RETURN", schedule_check_disk, nullptr);
    EXPECT_EQ(last_window_text(), "Check Disk Cancelled");
    uint32_t size = 0;
    EXPECT_NE(os_reg_query_value(key, "BootExecute", nullptr, nullptr, &size), 0);

    reboots = 0;
    reboot_game = games / "Tail";
    set_game_adjustment(DIFFICULTY, 3, named("Tail"));
    os_set_reboot_hook(reboot_and_leave);
    EXPECT_THROW(act("RETURN RETURN", schedule_check_disk, nullptr), Rebooting);
    EXPECT_EQ(reboots, 1);
    EXPECT_TRUE(images_written_at_reboot);
    // Larger than the 49 bytes expected, so extra bytes would show in the size.
    char data[64] = {};
    uint32_t type = 0;
    size = sizeof data;
    ASSERT_EQ(os_reg_query_value(key, "BootExecute", &type, data, &size), 0);
    EXPECT_EQ(type, OS_REG_MULTI_SZ);
    // The length is given because the text contains NULs, at which a plain conversion would stop.
    // It adds up as 27 + 1 for the first command, 19 + 1 for the second and 1 for the empty string
    // that closes the list.
    EXPECT_EQ(std::string(data, size), std::string("autocheck autochk /p \\??\\C:\0autocheck autochk *\0\0", 49));

    os_set_reboot_hook(reboot_refused);
    // One RETURN more than in the run above: after the confirmation and "Ready to Reboot Game"
    // there is the error message to dismiss.
    EXPECT_EQ(act("RETURN RETURN RETURN", schedule_check_disk, nullptr), 0);
    EXPECT_EQ(last_window_text(), "Error Check Disk");
    // The hook is global and would otherwise stay in force for later tests.
    os_set_reboot_hook(nullptr);
    os_reg_close_key(key);
}

// ---- watchdog audits

struct Watchdogs : DiagWindow {
    void SetUp() override
    {
        DiagWindow::SetUp();
        add_game("Snow");
        ASSERT_TRUE(start());
    }
    void TearDown() override
    {
        tvio_reset();
        DiagWindow::TearDown();
    }
    // Stores the values in the form the view reads: the total as a binary 32-bit number, the date
    // as a string with its NUL, 25 bytes here. Without the date the key exists but is incomplete.
    static void make(bool with_date)
    {
        os_hkey_t key;
        ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, TOLVAR_CLASS, false, &key, nullptr), 0);
        uint32_t total = 2;
        const char when[] = "Mon Jan  1 04:05:06 2001";
        os_reg_set_value(key, "total", OS_REG_BINARY, &total, sizeof total);
        if (with_date)
            os_reg_set_value(key, "date time", OS_REG_SZ, when, sizeof when);
        os_reg_close_key(key);
    }
    // The window's texts of one view.
    static std::vector<std::string> viewed()
    {
        // The log must be on before the action runs, since screen() is read afterwards for what
        // was drawn. The 8 cut from each text below is the length of "window: ".
        gui_draw_log_enable(true);
        act("RETURN", view_watchdog_audits, nullptr);
        std::vector<std::string> shown;
        for (const std::string &s : screen())
            if (s.rfind("window: ", 0) == 0)
                shown.push_back(s.substr(8));
        return shown;
    }
};

TEST_F(Watchdogs, TheViewShowsTheKeyAsTolvarKeepsIt)
{
    fs::path shots = root / "shots";
    make(true);
    ASSERT_TRUE(gui_set_shots(shots.c_str()));
    EXPECT_EQ(viewed(), (std::vector<std::string>{"Watchdog Audits", "Total Watchdogs: 2", "Last Watchdog:",
                                                   "Mon Jan  1 04:05:06 2001"}));
    diag_expect_golden(shots / "0001.png", "watchdog_audits");
    gui_set_shots(nullptr);

    // Cleared first so that the date of the earlier key is gone. A total without a date then shows
    // as "Not Available", the same as no key.
    reset_watchdog_audits();
    make(false);
    EXPECT_EQ(viewed(), (std::vector<std::string>{"Watchdog Audits", "Not Available"}));

    reset_watchdog_audits();
    EXPECT_EQ(viewed(), (std::vector<std::string>{"Watchdog Audits", "Not Available"}));
    // Until tolvar starts again: its start-up makes the key afresh with no resets counted.
    update_watchdog_history();
    std::vector<std::string> shown = viewed();
    // An ASSERT, since shown[1] would be out of range if the view gave only its title. Four texts
    // mean the full view, with a date line, even when the total is 0.
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1], "Total Watchdogs: 0");
}

TEST_F(Watchdogs, ClearingAsksAndSaysWhatItDid)
{
    make(true);
    act("DOWN RETURN RETURN", clear_watchdog_audits, nullptr);
    EXPECT_EQ(last_window_text(), "Clear Watchdog Audits Cancelled");
    os_hkey_t key;
    // Opens the key to prove that the cancelled clearing left it in place.
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, &key), 0);
    os_reg_close_key(key);
    act("RETURN RETURN", clear_watchdog_audits, nullptr);
    EXPECT_EQ(last_window_text(), "Watchdog Audits Cleared");
    // The key is already gone here, and clearing again is reported with a message of its own, not
    // as an error or a second success.
    act("RETURN", clear_watchdog_audits, nullptr);
    EXPECT_EQ(last_window_text(), "Watchdog Audits Already Cleared");
}

}  // namespace
