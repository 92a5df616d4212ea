// Clear ALL's games' part: the diagnostics clear the registry's audits and mark the games' CMOS
// images as owed in one transaction, then clear the images. A cut between the two is finished by
// whoever starts next (tolvar before a game, the diagnostics before they read the images), so
// the operator never finds the coin pages at 0 and the game pages full.
#pragma once
#include <cstdint>

// The games' CMOS images: the audits lead them, each as its word and the word's CRC.
constexpr uint32_t TV_CMOS_IMAGE_SIZE = 32768;

// The cksum CRC-32 of an image's areas.
uint32_t cmos_crc32(const void *data, uint32_t length);

// A game's part of Clear ALL: the folder of its images (a Windows path) and its audits' count.
struct tv_cleared_game_t {
    const char *folder;
    uint32_t audits;
};

// Every coin audit cleared, the watchdog resets deleted and the games' part marked as owed, in
// one transaction. 0 success, 1 failure (nothing changed).
int clear_all_marked(const tv_cleared_game_t *games, int count);
// The games' part done: the mark removed. 0 success, 1 failure.
int clear_all_finished();
// The audits of every whole image ("cmos*.dat" of the image's size) in `folder` to 0, each
// image written safely. False when one could not be read or written.
bool clear_image_audits(const char *folder, uint32_t audits);
// A Clear ALL cut before its games' part: their images' audits cleared now and said once (stderr
// and "sane.log"), the mark removed. Nothing owed does nothing. Called before anything reads the
// images: tolvar's supervision before each start of the game, the diagnostics at their start.
void finish_clear_all();
