// File look-up in a game's folder as the cabinet did it: names ignore case and take
// backslashes as separators ("DATA\FOO.MIF" finds "data/foo.mif").
#pragma once
#include <cstddef>
#include <cstdint>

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
