// The high-score tables: qualification, times, the diagnostics' files against their goldens and
// when a file cannot be written, CMOS round trips and failures, damaged records.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fmtparse.h"
#include "hstd_test_support.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace
{
// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> bytes_of(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Bare names in sorted order: directory_iterator promises no order, and callers compare the whole
// list. Folders and links are listed like files.
std::vector<std::string> files_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The description comes first, so the file of table t is DIAG_FILES[t + 1]; the tests below index
// by that.
const char *const DIAG_FILES[] = {"diag.fmt",     "tbl0init.dat", "tbl1init.dat", "tbl2init.dat", "tbl3init.dat",
                                  "tbl4init.dat", "tbl5init.dat", "tbl6init.dat", "tbl7init.dat"};
} // namespace

TEST_F(HstdTest, Qualification)
{
    // Rows give the trailing fields only where they differ from an ordinary finish with initials
    // entry on.
    struct Case {
        const char *name;
        int32_t time, track;
        // The position is the row in ascending time order, not stored order: on track 2 seven
        // times, 72254 to 85911, are under 100000, giving 7 although 115220 is stored first. An
        // equal time ranks behind the stored one, so 85911 also gives 7.
        int answer, position;
        int32_t adjustment = 1; // 55, -1 for unreadable
        int32_t end_reason = 0, linked = 0;
    } cases[] = {
        {"initials entry off", 100000, 0, 0, 0, 0},
        {"adjustment unreadable counts as on", 100000, 0, 1, 0, -1},
        {"time ran out", 100000, 0, 0, 0, 1, SNGAME_END_TIME_UP},
        {"another cabinet's finish", 100000, 0, 1, 0, 1, 2},
        {"linked race", 100000, 0, 0, 0, 1, 0, 1},
        {"best by 1 ms", 109409, 0, 1, 0},
        {"equal to the tenth", 120170, 0, 0, 0},
        {"1 ms under the tenth", 120169, 0, 1, 9},
        {"track 2 stored out of order", 100000, 2, 1, 7},
        {"track 2, equal to a stored time", 85911, 2, 1, 7},
        {"track 2, equal to the slowest", 158470, 2, 0, 0},
        {"track 2, under the slowest", 158469, 2, 1, 9},
        {"track 8", 100000, 8, 0, 0},
        {"track -1", 100000, -1, 0, 0},
    };
    for (const Case &c : cases) {
        vemko_reset();
        // Refills the tables in RAM from CMOS for each case; -1 leaves out the adjustment
        // definitions, which makes the setting unreadable.
        setup_tables(c.adjustment >= 0);
        if (c.adjustment >= 0) {
            ASSERT_EQ(set_adjustment(HSTD_ADJ_INITIALS_ENTRY, c.adjustment), 0);
        }
        // Both settings outlive a case, so each case writes them even when they are 0.
        sngame_race_end_reason = c.end_reason;
        snselect_set_test_race(c.linked, 0, 0);
        EXPECT_EQ(hstd_check_for_high_score(c.time, c.track), c.answer) << c.name;
        if (c.answer) {
            EXPECT_EQ(hstd_get_insert_position(), c.position) << c.name;
        }
    }
}

TEST(HstdTime, SplitAndCompare)
{
    // Hundredths are cut, not rounded: 61234 ms is 1 min 1 s and 234 ms, shown as 23, and 59999
    // stays at 59.99 seconds. Negative times give zeros, and minutes may run past 59.
    struct Case {
        int32_t ms;
        int32_t minutes, seconds, hundredths;
    } cases[] = {{0, 0, 0, 0},          {100000, 1, 40, 0}, {59999, 0, 59, 99},        {61234, 1, 1, 23},
                 {3599990, 59, 59, 99}, {-5, 0, 0, 0},      {INT32_MAX, 35791, 23, 64}};
    for (const Case &c : cases) {
        int32_t m, s, h;
        hstd_split_time(c.ms, &m, &s, &h);
        EXPECT_EQ(std::vector<int32_t>({m, s, h}), std::vector<int32_t>({c.minutes, c.seconds, c.hundredths})) << c.ms;
    }
    // Ordered by comparison, whatever the distance between the times.
    const hstd_entry_t low{"LOW", INT32_MIN, 0, 0}, high{"HI ", INT32_MAX, 0, 0}, same{"SAM", INT32_MIN, 1, 1};
    // A difference of these two times does not fit in 32 bits; if it wrapped it would come out as
    // +1 and reverse the order.
    EXPECT_LT(hstd_compare_time(&low, &high), 0);
    EXPECT_GT(hstd_compare_time(&high, &low), 0);
    // Initials, sled and character differ here and must not affect the result.
    EXPECT_EQ(hstd_compare_time(&low, &same), 0);
}

TEST_F(HstdTest, DiagFilesAreTheGoldens)
{
    hstd_write_diag_tables();
    const fs::path golden = fs::path(test_golden_dir) / "hstd";
    for (const char *name : DIAG_FILES) {
        // With HSTD_GOLDEN_UPDATE set the golden is replaced before the comparison, which then
        // passes; the checks further down do not use the goldens and still count.
        if (getenv("HSTD_GOLDEN_UPDATE"))
            fs::copy_file(name, golden / name, fs::copy_options::overwrite_existing);
        EXPECT_EQ(bytes_of(name), bytes_of(golden / name)) << name;
    }
    // Each table file is its default table as compiled, unsorted.
    for (int t = 0; t < HSTD_TRACKS; t++) {
        // The bytes from this table to the next are its raw memory, which is what the writer puts
        // out entry by entry, so a change to the layout of hstd_entry_t changes the files too.
        std::vector<uint8_t> compiled(reinterpret_cast<const uint8_t *>(&hstd_default_tables[t]),
                                      reinterpret_cast<const uint8_t *>(&hstd_default_tables[t] + 1));
        EXPECT_EQ(bytes_of(DIAG_FILES[t + 1]), compiled) << t;
    }
    FmtParsed parsed;
    ASSERT_TRUE(fmt_parse_diag("diag.fmt", &parsed));
    // Must stop the test on a mismatch, because the loop below indexes eight elements. The
    // writer's "Track 1" is expected back from the parser in lower case.
    ASSERT_EQ(parsed.table_files.size(), 8u);
    for (int t = 0; t < HSTD_TRACKS; t++)
        EXPECT_EQ(parsed.table_files[t], std::pair("track " + std::to_string(t + 1), std::string(DIAG_FILES[t + 1])));
    for (const std::string &name : files_in("."))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
}

// A file that cannot be opened (a folder stands at its temporary name) or written (its
// temporary name leads to a full device): no description and no tables are left, and a
// temporary file that was opened goes too.
TEST_F(HstdTest, AFailedFileLeavesNone)
{
    // Each of the nine files fails in turn, both ways. When tbl3init.dat fails, tables 0 to 2 are
    // already in place and must be removed again, along with the description's temporary file.
    for (const char *failing : DIAG_FILES)
        for (bool open_fails : {true, false}) {
            const std::string label = std::string(failing) + (open_fails ? " open" : " write");
            const fs::path dir = fs::path("case") / label;
            fs::create_directories(dir);
            // Has to match the temporary name the writer builds, the final name plus ".tmp", or
            // nothing would fail.
            const fs::path squat = dir / (std::string(failing) + ".tmp");
            if (open_fails)
                fs::create_directory(squat);
            else
                fs::create_symlink("/dev/full", squat);
            CapturedOutput out;
            EXPECT_FALSE(hstd_write_diag_tables_in(dir.c_str())) << label;
            // A failed open leaves the squatting folder, since the writer removes only a temporary
            // file it opened. After a failed write, removing the temporary name deletes the link
            // and not the device, so the folder ends up empty.
            EXPECT_EQ(files_in(dir),
                      open_fails ? std::vector<std::string>{squat.filename().string()} : std::vector<std::string>{})
                << label;
            // The match stops at "could not " because the description's failed open says "create"
            // and the other failures say "write".
            EXPECT_NE(out.text().find("hstd_write_diag_tables(): ERROR could not "), std::string::npos) << label;
        }
}

TEST_F(HstdTest, CmosRoundTrip)
{
    hstd_entry_t *table = hstd_get_table(6);
    table[0] = {"NEW", 95000, 5, 0};
    table[9] = {"OLD", 299999, 0, 5};
    hstd_copy_ram_to_cmos();
    // The changed records have to be in the image before vemko_reset, as the next setup reads them
    // back from there.
    ASSERT_EQ(force_cmos_update(), 0);
    vemko_reset();
    setup_tables(true); // the image written: taken as it is, no reset
    EXPECT_EQ(std::memcmp(hstd_get_table(6), table, sizeof(hstd_table_t)), 0);
    EXPECT_STREQ(hstd_get_table(6)[0].initials, "NEW");
    EXPECT_EQ(hstd_get_table(6)[9].time, 299999);
    // The neighbouring table still has its default first time.
    EXPECT_EQ(hstd_get_table(5)[0].time, 89412);
    EXPECT_EQ(hstd_get_table(8), nullptr);
    EXPECT_EQ(hstd_get_table(-1), nullptr);
}

TEST_F(HstdTest, CmosFailures)
{
    // Makes table 1 differ from its default, so the comparison below shows that the failed read
    // put the defaults back.
    hstd_get_table(1)[0].time = 1;
    vemko_reset(); // no CMOS: every read and write fails
    CapturedOutput out;
    hstd_copy_cmos_to_ram();
    // One message for the whole load, not one for each record.
    EXPECT_EQ(out.text(), "hstd_copy_cmos_to_ram(): ERROR: Cmos read failed.\n");
    for (int t = 0; t < HSTD_TRACKS; t++)
        EXPECT_EQ(std::memcmp(hstd_get_table(t), &hstd_default_tables[t], sizeof(hstd_table_t)), 0) << t;
    out.clear();
    hstd_copy_ram_to_cmos();
    hstd_cmos_reset_hstd();
    std::string text = out.text();
    size_t writes = 0;
    // Moving on by one character is enough to get past the match just counted.
    for (size_t at = 0; (at = text.find("ERROR: Cmos write failed.\n", at)) != std::string::npos; at++)
        writes++;
    // Neither call stops at the first failure: 8 tables of 10 entries make 80 messages each, 160
    // together.
    EXPECT_EQ(writes, 2u * HSTD_TRACKS * HSTD_ENTRIES);
}

// Damaged records: initials without their NUL are cut to three characters; the check reports the
// first fault of each table and changes nothing.
TEST_F(HstdTest, DamagedRecords)
{
    struct Seed {
        int track, entry;
        hstd_entry_t value;
    } seeds[] = {
        {0, 3, {{'A', 'B', 'C', 'D'}, 100000, 1, 1}},
        {1, 5, {"ABC", -5, 9, 1}}, // time first
        {3, 2, {"ABC", 100000, 9, 1}},
        {4, 7, {"ABC", 100000, 1, -1}},
        {6, 0, {"a*c", -5, 9, 9}}, // initials outside the alphabet: the table is not looked at further
    };
    // Seeded straight into CMOS, so the damage reaches RAM through the normal load.
    for (const Seed &s : seeds)
        ASSERT_EQ(set_generic_record(s.track, s.entry, &s.value), 0);
    hstd_copy_cmos_to_ram();
    EXPECT_STREQ(hstd_get_table(0)[3].initials, "ABC");
    // Takes in the tables as one contiguous block of HSTD_RAM_ENTRIES rows per track.
    std::vector<hstd_entry_t> before(hstd_get_table(0), hstd_get_table(0) + HSTD_TRACKS * HSTD_RAM_ENTRIES);
    CapturedOutput out;
    EXPECT_EQ(hstd_check_for_valid_hstd_data(), 0);
    // Track numbers count from 0. Tracks 2 and 5 have no seed: their default tables already hold
    // times below the minimum. Track 0 gives no line, its initials having been cut to "ABC", and
    // track 1 reports only its time although its sled is bad too.
    EXPECT_EQ(out.text(), "hstd_check_for_valid_hstd_data(): HSTD BAD time on TRACK:1\n"
                          "hstd_check_for_valid_hstd_data(): HSTD BAD time on TRACK:2\n"
                          "hstd_check_for_valid_hstd_data(): HSTD BAD SLED on TRACK:3\n"
                          "hstd_check_for_valid_hstd_data(): HSTD BAD Character on TRACK:4\n"
                          "hstd_check_for_valid_hstd_data(): HSTD BAD time on TRACK:5\n");
    EXPECT_EQ(std::memcmp(before.data(), hstd_get_table(0), before.size() * sizeof(hstd_entry_t)), 0);

    // One table, when initials entry is on; the answer is 0 whatever it finds.
    for (int32_t on : {0, 1}) {
        ASSERT_EQ(set_adjustment(HSTD_ADJ_INITIALS_ENTRY, on), 0);
        out.clear();
        EXPECT_EQ(hstd_debug_check_table(3), 0);
        EXPECT_EQ(hstd_debug_check_table(8), 0);
        // Table 3 still holds the seeded sled 9; track 8 is out of range and adds no line.
        EXPECT_EQ(out.text(), on ? "hstd_check_for_valid_hstd_data(): HSTD BAD SLED on TRACK:3\n" : "") << on;
    }
}
