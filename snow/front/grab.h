// Screen grabs: the picture on the screen saved to numbered raw files "grabNN.raw" in the working
// folder, by the grab process while the attack button is held, and by the camera-path viewer.
// File: no header; rows from the top, pixels from the left, each pixel three 16-bit
// little-endian words red, green, blue, widened from the screen's 5-6-5 (0-248, 0-252, 0-248).
#pragma once
#include <cstdint>

constexpr uint16_t GRAB_CLASS = 2054;       // "grabpro"
constexpr uint32_t GRAB_ATTACK_SWITCH = 0x80; // the attack button in the player switch word
constexpr int GRAB_COOLDOWN_FRAMES = 10;

// Starts "grabpro": at race set-up when GAME_SCREEN_GRAB is set.
void grab_start();
void grab_proc(intptr_t *args);

// The next file of the run's one counter ("grab%02d.raw"); gives what grab_save_screen gives.
int grab_screen_to_next_file();
// Reads the front buffer (screen_width x screen_height) and writes it; 1 written, 0 not.
int grab_save_screen(const char *name);
// `buffer` holds the 5-6-5 rows as the lower-left-origin read gives them (row 0 the bottom one).
// 1 when the whole file was written; else 0, with a message, and no file left behind.
int grab_write_file(const uint16_t *buffer, int width, int height, const char *name);

// The counter forgets the folder: the next grab looks again for the highest number there.
void grab_reset();
