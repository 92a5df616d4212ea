// For the tests only: the uptime process's counts, which the program uses inside snmain.cpp
// alone. A test reads what the process counted, sets the passes a write turns into seconds, and
// clears `uptime_counting` to stand for a start whose process has not read its audits yet. The
// game thread's, as the process that counts them.
#pragma once
#include <cstdint>

extern uint32_t uptime_frames, uptime_play_frames;  // passes since the process started; those in play
extern uint32_t uptime_start_up, uptime_start_play; // audits 32 and 33 as the process read them
extern bool uptime_counting; // the process has read the audits it counts on from
