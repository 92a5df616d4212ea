#include <sys/stat.h>

#include "os/osreg.h"
#include "services/tvclear.h"
#include "tvtest.h"

namespace {

constexpr const char *CLEAR_ALL_PATH = "Software\\Tavren Games\\Tolvar\\clear all";

// Games' folders under the test's cabinet, each with its CMOS images, every audit 7.
struct ClearAll : ServiceTest {
    std::filesystem::path games() const { return root / "Tavren Games"; }
    void image(const std::string &game, const char *name) const
    {
        std::filesystem::create_directories(games() / game);
        write(games() / game / name, std::string(TV_CMOS_IMAGE_SIZE, '\x07'));
    }
    uint32_t first_word(const std::string &game, const char *name) const
    {
        std::string bytes = read(games() / game / name);
        uint32_t word = 0xFFFFFFFF;
        if (bytes.size() >= 4)
            memcpy(&word, bytes.data(), 4);
        return word;
    }
    static bool owed(const char *folder)
    {
        os_hkey_t key;
        if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, CLEAR_ALL_PATH, &key))
            return false;
        bool there = os_reg_query_value(key, folder, nullptr, nullptr, nullptr) == 0;
        os_reg_close_key(key);
        return there;
    }
};

// An image that cannot be written (its new file's name taken by a folder) leaves its game owed,
// yet every other image of the game is cleared, whichever comes first in the folder; once it can
// be written, the next finish clears it and only it.
TEST_F(ClearAll, AnImageThatCannotBeWrittenKeepsItsGameOwedAndTheOthersAreCleared)
{
    const char *blocked_cases[] = {"cmos1.dat", "cmos2.dat"};
    for (const char *blocked : blocked_cases) {
        SCOPED_TRACE(blocked);
        for (const char *name : {"cmos1.dat", "cmos2.dat"})
            image("Snow", name);
        image("Other", "cmos1.dat");
        std::filesystem::create_directories(games() / "Snow" / (std::string(blocked) + ".new"));
        const tv_cleared_game_t marked[] = {{"\\Tavren Games\\Snow", 1}, {"\\Tavren Games\\Other", 1}};
        ASSERT_EQ(clear_all_marked(marked, 2), 0);
        testing::internal::CaptureStderr();
        finish_clear_all();
        std::string said = testing::internal::GetCapturedStderr();
        const char *other = strcmp(blocked, "cmos1.dat") ? "cmos1.dat" : "cmos2.dat";
        EXPECT_EQ(first_word("Snow", blocked), 0x07070707u);
        EXPECT_EQ(first_word("Snow", other), 0u);
        EXPECT_EQ(first_word("Other", "cmos1.dat"), 0u);
        EXPECT_TRUE(owed("\\Tavren Games\\Snow"));
        EXPECT_FALSE(owed("\\Tavren Games\\Other"));  // done: its counts from now on are kept
        EXPECT_NE(said.find("Clear ALL: the audits of \"\\Tavren Games\\Snow\" cannot be cleared yet"), std::string::npos)
            << said;
        // Writable again, after the other game counted on: the finish clears the owed game only.
        std::filesystem::remove(games() / "Snow" / (std::string(blocked) + ".new"));
        image("Other", "cmos1.dat");
        testing::internal::CaptureStderr();
        finish_clear_all();
        said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(first_word("Snow", blocked), 0u);
        EXPECT_EQ(first_word("Other", "cmos1.dat"), 0x07070707u);
        EXPECT_FALSE(owed("\\Tavren Games\\Snow"));
        EXPECT_EQ(said, "Clear ALL was cut short: the games' audits are cleared now\n");
        os_hkey_t key;
        EXPECT_NE(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, CLEAR_ALL_PATH, &key), 0);  // the mark gone with the last
    }
}

// A game's images written as owed by whoever opened them (the game, the diagnostics) end its part:
// a later finish leaves what was counted since.
TEST_F(ClearAll, ImagesWrittenAsOwedEndTheirGamesPart)
{
    image("Snow", "cmos1.dat");
    const tv_cleared_game_t snow = {"\\Tavren Games\\Snow", 1};
    for (tv_owed_t what : {TV_OWED_CLEAR, TV_OWED_FACTORY}) {
        SCOPED_TRACE(what);
        ASSERT_EQ(what == TV_OWED_CLEAR ? clear_all_marked(&snow, 1) : factory_restore_marked(&snow, 1), 0);
        uint32_t audits = 0;
        std::string host = (games() / "Snow").string();
        EXPECT_TRUE(tv_owed(what, host.c_str(), &audits));
        EXPECT_EQ(audits, 1u);
        EXPECT_FALSE(tv_owed(what, (games() / "Other").string().c_str(), &audits));
        tv_owed_done(what, (host + "/.").c_str());  // the same folder however it is named
        EXPECT_FALSE(tv_owed(what, host.c_str(), &audits));
        testing::internal::CaptureStderr();
        finish_clear_all();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(first_word("Snow", "cmos1.dat"), 0x07070707u);
    }
}

// A cabinet of as many games as Clear ALL and Full Factory Restore take is marked; one more is
// refused and changes nothing.
TEST_F(ClearAll, AsManyGamesAsTheLimitAreMarkedOneMoreIsRefused)
{
    std::vector<std::string> folders;
    for (int i = 0; i <= TV_MAX_CLEARED_GAMES; i++)
        folders.push_back("\\Tavren Games\\Game" + std::to_string(i));
    std::vector<tv_cleared_game_t> marked;
    for (const std::string &f : folders)
        marked.push_back({f.c_str(), 4});
    for (int (*mark)(const tv_cleared_game_t *, int) : {clear_all_marked, factory_restore_marked}) {
        ASSERT_EQ(set_audit_key(CREDITS_AUD, 5), 0);
        EXPECT_EQ(mark(marked.data(), TV_MAX_CLEARED_GAMES + 1), 1);
        EXPECT_EQ(audit(CREDITS_AUD), 5u);
        EXPECT_EQ(mark(marked.data(), TV_MAX_CLEARED_GAMES), 0);
        EXPECT_EQ(audit(CREDITS_AUD), 0u);
    }
    uint32_t audits;
    std::filesystem::create_directories(games() / "Game63");
    EXPECT_TRUE(tv_owed(TV_OWED_CLEAR, (games() / "Game63").string().c_str(), &audits));
    EXPECT_TRUE(tv_owed(TV_OWED_FACTORY, (games() / "Game63").string().c_str(), &audits));
}

}  // namespace
