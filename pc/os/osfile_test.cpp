/*
 * Checks os_find_file against a small tree made anew for each test and removed after it. The tree
 * mixes upper and lower case, so the tests need a file system that tells the two apart.
 */
#include "os/osfile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct OsFile : testing::Test {
    fs::path root;
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be an array that can be
        // changed.
        char pattern[] = "/tmp/osfileXXXXXX";
        root = mkdtemp(pattern);
        fs::create_directories(root / "Data" / "sub");
        std::ofstream(root / "Data" / "Foo.MIF") << "12345";
        std::ofstream(root / "Data" / "sub" / "x.txt") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(OsFile, FindsNamesIgnoringCaseWithEitherSeparator)
{
    // The refused names are a missing file, a path with ".." although its target exists, and a
    // file used as a folder. Folders report size 0.
    struct Case {
        const char *name;
        bool found;
        const char *real;  // relative to the root
        int64_t size;
    } cases[] = {
        {"data\\foo.mif", true, "Data/Foo.MIF", 5},
        {"\\DATA\\FOO.MIF", true, "Data/Foo.MIF", 5},
        {"Data/Foo.MIF", true, "Data/Foo.MIF", 5},
        {"data\\SUB\\X.TXT", true, "Data/sub/x.txt", 1},
        {"data/./sub", true, "Data/sub", 0},
        {"data\\bar.mif", false, "", 0},
        {"data\\..\\data\\foo.mif", false, "", 0},
        {"foo.mif\\data", false, "", 0},
    };
    for (const Case &c : cases) {
        os_file_info_t info;
        ASSERT_EQ(os_find_file(root.c_str(), c.name, &info), c.found) << c.name;
        if (!c.found)
            continue;
        EXPECT_EQ(fs::path(info.path), root / c.real) << c.name;
        EXPECT_EQ(info.size, c.size) << c.name;
    }
}

TEST_F(OsFile, PrefersTheExactNameOverOtherCases)
{
    // Now two files differ only in case: an exact name gets its own file, and any other spelling
    // gets the first in byte order.
    std::ofstream(root / "Data" / "foo.mif") << "1";
    os_file_info_t info;
    ASSERT_TRUE(os_find_file(root.c_str(), "Data/foo.mif", &info));
    EXPECT_EQ(fs::path(info.path), root / "Data" / "foo.mif");
    ASSERT_TRUE(os_find_file(root.c_str(), "DATA/FOO.mif", &info));
    EXPECT_EQ(fs::path(info.path), root / "Data" / "Foo.MIF");  // "Foo.MIF" sorts before "foo.mif"
}

}  // namespace
