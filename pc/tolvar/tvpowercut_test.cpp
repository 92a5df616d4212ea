#include <filesystem>

#include "tvpowercut.h"
#include "tvtest.h"

namespace {

using PowerCut = ServiceTest;

TEST_F(PowerCut, KilledAtRandomMomentsTolvarNeitherLosesNorDoublesACoin)
{
    os_clock_use_real();
    std::string tolvar = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tolvar").string();
    powercut_result_t result;
    ASSERT_TRUE(tolvar_powercut(tolvar.c_str(), root.c_str(), 6, 1234, &result));
    EXPECT_GT(result.coins, 0u);
    EXPECT_EQ(result.lost, 0u);
    EXPECT_EQ(result.doubled, 0u);
    EXPECT_EQ(result.credits_off, 0u);
}

}  // namespace
