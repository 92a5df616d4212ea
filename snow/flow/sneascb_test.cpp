// The behaviour callback registry: whole names in any case, and the registry's test behaviour.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <strings.h>

#include "sncb_l1.h"
#include "sncb_l8.h"
#include "snavadrv.h"
#include "sneascb.h"
#include "testlib.h"

namespace
{

// Checks the registry from both sides: lookups by name against the expected functions, and the
// table itself for order, null callbacks and repeated names. The second test drives the test
// behaviour through its messages and compares the debug output.
TEST(CallbackRegistry, FindsWholeNamesInAnyCase)
{
    EXPECT_EQ(sneascb_find_callback("lvl1_train_cb"), LVL1_TRAIN_CB);
    EXPECT_EQ(sneascb_find_callback("LVL8_WHISPER_CB"), LVL8_WHISPER_CB);
    EXPECT_EQ(sneascb_find_callback("Callback_Test"), sneascb_callback_test);
    // A name cut short and one with an extra character both have to fail, which rules out prefix
    // matching in either direction.
    EXPECT_EQ(sneascb_find_callback("LVL1_TRAIN"), nullptr);
    EXPECT_EQ(sneascb_find_callback("LVL1_TRAIN_CB_"), nullptr);
    EXPECT_EQ(sneascb_find_callback(""), nullptr);
    EXPECT_STREQ(sneas_callback_table[0].name, "CALLBACK_TEST");
    EXPECT_STREQ(sneas_callback_table[SNEASCB_COUNT - 1].name, "LVL19_BLOB2_CB");
    EXPECT_EQ(sneas_callback_table[SNEASCB_COUNT - 1].callback, LVL19_BLOB2_CB);
    // A repeated name would collapse in the set and leave its size below SNEASCB_COUNT.
    std::set<std::string> names;
    for (const EASCallbackEntry &e : sneas_callback_table) {
        EXPECT_NE(e.callback, nullptr) << e.name;
        names.insert(e.name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(SNEASCB_COUNT));
}

TEST(CallbackRegistry, TestBehaviourNamesItsMessages)
{
    // Indexed by message number; 1, 4 and the undefined 6 take the silent default branch.
    const char *const expected[] = {"CB : INIT MESSAGE\n", "", "CB : REACTION EDGE MESSAGE\n",
                                    "CB : REACTION MESSAGE\n", "", "CB : REACTION EXIT MESSAGE\n", ""};
    for (int32_t message = 0; message < 7; message++) {
        CapturedOutput out;
        sneascb_callback_test(message, nullptr);
        EXPECT_EQ(out.text(), expected[message]) << message;
    }
}

} // namespace
