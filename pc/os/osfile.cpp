/*
 * Finds files by names written in any case and with either separator, replaces files whole, and
 * reads set-up files line by line within limits. os_find_file walks the name one component at a
 * time, with match_component turning each into the name that is really on disk. os_read_setup_file
 * reports what it refuses through say_once, which remembers its messages for the life of the
 * process.
 */
#include "os/osfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Leaves path untouched when the result would not fit. The size needed counts a slash and the
// closing zero even if path already ends in a slash, so the limit may be met one character early.
bool append_component(char *path, const char *component)
{
    size_t used = strlen(path);
    size_t need = used + 1 + strlen(component) + 1;
    if (need > OS_MAX_PATH)
        return false;
    if (used > 0 && path[used - 1] != '/')
        path[used++] = '/';
    strcpy(path + used, component);
    return true;
}

// Replaces the last component of `path` with the name in its folder that equals it ignoring case.
bool match_component(char *path, const char *folder, const char *component)
{
    struct stat st;
    // An exact name wins without a look through the folder, even if other spellings exist beside
    // it.
    if (stat(path, &st) == 0)
        return true;
    DIR *dir = opendir(folder[0] ? folder : ".");
    if (!dir)
        return false;
    char best[256] = "";
    while (struct dirent *entry = readdir(dir)) {
        // Of several spellings the first in strcmp order is taken, so the result does not depend
        // on the order in which readdir lists them.
        if (strcasecmp(entry->d_name, component) == 0 && (best[0] == 0 || strcmp(entry->d_name, best) < 0))
            snprintf(best, sizeof best, "%s", entry->d_name);
    }
    closedir(dir);
    if (best[0] == 0)
        return false;
    // path still ends in the spelling that was not found, so it is built again from the folder.
    strcpy(path, folder);
    return append_component(path, best);
}

}  // namespace

bool os_find_file(const char *root, const char *name, os_file_info_t *info)
{
    char path[OS_MAX_PATH];
    if (snprintf(path, sizeof path, "%s", root && root[0] ? root : ".") >= OS_MAX_PATH)
        return false;
    const char *p = name;
    while (*p) {
        // Leading and doubled separators are skipped, so "\\DATA" is looked up below the root and
        // not at the top of the file system.
        while (*p == '/' || *p == '\\')
            p++;
        size_t len = strcspn(p, "/\\");
        if (len == 0)
            break;
        char component[256];
        if (len >= sizeof component)
            return false;
        memcpy(component, p, len);
        component[len] = 0;
        p += len;
        if (strcmp(component, ".") == 0)
            continue;
        // No name may climb with "..", not even one that would come back to the same folder.
        if (strcmp(component, "..") == 0)
            return false;
        char folder[OS_MAX_PATH];
        strcpy(folder, path);
        if (!append_component(path, component) || !match_component(path, folder, component))
            return false;
    }
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    strcpy(info->path, path);
    info->is_folder = S_ISDIR(st.st_mode);
    info->size = info->is_folder ? 0 : static_cast<int64_t>(st.st_size);
    return true;
}

bool os_write_file(const char *path, const void *data, size_t size)
{
    // The data goes to a file beside the target and is then renamed over it. A reader finds either
    // the old content or the whole new one, and a failed write leaves the old file in place.
    std::string temp = std::string(path) + ".new";
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size; // an empty file may come with no buffer
    // fclose stands first so that it runs after a failed write too; it can itself report data that
    // could not be flushed.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path) == 0)
        return true;
    std::remove(temp.c_str());
    return false;
}

namespace {

std::mutex said_lock;
std::set<std::string> said;  // "version of the file: what was said"

// Says `what` of `file` on stderr, unless it was said of the same version of the file before.
void say_once(const std::string &version, const char *path, const std::string &what)
{
    // The version text holds path, inode, size and time of change, so a file that was edited is
    // reported anew.
    std::lock_guard<std::mutex> hold(said_lock);
    if (said.insert(version + what).second)
        fprintf(stderr, "%s%s\n", path, what.c_str());
}

}  // namespace

bool os_read_setup_file(const char *path, size_t line_max, std::vector<std::string> *lines)
{
    lines->clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a pipe must not hold the start
    if (fd < 0)
        return false;
    struct stat st {};
    std::string text;
    bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (plain && st.st_size <= OS_MAX_SETUP_FILE) {
        text.resize(OS_MAX_SETUP_FILE + 1);  // one byte more shows a file that grew meanwhile
        size_t got = 0;
        // read may return less than was asked for, so it is repeated until the file ends or the
        // buffer is full.
        for (ssize_t n; got < text.size() && (n = read(fd, &text[got], text.size() - got)) > 0;)
            got += static_cast<size_t>(n);
        text.resize(got);
    }
    close(fd);
    std::string version = std::string(path) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ": ";
    if (!plain || st.st_size > OS_MAX_SETUP_FILE || text.size() > static_cast<size_t>(OS_MAX_SETUP_FILE)) {
        say_once(version, path,
                 plain ? ": " + std::to_string(std::max<long long>(st.st_size, static_cast<long long>(text.size()))) +
                             " bytes, more than a set-up file may have (" + std::to_string(OS_MAX_SETUP_FILE) +
                             "); not read, the defaults stand"
                       : ": not a plain file; not read, the defaults stand");
        return false;
    }
    // A newline at the very end adds no empty line: "a\nb\n" gives two lines, "a\n\nb" gives
    // three.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        int number = static_cast<int>(lines->size()) + 1;
        const char *why = line.size() > line_max                     ? "line too long"
                          : line.find('\0') != std::string::npos ? "a NUL byte in the line"
                                                                   : nullptr;
        if (why) {
            say_once(version, path, " line " + std::to_string(number) + ": " + why + "; line ignored");
            // A refused line stays in the list as an empty one, so that later lines keep their
            // numbers in the file.
            line.clear();
        }
        lines->push_back(line);
        start = end + 1;
    }
    return true;
}
