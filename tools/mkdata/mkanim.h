// The sample animation libraries: one ".sal" per rider character ("dir.sal" .. "flk.sal"), each
// with the bones of a small rider skeleton (led by "sledbone" for the characters whose skeleton
// has that root) and one looping riding animation of 30 frames.
#pragma once
#include <string>

#include "mksal.h"

#define MKANIM_LIBRARIES 7
extern const char *const mkanim_library_names[MKANIM_LIBRARIES];

mksal_lib mkanim_library(int character);
bool mkanim_write_all(const std::string &game_folder);
