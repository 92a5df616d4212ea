// The installed games' data as the diagnostics work on it: the list from tolvar's registry, each
// game's description files and the newest image of its CMOS records, read and changed in memory
// area by area (each guarded by its CRC) and written back as three copies when the operator
// leaves.
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "diagint.h"
#include "os/osfile.h"
#include "os/ospath.h"
#include "os/osreg.h"
#include "services/tvclear.h"
#include "services/tvgames.h"
#include "services/tvreg.h"

// Loads the games of one machine into diag_control, gives the rest of the diagnostics access to
// their CMOS images in memory, and saves changed images. Loading takes a game's name from the
// registry, parses its description files, checks that the layout they give fits the image, and
// only then reads the newest copy. The accessors work out offsets from that layout, renew an
// area's CRC after a change and mark the game dirty. diag_write_back saves the image and clears
// the mark, so diag_free_games or diag_load_games called before it loses the changes.
diag_control_t diag_control;

namespace {

constexpr const char *CRC_LOG = "cmos.log";
constexpr const char *CRC_LOG_LINE = "DIAGS CMOS CRC Error: Adjustments\n";
constexpr int COPIES = 3;

char machine_name[DIAG_TEXT_SIZE] = ".";  // with names and files of 255 at most, every path fits
// The game get_game_adjustment was last called for; diag_get_adjustment and diag_set_adjustment
// work on it. Calling set_game_adjustment does not change it.
diag_game_t *current;

// Little-endian: bytes 01 02 00 00 give 1 + 2 * 256 = 513. The last byte is cast before the shift
// because a value of 0x80 or more shifted by 24 does not fit a signed int.
uint32_t get_word(const uint8_t *at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

void put_word(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> 8 * i);
}

// An area's CRC lies in the four bytes right after its data, so an area takes length + 4 bytes of
// the image. An audit is 4 + 4 = 8.
bool area_valid(const uint8_t *at, uint32_t length) { return cmos_crc32(at, length) == get_word(at + length); }

void seal_area(uint8_t *at, uint32_t length) { put_word(at + length, cmos_crc32(at, length)); }

void game_path(char *out, int size, const char *name, const char *file)
{
    char folder[OS_MAX_PATH];
    snprintf(folder, sizeof folder, "\\Tavren Games\\%s%s%s", name, file ? "\\" : "", file ? file : "");
    diag_machine_path(out, size, folder);
}

FILE *open_game_file(const char *name, const char *file, const char *mode)
{
    char path[OS_MAX_PATH], host[OS_MAX_PATH];
    game_path(path, sizeof path, name, file);
    return os_path_to_host(path, host, sizeof host) ? fopen(host, mode) : nullptr;
}

// True with present false means the file could not be opened; false means it was opened and did
// not parse. Callers that need the file must look at both.
bool parse_game_file(const char *name, const char *file, const diag_keyword_t *table, int count, bool *present)
{
    FILE *f = open_game_file(name, file, "rb");
    *present = f != nullptr;
    if (!f)
        return true;
    bool ok = diag_parse_file(f, table, count);
    fclose(f);
    if (!ok)
        fprintf(stderr, "diag: %s: %s does not parse\n", name, file);
    return ok;
}

// The image holds 8 bytes an audit, the reserved bytes, 4 an adjustment, one CRC for the
// adjustments, then the tables. With 100 audits and 50 adjustments the tables start at 800 + 200 +
// 4 = 1004 plus the reserved bytes. The 64-bit sum keeps large counts from a file from wrapping.
uint64_t tables_start(const diag_game_t &g) { return 8ull * g.audit_count + DIAG_IMAGE_RESERVED + 4ull * g.adjustment_count + 4; }

// The header's counts are the file's word: every area must lie inside the image.
bool layout_fits(const diag_game_t &g)
{
    if (g.image_size != DIAG_IMAGE_SIZE) {
        fprintf(stderr, "diag: %s: image size %u is not %u\n", g.name, g.image_size, DIAG_IMAGE_SIZE);
        return false;
    }
    if (g.table_limit > DIAG_MAX_TABLES) {
        fprintf(stderr, "diag: %s: %u tables, at most %d\n", g.name, g.table_limit, DIAG_MAX_TABLES);
        return false;
    }
    uint64_t end = tables_start(g);
    // An entry takes its size plus a 4-byte CRC, so 10 entries of 20 bytes add 240. A size or
    // count above the image's own size adds image_size + 1 instead, which ends the loop and fails
    // the check below.
    for (uint32_t t = 0; t < g.table_limit && end <= g.image_size; t++) {
        const diag_table_shape_t &s = g.tables_shape[t];
        end += s.entry_size > g.image_size || s.entry_count > g.image_size
                   ? g.image_size + 1ull
                   : static_cast<uint64_t>(s.entry_count) * (s.entry_size + 4ull);
    }
    // Once a layout passes here, the 32-bit offsets the accessors work out from it cannot wrap.
    if (end > g.image_size) {
        fprintf(stderr, "diag: %s: the audits, adjustments and tables described do not fit the image\n", g.name);
        return false;
    }
    return true;
}

// The newest "cmos*.dat" of the image's size; the first found wins a tie.
bool find_image(const char *name, char *file, int size)
{
    char folder[OS_MAX_PATH];
    game_path(folder, sizeof folder, name, nullptr);
    std::vector<os_folder_entry_t> entries;
    if (!os_list_folder(folder, "cmos*.dat", &entries))
        return false;
    const os_folder_entry_t *newest = nullptr;
    // The size must be exact, so a copy cut short is passed over however new it is.
    for (const os_folder_entry_t &e : entries)
        if (!(e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) && e.size == DIAG_IMAGE_SIZE &&
            (!newest || e.write_time > newest->write_time))
            newest = &e;
    if (newest)
        snprintf(file, size, "%s", newest->name);
    return newest != nullptr;
}

bool read_image(diag_game_t &g)
{
    char file[256];
    if (!find_image(g.name, file, sizeof file)) {
        fprintf(stderr, "diag: %s: no CMOS image of %u bytes\n", g.name, DIAG_IMAGE_SIZE);
        return false;
    }
    FILE *f = open_game_file(g.name, file, "rb");
    // The buffer stays in the slot even when the read fails; the game is not counted then, and the
    // next load into the slot clears it first.
    g.image = static_cast<uint8_t *>(malloc(g.image_size));
    bool ok = f && g.image && fread(g.image, 1, g.image_size, f) == g.image_size;
    if (f)
        fclose(f);
    if (!ok)
        fprintf(stderr, "diag: %s: %s cannot be read\n", g.name, file);
    return ok;
}

// The registry of the machine (a name of "MACHINE\\..." names MACHINE).
int connect_registry(os_hkey_t *root)
{
    // A copy is cut, not machine_name itself, which must keep its whole text for the paths.
    char connect[DIAG_TEXT_SIZE];
    snprintf(connect, sizeof connect, "%s", machine_name);
    if (char *cut = strchr(connect, '\\'))
        *cut = 0;
    return os_reg_connect(connect, root);
}

bool game_folder_exists(const char *name)
{
    char path[OS_MAX_PATH], host[OS_MAX_PATH];
    game_path(path, sizeof path, name, nullptr);
    struct stat st;
    return os_path_to_host(path, host, sizeof host) && stat(host, &st) == 0 && S_ISDIR(st.st_mode);
}

bool load_into(diag_game_t &g)
{
    if (!diag_plain_name(g.name)) {
        fprintf(stderr, "diag: game \"%s\" is not a plain folder name; left out\n", g.name);
        return false;
    }
    if (!game_folder_exists(g.name)) {
        fprintf(stderr, "diag: %s: the game has no folder\n", g.name);
        return false;
    }
    bool present;
    parse_game_file(g.name, "audits.fmt", diag_audit_keywords, DIAG_AUDIT_KEYWORDS, &present);  // pages may be partial
    if (!present) {  // nothing else tells the image's layout
        fprintf(stderr, "diag: %s: audits.fmt is missing: the game's CMOS image is not described; left out\n", g.name);
        return false;
    }
    diag_parse_system_audits();
    // An adjust.fmt that does not parse drops the game, while a missing one only costs it the
    // adjustments.
    if (!parse_game_file(g.name, "adjust.fmt", diag_adjust_keywords, DIAG_ADJUST_KEYWORDS, &present))
        return false;
    if (!present)
        fprintf(stderr, "diag: %s: adjust.fmt is missing: none of the game's adjustments are shown\n", g.name);
    g.table_file_count = 0;
    if (!parse_game_file(g.name, "diag.fmt", diag_table_keywords, DIAG_TABLE_KEYWORDS, &present))
        return false;
    return layout_fits(g) && read_image(g);
}

// The image copies whose failed write was said: not again until one is written (Clear ALL and
// Exit write the same copies in turn). The window's thread.
std::set<std::string> unwritable;

}  // namespace

// Refuses separators, colons and ".." anywhere, so a name such as "A..B" is turned down as well.
bool diag_plain_name(const char *name) { return !strpbrk(name, "\\/:") && !strstr(name, ".."); }

bool diag_local() { return !strcmp(machine_name, "."); }

// "\\MACHINE" before the path for another cabinet's folders, nothing for this one's.
void diag_machine_path(char *out, int size, const char *path)
{
    bool local = diag_local();
    snprintf(out, size, "%s%s%s", local ? "" : "\\\\", local ? "" : machine_name, path);
}

bool diag_game_host_path(const diag_game_t *game, const char *file, char *host, int size)
{
    char path[OS_MAX_PATH];
    game_path(path, sizeof path, game->name, file);
    return os_path_to_host(path, host, size);
}

diag_game_t *diag_default_game()
{
    if (!diag_control.game_count)
        return nullptr;
    char name[DIAG_TEXT_SIZE] = "";
    os_hkey_t root, key;
    if (connect_registry(&root) == 0) {
        if (os_reg_open_key(root, TV_DEFAULT_GAME_KEY, &key) == 0) {
            // One byte is held back because a registry string need not be stored with its
            // terminator; it is added after the query.
            uint32_t type = 0, got = sizeof name - 1;
            if (os_reg_query_value(key, nullptr, &type, name, &got) == 0 && type == OS_REG_SZ)
                name[got] = 0;
            else
                name[0] = 0;
            os_reg_close_key(key);
        }
        os_reg_close_key(root);
    }
    for (uint32_t i = 0; i < diag_control.game_count; i++)
        if (!strcasecmp(diag_control.games[i].name, name))
            return &diag_control.games[i];
    return &diag_control.games[0];
}

int diag_load_game(const char *name)
{
    if (diag_control.game_count >= DIAG_MAX_GAMES)
        return 0;
    // The slot after the counted games is filled, and it joins the list only when game_count
    // rises, so a failed load adds no game and the next one takes the slot.
    diag_game_t &g = diag_control.games[diag_control.game_count];
    diag_game_clear(&g);  // nothing of a game dropped before stays
    snprintf(g.name, sizeof g.name, "%s", name);
    if (!load_into(g))
        return 0;
    diag_control.game_count++;
    return 1;
}

int diag_load_games(const char *machine)
{
    // Must come before machine_name is set, since it puts the name back to ".".
    diag_free_games();
    snprintf(machine_name, sizeof machine_name, "%s", machine ? machine : ".");
    os_hkey_t root, games;
    if (connect_registry(&root)) {
        fprintf(stderr, "Remote Registry Access Denied: Can not connect to registry on machine %s\n", machine_name);
        return 0;
    }
    if (os_reg_open_key(root, DIAG_GAMES_KEY, &games) == 0) {
        char name[DIAG_TEXT_SIZE];
        for (uint32_t i = 0; os_reg_enum_key(games, i, name, sizeof name) == 0; i++) {
            if (!strcasecmp(name, "Default Game"))
                continue;
            if (diag_control.game_count == DIAG_MAX_GAMES) {
                fprintf(stderr, "diag: more than %d games: \"%s\" and those after it are left out\n", DIAG_MAX_GAMES,
                        name);
                break;
            }
            diag_load_game(name);
        }
        os_reg_close_key(games);
    }
    os_reg_close_key(root);
    return static_cast<int>(diag_control.game_count);
}

void diag_free_games()
{
    // Goes over the whole array, not just the counted games, because a failed load may have left
    // an image in the slot after them.
    for (diag_game_t &g : diag_control.games)
        diag_game_clear(&g);
    diag_control.game_count = 0;
    current = nullptr;
    snprintf(machine_name, sizeof machine_name, ".");
}

uint8_t *diag_audit_record(diag_game_t *game, uint32_t n)
{
    return game->image && n < game->audit_count ? game->image + 8 * n : nullptr;
}

uint8_t *diag_adjustment_area(diag_game_t *game)
{
    return game->image ? game->image + 8 * game->audit_count + DIAG_IMAGE_RESERVED : nullptr;
}

uint8_t *diag_table_entry(diag_game_t *game, uint32_t table, uint32_t entry)
{
    if (!game->image || table >= game->table_limit || entry >= game->tables_shape[table].entry_count)
        return nullptr;
    uint64_t at = tables_start(*game);
    // The tables lie one after another: behind a first table of 10 entries of 20 bytes, entry 2 of
    // a second with 12-byte entries starts 240 + 2 * 16 = 272 bytes after the tables' start.
    for (uint32_t t = 0; t < table; t++)
        at += static_cast<uint64_t>(game->tables_shape[t].entry_count) * (game->tables_shape[t].entry_size + 4);
    return game->image + at + static_cast<uint64_t>(entry) * (game->tables_shape[table].entry_size + 4);
}

uint32_t get_game_adjustment(uint32_t n, diag_game_t *game)
{
    // Set before the checks, so this game becomes the current one even when the read fails.
    current = game;
    uint8_t *area = diag_adjustment_area(game);
    if (!area || n >= game->adjustment_count)
        return DIAG_CRC_ERROR;
    uint32_t value = get_word(area + 4 * n);
    // One CRC covers the adjustments together, so damage to one makes reads of the others report
    // an error too. The value is then still returned, with DIAG_CRC_ERROR set in it.
    if (area_valid(area, 4 * game->adjustment_count))
        return value;
    if (!os_write_file(CRC_LOG, CRC_LOG_LINE, strlen(CRC_LOG_LINE)))
        fprintf(stderr, "diag: %s cannot be written\n", CRC_LOG);
    return value | DIAG_CRC_ERROR;
}

// Returns the adjustments' CRC as it then stands, or 0 without an image. An index past the last
// changes nothing and still gets the stored CRC.
uint32_t set_game_adjustment(uint32_t n, uint32_t value, diag_game_t *game)
{
    uint8_t *area = diag_adjustment_area(game);
    if (!area)
        return 0;
    uint32_t length = 4 * game->adjustment_count;
    if (n < game->adjustment_count) {
        put_word(area + 4 * n, value);
        seal_area(area, length);
        game->dirty = 1;
    }
    return get_word(area + length);
}

diag_game_t *diag_current_game() { return current; }

uint32_t diag_get_adjustment(uint32_t n) { return current ? get_game_adjustment(n, current) : DIAG_CRC_ERROR; }

uint32_t diag_set_adjustment(uint32_t n, uint32_t value) { return current ? set_game_adjustment(n, value, current) : 0; }

int diag_get_audit(diag_game_t *game, int32_t audit, uint32_t line_flags, uint32_t *value)
{
    // System audits are read through read_audit_key, not from a game's image, so the game is not
    // used for them.
    if (line_flags & DIAG_LINE_SYSTEM)
        return audit >= 0 && audit < DIAG_SYSTEM_AUDITS && read_audit_key(audit, value) == 0;
    uint8_t *record = audit >= 0 ? diag_audit_record(game, static_cast<uint32_t>(audit)) : nullptr;
    if (!record)
        return 0;
    *value = get_word(record);
    // The value has been stored by now even if the CRC is wrong and 0 is returned; without a
    // record it is left untouched.
    return area_valid(record, 4);
}

int diag_set_audit(diag_game_t *game, int32_t audit, uint32_t line_flags, uint32_t value)
{
    // This does not touch the image, so the game is not marked dirty.
    if (line_flags & DIAG_LINE_SYSTEM)
        return audit >= 0 && audit < DIAG_SYSTEM_AUDITS && set_audit_key(audit, value) == 0;
    uint8_t *record = audit >= 0 ? diag_audit_record(game, static_cast<uint32_t>(audit)) : nullptr;
    if (!record)
        return 0;
    put_word(record, value);
    seal_area(record, 4);
    game->dirty = 1;
    return 1;
}

// Call this after changing an entry's bytes through diag_table_entry: until then the CRC is the
// old one and the change is not marked for saving.
int diag_seal_table_entry(diag_game_t *game, uint32_t table, uint32_t entry)
{
    uint8_t *at = diag_table_entry(game, table, entry);
    if (!at)
        return 0;
    seal_area(at, game->tables_shape[table].entry_size);
    game->dirty = 1;
    return 1;
}

int diag_table_file_present(const diag_table_file_t *entry)
{
    char path[OS_MAX_PATH], host[OS_MAX_PATH];
    struct stat st;
    if (!entry->file[0] || !entry->game)
        return 0;
    game_path(path, sizeof path, entry->game->name, entry->file);
    return os_path_to_host(path, host, sizeof host) && stat(host, &st) == 0 && S_ISREG(st.st_mode);
}

void diag_print_summary(FILE *out, const diag_game_t *game)
{
    fprintf(out, "%s: %u audits, %u adjustments, %u tables; %u audit pages, %u adjustments described, %u table files\n",
            game->name, game->audit_count, game->adjustment_count, game->table_limit, game->audit_item_count,
            game->adjustment_def_count, game->table_file_count);
}

int diag_write_back(diag_game_t *game)
{
    int written = 0;
    for (int n = 1; n <= COPIES; n++) {
        char file[16], path[OS_MAX_PATH], host[OS_MAX_PATH];
        snprintf(file, sizeof file, "cmos%d.dat", n);
        game_path(path, sizeof path, game->name, file);
        // Known by the file it is on the host: another root's copy of the same name is another file.
        const bool mapped = os_path_to_host(path, host, sizeof host);
        const std::string copy = mapped ? host : path;
        if (mapped && os_write_file(host, game->image, game->image_size)) {
            written++;
            unwritable.erase(copy);
        } else if (unwritable.insert(copy).second) {
            fprintf(stderr, "diag: %s: %s cannot be written; the copy there is kept\n", game->name, file);
        }
    }
    // With two of three copies written the game stays dirty and what is owed stays owed, so the
    // next write-back tries the three again.
    if (written < COPIES)
        return 0;
    game->dirty = 0;
    char host[OS_MAX_PATH];
    if (diag_game_host_path(game, nullptr, host, sizeof host)) {  // what the images owed is in them now
        tv_owed_done(TV_OWED_CLEAR, host);
        tv_owed_done(TV_OWED_FACTORY, host);
    }
    return 1;
}

int diag_write_back_games()
{
    int ok = 1;
    // The call stands before ok, so a failure in one game does not keep the next from being
    // written. Games without changes do not affect the result.
    for (uint32_t i = 0; i < diag_control.game_count; i++)
        if (diag_control.games[i].dirty && diag_control.games[i].image)
            ok = diag_write_back(&diag_control.games[i]) && ok;
    return ok;
}
