// The games' data: the list, the choice of image, the header's limits, adjustments and audits
// in the image, and the write-back as the game's power-on reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagtest.h"
#include "services/tvreg.h"

namespace fs = std::filesystem;

namespace {

// These must match the "audits 201" and "adjustments 100" that the header cases below look for in
// Snow's audits.fmt.
constexpr uint32_t AUDITS = 201, ADJUSTMENTS = 100;
// An audit record takes 8 bytes, a value word and its CRC word, so the 201 records fill 1608
// bytes; the reserved bytes follow, then the adjustments.
constexpr uint32_t ADJUST_OFFSET = 8 * AUDITS + DIAG_IMAGE_RESERVED;
// The adjustments are 4-byte words under one CRC word for the whole area, hence the last 4: the
// tables start 404 bytes after the adjustments do.
constexpr uint32_t TABLES_OFFSET = ADJUST_OFFSET + 4 * ADJUSTMENTS + 4;

struct DiagGame : DiagCabinet {
    // Binary mode keeps the "\r\n" of the description files as it is. A file that cannot be opened
    // gives an empty vector, so a comparison with an image fails instead of throwing.
    static std::vector<uint8_t> bytes(const fs::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the whole file. The stream is a temporary, closed at the end of the statement, so
    // the next load finds the data in the file.
    static void put(const fs::path &path, const std::vector<uint8_t> &data)
    {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()), data.size());
    }
    // Copies the bytes because the address need not be aligned for a 32-bit read.
    static uint32_t word(const uint8_t *at)
    {
        uint32_t w;
        memcpy(&w, at, 4);
        return w;
    }
    // Loads Snow as the only game and returns its record in diag_control, not a copy. Loading
    // again refills that array, so take games[0] afresh afterwards. The check is an EXPECT because
    // a gtest ASSERT cannot stand in a function that returns a value.
    diag_game_t &snow()
    {
        add_game("Snow");
        EXPECT_EQ(diag_load_games("."), 1);
        return diag_control.games[0];
    }
};

TEST_F(DiagGame, Crc32IsCksums)
{
    EXPECT_EQ(cmos_crc32("abc", 3), 1219131554u);
    // With no bytes and a length of zero nothing enters the sum, so the result is the complement
    // of the starting zero.
    EXPECT_EQ(cmos_crc32("", 0), 0xFFFFFFFFu);
}

TEST_F(DiagGame, TheListTakesTheGamesThatLoad)
{
    fs::path snow = add_game("Snow");
    register_game("Default Game");
    register_game("Missing");  // no folder
    fs::create_directories(games / "Sizes");
    // With all its descriptions in place, the folder can be turned down only for its images.
    for (const char *f : {"audits.fmt", "adjust.fmt", "diag.fmt"})
        fs::copy_file(snow / f, games / "Sizes" / f);
    // One byte under and one byte over 32768: the size must match exactly.
    put(games / "Sizes" / "cmos1.dat", std::vector<uint8_t>(32767));  // other sizes only
    put(games / "Sizes" / "cmos2.dat", std::vector<uint8_t>(32769));
    register_game("Sizes");
    testing::internal::CaptureStderr();
    EXPECT_EQ(diag_load_games("."), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Sizes: no CMOS image of 32768 bytes"), std::string::npos);
    EXPECT_STREQ(diag_control.games[0].name, "Snow");
    ASSERT_NE(diag_control.games[0].image, nullptr);
}

TEST_F(DiagGame, AnUnreachableMachineListsNothing)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(diag_load_games("NOWHERE"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Remote Registry Access Denied: Can not connect to registry on machine NOWHERE\n");
    // The load by name takes no machine, so it shows that NOWHERE does not linger after the games
    // are freed.
    diag_free_games();
    add_game("Snow");
    EXPECT_EQ(diag_load_game("Snow"), 1);  // this machine's folders again
}

TEST_F(DiagGame, SixtyFourGamesAtMost)
{
    fs::path snow = add_game("Snow");
    // The names run from Game100 to Game163, all with three digits, so they sort in number order
    // and ahead of "Snow". Snow is registered first and still is the 65th in the list, the one
    // left out.
    for (int i = 0; i < DIAG_MAX_GAMES; i++) {
        std::string name = "Game" + std::to_string(100 + i);
        fs::copy(snow, games / name);
        register_game(name);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(diag_load_games("."), DIAG_MAX_GAMES);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"Snow\" and those after it are left out"),
              std::string::npos);
    EXPECT_STREQ(diag_control.games[63].name, "Game163");
}

// F19: a record a dropped game used is cleared before the next game loads into it.
TEST_F(DiagGame, ADroppedGameLeavesNothingBehind)
{
    fs::path snow = add_game("Snow");
    // Alpha sorts ahead of Snow and has no image, so it is dropped after its descriptions are read
    // and Snow loads into the same record.
    fs::create_directories(games / "Alpha");
    std::ofstream(games / "Alpha" / "audits.fmt") << "cmos\r\n";  // described, so its adjustments are read
    std::ofstream(games / "Alpha" / "adjust.fmt") << "startadjust 9 \"ALPHA ONLY\" adjustdone\r\n";
    register_game("Alpha");
    // Snow's description without the leading "cmos" that would clear the lists anyway.
    std::vector<uint8_t> text = bytes(snow / "audits.fmt");
    // Makes sure the four bytes erased next are the word meant, and not some other part of the
    // description.
    ASSERT_EQ(std::string(text.begin(), text.begin() + 4), "cmos");
    text.erase(text.begin(), text.begin() + 4);
    put(snow / "audits.fmt", text);
    // Captured only to keep the message about Alpha out of the test's output.
    testing::internal::CaptureStderr();
    ASSERT_EQ(diag_load_games("."), 1);
    testing::internal::GetCapturedStderr();
    diag_game_t &g = diag_control.games[0];
    EXPECT_STREQ(g.name, "Snow");
    // An entry left over from Alpha would show in this count or as the first name.
    ASSERT_EQ(g.adjustment_def_count, 21u);
    EXPECT_STREQ(g.adjustment_defs[0].name, "FREE PLAY");
}

TEST_F(DiagGame, TheNewestImageOfTheRightSizeIsTaken)
{
    fs::path snow = add_game("Snow");
    std::vector<uint8_t> image = bytes(snow / "cmos1.dat");
    const uint8_t original = image[8 * 40];
    // Changes the first byte of the value at offset 320 but not its CRC at 324: the load is
    // expected to take the copy all the same.
    image[8 * 40] = original ^ 0x5A;  // audit 40 tells the copies apart
    put(snow / "cmos7.dat", image);
    auto now = fs::file_time_type::clock::now();
    // Each copy is the newer one in turn, by 10 seconds, so a choice by name or by folder order
    // would fail one of the rounds. The times are set outright because files written moments apart
    // may carry the same one.
    for (int later : {0, 1}) {
        fs::last_write_time(snow / "cmos1.dat", now + std::chrono::seconds(later ? 0 : 10));
        fs::last_write_time(snow / "cmos7.dat", now + std::chrono::seconds(later ? 10 : 0));
        ASSERT_EQ(diag_load_games("."), 1);
        EXPECT_EQ(diag_control.games[0].image[8 * 40], later ? original ^ 0x5A : original) << later;
    }
}

// F21: the header's counts must describe areas inside the image.
TEST_F(DiagGame, HeadersThatDoNotFitTheImageAreRefused)
{
    fs::path snow = add_game("Snow");
    std::vector<uint8_t> original = bytes(snow / "audits.fmt");
    std::string header(original.begin(), original.end());
    struct Case {
        const char *from, *to, *message;
    } cases[] = {
        {"size 32768", "size 32767", "image size 32767 is not 32768"},
        {"audits 201", "audits 4000", "do not fit the image"},
        {"adjustments 100", "adjustments 8000", "do not fit the image"},
        {"entrysize 220 numentries 1", "entrysize 220 numentries 4000000000", "do not fit the image"},
        {"gcrtables 9", "gcrtables 17", "17 tables, at most 16"},
    };
    // Each case starts again from the intact header, so only one count is wrong at a time. For
    // example, 8000 adjustments need 32000 bytes, which with 1608 bytes of audits already passes
    // 32768; 4000000000 entries of 220 bytes make a product too large for 32 bits.
    for (const Case &c : cases) {
        std::string text = header;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, strlen(c.from), c.to);
        put(snow / "audits.fmt", std::vector<uint8_t>(text.begin(), text.end()));
        testing::internal::CaptureStderr();
        EXPECT_EQ(diag_load_games("."), 0) << c.to;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos) << c.to;
    }
}

// A description file the game could not write is named as missing; the image is not blamed.
TEST_F(DiagGame, AMissingDescriptionIsNamed)
{
    fs::path snow = add_game("Snow");
    struct Case {
        const char *removed;
        int loaded;
        const char *message;
    } cases[] = {
        {"audits.fmt", 0, "diag: Snow: audits.fmt is missing: the game's CMOS image is not described; left out\n"},
        {"adjust.fmt", 1, "diag: Snow: adjust.fmt is missing: none of the game's adjustments are shown\n"},
    };
    for (const Case &c : cases) {
        // Moved aside and put back at the end of the round, so that only one description is
        // missing in each case.
        fs::rename(snow / c.removed, snow / "kept");
        testing::internal::CaptureStderr();
        EXPECT_EQ(diag_load_games("."), c.loaded) << c.removed;
        // The whole output is compared, so a further line, such as one about the image, would fail
        // here.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        fs::rename(snow / "kept", snow / c.removed);
    }
}

TEST_F(DiagGame, AdjustmentsAreCheckedAndSealed)
{
    diag_game_t &g = snow();
    EXPECT_EQ(get_game_adjustment(48, &g), 2u);  // the game's default difficulty
    // Reading with a game given leaves that game current; diag_set_adjustment and
    // diag_get_adjustment below take no game and must reach this one.
    EXPECT_EQ(diag_current_game(), &g);
    // Outside the area: bit 31 alone, and nothing changes.
    EXPECT_EQ(get_game_adjustment(ADJUSTMENTS, &g), DIAG_CRC_ERROR);
    std::vector<uint8_t> before(g.image, g.image + g.image_size);
    set_game_adjustment(ADJUSTMENTS, 7, &g);
    EXPECT_EQ(std::vector<uint8_t>(g.image, g.image + g.image_size), before);
    EXPECT_EQ(g.dirty, 0u);

    // The call returns the new CRC of the area, which must equal both the word stored after the
    // last adjustment and a sum taken afresh over the 400 bytes.
    uint32_t crc = diag_set_adjustment(51, 2);
    EXPECT_EQ(crc, word(g.image + ADJUST_OFFSET + 4 * ADJUSTMENTS));
    EXPECT_EQ(crc, cmos_crc32(g.image + ADJUST_OFFSET, 4 * ADJUSTMENTS));
    EXPECT_EQ(diag_get_adjustment(51), 2u);
    EXPECT_EQ(g.dirty, 1u);
    // No log may exist yet, as the comparison at the end expects the file to hold a single line.
    EXPECT_FALSE(fs::exists("cmos.log"));

    // A broken area: the stored word with bit 31, and "cmos.log" says so in one line.
    g.image[ADJUST_OFFSET + 4 * ADJUSTMENTS] ^= 1;
    // Both reads give 0x80000002, but the second must not add another line to the log.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(get_game_adjustment(51, &g), 2u | DIAG_CRC_ERROR);
    EXPECT_EQ(read("cmos.log"), "DIAGS CMOS CRC Error: Adjustments\n");
}

TEST_F(DiagGame, AuditsGoToTheImageOrTheRegistry)
{
    diag_game_t &g = snow();
    ASSERT_EQ(diag_set_audit(&g, 40, 0, 1234), 1);
    EXPECT_EQ(word(diag_audit_record(&g, 40)), 1234u);
    // The CRC covers the four value bytes alone, so one audit can be changed without touching its
    // neighbours.
    EXPECT_EQ(word(diag_audit_record(&g, 40) + 4), cmos_crc32(diag_audit_record(&g, 40), 4));
    uint32_t value = 0;
    EXPECT_EQ(diag_get_audit(&g, 40, 0, &value), 1);
    EXPECT_EQ(value, 1234u);
    EXPECT_EQ(g.dirty, 1u);

    // Cleared by hand, so that the check below can show that a registry audit does not mark the
    // image as changed.
    g.dirty = 0;
    std::vector<uint8_t> before(g.image, g.image + g.image_size);
    ASSERT_EQ(diag_set_audit(&g, SERVICE_CREDITS_AUD, DIAG_LINE_SYSTEM, 77), 1);
    uint32_t key = 0;
    // Success is 0 here, whereas diag_set_audit and diag_get_audit return 1 for it.
    EXPECT_EQ(get_audit_key(SERVICE_CREDITS_AUD, &key), 0);
    EXPECT_EQ(key, 77u);
    EXPECT_EQ(diag_get_audit(&g, SERVICE_CREDITS_AUD, DIAG_LINE_SYSTEM, &value), 1);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(std::vector<uint8_t>(g.image, g.image + g.image_size), before);
    EXPECT_EQ(g.dirty, 0u);
    // A registry value changed behind its check reads as stored but not clean: drawn red.
    os_hkey_t k;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\SERVICE_CREDITS_AUD", &k), 0);
    // 77 with bit 2 turned over is 73. Only the value is rewritten, so the check stored for 77 no
    // longer fits it.
    const uint32_t flipped = 77 ^ 4;
    ASSERT_EQ(os_reg_set_value(k, nullptr, OS_REG_DWORD, &flipped, sizeof flipped), 0);
    os_reg_close_key(k);
    testing::internal::CaptureStderr();
    EXPECT_EQ(diag_get_audit(&g, SERVICE_CREDITS_AUD, DIAG_LINE_SYSTEM, &value), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, flipped);

    // Audits count from 0, so 200 is the last in the image and 201 is the first to be refused.
    EXPECT_EQ(diag_set_audit(&g, AUDITS, 0, 1), 0);
    EXPECT_EQ(diag_set_audit(&g, DIAG_SYSTEM_AUDITS, DIAG_LINE_SYSTEM, 1), 0);
    EXPECT_EQ(diag_audit_record(&g, AUDITS), nullptr);
    // Offset 332 is the first byte of audit 41's CRC: the value itself is intact, yet the read
    // must report failure.
    g.image[8 * 41 + 4] ^= 1;
    EXPECT_EQ(diag_get_audit(&g, 41, 0, &value), 0);
}

TEST_F(DiagGame, TableEntriesLieAfterTheAdjustments)
{
    diag_game_t &g = snow();
    EXPECT_EQ(diag_table_entry(&g, 0, 0), g.image + TABLES_OFFSET);
    // A table is 10 entries of 20 bytes, so entry 2 of table 1 lies 200 + 40 = 240 bytes after the
    // first.
    EXPECT_EQ(diag_table_entry(&g, 1, 2), g.image + TABLES_OFFSET + 10 * 20 + 2 * 20);
    EXPECT_EQ(diag_table_entry(&g, 8, 0), g.image + TABLES_OFFSET + 8 * 10 * 20);
    EXPECT_EQ(diag_table_entry(&g, 9, 0), nullptr);
    EXPECT_EQ(diag_table_entry(&g, 0, 10), nullptr);
    uint8_t *entry = diag_table_entry(&g, 3, 4);
    // An entry is 16 bytes of data and a 4-byte CRC; sealing computes the CRC over the data and
    // marks the image as changed.
    memset(entry, 0, 16);
    ASSERT_EQ(diag_seal_table_entry(&g, 3, 4), 1);
    EXPECT_EQ(word(entry + 16), cmos_crc32(entry, 16));
    EXPECT_EQ(g.dirty, 1u);
}

// The three copies agree: the game takes the highest write count, diag the newest file.
TEST_F(DiagGame, WrittenBackAsTheGameReadsIt)
{
    diag_game_t &g = snow();
    set_game_adjustment(51, 2, &g);
    ASSERT_EQ(diag_write_back_games(), 1);
    EXPECT_EQ(g.dirty, 0u);
    fs::path folder = games / "Snow";
    // Taken after the write-back, so it includes whatever that call itself changes in the image.
    std::vector<uint8_t> image(g.image, g.image + g.image_size);
    for (const char *copy : {"cmos1.dat", "cmos2.dat", "cmos3.dat"})
        EXPECT_EQ(bytes(folder / copy), image) << copy;

    testing::internal::CaptureStderr();
    // Starts at a value the test never stores, so a read that leaves it alone cannot pass for a 2.
    int32_t value = -1;
    ASSERT_TRUE(game_read_adjustment(folder, 51, &value));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(value, 2);
    EXPECT_EQ(err.find("CRC"), std::string::npos) << err;

    ASSERT_EQ(diag_load_games("."), 1);
    EXPECT_EQ(get_game_adjustment(51, &diag_control.games[0]), 2u);
}

// F20: a copy that cannot be written keeps what was there, and the failure is reported.
TEST_F(DiagGame, AFailedCopyKeepsTheOldOne)
{
    diag_game_t &g = snow();
    fs::path folder = games / "Snow";
    std::vector<uint8_t> old = bytes(folder / "cmos1.dat");
    // Gives cmos2.dat an old content to keep, equal to that of cmos1.dat, so one saved vector
    // serves to check it.
    fs::copy_file(folder / "cmos1.dat", folder / "cmos2.dat");
    fs::create_directory(folder / "cmos2.dat.new");  // its temporary file cannot be made
    set_game_adjustment(51, 3, &g);
    testing::internal::CaptureStderr();
    EXPECT_EQ(diag_write_back(&g), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Snow: cmos2.dat cannot be written; the copy there is kept"),
              std::string::npos);
    EXPECT_EQ(bytes(folder / "cmos2.dat"), old);
    // One failed copy does not hold back the others: cmos1.dat already has the new image.
    EXPECT_EQ(bytes(folder / "cmos1.dat"), std::vector<uint8_t>(g.image, g.image + g.image_size));
    // The image still counts as unsaved, although one of its copies was written.
    EXPECT_EQ(g.dirty, 1u);
}

}  // namespace
