#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "fmtparse.h"
#include "os/osmachine.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "vkcmos_kill.h"
#include "vkint.h"

namespace fs = std::filesystem;

namespace {

// A set-up shaped like the game's: 201 audit slots, 100 adjustment slots, eight tables of ten
// 16-byte entries and one 220-byte record.
const uint32_t LAYOUT[CMOS_LAYOUT_WORDS] = {0, 0x8000, 201, 201, 100, 100, 9, 10, 16, 10, 16, 10, 16, 10, 16,
                                            10, 16, 10, 16, 10, 16, 10, 16, 1, 220};
const adjustment_def_t DEFS[] = {{48, 0, 4, 2}, {49, 0, 1, 1}, {54, 45, 90, 55}, {58, 0, 255, 255}, {-1, 0, 0, 0}};
int resets;

void reset_game_data()
{
    resets++;
    uint8_t entry[16];
    memset(entry, 0xAB, sizeof entry);
    set_generic_record(0, 0, entry);
}

int write_adjust(FILE *f)
{
    fprintf(f, "startadjust 48 \"GAME DIFFICULTY\" default 2 control 1\r\nlisttitle \"DIFFICULTY LEVEL\"\r\n");
    for (const char *item : {"EASIEST", "EASY", "NORMAL", "HARD", "HARDEST"})
        fprintf(f, "listitem \"%s\"\r\n", item);
    fprintf(f, "adjustdone\r\n\r\n");
    fprintf(f, "startadjust 49 \"SINGLE 1ST FREE GAME\" default 1 control 2 adjustdone\r\n\r\n");
    fprintf(f, "startadjust 54 \"GAME START TIME\" min 45 max 90 default 55 adjustdone\r\n\r\n");
    return fprintf(f, "startadjust 58 default 255 adjustdone\r\n");
}

void write_audits(FILE *f)
{
    fprintf(f, "\r\nitem \"%s\" itemhelp \"%s\" itemdone\r\n", "General Game Audits", "Show statistics about the game");
    fprintf(f, "columns %d\r\n", 2);
    fprintf(f, "startaudit %d font %d pcolor %u prompt \"%s\" %s acolor %u auditdone\r\n", 32, 2, 1u, "Total uptime",
            "duration", 1u);
    fprintf(f, "startaudit %d denomaudit %d font %d pcolor %u prompt \"%s\" %s acolor %u auditdone\r\n", 200, 34, 2, 1u,
            "Time at 145 percentage", "dopercent", 1u);
}

const cmos_setup_t SETUP = {write_audits, write_adjust, reset_game_data, LAYOUT, DEFS, 18, 57};

// Where things lie in the image of this layout.
constexpr uint32_t AUDITS = 201, ADJUSTMENTS = 100;
constexpr uint32_t ADJUST_OFFSET = 8 * AUDITS + 192;
constexpr uint32_t ADJUST_CRC_OFFSET = ADJUST_OFFSET + 4 * ADJUSTMENTS;
uint32_t entry_offset(int kind, int index)
{
    uint32_t o = ADJUST_CRC_OFFSET + 4;
    for (int k = 0; k < kind; k++)
        o += 10 * (16 + 4);
    return o + index * ((kind == 8 ? 220 : 16) + 4);
}

uint32_t word_at(const std::vector<uint8_t> &b, uint32_t o)
{
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | static_cast<uint32_t>(b[o + 3]) << 24;
}

struct Cmos : testing::Test {
    fs::path folder;
    void SetUp() override
    {
        char pattern[] = "/tmp/vkcmosXXXXXX";
        folder = mkdtemp(pattern);
        vemko_reset();
        vemko_set_game_folder(folder.c_str());
        resets = 0;
    }
    void TearDown() override
    {
        vemko_reset();
        vemko_set_game_folder(".");
        fs::remove_all(folder);
    }
    void restart()
    {
        vemko_reset();
        ASSERT_EQ(setup_cmos(&SETUP), 0);
    }
    std::vector<uint8_t> image(const char *name = "cmos1.dat")
    {
        std::ifstream in(folder / name, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void write_image(const std::vector<uint8_t> &b, const char *name = "cmos1.dat")
    {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), b.size());
    }
    // A program start: what the loader said.
    std::string start()
    {
        vemko_reset();
        testing::internal::CaptureStderr();
        int result = setup_cmos(&SETUP);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0) << err;
        return err;
    }
    uint32_t audit(int n)
    {
        uint32_t value = 0;
        EXPECT_EQ(get_audit(n, &value), 0);
        return value;
    }
    // The files the loader kept aside.
    std::vector<fs::path> kept()
    {
        std::vector<fs::path> found;
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("cmos1.dat.", 0) == 0)
                found.push_back(e.path());
        return found;
    }
};

// Audit n of an image set to `value` with its CRC, as the diagnostics change it.
void set_image_audit(std::vector<uint8_t> &b, uint32_t n, uint32_t value)
{
    memcpy(&b[8 * n], &value, 4);
    uint32_t crc = vkcmos_crc32(&b[8 * n], 4);
    memcpy(&b[8 * n + 4], &crc, 4);
}

// Our own area of an image made to name another layout, its CRC right.
void set_other_layout(std::vector<uint8_t> &b)
{
    uint32_t own = 8 * AUDITS;
    b[own + 8] ^= 1;
    uint32_t crc = vkcmos_crc32(&b[own], 188);
    memcpy(&b[own + 188], &crc, 4);
}

TEST(CmosCrc, IsTheCksumCrc)
{
    EXPECT_EQ(vkcmos_crc32("abc", 3), 1219131554u);
    EXPECT_EQ(vkcmos_crc32("", 0), 0xFFFFFFFFu);
}

TEST_F(Cmos, ValuesSurviveARestartInTheLayoutTheDiagnosticsRead)
{
    ASSERT_EQ(setup_cmos(&SETUP), 0);
    EXPECT_EQ(resets, 1);  // a new image: the game's records come from its reset
    int32_t value;
    const struct {
        int number;
        int32_t value;
    } defaults[] = {{0, 0}, {2, 50}, {3, 50}, {47, 0}, {48, 2}, {49, 1}, {54, 55}, {58, 255}, {99, 0}};
    for (const auto &d : defaults) {
        ASSERT_EQ(get_adjustment(d.number, &value), 0) << d.number;
        EXPECT_EQ(value, d.value) << d.number;
    }
    uint8_t history[220], table[16];
    for (int i = 0; i < 220; i++)
        history[i] = static_cast<uint8_t>(i);
    memset(table, 7, sizeof table);
    ASSERT_EQ(set_adjustment(61, 33), 0);
    ASSERT_EQ(set_audit(34, 7, 0), 0);
    ASSERT_EQ(increment_audit(34), 0);
    ASSERT_EQ(set_generic_record(8, 0, history), 0);
    ASSERT_EQ(set_generic_record(3, 9, table), 0);
    ASSERT_EQ(force_cmos_update(), 0);

    restart();
    EXPECT_EQ(resets, 1);
    uint32_t audit;
    ASSERT_EQ(get_audit(34, &audit), 0);
    EXPECT_EQ(audit, 8u);
    ASSERT_EQ(get_adjustment(61, &value), 0);
    EXPECT_EQ(value, 33);
    uint8_t back[220];
    ASSERT_EQ(get_generic_record(8, 0, back), 0);
    EXPECT_EQ(memcmp(back, history, 220), 0);
    ASSERT_EQ(get_generic_record(0, 0, back), 0);
    EXPECT_EQ(back[0], 0xAB);

    std::vector<uint8_t> b = image();
    ASSERT_EQ(b.size(), 32768u);
    EXPECT_EQ(word_at(b, 8 * 34), 8u);
    EXPECT_EQ(word_at(b, 8 * 34 + 4), vkcmos_crc32(&b[8 * 34], 4));
    EXPECT_EQ(word_at(b, ADJUST_OFFSET + 4 * 61), 33u);
    EXPECT_EQ(word_at(b, ADJUST_CRC_OFFSET), vkcmos_crc32(&b[ADJUST_OFFSET], 4 * ADJUSTMENTS));
    uint32_t o = entry_offset(3, 9);
    EXPECT_EQ(b[o], 7);
    EXPECT_EQ(word_at(b, o + 16), vkcmos_crc32(&b[o], 16));
    o = entry_offset(8, 0);
    EXPECT_EQ(b[o + 219], 219);
    EXPECT_EQ(word_at(b, o + 220), vkcmos_crc32(&b[o], 220));
}

// A folder whose image cannot be written (the new file's name taken) fails every write alike: the
// failure is said once until a write succeeds, then said again at the next one; sane.log gets
// the same lines.
TEST_F(Cmos, AWriteThatFailsIsSaidOnceUntilOneSucceeds)
{
    fs::create_directories(folder / "Tavren Games");
    os_cabinet_use(folder.c_str());
    restart();
    const std::string failed = "vemko: " + (folder / "cmos1.dat").string() + " cannot be written: cannot create " +
                               (folder / "cmos1.tmp").string() + " (Is a directory)\n";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        fs::create_directory(folder / "cmos1.tmp");
        testing::internal::CaptureStderr();
        for (uint32_t n = 0; n < 14; n++) {
            ASSERT_EQ(set_audit(0, n, 1), 0);
            EXPECT_EQ(force_cmos_update(), -1);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), failed);
        fs::remove(folder / "cmos1.tmp");
        testing::internal::CaptureStderr();
        EXPECT_EQ(force_cmos_update(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "vemko: cmos1.dat written again\n");
        EXPECT_EQ(image()[0], 13);
    }
    std::ifstream log(folder / "Tavren Games" / "Exception Logs" / "sane.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line.substr(0, line.find(" at:  ")));
    const std::string said = failed.substr(strlen("vemko: "), failed.size() - strlen("vemko: ") - 1);
    EXPECT_EQ(lines, (std::vector<std::string>{said, "cmos1.dat written again", said, "cmos1.dat written again"}));
    os_cabinet_use("");
}

// A description file that cannot be written leaves the last one written for the diagnostics;
// where there is none, what they go without is said. Each file is written on its own.
TEST_F(Cmos, ADescriptionThatCannotBeWrittenKeepsTheLastOrIsSaidMissing)
{
    ASSERT_EQ(setup_cmos(&SETUP), 0);
    struct Case {
        const char *blocked, *removed;
        int result;
        const char *missing;  // what is said of the missing file, or nullptr
    } cases[] = {
        {"audits.fmt.tmp", "adjust.fmt", CMOS_SETUP_FILES_UNWRITTEN, nullptr},  // written all the same
        {"audits.fmt.tmp", "audits.fmt", CMOS_SETUP_FILES_MISSING, "the diagnostics cannot take up the game"},
        {"adjust.fmt.tmp", "adjust.fmt", CMOS_SETUP_FILES_MISSING, "the diagnostics show none of its adjustments"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        fs::remove(folder / c.removed);
        fs::create_directory(folder / c.blocked);
        vemko_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(setup_cmos(&SETUP), c.result);
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.missing)
            EXPECT_NE(err.find("vemko: there is no " + (folder / c.removed).string() + ": " + c.missing +
                               " until it is written\n"),
                      std::string::npos)
                << err;
        else
            EXPECT_TRUE(fs::exists(folder / c.removed)) << err;
        EXPECT_EQ(err.find("there is no") == std::string::npos, c.missing == nullptr) << err;
        fs::remove(folder / c.blocked);
    }
}

TEST_F(Cmos, RefusesNumbersOutsideTheLayout)
{
    int32_t value;
    uint32_t audit;
    uint8_t buffer[220];
    EXPECT_NE(get_adjustment(0, &value), 0);  // before the set-up
    ASSERT_EQ(setup_cmos(&SETUP), 0);
    EXPECT_NE(get_adjustment(-1, &value), 0);
    EXPECT_NE(get_adjustment(100, &value), 0);
    EXPECT_NE(set_adjustment(100, 1), 0);
    EXPECT_NE(get_audit(201, &audit), 0);
    EXPECT_NE(increment_audit(-1), 0);
    EXPECT_NE(get_generic_record(9, 0, buffer), 0);
    EXPECT_NE(get_generic_record(0, 10, buffer), 0);
    EXPECT_NE(set_generic_record(8, 1, buffer), 0);
    EXPECT_EQ(get_audit(200, &audit), 0);
}

TEST_F(Cmos, RefusesLayoutsThatDoNotFit)
{
    uint32_t layout[CMOS_LAYOUT_WORDS];
    memcpy(layout, LAYOUT, sizeof layout);
    cmos_setup_t s = SETUP;
    s.layout = layout;
    layout[1] = 0x4000;
    EXPECT_NE(setup_cmos(&s), 0);
    layout[1] = 0x8000;
    layout[23] = 200;  // 200 history records of 220 bytes
    EXPECT_NE(setup_cmos(&s), 0);
    layout[23] = 1;
    layout[6] = 17;
    EXPECT_NE(setup_cmos(&s), 0);
    EXPECT_NE(setup_cmos(nullptr), 0);
}

TEST_F(Cmos, ACorruptedAreaIsReportedAndReset)
{
    struct Case {
        const char *name;
        uint32_t offset;           // the byte flipped
        const char *report;        // in the message on stderr
        bool audit_5_kept, adjustment_kept, records_reset;
    } cases[] = {
        {"one audit", 8 * 5, "audit 5 failed", false, true, false},
        {"the adjustments", ADJUST_OFFSET + 4 * 61, "adjustments failed", true, false, false},
        {"a table entry", entry_offset(2, 3) + 1, "kind 2 entry 3 failed", true, true, true},
        {"our own area", 8 * AUDITS + 12, "our own area failed its CRC", true, true, false},
    };
    for (const Case &c : cases) {
        TearDown();  // each case in a folder of its own
        SetUp();
        ASSERT_EQ(setup_cmos(&SETUP), 0);
        set_audit(5, 55, 0);
        set_adjustment(61, 33);
        ASSERT_EQ(force_cmos_update(), 0);
        std::vector<uint8_t> b = image();
        b[c.offset] ^= 0x5A;
        write_image(b);
        resets = 0;
        vemko_reset();
        testing::internal::CaptureStderr();
        int result = setup_cmos(&SETUP);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_NE(err.find(c.report), std::string::npos) << c.name << ": " << err;
        uint32_t audit;
        int32_t adjustment;
        get_audit(5, &audit);
        get_adjustment(61, &adjustment);
        EXPECT_EQ(audit, c.audit_5_kept ? 55u : 0u) << c.name;
        EXPECT_EQ(adjustment, c.adjustment_kept ? 33 : 0) << c.name;
        EXPECT_EQ(resets, c.records_reset ? 1 : 0) << c.name;
        std::vector<uint8_t> fixed = image();  // the repaired image is written at once
        EXPECT_EQ(word_at(fixed, ADJUST_CRC_OFFSET), vkcmos_crc32(&fixed[ADJUST_OFFSET], 4 * ADJUSTMENTS)) << c.name;
    }
}

TEST_F(Cmos, AnImageOfAnotherLayoutIsResetWhole)
{
    ASSERT_EQ(setup_cmos(&SETUP), 0);
    set_audit(5, 55, 0);
    ASSERT_EQ(force_cmos_update(), 0);
    std::vector<uint8_t> b = image();
    set_other_layout(b);
    write_image(b);
    resets = 0;
    std::string err = start();
    EXPECT_NE(err.find("cmos1.dat not taken whole (written for another layout)"), std::string::npos) << err;
    EXPECT_NE(err.find("a new one is made from the factory settings"), std::string::npos) << err;
    EXPECT_EQ(audit(5), 0u);
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(kept().size(), 1u);
    EXPECT_EQ(image(kept()[0].filename().c_str()), b);
}

// The writer for real: a child process writes until it is killed at a random moment; every
// write acknowledged before the kill is in the image, which loads whole.
TEST_F(Cmos, AWriterKilledAtRandomMomentsLosesNoAcknowledgedWrite)
{
    uint32_t value = 0;
    for (int cycle = 0; cycle < 6; cycle++) {
        cmos_kill_t r = cmos_kill_cycle(folder.c_str(), value, 8);
        EXPECT_EQ(r.fault, "") << "cycle " << cycle;
        EXPECT_GE(r.loaded, r.acknowledged) << "cycle " << cycle;
        value = r.loaded;
    }
    EXPECT_GT(value, 0u);
}

// Our write count picks the image, whatever the file times say; the diagnostics' copies keep the
// count, so among them the later time wins.
TEST_F(Cmos, TheImageWrittenLastByUsIsTaken)
{
    struct Case {
        const char *name;
        int writes_since_copy;   // by us, after the copy (audit 1 = 9) was made
        int copy_seconds_later;  // the copy's time against cmos1.dat's
        uint32_t audit_1;
        const char *taken;
    } cases[] = {
        {"an older copy with a later time", 2, 5, 6, "CMOS image cmos1.dat taken"},
        {"a copy from the diagnostics", 0, 5, 9, "CMOS image CMOS3.DAT taken"},
        {"the same count and time", 0, 0, 9, "CMOS image CMOS3.DAT taken"},  // the first name in byte order
        {"the same count, older", 0, -5, 6, "CMOS image cmos1.dat taken"},
    };
    for (const Case &c : cases) {
        TearDown();  // each case in a folder of its own
        SetUp();
        ASSERT_EQ(setup_cmos(&SETUP), 0);
        set_audit(1, 5, 0);
        ASSERT_EQ(force_cmos_update(), 0);
        std::vector<uint8_t> copy = image();
        set_image_audit(copy, 1, 9);
        write_image(copy, "CMOS3.DAT");
        std::vector<uint8_t> own = image();
        set_image_audit(own, 1, 6);
        write_image(own);
        for (int n = 0; n < c.writes_since_copy; n++) {
            set_audit(1, 6, 0);
            ASSERT_EQ(force_cmos_update(), 0);
        }
        std::ofstream(folder / "cmos4.dat") << "short";
        auto time = fs::last_write_time(folder / "cmos1.dat");
        fs::last_write_time(folder / "CMOS3.DAT", time + std::chrono::seconds(c.copy_seconds_later));
        fs::last_write_time(folder / "cmos4.dat", time + std::chrono::seconds(60));
        std::string err = start();
        EXPECT_EQ(audit(1), c.audit_1) << c.name;
        EXPECT_NE(err.find(c.taken), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find("cmos4.dat not taken (truncated: 5 bytes instead of 32768)"), std::string::npos) << err;
    }
}

// A cmos1.dat that cannot be taken whole is kept under another name with a message; a whole copy
// beside it comes first, then what of it still passes its checks.
TEST_F(Cmos, ADamagedImageIsKeptAndAWholeCopyTaken)
{
    struct Case {
        const char *name;
        size_t size;  // of the damaged cmos1.dat; 0: one bad byte in our own area
        bool copy;    // a whole cmos2.dat beside it, audit 1 = 4
        const char *report;
        uint32_t audit_1;
    } cases[] = {
        {"truncated", 1000, false, "cmos1.dat not taken whole (truncated: 1000 bytes instead of 32768)", 0},
        {"over-long", 40000, false, "cmos1.dat not taken whole (over-long: 40000 bytes instead of 32768)", 0},
        {"truncated, a copy", 1000, true, "cmos1.dat not taken whole (truncated", 4},
        {"our own area bad", 0, false, "cmos1.dat not taken whole (our own area failed its CRC)", 5},
        {"our own area bad, a copy", 0, true, "cmos1.dat not taken whole (our own area failed its CRC)", 4},
    };
    for (const Case &c : cases) {
        TearDown();  // each case in a folder of its own
        SetUp();
        ASSERT_EQ(setup_cmos(&SETUP), 0);
        set_audit(1, 4, 0);
        ASSERT_EQ(force_cmos_update(), 0);
        if (c.copy)
            write_image(image(), "cmos2.dat");
        set_audit(1, 5, 0);
        ASSERT_EQ(force_cmos_update(), 0);
        std::vector<uint8_t> damaged = image();
        if (c.size)
            damaged.resize(c.size, 0x77);
        else
            damaged[8 * AUDITS + 20] ^= 1;
        write_image(damaged);
        std::string err = start();
        EXPECT_NE(err.find(c.report), std::string::npos) << c.name << ": " << err;
        EXPECT_EQ(audit(1), c.audit_1) << c.name;
        std::vector<fs::path> aside = kept();
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_EQ(image(aside[0].filename().c_str()), damaged) << c.name;
        EXPECT_EQ(image().size(), 32768u) << c.name;  // a whole image in its place
    }
}

// ---- the description files, read with the keyword tables the diagnostics use ----

TEST_F(Cmos, TheDescriptionFilesParseWithTheDiagnosticsKeywords)
{
    ASSERT_EQ(setup_cmos(&SETUP), 0);
    FmtParsed parsed;
    ASSERT_TRUE(fmt_parse_audits(folder / "audits.fmt", &parsed));
    EXPECT_EQ(parsed.size, 32768u);
    EXPECT_EQ(parsed.audits, AUDITS);
    EXPECT_EQ(parsed.adjustments, ADJUSTMENTS);
    EXPECT_EQ(parsed.tables, 9u);
    EXPECT_EQ(parsed.tables_closed, 9u);
    ASSERT_EQ(parsed.shapes.size(), 9u);
    EXPECT_EQ(parsed.shapes[0], std::make_pair(16u, 10u));
    EXPECT_EQ(parsed.shapes[8], std::make_pair(220u, 1u));
    EXPECT_EQ(parsed.items, std::vector<std::string>{"general game audits"});
    EXPECT_EQ(parsed.audit_lines.size(), 2u);

    ASSERT_TRUE(fmt_parse_adjust(folder / "adjust.fmt", &parsed));
    EXPECT_EQ(parsed.adjustment_numbers, (std::vector<int>{0, 2, 3, 47, 48, 49, 54, 58}));
    EXPECT_EQ(parsed.adjustment_names[0], "free play");
    EXPECT_EQ(parsed.list_items, 5);
    EXPECT_FALSE(fs::exists(folder / "audits.fmt.tmp"));
}

}  // namespace
