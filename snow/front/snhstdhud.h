// The initials-entry HUD: the letter strip that the wheel scrolls under a fixed window, the
// banner, the cursor's underline and the pictures of the player's sled and character.
#pragma once
#include <cstdint>

constexpr uint16_t SNHSTDHUD_CLASS = 2017;       // "snhstdhud"
constexpr uint16_t SNHSTDHUD_THROB_CLASS = 2023; // "snhstdhud_throb_proc"

// The strip's letters in order, 64 pixels apart, four to a strip image.
constexpr char SNHSTDHUD_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!?-+";
constexpr int SNHSTDHUD_LETTERS = 40;
static_assert(sizeof SNHSTDHUD_ALPHABET == SNHSTDHUD_LETTERS + 1);
constexpr int SNHSTDHUD_LETTER_WIDTH = 64;
constexpr int SNHSTDHUD_STRIP_IMAGES = 11; // "ei_tt_1.vrk" .. "ei_tt_11.vrk", the last the end piece
constexpr int SNHSTDHUD_WINDOW_X = 247;    // the letter in the window stands at 247..311

// The sprites' counts by set, and their images' names and sizes (the sample data draws them).
constexpr int SNHSTDHUD_FRAME_SPRITES = 6, SNHSTDHUD_PICTURE_SPRITES = 12, SNHSTDHUD_STRIP_SPRITES = 12;
constexpr int SNHSTDHUD_UNDERLINE = 3;
struct snhstdhud_layout_t {
    const char *texture;
    float width, height, x, y; // x, y: the image's top-left corner
};
inline constexpr snhstdhud_layout_t snhstdhud_frame_layout[SNHSTDHUD_FRAME_SPRITES] = {
    {"ei_nhs1.vrk", 128, 32, 222, 360}, {"ei_nhs2.vrk", 128, 32, 301, 360}, {"ei_nhs3.vrk", 128, 32, 386, 360},
    {"ei_tline.vrk", 64, 4, 244, 182},  {"ei_tcov1.vrk", 128, 64, 247, 81}, {"ei_tcov2.vrk", 128, 64, 247, 81},
};

// Sleds 0..5, then characters 0..5.
inline constexpr snhstdhud_layout_t snhstdhud_picture_layout[SNHSTDHUD_PICTURE_SPRITES] = {
    {"ei_p3.vrk", 128, 128, 106, 166}, {"ei_p1.vrk", 128, 128, 106, 166}, {"ei_p2.vrk", 128, 128, 106, 166},
    {"ei_p4.vrk", 128, 128, 106, 166}, {"ei_p5.vrk", 128, 128, 106, 166}, {"ei_p6.vrk", 128, 128, 106, 166},
    {"ei_ps3.vrk", 128, 64, 445, 180}, {"ei_ps1.vrk", 128, 64, 445, 180}, {"ei_ps2.vrk", 128, 64, 445, 180},
    {"ei_ps4.vrk", 128, 64, 445, 180}, {"ei_ps5.vrk", 128, 64, 445, 180}, {"ei_ps6.vrk", 128, 64, 445, 180},
};

// Tile k shows letters 4k..4k+3; the end piece follows the last letter and, as tile 11, comes
// before the first.
inline constexpr snhstdhud_layout_t snhstdhud_strip_layout[SNHSTDHUD_STRIP_SPRITES] = {
    {"ei_tt_1.vrk", 256, 64, 247, 81},   {"ei_tt_2.vrk", 256, 64, 503, 81},   {"ei_tt_3.vrk", 256, 64, 759, 81},
    {"ei_tt_4.vrk", 256, 64, 1015, 81},  {"ei_tt_5.vrk", 256, 64, 1271, 81},  {"ei_tt_6.vrk", 256, 64, 1527, 81},
    {"ei_tt_7.vrk", 256, 64, 1783, 81},  {"ei_tt_8.vrk", 256, 64, 2039, 81},  {"ei_tt_9.vrk", 256, 64, 2295, 81},
    {"ei_tt_10.vrk", 256, 64, 2551, 81}, {"ei_tt_11.vrk", 256, 64, 2807, 81}, {"ei_tt_11.vrk", 256, 64, -9, 81},
};

void snhstdhud_create_sprites(); // all hidden
void snhstdhud_start(int32_t sled, int32_t character);
void snhstdhud_set_cursor(int32_t cursor);
void snhstdhud_set_done(int32_t flag);
void snhstdhud_stop();
void snhstdhud_delete_sprites();

void snhstdhud_proc(intptr_t *args);
void snhstdhud_throb_proc(intptr_t *args); // frame sprite number, alpha step

int32_t snhstdhud_get_strip_index(); // the letter in the window
