// The game's test kit: a log of the calls a test records, with answers it sets by name (0 when
// unset); the recording audio library under the sound layer; and the game's words as power-up
// leaves them, so each case starts from the same game.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Clears the log and the answers, puts the recording audio library under the sound layer, and
// sets the flow's words that tests set (track, catch-up, clamp turn, tune countdown, event masks) to 0,
// and select's outcome and controls sample to a single cabinet's with the controls at rest.
void sntest_reset();
// The recording audio library under the sound layer: each command logged with its arguments.
void sntest_install_audio();
// The attract demo race running (a process of its class) or not: what attract's own tests do not need.
void sntest_set_demo_running(int32_t running);
void sntest_call(const char *format, ...) __attribute__((format(printf, 1, 2)));
const std::vector<std::string> &sntest_log();
bool sntest_called(const std::string &prefix); // some logged call starts with prefix

void sntest_set(const std::string &name, double value);
double sntest_value(const std::string &name);
inline int32_t sntest_int(const std::string &name) { return static_cast<int32_t>(sntest_value(name)); }

// The entity number of a sled in a logged call; -1 for none.
struct snow_ship_t;
int32_t sntest_entity(const snow_ship_t *ship);
