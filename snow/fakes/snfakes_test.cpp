/*
 * Checks the fakes' own log and answers: calls come back formatted and in order, and an unset name
 * answers 0.
 */
#include <gtest/gtest.h>

#include "snfakes.h"

TEST(Snfakes, LogsCallsInOrderAndAnswersWhatWasSet)
{
    snfakes_reset();
    snfakes_call("a(%d)", 1);
    snfakes_call("b(%s, %.1f)", "x", 2.5);
    EXPECT_EQ(snfakes_log(), (std::vector<std::string>{"a(1)", "b(x, 2.5)"}));
    EXPECT_TRUE(snfakes_called("b("));
    EXPECT_FALSE(snfakes_called("c("));

    EXPECT_EQ(snfakes_int("answer"), 0);
    snfakes_set("answer", 7);
    EXPECT_EQ(snfakes_int("answer"), 7);

    // A reset must clear both stores, so the 7 set above reads as 0 again.
    snfakes_reset();
    EXPECT_TRUE(snfakes_log().empty());
    EXPECT_EQ(snfakes_int("answer"), 0);
}
