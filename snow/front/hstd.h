// High-score tables: one best-times table per track in CMOS with a working copy in RAM, the
// default tables and the files the diagnostics reset them from, and the initials-entry screen
// that puts a qualifying race time into its track's table.
#pragma once
#include <bit>
#include <cstdint>

constexpr int HSTD_TRACKS = 8;
constexpr int HSTD_ENTRIES = 10;     // a table; only these reach CMOS
constexpr int HSTD_RAM_ENTRIES = 12; // the table, the new entry's slot, one spare
constexpr int HSTD_NEW_SLOT = 10;
constexpr int HSTD_INITIALS = 3;

constexpr uint16_t HSTD_CLASS = 2066;        // the entry screen's processes
constexpr uint16_t HSTD_SPEECH_CLASS = 2068; // "hstd10"
constexpr int HSTD_FONT = 9;                 // HT53, loaded for the entry only
constexpr int HSTD_STRING_ID = 1206;
constexpr int32_t HSTD_COUNTDOWN = 2760; // 46 seconds
constexpr int32_t HSTD_MIN_TIME = 90000, HSTD_MAX_TIME = 300000;
constexpr int32_t HSTD_MAX_ICON = 5; // sleds and characters 0..5
constexpr int HSTD_ADJ_INITIALS_ENTRY = 55;

// One entry, the same 16 bytes in CMOS, in RAM and in the default-table files.
struct hstd_entry_t {
    char initials[4]; // three characters and NUL
    int32_t time;     // ms
    int32_t sled;
    int32_t character;
};
static_assert(sizeof(hstd_entry_t) == 16, "an entry is 16 bytes wherever it is kept");
static_assert(std::endian::native == std::endian::little, "entries are kept little-endian as they lie in memory");

struct hstd_table_t {
    hstd_entry_t entries[HSTD_ENTRIES]; // best time first
};
static_assert(sizeof(hstd_table_t) == 160);

extern const hstd_table_t hstd_default_tables[HSTD_TRACKS]; // in their compiled order, not sorted
extern const char *const hstd_track_names[HSTD_TRACKS];     // as the entry screen names them
extern const char hstd_alphabet[];                          // what valid initials are made of

// ---- CMOS and the diagnostics' files (hstddiag.cpp: tools take these alone) ----------------

void hstd_cmos_reset_hstd();   // the default tables into CMOS
void hstd_write_diag_tables(); // "diag.fmt" and "tbl%dinit.dat" in the working folder
// The same files in `folder`; false when they could not be written (then none are left).
bool hstd_write_diag_tables_in(const char *folder);

// ---- RAM tables -------------------------------------------------------------------------------

void hstd_copy_cmos_to_ram();
void hstd_copy_ram_to_cmos();
void hstd_copy_defaults_to_ram();
int hstd_check_for_valid_hstd_data();        // messages only; 0
int hstd_debug_check_table(int32_t track);   // 0
hstd_entry_t *hstd_get_table(int32_t track); // the RAM table (12 entries), 0 for a bad track

// ---- Initials entry -------------------------------------------------------------------------

int hstd_check_for_high_score(int32_t time, int32_t track); // 1 qualifies; keeps the insert position
void hstd_start_entry(int32_t time, int32_t track, int32_t sled, int32_t character);
void hstd_stop();                  // nothing when no entry is open
void hstd_set_letter(char letter); // the letter in the strip's window
void hstd_letter_click();
void hstd_split_time(int32_t ms, int32_t *minutes, int32_t *seconds, int32_t *hundredths);
int hstd_compare_time(const void *a, const void *b); // ascending time

// What the table page shows after an entry: where the new entry went, and whether an entry has
// just closed (the page highlights that row once).
int32_t hstd_get_insert_position();
int32_t hstd_get_page_done();
void hstd_set_page_done(int32_t flag);

// The backdrop of the entry screen ("hstd09") and of the table page ("hstde1"): twelve tiles
// named by the format (argument 0) in the current texture context. Its tiles go with
// hstd_delete_backdrop.
void hstd_backdrop_proc(intptr_t *args);
void hstd_delete_backdrop();
