/*
 * Runs the tests with a listener that restores the throwing handler and zeroes the failure count
 * before each test, so none inherits another's mode.
 */
#include <gtest/gtest.h>

#include "testlib.h"

namespace
{
class AssertModeReset : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo &) override
    {
        testlib_throw_on_assert();
        testlib_reset_asserts();
    }
};
} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new AssertModeReset);
    return RUN_ALL_TESTS();
}
