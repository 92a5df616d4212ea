// The game registry: the installed games' folders mirrored as keys, and the game to boot.
#include "services/tvgames.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "os/ospath.h"
#include "os/osreg.h"

// Entries 0 to num_directories - 1 are valid, in the order the folder listing gave them. Entry 0
// matters: set_default_boot_game and get_boot_directory fall back to it. get_directories refills
// the array from the start on each call.
char directory[TV_MAX_GAMES][TV_GAME_NAME_SIZE];
int num_directories;
// The game keys as get_registry_entries last read them. Adding or deleting a key does not touch
// this copy, so it has to be read again before the next comparison with the folders.
char reg_key_name[TV_MAX_GAMES][TV_GAME_NAME_SIZE];
int num_reg_keys;

namespace {

// Folders under the root that are not games.
const char *const filter_dir[] = {".", "..", "exception logs", "tolvar", "diagnostics"};
// This key sits among the game keys but holds the default. Were it read as a game,
// delete_obsolete_keys would find no folder for it and delete it.
constexpr const char *reserved_key_name = "default game";

bool filtered(const char *name)
{
    for (const char *f : filter_dir)
        if (!strcasecmp(name, f))
            return true;
    return false;
}

bool among(const char *name, const char (*names)[TV_GAME_NAME_SIZE], int count)
{
    for (int i = 0; i < count; i++)
        if (!strcasecmp(name, names[i]))
            return true;
    return false;
}

// The installed folder `name` names (ignoring case), or -1.
int installed(const char *name)
{
    for (int i = 0; i < num_directories; i++)
        if (!strcasecmp(name, directory[i]))
            return i;
    return -1;
}

std::string game_key(const char *name) { return std::string(TV_GAMES_KEY) + "\\" + name; }

// The default value of "Default Game" when it is a text.
bool default_game(os_hkey_t key, char *name, uint32_t size)
{
    uint32_t type = 0;
    // Offering one byte less than the buffer keeps name[got] in range even when the stored text
    // fills all of it without a terminator.
    uint32_t got = size - 1;
    if (os_reg_query_value(key, nullptr, &type, name, &got) != OS_ERROR_SUCCESS || type != OS_REG_SZ)
        return false;
    name[got] = 0;
    return true;
}

// Deletes `path` with everything under it, children first.
bool delete_tree(const std::string &path)
{
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), &key) != OS_ERROR_SUCCESS)
        return false;
    // The names are gathered before anything is deleted, since deleting while enumerating would
    // shift the indexes and skip keys. Results for the children are dropped; the delete of path
    // itself decides the return value.
    std::vector<std::string> children;
    char name[OS_REG_MAX_NAME];
    for (uint32_t i = 0; os_reg_enum_key(key, i, name, sizeof name) == OS_ERROR_SUCCESS; i++)
        children.push_back(name);
    os_reg_close_key(key);
    for (const std::string &child : children)
        delete_tree(path + "\\" + child);
    return os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, path.c_str()) == OS_ERROR_SUCCESS;
}

}  // namespace

int get_directories()
{
    // Reset before listing, so a failed listing leaves no folders rather than those of an earlier
    // call.
    num_directories = 0;
    std::vector<os_folder_entry_t> entries;
    if (!os_list_folder(TV_GAMES_ROOT, "*.*", &entries))
        return 0;
    for (const os_folder_entry_t &e : entries) {
        if (num_directories == TV_MAX_GAMES)
            break;
        if (!(e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) || filtered(e.name))
            continue;
        snprintf(directory[num_directories++], TV_GAME_NAME_SIZE, "%s", e.name);
    }
    return 1;
}

int check_base_registry_key()
{
    os_hkey_t key;
    // Creating is tried only when opening fails; either way key is then an open handle that has to
    // be closed.
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TV_GAMES_KEY, &key) != OS_ERROR_SUCCESS &&
        os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TV_GAMES_KEY, TV_GAMES_CLASS, false, &key, nullptr) != OS_ERROR_SUCCESS)
        return 0;
    os_reg_close_key(key);
    return 1;
}

int get_registry_entries()
{
    num_reg_keys = 0;
    os_hkey_t key;
    if (!check_base_registry_key() || os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TV_GAMES_KEY, &key) != OS_ERROR_SUCCESS)
        return 0;
    char name[TV_GAME_NAME_SIZE];
    // The index i counts every key while num_reg_keys counts the names kept, so skipping the
    // reserved key leaves no gap in the array.
    for (uint32_t i = 0; num_reg_keys < TV_MAX_GAMES && os_reg_enum_key(key, i, name, sizeof name) == OS_ERROR_SUCCESS;
         i++)
        if (strcasecmp(name, reserved_key_name))
            snprintf(reg_key_name[num_reg_keys++], TV_GAME_NAME_SIZE, "%s", name);
    os_reg_close_key(key);
    return 1;
}

// Compares the two arrays as they stand, so both must have been read first. A folder left out by
// the TV_MAX_GAMES cap counts as not installed here.
int delete_obsolete_keys()
{
    int deleted = 0;
    for (int i = 0; i < num_reg_keys; i++)
        if (!among(reg_key_name[i], directory, num_directories))
            deleted += delete_key_tree(reg_key_name[i]);
    return deleted;
}

// Case is ignored, and only keys really made count: a key that exists already (in another
// case, or beyond the names kept) would otherwise be "added" on every round of boot_setup.
int add_new_keys()
{
    int added = 0;
    for (int i = 0; i < num_directories; i++)
        if (!among(directory[i], reg_key_name, num_reg_keys))
            added += add_key(directory[i]);
    return added;
}

int add_key(const char *name)
{
    os_hkey_t key;
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, game_key(name).c_str(), TV_GAMES_CLASS, false, &key, &disposition) !=
        OS_ERROR_SUCCESS)
        return 0;
    os_reg_close_key(key);
    // Creating a key that exists just opens it; the disposition tells the two apart, and only a
    // new key gives 1.
    return disposition == OS_REG_CREATED_NEW_KEY;
}

int delete_key_tree(const char *name) { return delete_tree(game_key(name)) ? 1 : 0; }

int set_default_boot_game()
{
    os_hkey_t key;
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TV_DEFAULT_GAME_KEY, TV_GAMES_CLASS, false, &key, &disposition) !=
        OS_ERROR_SUCCESS)
        return 0;
    char name[TV_GAME_NAME_SIZE];
    // A key made just now has no value to keep. An older one stays as it is if its text names an
    // installed folder, even in another case.
    if (disposition == OS_REG_OPENED_EXISTING_KEY && default_game(key, name, sizeof name) && installed(name) >= 0) {
        os_reg_close_key(key);
        return 1;
    }
    const char *first = num_directories ? directory[0] : "";
    // The length includes the terminating zero.
    if (os_reg_set_value(key, nullptr, OS_REG_SZ, first, static_cast<uint32_t>(strlen(first) + 1)) != OS_ERROR_SUCCESS) {
        os_reg_close_key(key);
        // The key goes even if it existed before; get_boot_directory then finds no default and
        // takes the first folder.
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, TV_DEFAULT_GAME_KEY);
        return 0;
    }
    os_reg_flush_key(key);
    os_reg_close_key(key);
    return 1;
}

int boot_setup()
{
    get_directories();
    if (!get_registry_entries())
        return 0;
    bool changed = false;
    // Each round deletes or adds, never both, and the loop ends when a round does neither. With
    // keys Snow and Old and folders Snow and Luge, the first round deletes Old, the second adds
    // Luge and the third stops.
    for (;;) {
        if (delete_obsolete_keys()) {
            changed = true;
        } else if (add_new_keys()) {
            changed = true;
        } else {
            break;
        }
        // The round changed the keys, so the names are read again; this can also bring in keys
        // that the cap kept out before.
        if (!get_registry_entries())
            return 0;
    }
    // The default is looked at only after a change, so with unchanged keys a default naming no
    // folder stays stored.
    return changed ? set_default_boot_game() : 1;
}

// Lists the folders itself, so it does not depend on boot_setup having run, and it writes nothing
// to the registry. The path uses the folder's own spelling, not the one stored as default.
bool get_boot_directory(char *folder, int size)
{
    get_directories();
    int game = -1;
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TV_DEFAULT_GAME_KEY, &key) == OS_ERROR_SUCCESS) {
        char name[TV_GAME_NAME_SIZE];
        if (default_game(key, name, sizeof name))
            game = installed(name);
        os_reg_close_key(key);
    }
    if (game < 0 && num_directories > 0)
        game = 0;
    if (game < 0)
        return false;
    // A path that does not fit is cut short by snprintf and reported as false.
    return snprintf(folder, size, "%s\\%s", TV_GAMES_ROOT, directory[game]) < size;
}

// Gives the bare file name, without the folder, of the first match that is not itself a folder; a
// name too long for program gives 0.
int get_executable(const char *folder, char *program, int size)
{
    std::vector<os_folder_entry_t> entries;
    if (!os_list_folder(folder, "*.exe", &entries))
        return 0;
    for (const os_folder_entry_t &e : entries)
        if (!(e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY))
            return snprintf(program, size, "%s", e.name) < size ? 1 : 0;
    return 0;
}

// Starts no program: it brings the keys in line with the folders and passes on whether that
// worked.
int execute_default_game() { return boot_setup() ? 1 : 0; }
