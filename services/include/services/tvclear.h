// Clear ALL's and Full Factory Restore's games' part: the diagnostics change the registry and
// mark the games' CMOS images as owed in one transaction, then write the images. A game's part is
// done when its images are written so; a cut between the two, or images that cannot be written,
// are finished by whoever opens the images first (tolvar before a game, the game's own start, the
// diagnostics before they read them), so the operator never finds the coin pages at 0 and the
// game pages full, and no count made after the clear is cleared by its finish.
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

// What a game's images may be owed.
enum tv_owed_t { TV_OWED_CLEAR, TV_OWED_FACTORY };

// Every coin audit cleared, the watchdog resets deleted and the games' part marked as owed, in
// one transaction (at most TV_MAX_CLEARED_GAMES games). 0 success, 1 failure (nothing changed).
int clear_all_marked(const tv_cleared_game_t *games, int count);
// As clear_all_marked, with the default pricing and the games' factory settings owed too .
int factory_restore_marked(const tv_cleared_game_t *games, int count);
// Whether the images in `host_folder` (a host path) are owed `what`, and of how many audits.
bool tv_owed(tv_owed_t what, const char *host_folder, uint32_t *audits);
// The images in `host_folder` written as `what` owed them: that part is done.
void tv_owed_done(tv_owed_t what, const char *host_folder);
// The audits of every whole image ("cmos*.dat" of the image's size) in `folder` to 0, each
// image written safely. False when one could not be read or written.
bool clear_image_audits(const char *folder, uint32_t audits);
// A Clear ALL cut before its games' part: their images' audits cleared now and said once (stderr
// and "sane.log"), each game's mark removed with its images cleared; a game whose images cannot
// be written stays owed. Nothing owed does nothing. Called before anything reads the images:
// tolvar's supervision before each start of the game, the game's start, the diagnostics' start.
void finish_clear_all();
