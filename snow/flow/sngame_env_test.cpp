/*
 * Checks how a setting is found and converted: the environment first, then game.env in the working
 * folder, then the one in its parent. The tests write those files through the fixture's folder and
 * call the look-up, which asks for the files again on each call, so a test can rewrite one and
 * look again. The environment belongs to the whole process, so names set through the fixture are
 * taken out after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "flow_test_support.h"
#include "sngame.h"

namespace
{
// The look-up uses relative paths, game.env and ../game.env, so folder.game has to be the working
// folder while a test runs.
struct Settings : testing::Test {
    FlowFolder folder;
    std::vector<std::string> set_names;
    void setenv_for_test(const char *name, const char *value)
    {
        ::setenv(name, value, 1);
        set_names.emplace_back(name);
    }
    void TearDown() override
    {
        // A name left behind would win over the files in later tests. Names are removed, not put
        // back to an earlier value.
        for (const std::string &name : set_names)
            ::unsetenv(name.c_str());
    }
};

// Seven characters more than a file's value may keep, so the cut shows.
const std::string LONG_VALUE(70, 'x');
} // namespace

TEST_F(Settings, LookUpOrderAndProfileRules)
{
    // IN_OTHER stands under another header and COMMENTED behind a ';', so both must come back
    // null. The matching header differs in case and ends in CR LF, which must be absorbed before
    // the keys below it count.
    FlowFolder::write(folder.game / "game.env", "; a comment = not a key\n"
                                                "[Other]\n"
                                                "IN_OTHER=1\n"
                                                "[vintrakolmesk]\r\n"
                                                "  both_set = file \r\n"
                                                "EMPTY_HERE=\n"
                                                ";COMMENTED=1\n"
                                                "LONG=" + LONG_VALUE + "\n"
                                                "Mixed_Case=yes\n");
    FlowFolder::write(folder.parent / "game.env", "[VintraKolmesk]\nEMPTY_HERE=parent\nONLY_PARENT=up\n");
    setenv_for_test("BOTH_SET", "environment");
    // getenv gives a non-null pointer for an empty variable, so the look-up ends there and never
    // reaches the files.
    setenv_for_test("EMPTY_ENV", "");

    struct Case {
        const char *name;
        const char *value; // 0: absent
    } cases[] = {
        {"BOTH_SET", "environment"},    // the environment wins
        {"EMPTY_ENV", ""},              // as it stands
        {"EMPTY_HERE", "parent"},       // an empty value falls through to the parent's file
        {"ONLY_PARENT", "up"},          {"MIXED_CASE", "yes"}, // keys without regard to case
        {"IN_OTHER", nullptr},          // another section
        {"COMMENTED", nullptr},         {"NOWHERE", nullptr},
    };
    for (const Case &c : cases) {
        // A value from a file sits in one static buffer that the next look-up overwrites, so it is
        // compared before the loop goes on.
        const char *value = sngame_get_env(c.name);
        if (!c.value)
            EXPECT_EQ(value, nullptr) << c.name;
        else
            EXPECT_STREQ(value, c.value) << c.name;
    }
    // Cut to 63 characters.
    EXPECT_EQ(std::string(sngame_get_env("LONG")), LONG_VALUE.substr(0, 63));
}

TEST_F(Settings, FlagsAndIntegers)
{
    // The flag is decided by the first character alone, the integer by atoi: "01" is flag 0 but
    // integer 1, and "yes" is 0 for both.
    struct Case {
        const char *value; // 0: absent
        int32_t flag, integer;
    } cases[] = {
        {"1", 1, 1},    {"10", 1, 10},  {"1abc", 1, 1},   {"01", 0, 1}, {"yes", 0, 0},
        {"true", 0, 0}, {"-1", 0, -1},  {nullptr, -1, 0},
    };
    for (const Case &c : cases) {
        FlowFolder::write(folder.game / "game.env",
                          c.value ? std::string("[VintraKolmesk]\nV=") + c.value + "\n" : std::string());
        EXPECT_EQ(sngame_get_env_flag("V"), c.flag) << (c.value ? c.value : "absent");
        EXPECT_EQ(sngame_get_env_int("V"), c.integer) << (c.value ? c.value : "absent");
        // 99 is neither the default 7 nor a value any row expects, so a missing store would show.
        int32_t flag = 99, integer = 99;
        sngame_read_env_flag("V", &flag, 7);
        sngame_read_env_int("V", &integer, 7);
        EXPECT_EQ(flag, c.flag == -1 ? 7 : c.flag);
        EXPECT_EQ(integer, c.integer == -1 ? 7 : c.integer); // absent stores 0, only -1 the default
    }
}

TEST_F(Settings, LoadSettingsDefaults)
{
    FlowFolder::write(folder.game / "game.env", "[VintraKolmesk]\nSELECT_TRACK=-1\nGAME_CYCLE_MODE=1\n");
    sngame_load_settings();
    EXPECT_EQ(sngame_get_select_track(), 0);
    EXPECT_EQ(sngame_get_cycle_mode(), 1);
    EXPECT_EQ(sngame_fan_enable, 1); // absent: the fan runs
    EXPECT_EQ(sngame_shaker_enable, 1);
    EXPECT_EQ(sngame_game_end, 0);

    // GAME_CYCLE_MODE is gone from this file, so its 1 from the first load must fall back to 0: a
    // load writes every setting and carries nothing over.
    FlowFolder::write(folder.game / "game.env", "[VintraKolmesk]\nSELECT_TRACK=4\nFAN_ENABLE=0\n");
    sngame_load_settings();
    EXPECT_EQ(sngame_get_select_track(), 4);
    EXPECT_EQ(sngame_fan_enable, 0);
    EXPECT_EQ(sngame_get_cycle_mode(), 0);
}

// A damaged game.env is named, once however often it is read: one far too big (3 GiB, sparse)
// is refused at once and the parent's settings stand; a damaged line is said with its number
// and the lines after it are read.
TEST_F(Settings, DamagedFilesAreNamedOnceAndSkipped)
{
    FlowFolder::write(folder.parent / "game.env", "[VintraKolmesk]\nV=parent\n");
    // 3 << 30 is 3221225472, too big for a 32-bit int, hence the uintmax_t operand. The NUL row
    // passes its length, 28, because a plain C string would end at the NUL.
    struct Case {
        const char *what;
        std::string text;
        uintmax_t size;  // stretched to this many bytes (a sparse tail of NULs); 0: as written
        const char *value, *said;
    } cases[] = {
        {"3 GiB, sparse", "[VintraKolmesk]\nV=here\n", uintmax_t{3} << 30, "parent", "game.env: 3221225472 bytes, more than a set-up file may have"},
        {"a NUL byte", std::string("[VintraKolmesk]\nV\0=x\nV=here\n", 28), 0, "here", "game.env line 2: a NUL byte in the line; line ignored"},
        {"a long line", "[VintraKolmesk]\nV=" + std::string(3000, 'x') + "\nV=here\n", 0, "here", "game.env line 2: line too long; line ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder.game / "game.env");
        FlowFolder::write(folder.game / "game.env", c.text);
        if (c.size)
            std::filesystem::resize_file(folder.game / "game.env", c.size);
        testing::internal::CaptureStderr();
        // Each look reads the file again, so the second would repeat the message if it were not
        // held back.
        for (int look = 0; look < 2; look++)
            EXPECT_STREQ(sngame_get_env("V"), c.value);
        std::string said = testing::internal::GetCapturedStderr();
        // If the message is missing, at + 1 wraps to 0 and the second search also finds nothing;
        // the check in between is the one that fails.
        size_t at = said.find(c.said);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(c.said, at + 1), std::string::npos) << said;
    }
}
