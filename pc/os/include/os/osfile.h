// File look-up in a game's folder as the cabinet did it: names ignore case and take
// backslashes as separators ("DATA\FOO.MIF" finds "data/foo.mif").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int OS_MAX_PATH = 1024;

struct os_file_info_t {
    char path[OS_MAX_PATH];  // the real path: root joined with the names as they are on disk
    int64_t size;            // bytes; 0 for a folder
    bool is_folder;
};

// Looks `name` up under the folder `root`, component by component: an exact match first,
// otherwise the first name (in byte order) that equals it ignoring case. Leading separators
// are ignored; "." is skipped; ".." is refused, so a look-up never leaves the root.
// Gives false when nothing matches or the path would not fit.
bool os_find_file(const char *root, const char *name, os_file_info_t *info);

// Writes `size` bytes beside `path` and renames them over it, so no reader ever sees half a file.
bool os_write_file(const char *path, const void *data, size_t size);

// Set-up files (machine.ini, game.env) are a few lines of text: one bigger than this is damaged
// or not a set-up file at all, and is refused whole rather than read for minutes.
constexpr long OS_MAX_SETUP_FILE = 64 * 1024;
// The lines of the set-up file `path`, line ends cut. A missing file gives false, silently; one
// over OS_MAX_SETUP_FILE bytes, or not a plain file, gives false and is said by name. A line
// longer than `line_max` or holding a NUL byte is said with its number and given as empty. Each
// version of a file is said once, however often it is read. Any thread.
bool os_read_setup_file(const char *path, size_t line_max, std::vector<std::string> *lines);
