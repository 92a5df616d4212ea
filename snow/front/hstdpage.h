// The high-score table page: one track's table over its backdrop, rows sliding in one after
// another, the best row cycling colour and, after an initials entry, the new row blinking.
#pragma once
#include <cstdint>

#include "hstd.h"

constexpr uint16_t HSTDPAGE_CLASS = 2036;                         // "attpage" and its processes
constexpr int32_t HSTDPAGE_AFTER_ENTRY = 0, HSTDPAGE_ATTRACT = 1; // the page flag
constexpr int HSTDPAGE_TEXT_ID = 1201;
constexpr int HSTDPAGE_ICON_WIDTH = 64, HSTDPAGE_ICON_HEIGHT = 32;
constexpr int HSTDPAGE_ROWS_FROM_TOP = 121; // the best row's baseline, down from the screen's top

extern const char *const hstdpage_titles[HSTD_TRACKS];
// The images, also for the sample data's writer.
inline constexpr const char *hstdpage_backdrops[HSTD_TRACKS] = {"t1hstd%02d.vrk", "t2hstd%02d.vrk", "t3hstd%02d.vrk",
                                                                "t4hstd%02d.vrk", "t5hstd%02d.vrk", "t6hstd%02d.vrk",
                                                                "t7hstd%02d.vrk", "t8hstd%02d.vrk"};

inline constexpr const char *hstdpage_sled_icons[HSTD_MAX_ICON + 1] = {"ms_p1.vrk", "ms_p3.vrk", "ms_p2.vrk",
                                                                       "ms_p4.vrk", "ms_p5.vrk", "ms_p6.vrk"};
inline constexpr const char *hstdpage_character_icons[HSTD_MAX_ICON + 1] = {"mh_p1.vrk", "mh_p3.vrk", "mh_p2.vrk",
                                                                            "mh_p4.vrk", "mh_p5.vrk", "mh_p6.vrk"};

// "attpage": track, ticks, page flag, 0. A track outside the tables ends it at once.
void hstdpage_proc(intptr_t *args);
void hstdpage_cleanup(); // also the attract page hook
