// Race checkpoints.
#pragma once
#include <cstdint>

void snchkpnt_pass_checkpoint(int32_t id, int32_t show);
