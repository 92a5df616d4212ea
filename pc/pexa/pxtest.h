// Test support for the library: a fixture on a fresh library in step mode, headless, with a
// game folder of its own; golden frames.
#pragma once
#include "pxinternal.h"
#include "pexa/pexa_fonts.h"
#include "mkvrk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

void pxtest_write(const std::string &name, const std::vector<uint8_t> &bytes);
std::string pxtest_folder();

// Compares the frame last presented with golden/<name>.png (PEXA_GOLDEN_UPDATE=1 rewrites it);
// on a mismatch the actual frame is written beside the test program.
void pxtest_expect_golden(const std::string &name);

struct PexaTest : testing::Test {
    void SetUp() override;
    void TearDown() override;
};
