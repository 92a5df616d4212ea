// Race checkpoints: each adds its bonus seconds to the countdown once a race.
#pragma once
#include <cstdint>

constexpr int SNCHKPNT_MAX = 32;
constexpr int32_t SNCHKPNT_GROUP = 2; // the scene scripts' path point group of checkpoints

void snchkpnt_clear();
// `id`: the path index the sled passed; `show`: the local player's, with sound and banner.
void snchkpnt_pass_checkpoint(int32_t id, int32_t show);
