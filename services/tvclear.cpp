#include "services/tvclear.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/osfile.h"
#include "os/ospath.h"
#include "os/osreg.h"
#include "services/tvlog.h"
#include "services/tvreg.h"

namespace {

// The games whose images are owed a clear (Clear ALL) or the factory settings (Full Factory
// Restore): one DWORD value each, named by the folder, holding the audits' count.
constexpr const char *OWED_KEYS[] = {"Software\\Tavren Games\\Tolvar\\clear all",
                                     "Software\\Tavren Games\\Tolvar\\factory restore"};
constexpr const char *CLEAR_ALL_KEY = OWED_KEYS[TV_OWED_CLEAR];
constexpr uint32_t RECORD_SIZE = 8;  // an audit's word and its CRC

uint32_t crc_table[256];

void put_word(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> 8 * i);
}

bool read_image(const char *host, std::vector<uint8_t> *image)
{
    FILE *f = fopen(host, "rb");
    image->assign(TV_CMOS_IMAGE_SIZE, 0);
    bool ok = f && fread(image->data(), 1, image->size(), f) == image->size() && fgetc(f) == EOF;
    if (f)
        fclose(f);
    return ok;
}

// The mark's writes of the games' part, one a game.
void owed_writes(os_hkey_t key, const tv_cleared_game_t *games, int count, os_reg_write_t *writes)
{
    for (int i = 0; i < count; i++)
        writes[i] = {key, games[i].folder, OS_REG_DWORD, &games[i].audits, sizeof games[i].audits};
}

bool same_folder(const char *folder, const struct stat &host)
{
    char path[OS_MAX_PATH];
    struct stat st;
    return os_path_to_host(folder, path, sizeof path) && stat(path, &st) == 0 && st.st_dev == host.st_dev &&
           st.st_ino == host.st_ino;
}

// The name of the mark's value for the host folder, with its audits' count; false when none.
bool find_owed(os_hkey_t key, const char *host_folder, char *name, uint32_t size, uint32_t *audits)
{
    struct stat host;
    if (stat(host_folder, &host) != 0)
        return false;
    for (uint32_t i = 0;; i++) {
        uint32_t type = 0, got = sizeof *audits, name_size = size;
        int result = os_reg_enum_value(key, i, name, name_size, &type, audits, &got);
        if (result == OS_ERROR_NO_MORE_ITEMS || (result != OS_ERROR_SUCCESS && result != OS_ERROR_MORE_DATA))
            return false;
        if (result == OS_ERROR_SUCCESS && type == OS_REG_DWORD && got == sizeof *audits && same_folder(name, host))
            return true;
    }
}

// The folder's part done: its value removed. False when the store fails (the part stays owed).
bool owed_done(os_hkey_t key, const char *folder)
{
    int result = os_reg_delete_value(key, folder);
    return result == OS_ERROR_SUCCESS || result == OS_ERROR_FILE_NOT_FOUND;
}

// The mark removed once no game is owed anything.
void drop_if_done(os_hkey_t key, const char *owed_key)
{
    char name[OS_REG_MAX_NAME];
    uint32_t type;
    if (os_reg_enum_value(key, 0, name, sizeof name, &type, nullptr, nullptr) == OS_ERROR_NO_MORE_ITEMS)
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, owed_key);
}

}  // namespace

uint32_t cmos_crc32(const void *data, uint32_t length)
{
    if (!crc_table[1])
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; k++)
                c = c & 0x80000000u ? c << 1 ^ 0x04C11DB7u : c << 1;
            crc_table[i] = c;
        }
    const auto *p = static_cast<const uint8_t *>(data);
    uint32_t crc = 0;
    for (uint32_t i = 0; i < length; i++)
        crc = crc << 8 ^ crc_table[(crc >> 24) ^ p[i]];
    for (uint32_t n = length; n; n >>= 8)
        crc = crc << 8 ^ crc_table[(crc >> 24) ^ (n & 0xFF)];
    return ~crc;
}

int clear_all_marked(const tv_cleared_game_t *games, int count)
{
    os_hkey_t key;
    os_reg_write_t writes[TV_MAX_CLEARED_GAMES];
    if (count < 0 || count > TV_MAX_CLEARED_GAMES ||
        os_reg_create_key(OS_HKEY_LOCAL_MACHINE, CLEAR_ALL_KEY, TOLVAR_CLASS, false, &key, nullptr))
        return 1;
    owed_writes(key, games, count, writes);
    int result = clear_system_audits(writes, count);
    os_reg_close_key(key);
    return result;
}

int factory_restore_marked(const tv_cleared_game_t *games, int count)
{
    os_hkey_t key;
    os_reg_write_t writes[TV_MAX_CLEARED_GAMES];
    if (count < 0 || count > TV_MAX_CLEARED_GAMES ||
        os_reg_create_key(OS_HKEY_LOCAL_MACHINE, OWED_KEYS[TV_OWED_FACTORY], TOLVAR_CLASS, false, &key, nullptr))
        return 1;
    owed_writes(key, games, count, writes);
    int result = restore_system_defaults(writes, count);
    os_reg_close_key(key);
    return result;
}

bool tv_owed(tv_owed_t what, const char *host_folder, uint32_t *audits)
{
    os_hkey_t key;
    char name[OS_REG_MAX_NAME];
    *audits = 0;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, OWED_KEYS[what], &key))
        return false;
    bool owed = find_owed(key, host_folder, name, sizeof name, audits);
    os_reg_close_key(key);
    return owed;
}

void tv_owed_done(tv_owed_t what, const char *host_folder)
{
    os_hkey_t key;
    char name[OS_REG_MAX_NAME];
    uint32_t audits;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, OWED_KEYS[what], &key))
        return;
    if (find_owed(key, host_folder, name, sizeof name, &audits)) {
        if (owed_done(key, name))
            drop_if_done(key, OWED_KEYS[what]);
        else
            os_reg_say_once("the registry cannot record a game's images as written");
    }
    os_reg_close_key(key);
}

bool clear_image_audits(const char *folder, uint32_t audits)
{
    std::vector<os_folder_entry_t> entries;
    if (audits > TV_CMOS_IMAGE_SIZE / RECORD_SIZE || !os_list_folder(folder, "cmos*.dat", &entries))
        return false;
    bool ok = true;
    for (const os_folder_entry_t &e : entries) {
        if ((e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) || e.size != TV_CMOS_IMAGE_SIZE)
            continue;  // not an image any reader takes
        std::string path = std::string(folder) + "\\" + e.name;
        char host[OS_MAX_PATH];
        std::vector<uint8_t> image;
        if (!os_path_to_host(path.c_str(), host, sizeof host) || !read_image(host, &image)) {
            ok = false;
            continue;
        }
        for (uint32_t n = 0; n < audits; n++) {
            uint8_t *record = &image[RECORD_SIZE * n];
            put_word(record, 0);
            put_word(record + 4, cmos_crc32(record, 4));
        }
        ok = os_write_file(host, image.data(), image.size()) && ok;
    }
    return ok;
}

void finish_clear_all()
{
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, CLEAR_ALL_KEY, &key))
        return;  // nothing owed
    bool done = true, cleared = false;
    // Each game's value is removed once its images are cleared, so a game that could not be
    // cleared now is the only one cleared later: counts made since on the others are kept.
    for (uint32_t i = 0;;) {
        char folder[OS_REG_MAX_NAME] = "";
        uint32_t audits = 0, type = 0, size = sizeof audits;
        int result = os_reg_enum_value(key, i, folder, sizeof folder, &type, &audits, &size);
        if (result == OS_ERROR_NO_MORE_ITEMS)
            break;
        if (result == OS_ERROR_SUCCESS && type == OS_REG_DWORD && size == sizeof audits &&
            clear_image_audits(folder, audits) && owed_done(key, folder)) {
            cleared = true;
            continue;  // the values after it moved down one
        }
        done = false;
        os_reg_say_once((std::string("Clear ALL: the audits of \"") + folder + "\" cannot be cleared yet").c_str());
        if (result != OS_ERROR_SUCCESS && result != OS_ERROR_MORE_DATA)
            break;  // the store fails: tried again at the next start
        i++;
    }
    if (done)
        drop_if_done(key, CLEAR_ALL_KEY);
    os_reg_close_key(key);
    if (!cleared)
        return;
    const char *said = done ? "Clear ALL was cut short: the games' audits are cleared now"
                            : "Clear ALL was cut short: the audits of the games that can be written are cleared now";
    fprintf(stderr, "%s\n", said);
    log_said(said);
}
