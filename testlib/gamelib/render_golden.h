// Golden frames of the render tests, stored as presented (top row first).
// RENDER_GOLDEN_UPDATE=1 rewrites the goldens.
#pragma once
#include <string>

// Compares the presented frame with <folder>/<name>.png; on a mismatch the actual frame is
// written beside the test program. Tests pass their own test_golden_dir.
void render_expect_golden(const std::string &folder, const std::string &name);
