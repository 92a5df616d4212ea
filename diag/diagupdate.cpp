// The utilities that reach beyond the game's data: the software update and revert (handed over
// to "launcher.exe", which tolvar starts when the diagnostics end with 1 or 2), the copy of the
// game's files to a floppy disk, and the disk check at the next boot.
#include "diag/diagupdate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "diagscreen.h"
#include "os/osmachine.h"
#include "os/ospath.h"
#include "os/osreg.h"
#include "services/tvreg.h"

namespace {

constexpr const char *UPDATE_KEY = "Software\\Tavren Games\\update";
constexpr const char *SESSION_MANAGER_KEY = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char *BOOT_EXECUTE = "BootExecute";
// Both strings with their NULs and the closing empty string: 49 bytes.
constexpr char CHECK_DISK_COMMANDS[] = "autocheck autochk /p \\??\\C:\0autocheck autochk *\0";
constexpr const char *LAUNCHER_FOLDER = "C:\\WINNT";
constexpr const char *BACKUP_FOLDER = "C:\\Launcher Backup";
constexpr const char *GAMES_ROOT = "C:\\Tavren Games";
constexpr int MAX_LAUNCHERS = 32;
constexpr int WARNING_BELOW = 40;
constexpr int MESSAGE_SIZE = 2 * OS_MAX_PATH;

// The removable and CD-ROM drives in letter order, made at the first update of a cabinet.
std::vector<os_drive_t> update_drives;
int drives_generation = -1;

void say(int color, const char *format, ...) __attribute__((format(printf, 2, 3)));
void say(int color, const char *format, ...)
{
    char text[MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    diag_show_message(text, DIAG_FONT_MEDIUM, color);
}

// The message, then a button.
void tell(int color, const char *text)
{
    say(color, "%s", text);
    do_press_any_button();
}

bool host_of(const char *folder, const char *name, char *host, int size)
{
    char path[OS_MAX_PATH];
    int n = name ? snprintf(path, sizeof path, "%s\\%s", folder, name) : snprintf(path, sizeof path, "%s", folder);
    return n < (int)sizeof path && os_path_to_host(path, host, size);
}

bool make_folder(const char *folder)
{
    char host[OS_MAX_PATH];
    struct stat st;
    return host_of(folder, nullptr, host, sizeof host) &&
           (mkdir(host, 0755) == 0 || (errno == EEXIST && stat(host, &st) == 0 && S_ISDIR(st.st_mode)));
}

enum copy_result_t { COPIED, NO_SOURCE, COPY_FAILED };

// The file `name` of one folder over the one of that name in another: the target's attributes
// made normal first, the copy written beside and renamed into place (a link is replaced, never
// written through).
copy_result_t copy_file(const char *from_folder, const char *to_folder, const char *name)
{
    char source[OS_MAX_PATH], target[OS_MAX_PATH], temporary[OS_MAX_PATH + 8];
    if (!host_of(from_folder, name, source, sizeof source) || !host_of(to_folder, name, target, sizeof target))
        return COPY_FAILED;
    int in = open(source, O_RDONLY);
    if (in < 0)
        return errno == ENOENT ? NO_SOURCE : COPY_FAILED;
    struct stat st;
    if (lstat(target, &st) == 0 && !S_ISLNK(st.st_mode))
        chmod(target, st.st_mode | S_IWUSR);
    snprintf(temporary, sizeof temporary, "%s.new", target);
    bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    int out = ok ? open(temporary, O_WRONLY | O_CREAT | O_TRUNC, (st.st_mode & 0777) | S_IWUSR) : -1;
    ok = out >= 0;
    char buffer[65536];
    ssize_t n;
    while (ok && (n = read(in, buffer, sizeof buffer)) != 0)
        ok = n > 0 && write(out, buffer, (size_t)n) == n;
    close(in);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    ok = ok && rename(temporary, target) == 0;
    if (!ok && out >= 0)
        unlink(temporary);
    return ok ? COPIED : COPY_FAILED;
}

void make_read_only(const char *folder, const char *name)
{
    char host[OS_MAX_PATH];
    struct stat st;
    if (host_of(folder, name, host, sizeof host) && stat(host, &st) == 0)
        chmod(host, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
}

// The names of `folder` matching the pattern, "." and ".." passed over; at most `limit`. False
// when the folder cannot be listed.
bool names_in(const char *folder, const char *pattern, size_t limit, std::vector<std::string> *out)
{
    std::vector<os_folder_entry_t> entries;
    std::vector<std::string> &names = *out;
    names.clear();
    if (!os_list_folder(folder, pattern, &entries))
        return false;
    for (const os_folder_entry_t &e : entries)
        if (strcmp(e.name, ".") && strcmp(e.name, "..") && names.size() < limit)
            names.push_back(e.name);
    return true;
}

// The first update drive whose root holds a folder "Launcher": its "Launcher" folder.
bool find_launcher_folder(char *folder, int size)
{
    for (const os_drive_t &drive : update_drives) {
        char host[OS_MAX_PATH];
        struct stat st;
        snprintf(folder, size, "%sLauncher", drive.root);
        if (os_path_to_host(folder, host, sizeof host) && stat(host, &st) == 0 && S_ISDIR(st.st_mode))
            return true;
    }
    return false;
}

void make_update_drives()
{
    if (drives_generation == os_cabinet_generation())
        return;
    drives_generation = os_cabinet_generation();
    update_drives.clear();
    for (const os_drive_t &drive : os_drives())
        if (drive.type == OS_DRIVE_REMOVABLE || drive.type == OS_DRIVE_CDROM)
            update_drives.push_back(drive);
}

// Every backed-up launcher back in place, read-only; false when one could not be.
bool restore_launchers(const std::vector<std::string> &names, const std::vector<bool> &backed_up)
{
    bool all = true;
    for (size_t i = 0; i < names.size(); i++) {
        if (!backed_up[i])
            continue;
        if (copy_file(BACKUP_FOLDER, LAUNCHER_FOLDER, names[i].c_str()) == COPIED)
            make_read_only(LAUNCHER_FOLDER, names[i].c_str());
        else
            all = false;
    }
    return all;
}

bool write_update_key(const char *word)
{
    os_hkey_t key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, UPDATE_KEY, TOLVAR_CLASS, false, &key, nullptr) != OS_ERROR_SUCCESS)
        return false;
    bool ok = os_reg_set_value(key, nullptr, OS_REG_SZ, word, (uint32_t)strlen(word) + 1) == OS_ERROR_SUCCESS &&
              os_reg_flush_key(key) == OS_ERROR_SUCCESS;
    os_reg_close_key(key);
    return ok;
}

void media_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = diag_screen_begin(&ps);
    gui_rect_t area = diag_client();
    gui_colorref_t red = diag_colors.colors[DIAG_RED];
    int x = area.right / 2, quarter = area.bottom / 4;
    diag_screen_text(hdc, x, quarter, TA_CENTER, DIAG_FONT_LARGE, red, "WARNING! DO NOT DISCONNECT OR CONNECT");
    diag_screen_text(hdc, x, quarter + WARNING_BELOW, TA_CENTER, DIAG_FONT_LARGE, red,
                     "CD-ROM DRIVE WHILE GAME IS POWERED ON!");
    // As every message: its bottom at half the height.
    int middle = area.bottom / 2 - diag_text_height(hdc, DIAG_FONT_MEDIUM);
    diag_screen_text(hdc, x, middle, TA_CENTER, DIAG_FONT_MEDIUM, diag_colors.colors[DIAG_GREEN],
                     "Insert Update Media Now");
    diag_screen_end(&ps);
}

bool set_boot_execute()
{
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, SESSION_MANAGER_KEY, &key) != OS_ERROR_SUCCESS)
        return false;
    bool ok = os_reg_set_value(key, BOOT_EXECUTE, OS_REG_MULTI_SZ, CHECK_DISK_COMMANDS, sizeof CHECK_DISK_COMMANDS) ==
                  OS_ERROR_SUCCESS &&
              os_reg_flush_key(key) == OS_ERROR_SUCCESS;
    os_reg_close_key(key);
    return ok;
}

// The machine goes down: nothing more happens here.
[[noreturn]] void wait_for_reboot()
{
    for (;;)
        pause();
}

// Copies every entry of one folder matching the pattern into another, "Copying %s" before each;
// false when the folder cannot be listed, a copy fails, or (`need_one`) none matches.
bool copy_matching(const char *from, const char *to, const char *pattern, bool need_one)
{
    std::vector<std::string> names;
    if (!names_in(from, pattern, SIZE_MAX, &names) || (need_one && names.empty()))
        return false;
    for (const std::string &name : names) {
        say(DIAG_YELLOW, "Copying %s", name.c_str());
        if (copy_file(from, to, name.c_str()) != COPIED)
            return false;
    }
    return true;
}

}  // namespace

int install_launcher_update()
{
    say(DIAG_YELLOW, "Checking Media");
    make_update_drives();
    if (update_drives.empty()) {
        tell(DIAG_RED, "Update Drive Not Connected");
        return 0;
    }
    char media[OS_MAX_PATH];
    if (!find_launcher_folder(media, sizeof media)) {
        tell(DIAG_RED, "Update Media Not Available Or Invalid");
        return 0;
    }
    std::vector<std::string> names;
    names_in(media, "*.exe", MAX_LAUNCHERS, &names);
    std::vector<bool> backed_up(names.size(), false);
    if (!names.empty() && !make_folder(BACKUP_FOLDER)) {
        tell(DIAG_RED, "Launcher Backup Failed. . . Aborting Update");
        return 0;
    }
    for (size_t i = 0; i < names.size(); i++) {
        copy_result_t backup = copy_file(LAUNCHER_FOLDER, BACKUP_FOLDER, names[i].c_str());
        if (backup == COPY_FAILED) {
            tell(DIAG_RED, "Launcher Backup Failed. . . Aborting Update");
            return 0;
        }
        backed_up[i] = backup == COPIED;
    }
    for (const std::string &name : names) {
        say(DIAG_YELLOW, "Copying %s", name.c_str());
        if (copy_file(media, LAUNCHER_FOLDER, name.c_str()) != COPIED) {
            tell(DIAG_RED, restore_launchers(names, backed_up) ? "Update Failed. . . Launcher Restored"
                                                                : "Update Failed. . . Try Again");
            return 0;
        }
    }
    return 1;
}

int update_software(void *revert_arg)
{
    bool revert = revert_arg != nullptr;
    const char *word = revert ? "Revert" : "Update";
    char question[64];
    snprintf(question, sizeof question, "Are You Sure You Want to %s Software?", word);
    if (!ask_confirmation(question)) {
        say(DIAG_YELLOW, "%s Software Cancelled", word);
        do_press_any_button();
        return 0;
    }
    if (!write_update_key(word)) {
        say(DIAG_RED, "Error %s Software", word);
        do_press_any_button();
        return 0;
    }
    if (revert)
        say(DIAG_GREEN, "Ready to Revert Software");
    else
        diag_screen_show(media_paint);
    do_press_any_button();
    if (!revert && !install_launcher_update())
        return 0;
    if (diag_control.game_count)
        diag_factory_restore_game(&diag_control.games[0]);
    diag_write_back_games();  // every changed game, not only the first
    diag_exit(revert ? 2 : 1);
    return 0;
}

int copy_cmos_to_floppy(void *)
{
    tell(DIAG_YELLOW, "Insert Floppy Disk");
    std::string game = diag_control.game_count ? diag_control.games[0].name : "";
    std::string floppy_game = "A:\\" + game, target = floppy_game + "\\" + os_computer_name();
    std::string game_folder = std::string(GAMES_ROOT) + "\\" + game;
    make_folder(floppy_game.c_str());
    make_folder(target.c_str());
    bool ok = true;
    for (const char *pattern : {"*.dat", "*.fmt", "*.log"})
        if (ok)
            ok = copy_matching(game_folder.c_str(), target.c_str(), pattern, true);
    if (ok) {
        std::string logs = std::string(GAMES_ROOT) + "\\exception logs", logs_target = target + "\\exception logs";
        ok = make_folder(logs_target.c_str()) && copy_matching(logs.c_str(), logs_target.c_str(), "*", false);
    }
    tell(ok ? DIAG_GREEN : DIAG_RED, ok ? "Copy Complete" : "Copy Error");
    return 0;
}

int schedule_check_disk(void *)
{
    if (!ask_confirmation("Are You Sure You Want Execute Check Disk?")) {
        tell(DIAG_YELLOW, "Check Disk Cancelled");
        return 0;
    }
    bool ok = set_boot_execute();
    tell(ok ? DIAG_GREEN : DIAG_RED, ok ? "Ready to Reboot Game" : "Error Check Disk");
    if (!ok)
        return 0;
    diag_write_back_games();
    if (!os_reboot()) {  // the machine stays up: back to the menu
        tell(DIAG_RED, "Error Check Disk");
        return 0;
    }
    wait_for_reboot();
}
