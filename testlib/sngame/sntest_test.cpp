/*
 * Checks that the kit logs formatted calls in order, matches them by prefix, and returns answers
 * as set, 0 before that and again after a reset.
 */
#include <gtest/gtest.h>

#include "sntest.h"

TEST(Sntest, LogsCallsInOrderAndAnswersWhatWasSet)
{
    sntest_reset();
    sntest_call("a(%d)", 1);
    sntest_call("b(%s, %.1f)", "x", 2.5);
    EXPECT_EQ(sntest_log(), (std::vector<std::string>{"a(1)", "b(x, 2.5)"}));
    EXPECT_TRUE(sntest_called("b("));
    EXPECT_FALSE(sntest_called("c("));

    EXPECT_EQ(sntest_int("answer"), 0);
    sntest_set("answer", 7);
    EXPECT_EQ(sntest_int("answer"), 7);

    sntest_reset();
    EXPECT_TRUE(sntest_log().empty());
    EXPECT_EQ(sntest_int("answer"), 0);
}
