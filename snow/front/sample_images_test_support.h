// The screens' tests take mkdata's sample images: written once per test program into a
// temporary folder that goes at the program's exit, and copied into each test's game folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

template <bool (*Write)(const std::string &)>
void sample_images_copy(const std::filesystem::path &game)
{
    static char dir[] = "/tmp/snow_images_XXXXXX";
    static const bool made = [] {
        EXPECT_TRUE(mkdtemp(dir));
        EXPECT_TRUE(Write(dir));
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    ASSERT_TRUE(made);
    for (const auto &image : std::filesystem::directory_iterator(dir))
        std::filesystem::copy_file(image.path(), game / image.path().filename());
}
