// Sector lists. The files look like C headers but only names, numbers and "SECTORM_EOL" count:
// every other character is skipped. Every scan is bounded by the file's length, since the text
// has no terminator and a file may be cut short.
#include "sectorm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "misc.h"
#include "os/osfile.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "snship.h"
#include "tracklib.h"

namespace
{

// Turns each track's text into two sets of sector lists and answers, for the ship in use, which
// sectors can be seen. sectorm_read_sector_files and sectorm_parse_sector_file fill s_tracks
// through a cursor that moves over the text; a refused text leaves its entry cleared.
// sectorm_system_init then selects one entry and one ship, and sectorm_get_inclusion_list checks
// both on each call before it picks a list. Files and entries are numbered from 1, while
// sectorm_system_init counts tracks from 0.
constexpr char EOL_WORD[] = "SECTORM_EOL";
constexpr int32_t LIST_WORDS = MAX_SECTORS; // up to 199 numbers and the -1
constexpr int32_t NUMBER_CAP = 1000000;     // digits past it are read but no longer counted

sectorm_track_t s_tracks[SECTORM_MAX_TRACKS];
// Points into s_tracks, so it stays usable when an entry is parsed again; null until
// sectorm_system_init has accepted a track.
sectorm_track_t *s_current;
snow_ship_t *s_ship;
const int32_t s_empty_list[1] = {-1};

void fail(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, "sectorm", line);
}

// Every list of an entry lies in its one values block, so a single free releases them all and the
// reset drops the pointers into it. An entry never filled has null there, which free accepts.
void clear_entry(sectorm_track_t *t)
{
    std::free(t->values);
    *t = sectorm_track_t{};
}

// One file's text and a cursor into it.
struct Scan {
    std::string_view text;
    size_t at = 0;
    bool at_eol() const { return text.compare(at, sizeof EOL_WORD - 1, EOL_WORD) == 0; }
};

bool find_string(Scan *s, const char *name)
{
    // Searches from the start of the text, not from the cursor, and takes the first hit. For
    // sector 1 the name t1msf1 also matches the front of t1msf12, so the shorter name must come
    // first.
    size_t place = s->text.find(name);
    if (place == std::string_view::npos) {
        misc_debug("String: \"%s\"\n", name);
        fail("sectorm_find_string(): Parse error in sector table", "!pString", 70);
        return false;
    }
    s->at = place + std::strlen(name);
    return true;
}

// The next decimal number, or false at the end of the text (or at the end word, when a list
// stops there). Signs are skipped like any other character.
bool read_number(Scan *s, int32_t *value, bool stop_at_eol)
{
    // The end word leaves the cursor on its first letter, short of the text's end;
    // parse_sector_list tells a finished list from a cut one by that.
    while (s->at < s->text.size() && !(s->text[s->at] >= '0' && s->text[s->at] <= '9')) {
        if (stop_at_eol && s->at_eol())
            return false;
        s->at++;
    }
    if (s->at >= s->text.size()) {
        fail("sectorm_read_number(): Parse error in sector table", "!pNumber", 112);
        return false;
    }
    // The cap keeps the product within 32 bits: 99999999999 stops growing at 9999999, which still
    // fails each check against a count.
    int32_t n = 0;
    for (; s->at < s->text.size() && s->text[s->at] >= '0' && s->text[s->at] <= '9'; s->at++)
        if (n < NUMBER_CAP)
            n = n * 10 + (s->text[s->at] - '0');
    *value = n;
    return true;
}

// Reads the list after the cursor into `list` (ended with -1). False on a parse error or an
// over-long list, each reported.
bool parse_sector_list(Scan *s, int32_t track, int32_t sector, char letter, int32_t count, int32_t *list)
{
    int32_t n = 0;
    for (;;) {
        int32_t value;
        if (!read_number(s, &value, true)) {
            if (s->at < s->text.size()) // stopped at the end word
                break;
            return false;
        }
        // Tested before storing, so the last of the 200 places stays free for the -1. The 200th
        // number refuses the list even when it would have been dropped as too large.
        if (n == MAX_SECTORS - 1) {
            fail("sectorm_parse_sector_file(): Bad sector list, or MAX_SECTORS exceeded",
                 "num_sectors >= MAX_SECTORS", 176);
            return false;
        }
        // A number past the track would send the drawing past its sector table.
        if (value >= count) {
            misc_warning("sectorm_parse_sector_list(): WARNING track %d, sector %d %c lists sector %d past the "
                         "track's %d\n",
                         track, sector, letter, value, count);
            continue;
        }
        // Repeats stay in the list. There is one warning per equal number before it, so 1 1 2 1
        // gives one for the second 1 and two for the third.
        for (int32_t k = 0; k < n; k++)
            if (list[k] == value)
                misc_warning("sectorm_parse_sector_list(): WARNING track %d, sector %d %c has duplicate for "
                             "sector %d\n",
                             track, sector, letter, value);
        list[n++] = value;
    }
    list[n] = -1;
    return true;
}

bool parse_lists(Scan *s, int32_t track, char letter, sectorm_track_t *t)
{
    int32_t **lists = letter == 'f' ? t->f : t->b;
    // The f lists fill the first half of the block and the b lists the second, 200 places each.
    // With 2 sectors, f[1] begins at 200, b[0] at 400 and b[1] at 600.
    int32_t *block = t->values + (letter == 'f' ? 0 : t->count * LIST_WORDS);
    for (int32_t sector = 0; sector < t->count; sector++) {
        char name[32];
        std::snprintf(name, sizeof name, "t%dms%c%d", track, letter, sector);
        lists[sector] = block + sector * LIST_WORDS;
        if (!find_string(s, name) || !parse_sector_list(s, track, sector, letter, t->count, lists[sector]))
            return false;
    }
    return true;
}

bool parse_file(Scan *s, int32_t track, sectorm_track_t *t)
{
    char key[40];
    std::snprintf(key, sizeof key, "SECTORM_TRACK%d_COUNT", track);
    int32_t count;
    if (!find_string(s, key) || !read_number(s, &count, false))
        return false;
    if (count < 0 || count >= MAX_SECTORS) {
        fail("sectorm_parse_sector_file(): Bad sector count, or MAX_SECTORS exceeded",
             "(num_sectors < 0) || (num_sectors >= MAX_SECTORS)", 150);
        return false;
    }
    // Two sectors take 4 * 200 * 2 * 2 = 3200 bytes. A count of 0 still asks for one sector's
    // room, because malloc may answer a size of 0 with null, which would look like a lack of
    // memory.
    t->values = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * LIST_WORDS * 2 * (count ? count : 1)));
    if (!t->values) {
        fail("sectorm_parse_sector_file(): Out of memory", "!sectorm_tracks[track].values", 157);
        return false;
    }
    t->count = count;
    return parse_lists(s, track, 'f', t) && parse_lists(s, track, 'b', t);
}

bool read_file(int32_t track, const char *name)
{
    os_file_info_t info;
    if (!os_find_file(vemko_game_folder(), name, &info) || info.is_folder) {
        misc_debug("File %s\n", name);
        fail("sectorm_read_sector_files(): Couldn't open file", "!fp", 205);
        return false;
    }
    if (info.size <= 0 || info.size > INT32_MAX) {
        fail("sectorm_read_sector_files(): Couldn't determine file size", "!size", 212);
        return false;
    }
    char *text = static_cast<char *>(std::malloc(static_cast<size_t>(info.size)));
    if (!text) {
        fail("sectorm_read_sector_files(): Out of memory", "!buffer", 218);
        return false;
    }
    void *buffer = text;
    bool ok = dioReadFile(name, &buffer, static_cast<long>(info.size)) == info.size;
    if (!ok)
        fail("sectorm_read_sector_files(): Couldn't read file", "bytes != size", 224);
    else
        ok = sectorm_parse_sector_file(track, text, static_cast<size_t>(info.size)) != 0;
    std::free(text);
    return ok;
}

} // namespace

void sectorm_read_sector_files()
{
    for (int32_t track = 1; track <= SECTORM_MAX_TRACKS; track++) {
        char name[16];
        std::snprintf(name, sizeof name, "sectm%d.h", track);
        clear_entry(&s_tracks[track - 1]);
        // The result is not needed: a failure was reported, the entry is empty and the next track
        // is still read.
        read_file(track, name);
    }
}

int sectorm_parse_sector_file(int32_t track, const char *text, size_t length)
{
    if (track < 1 || track > SECTORM_MAX_TRACKS)
        return 0;
    sectorm_track_t *t = &s_tracks[track - 1];
    clear_entry(t);
    Scan s{std::string_view(text, length)};
    if (parse_file(&s, track, t))
        return 1;
    // The failure may have come after the block was allocated and some lists were filled.
    clear_entry(t);
    return 0;
}

const sectorm_track_t *sectorm_get_track(int32_t track)
{
    return track < 1 || track > SECTORM_MAX_TRACKS ? nullptr : &s_tracks[track - 1];
}

void sectorm_system_init(int32_t track)
{
    // Track 20 would be one past the table.
    if (track < 0 || track >= SECTORM_MAX_TRACKS) {
        fail("track_load_visual(): Invalid track number", "((track_number < 0) || (track_number > MAX_TRACKS))",
             262);
        return;
    }
    s_ship = snship_get_ship(snship_get_local_ship());
    if (!s_ship)
        fail("sectorm_system_init(): Couldn't get ship pointer", "!ship", 268);
    // Index 2 selects the entry read from sectm3.h. This happens without a ship too;
    // sectorm_set_ship can supply one later.
    s_current = &s_tracks[track];
}

void sectorm_set_ship(snow_ship_t *ship) { s_ship = ship; }

const int32_t *sectorm_get_inclusion_list()
{
    if (!s_current) {
        fail("sectorm_get_inclusion_list(): sectorm_current is NULL", "!sectorm_current", 281);
        return s_empty_list;
    }
    if (!s_ship) {
        fail("sectorm_get_inclusion_list(): Ship is NULL", "!ship", 285);
        return s_empty_list;
    }
    // An entry left empty by a refused file fails here when the loaded track has sectors.
    if (s_current->count != Tracklib_GetNumSectors()) {
        fail("sectorm_get_inclusion_list(): Sector count mismatch",
             "sectorm_current->num_sectors != Tracklib_GetNumberSectors()", 290);
        return s_empty_list;
    }
    int32_t sector = s_ship->sector;
    if (sector < 0 || sector >= s_current->count) {
        fail("sectorm_get_inclusion_list(): Sector out of range",
             "(sector < 0) || (sector >= sectorm_current->num_sectors)", 296);
        return s_empty_list;
    }
    // The result points into the track's block and holds until that track is parsed or read again.
    return s_ship->sector_list == 1 ? s_current->f[sector] : s_current->b[sector];
}

int sectorm_sector_is_visible(int32_t sector)
{
    if (sector < 0) // -1 ends every list
        return 0;
    for (const int32_t *list = sectorm_get_inclusion_list(); *list >= 0; list++)
        if (*list == sector)
            return 1;
    return 0;
}
