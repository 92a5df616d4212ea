// The feedback motor's calibration and drive, for the plug-in's tests and its burn-ins.
#pragma once
#include "kelbrin.h"

// The wheel's position from -1.0 (left) to 1.0 (right), after a scan.
float feedback_position();
// Direction < 0 left, 0 centre, > 0 right, at `strength` 0.0-1.0 of the motor.
void feedback_drive(int direction, float strength);
// The wheel calibration on the values of the feedback start; true when it found them all, false
// at once when a stop ends a wait (kb_stopping).
bool feedback_calibrate();
// Stops the feedback worker (waits up to 2.9 s for it) and clears the calibrated flag.
void feedback_poweroff();
// The setting byte the motor commands carry: 0 until the first calibration of the run, then 6.
uint8_t feedback_setting();
bool feedback_calibrated();
// As at load: no worker, setting 0 (tests).
void feedback_reset();
