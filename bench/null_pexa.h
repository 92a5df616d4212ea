// A graphics-object library that keeps textures by name and draws nothing, for benchmarks on the
// null Glide: handles 1.. in load order, draw objects not listed (the benchmark calls the draws).
#pragma once

// Installs the table with no textures.
void null_pexa_open();
