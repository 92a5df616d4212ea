// Sector lists: the parser on small texts held in buffers of their exact length (the sanitizer
// build catches any read past them), the sample cabinet's files, and the lists of the current
// sled against the loaded track.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "flow_test_support.h"
#include "miff.h"
#include "mkscene.h"
#include "mktrack.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sectorm.h"
#include "sneas_test_support.h"
#include "snship.h"
#include "testlib.h"
#include "tracklib.h"

namespace
{

// Parses `text` from a buffer without a terminator.
int parse(int track, const std::string &text)
{
    // An empty text still gets one byte, but the length passed on stays 0.
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    return sectorm_parse_sector_file(track, exact.get(), text.size());
}

// Copies up to the first negative number, so it needs a list that was filled: the pointers of a
// refused entry are null.
std::vector<int32_t> list(const int32_t *l)
{
    std::vector<int32_t> out;
    while (*l >= 0)
        out.push_back(*l++);
    return out;
}

// The tests count assertions and read the last one after a call returns, so an assertion must not
// throw here. TearDown puts the throwing mode back for the tests that follow.
struct SectorTest : testing::Test {
    void SetUp() override { testlib_continue_on_assert(), testlib_reset_asserts(); }
    void TearDown() override { testlib_throw_on_assert(); }
};

// Several ways to write a list. Only t3msb1 differs in content from the others, so a mix-up of
// b[1] with another list shows.
const char TWO_SECTORS[] = "#define SECTORM_TRACK3_COUNT 2\n"
                           "int t3msf0[] = { 0, 1, SECTORM_EOL };\n"
                           "int t3msf1[] = {0,1,SECTORM_EOL};\n"
                           "int t3msb0[] =\n  0\n  1 SECTORM_EOL;\n"
                           "int t3msb1[] = 1 SECTORM_EOL\n";

TEST_F(SectorTest, BraceCommaAndBlankListsReadAlike)
{
    ASSERT_EQ(parse(3, TWO_SECTORS), 1);
    const sectorm_track_t *t = sectorm_get_track(3);
    EXPECT_EQ(t->count, 2);
    EXPECT_EQ(list(t->f[0]), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(list(t->f[1]), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(list(t->b[0]), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(list(t->b[1]), (std::vector<int32_t>{1}));
    EXPECT_EQ(testlib_assert_count(), 0);

    // A name found inside a longer one: lists must stand in rising order.
    std::string twelve = "SECTORM_TRACK3_COUNT 13\n";
    // Thirteen sectors give the names t3msf10 to t3msf12, which begin with t3msf1. Each list holds
    // just its own number, so a search that stopped at the wrong name would give another list.
    for (char letter : {'f', 'b'})
        for (int s = 0; s < 13; s++)
            twelve += "t3ms" + std::string(1, letter) + std::to_string(s) + " " + std::to_string(s) + " SECTORM_EOL\n";
    ASSERT_EQ(parse(3, twelve), 1);
    EXPECT_EQ(list(sectorm_get_track(3)->f[12]), (std::vector<int32_t>{12}));
    EXPECT_EQ(list(sectorm_get_track(3)->f[1]), (std::vector<int32_t>{1}));
}

TEST_F(SectorTest, RepeatedNumbersWarnOncePerRepetition)
{
    CapturedOutput out;
    ASSERT_EQ(parse(1, "SECTORM_TRACK1_COUNT 3 t1msf0 1 1 2 1 SECTORM_EOL t1msf1 SECTORM_EOL t1msf2 SECTORM_EOL "
                       "t1msb0 SECTORM_EOL t1msb1 SECTORM_EOL t1msb2 2,2 SECTORM_EOL"),
              1);
    const std::string text = out.text();
    const std::string one = "sectorm_parse_sector_list(): WARNING track 1, sector 0 f has duplicate for sector 1\n";
    size_t first = text.find(one);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(one, first + 1), std::string::npos); // the third 1 warns again
    EXPECT_NE(text.find("track 1, sector 2 b has duplicate for sector 2\n"), std::string::npos);
    EXPECT_EQ(list(sectorm_get_track(1)->f[0]), (std::vector<int32_t>{1, 1, 2, 1}));
    // An empty list is still a filled one, with the -1 in its first place.
    EXPECT_TRUE(list(sectorm_get_track(1)->f[1]).empty());
}

// Zeros pass the range check of any track with a sector, so only the length of the list is put to
// the test; the repeats cause warnings, not assertions.
std::string numbers(int count)
{
    std::string s;
    for (int i = 0; i < count; i++)
        s += "0 ";
    return s;
}

// Each refused text leaves the entry empty after its one assertion.
TEST_F(SectorTest, BadTextsGiveTheirAssertionAndLeaveTheEntryEmpty)
{
    // In the cut texts SECTORM_E is no end word, so the number scan runs to the end of the text,
    // and t2ms is shorter than the name t2msb0 the search wants. Count 200 is the first one
    // refused, since a count must stay below MAX_SECTORS.
    const struct {
        const char *what;
        std::string text;
        const char *message;
    } cases[] = {
        {"no count key", "t2msf0 0 SECTORM_EOL", "sectorm_find_string(): Parse error in sector table"},
        {"no list name", "SECTORM_TRACK2_COUNT 1 t2msf0 0 SECTORM_EOL t2msb", "sectorm_find_string(): Parse error in sector table"},
        {"no count", "SECTORM_TRACK2_COUNT ,;", "sectorm_read_number(): Parse error in sector table"},
        {"count 200", "SECTORM_TRACK2_COUNT 200", "sectorm_parse_sector_file(): Bad sector count, or MAX_SECTORS exceeded"},
        {"200 numbers", "SECTORM_TRACK2_COUNT 1 t2msf0 " + numbers(200) + "SECTORM_EOL",
         "sectorm_parse_sector_file(): Bad sector list, or MAX_SECTORS exceeded"},
        {"cut in a list", "SECTORM_TRACK2_COUNT 1 t2msf0 0 SECTORM_E", "sectorm_read_number(): Parse error in sector table"},
        {"cut in a name", "SECTORM_TRACK2_COUNT 1 t2msf0 0 SECTORM_EOL t2ms", "sectorm_find_string(): Parse error in sector table"},
        {"cut in the key", "SECTORM_TRACK2_CO", "sectorm_find_string(): Parse error in sector table"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Fills the entry with a good text first; without it the empty entry checked below would
        // prove nothing.
        ASSERT_EQ(parse(2, "SECTORM_TRACK2_COUNT 1 t2msf0 0 SECTORM_EOL t2msb0 0 SECTORM_EOL"), 1);
        testlib_reset_asserts();
        EXPECT_EQ(parse(2, c.text), 0);
        // The step that fails reports it, and its callers pass the failure up without a second
        // report.
        EXPECT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, c.message);
        EXPECT_EQ(sectorm_get_track(2)->count, 0);
        EXPECT_EQ(sectorm_get_track(2)->values, nullptr);
    }
    // 199 numbers are the most a list holds.
    testlib_reset_asserts();
    // One number fewer than the refused case: 199 numbers and the -1 fill all 200 places.
    EXPECT_EQ(parse(2, "SECTORM_TRACK2_COUNT 1 t2msf0 " + numbers(199) + "SECTORM_EOL t2msb0 SECTORM_EOL"), 1);
    EXPECT_EQ(list(sectorm_get_track(2)->f[0]).size(), 199u);
}

// A number past the track's sectors would send the drawing past its sector table.
TEST_F(SectorTest, NumbersPastTheTrackAreDropped)
{
    CapturedOutput out;
    // With 2 sectors only 0 and 1 are in range. The long number is held at 9999999 while it is
    // read, so it does not wrap round to a small one.
    ASSERT_EQ(parse(4, "SECTORM_TRACK4_COUNT 2 t4msf0 0 7 1 99999999999 SECTORM_EOL t4msf1 1 SECTORM_EOL "
                       "t4msb0 0 SECTORM_EOL t4msb1 1 SECTORM_EOL"),
              1);
    // The 1 behind the dropped 7 shows that the list goes on after a number out of range.
    EXPECT_EQ(list(sectorm_get_track(4)->f[0]), (std::vector<int32_t>{0, 1}));
    EXPECT_NE(out.text().find("track 4, sector 0 f lists sector 7 past the track's 2"), std::string::npos);
}

TEST_F(SectorTest, SampleFilesReadAndAMissingOneIsReported)
{
    FlowFolder folder;
    ASSERT_TRUE(mktrack_write_sector_files(folder.game.string()));
    // This is the file of track 3, index 2 in the loop below.
    std::filesystem::remove(folder.game / "sectm3.h");
    vemko_set_game_folder(folder.game.c_str());
    CapturedOutput out;
    sectorm_read_sector_files();
    // Put back before the checks, so later tests do not look in the sample folder.
    vemko_set_game_folder(".");
    // One assertion for the pass over all twenty files: the absent one did not stop the files
    // after it.
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "sectorm_read_sector_files(): Couldn't open file");
    EXPECT_NE(out.text().find("File sectm3.h\n"), std::string::npos);
    for (int track = 0; track < MKTRACK_COUNT; track++)
        EXPECT_EQ(sectorm_get_track(track + 1)->count, track == 2 ? 0 : mktrack_sectors(track)) << track;
}

// Every sample file: its count is the track's, every list holds its own sector, f and b match.
TEST_F(SectorTest, SampleListsSeeTheirOwnSector)
{
    for (int track = 0; track < MKTRACK_COUNT; track++) {
        SCOPED_TRACE(track);
        ASSERT_EQ(parse(track + 1, mktrack_sector_text(track)), 1);
        const sectorm_track_t *t = sectorm_get_track(track + 1);
        ASSERT_EQ(t->count, mktrack_sectors(track));
        for (int s = 0; s < t->count; s++) {
            std::vector<int32_t> f = list(t->f[s]);
            EXPECT_NE(std::find(f.begin(), f.end(), s), f.end()) << s;
            EXPECT_EQ(f, list(t->b[s]));
        }
    }
    EXPECT_EQ(testlib_assert_count(), 0);
}

// Adds a scene, the lists of track 3 and the local ship, set to sector 0 and the f lists, as the
// state each test starts from.
struct CurrentListTest : SectorTest {
    snow_ship_t *ship = nullptr;
    void SetUp() override
    {
        SectorTest::SetUp();
        scene_fixture_init();
        ASSERT_EQ(parse(3, TWO_SECTORS), 1);
        ship = snship_get_ship(snship_get_local_ship());
        ship->sector = 0;
        ship->sector_list = 1;
    }
    void TearDown() override
    {
        Tracklib_FreeAll();
        SectorTest::TearDown();
    }
};

TEST_F(CurrentListTest, TheSledsSectorAndSelectorPickTheList)
{
    // The loaded track must have as many sectors as the parsed lists, here 2, or the list is
    // refused.
    load_strip_track(2);
    sectorm_system_init(2);
    EXPECT_EQ(list(sectorm_get_inclusion_list()), (std::vector<int32_t>{0, 1}));
    ship->sector = 1;
    EXPECT_EQ(list(sectorm_get_inclusion_list()), (std::vector<int32_t>{0, 1})); // f
    ship->sector_list = 0;
    // The choice is made afresh on each call, from the ship's fields as they are now: b[1] is the
    // one list without sector 0.
    EXPECT_EQ(list(sectorm_get_inclusion_list()), (std::vector<int32_t>{1})); // b
    EXPECT_EQ(sectorm_sector_is_visible(1), 1);
    EXPECT_EQ(sectorm_sector_is_visible(0), 0); // outside the list
    EXPECT_EQ(sectorm_sector_is_visible(-1), 0);

    // Another sled made current.
    snow_ship_t *other = snship_get_ship(5);
    other->sector = 0;
    other->sector_list = 1;
    // The track stays selected. Sector 0 was outside the first ship's list and is in f[0], so the
    // answer changes with the ship.
    sectorm_set_ship(other);
    EXPECT_EQ(sectorm_sector_is_visible(0), 1);
    EXPECT_EQ(testlib_assert_count(), 0);
}

TEST_F(CurrentListTest, FailedChecksGiveTheirTextsAndAnEmptyList)
{
    load_strip_track(2);
    ASSERT_EQ(parse(3, "SECTORM_TRACK3_COUNT 2 t3msf0 SECTORM_EOL t3msf1 1 SECTORM_EOL t3msb0 SECTORM_EOL "
                       "t3msb1 SECTORM_EOL"),
              1);
    sectorm_system_init(2);
    // A list without numbers is a valid answer, unlike the failed checks below, so no assertion is
    // counted.
    EXPECT_EQ(sectorm_sector_is_visible(0), 0); // an empty list
    EXPECT_EQ(testlib_assert_count(), 0);

    // Three sectors against the two parsed trip the count check. The other rows keep 2 so as to
    // reach the sector check, with the values just outside 0 to 1.
    const struct {
        const char *what;
        int sectors, sector;
        const char *message;
    } cases[] = {
        {"count differs", 3, 0, "sectorm_get_inclusion_list(): Sector count mismatch"},
        {"sector -1", 2, -1, "sectorm_get_inclusion_list(): Sector out of range"},
        {"sector 2", 2, 2, "sectorm_get_inclusion_list(): Sector out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        load_strip_track(c.sectors);
        ship->sector = c.sector;
        testlib_reset_asserts();
        EXPECT_TRUE(list(sectorm_get_inclusion_list()).empty());
        EXPECT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, c.message);
    }

    // The ship is tested before the counts and the sector, so its own message comes whatever the
    // last row left behind.
    sectorm_set_ship(nullptr);
    testlib_reset_asserts();
    EXPECT_TRUE(list(sectorm_get_inclusion_list()).empty());
    EXPECT_EQ(testlib_last_assert().message, "sectorm_get_inclusion_list(): Ship is NULL");

    for (int track : {-1, 20}) {
        testlib_reset_asserts();
        sectorm_system_init(track);
        EXPECT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, "track_load_visual(): Invalid track number");
        EXPECT_EQ(testlib_last_assert().expression, "((track_number < 0) || (track_number > MAX_TRACKS))");
    }
}

} // namespace
