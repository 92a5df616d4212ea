/*
 * Turns Windows paths into host paths inside the cabinet and lists folders the way Windows
 * programs expect. A path is first split into a host folder to start from and a list of components
 * with "." and ".." already worked out; the components are then joined on again, matched one by
 * one with what is on disk. Listing a folder uses the same two steps, then filters the names by
 * pattern and sorts them. Because ".." is settled on the list, before the disk is looked at, it
 * cannot lead out of the starting folder.
 */
#include "os/ospath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "os/osmachine.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The size counts the closing zero, so a path of 9 characters needs 10 bytes. One that does not
// fit is refused instead of cut, and `out` is left as it was.
bool copy_path(char *out, int size, const std::string &path)
{
    if (path.size() + 1 > static_cast<size_t>(size))
        return false;
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// The drive whose folder holds the working folder (the longest such folder), else C:.
os_drive_t current_drive(const char *cwd)
{
    std::vector<os_drive_t> drives = os_drives();
    os_drive_t best = *std::find_if(drives.begin(), drives.end(), [](const os_drive_t &d) { return d.letter == 'C'; });
    size_t best_length = 0;
    for (const os_drive_t &drive : drives) {
        size_t n = strlen(drive.folder);
        // The character after the match must end a component, so a drive at /cab does not claim
        // /cabinet. With C: at /cab and A: at /cab/floppy, the folder /cab/floppy/x matches both,
        // and A: wins with 11 characters against 4.
        if (n > best_length && strncmp(cwd, drive.folder, n) == 0 && (cwd[n] == '/' || cwd[n] == 0)) {
            best = drive;
            best_length = n;
        }
    }
    return best;
}

// Adds the components of `text` to `parts`: "." skipped, ".." drops the last one but never
// climbs above the start.
void add_components(const char *text, std::vector<std::string> *parts)
{
    while (*text) {
        while (is_separator(*text))
            text++;
        size_t length = strcspn(text, "\\/");
        std::string part(text, length);
        text += length;
        // A separator at the end leaves an empty part, so "A:\" adds no component at all and
        // stands for the drive's root.
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts->empty())
                parts->pop_back();
            continue;
        }
        parts->push_back(part);
    }
}

// Splits a Windows path into the host folder it starts from and its components below it.
bool split_path(const char *path, std::string *base, std::vector<std::string> *parts)
{
    // Handles four forms: a drive letter, "\\machine", a leading separator (the root of the
    // current drive) and a relative path. Nothing is looked up on disk below the base here. An
    // unknown drive or machine gives false.
    char cwd[OS_MAX_PATH];
    if (!getcwd(cwd, sizeof cwd))
        return false;
    char folder[OS_MAX_PATH];
    if (isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        char letter = static_cast<char>(toupper(path[0]));
        std::vector<os_drive_t> drives = os_drives();
        auto drive = std::find_if(drives.begin(), drives.end(), [&](const os_drive_t &d) { return d.letter == letter; });
        if (drive == drives.end())
            return false;
        *base = drive->folder;
        // No working folder is kept per drive, so "c:snow.exe" means the same as "c:\snow.exe".
        path += 2;
    } else if (is_separator(path[0]) && is_separator(path[1])) {
        path += 2;
        size_t length = strcspn(path, "\\/");
        std::string machine(path, length);
        if (!os_machine_root(machine.c_str(), folder, sizeof folder))
            return false;
        *base = folder;
        path += length;
    } else if (is_separator(path[0])) {
        *base = current_drive(cwd).folder;
    } else {
        os_drive_t drive = current_drive(cwd);
        size_t n = strlen(drive.folder);
        // Asked again here because current_drive falls back to C: even when the working folder
        // lies on no drive. In that case the working folder itself becomes the base, and ".."
        // stops there.
        bool inside = strncmp(cwd, drive.folder, n) == 0 && (cwd[n] == '/' || cwd[n] == 0);
        *base = inside ? drive.folder : cwd;
        // The working folder's own components go in first, so that ".." in the path can take them
        // away. From Tavren Games/Snow, "..\..\..\..\x" removes those two, ignores the other two
        // steps and leaves "x".
        if (inside)
            add_components(cwd + n, parts);
    }
    add_components(path, parts);
    return true;
}

// Joins the components onto `base`, each that exists in the case it has on disk.
bool resolve(const std::string &base, const std::vector<std::string> &parts, char *out, int size)
{
    std::string path = base;
    // Once a component is missing, nothing below it can exist, so the rest is added as it was
    // typed. This is how the path of a file still to be created is formed: "\tavren games\new.log"
    // becomes "Tavren Games/new.log".
    bool looking = true;
    for (const std::string &part : parts) {
        os_file_info_t info;
        if (looking && os_find_file(path.c_str(), part.c_str(), &info)) {
            path = info.path;
            continue;
        }
        looking = false;
        // A base that already ends in '/' must not get a second one.
        if (path.empty() || path.back() != '/')
            path += '/';
        path += part;
    }
    return copy_path(out, size, path);
}

// Fills an entry from what stat says, so a link is described by its target. A file that is gone by
// now, or whose name does not fit the entry, gives false and is left out of the list.
bool make_entry(const char *folder, const char *name, os_folder_entry_t *entry)
{
    std::string path = std::string(folder) + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || strlen(name) >= sizeof entry->name)
        return false;
    snprintf(entry->name, sizeof entry->name, "%s", name);
    bool folder_entry = S_ISDIR(st.st_mode);
    // Read-only goes by the owner's write bit alone: a file with mode 0444 has the attribute, one
    // with 0644 does not.
    entry->attributes = (folder_entry ? OS_FILE_ATTRIBUTE_DIRECTORY : 0) | ((st.st_mode & S_IWUSR) ? 0 : OS_FILE_ATTRIBUTE_READONLY);
    entry->size = folder_entry ? 0 : static_cast<int64_t>(st.st_size);
    entry->write_time = static_cast<int64_t>(st.st_mtime);
    return true;
}

}  // namespace

bool os_path_to_host(const char *windows_path, char *out, int size)
{
    std::string base;
    std::vector<std::string> parts;
    return split_path(windows_path, &base, &parts) && resolve(base, parts, out, size);
}

bool os_name_matches(const char *name, const char *pattern)
{
    // By the Windows rule "*.*" also matches names without a dot, which the general matching below
    // would refuse.
    if (strcmp(pattern, "*.*") == 0)
        return true;
    // Greedy match with one back-track point: the last '*' seen.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == '?' || tolower(static_cast<unsigned char>(*pattern)) == tolower(static_cast<unsigned char>(*name))) {
            pattern++;
            name++;
        } else if (star) {
            // Lets the last '*' take one character more and tries again. For "c*.dat" and
            // "c.d.dat" the '*' first takes nothing, and ".d" matches before '.' meets 'a'; after
            // two more steps it has taken ".d" and ".dat" fits.
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, so whatever is left of the pattern must be stars, which match nothing:
    // "cmos*" accepts "cmos".
    while (*pattern == '*')
        pattern++;
    return *pattern == 0;
}

bool os_list_folder(const char *folder, const char *pattern, std::vector<os_folder_entry_t> *entries)
{
    // Cleared first, so a failed call leaves an empty list. A folder that exists but holds no
    // match gives an empty list with true.
    entries->clear();
    std::string base;
    std::vector<std::string> parts;
    char path[OS_MAX_PATH];
    if (!split_path(folder, &base, &parts) || !resolve(base, parts, path, sizeof path))
        return false;
    DIR *dir = opendir(path);
    if (!dir)
        return false;
    std::vector<os_folder_entry_t> found;
    while (struct dirent *entry = readdir(dir)) {
        os_folder_entry_t item;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 && os_name_matches(entry->d_name, pattern) &&
            make_entry(path, entry->d_name, &item))
            found.push_back(item);
    }
    closedir(dir);
    // readdir has no useful order. The host can hold both "A" and "a", which compare equal without
    // case, and the second comparison gives such a pair a fixed order.
    std::sort(found.begin(), found.end(), [](const os_folder_entry_t &a, const os_folder_entry_t &b) {
        int order = strcasecmp(a.name, b.name);
        return order != 0 ? order < 0 : strcmp(a.name, b.name) < 0;
    });
    // A drive's root has no "." and ".."; every other folder lists them first.
    if (!parts.empty()) {
        // The pattern applies to these two as well: "*" and "*.*" list them, "*.exe" does not.
        for (const char *dots : {".", ".."}) {
            os_folder_entry_t item;
            if (os_name_matches(dots, pattern) && make_entry(path, dots, &item))
                entries->push_back(item);
        }
    }
    entries->insert(entries->end(), found.begin(), found.end());
    return true;
}
