// Golden frames of the render tests. The game's screen y runs up, so a frame is stored bottom
// row first, as the cabinet shows it. RENDER_GOLDEN_UPDATE=1 rewrites the goldens.
#pragma once
#include <string>

// Compares the presented frame with golden/<name>.png; on a mismatch the actual frame is
// written beside the test program.
void render_expect_golden(const std::string &name);
