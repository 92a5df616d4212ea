// Test stand-ins for the game modules not built yet. Each fake logs its call with the arguments,
// in order, and answers with a value the test set under the function's name (0 when unset).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Clears the log and the answers, puts the recording audio library under the sound layer, and
// sets the flow's words that tests set (track, catch-up, clamp turn, tune countdown, event masks) to 0,
// and select's outcome and controls sample to a single cabinet's with the controls at rest.
void snfakes_reset();
void snfakes_install_audio();
// The attract demo race running (a process of its class) or not: what attract's own tests do not need.
void snfakes_set_demo_running(int32_t running);
void snfakes_call(const char *format, ...) __attribute__((format(printf, 1, 2)));
const std::vector<std::string> &snfakes_log();
bool snfakes_called(const std::string &prefix); // some logged call starts with prefix

void snfakes_set(const std::string &name, double value);
double snfakes_value(const std::string &name);
inline int32_t snfakes_int(const std::string &name) { return static_cast<int32_t>(snfakes_value(name)); }

// The entity number of a sled in a logged call; -1 for none.
struct snow_ship_t;
int32_t snfakes_entity(const snow_ship_t *ship);
