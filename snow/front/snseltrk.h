// Track select: the second select screen. The wheel turns a carousel of six tracks, the attack
// button steps the race modes of a linked game, the throttle or start chooses. Linked cabinets
// end together and race the track the highest-numbered chooser's record holds.
#pragma once
#include <cstdint>

constexpr int32_t SNSELTRK_TOTAL_TRACKS = 8;
constexpr int32_t SNSELTRK_TEXT_ID = 1209;
constexpr uint16_t SNSELTRK_FIRST_CLASS = 2049, SNSELTRK_LAST_CLASS = 2051;

// In the header, so that the data writer needs no game code.
inline constexpr const char *snseltrk_names[SNSELTRK_TOTAL_TRACKS] = {
    "BLIZZARD IN D.C.",    "SWISS ALPS",      "LOGGING CAMP",     "CHERNOBYL MELTDOWN",
    "LOST HIMALAYAN CITY", "FULL TEST LEVEL", "ALASKAN PIPELINE", "HAUNTED FOREST",
};

const char *snseltrk_get_name(int32_t selection); // " " for a bad selection
int32_t snseltrk_key_to_track(int32_t key);       // 19 for no track
int32_t snseltrk_track_to_key(int32_t track);
void snseltrk_run();
void snseltrk_sync_timer();
void snseltrk_cleanup();

// The race's track and difficulty pair from the nodes' level records, and who chose it.
struct snseltrk_decision_t {
    int32_t track, chooser;
    float difficulty, pace_factor;
};
snseltrk_decision_t snseltrk_decide(int32_t track);
