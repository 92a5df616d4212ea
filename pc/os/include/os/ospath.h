// Windows paths of the cabinet's programs on the host: drive letters to their folders,
// "\x" on the current drive, "\\MACHINE\x" to that machine's root, names found ignoring case.
#pragma once
#include <cstdint>
#include <vector>

#include "os/osfile.h"

// Attribute bits of a listed entry.
constexpr uint32_t OS_FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t OS_FILE_ATTRIBUTE_DIRECTORY = 0x10;

struct os_folder_entry_t {
    char name[256];
    uint32_t attributes;  // OS_FILE_ATTRIBUTE_*
    int64_t size;         // bytes; 0 for a folder
    int64_t write_time;   // last write, seconds since 1970
};

// The host path of `windows_path`. Each component that exists is taken as it is on disk
// (os_find_file); the rest is kept as written, so a file about to be made maps too. ".." never
// climbs above the drive's folder. A relative path starts at the working folder. False for an
// unknown drive or machine, or a path that does not fit.
bool os_path_to_host(const char *windows_path, char *out, int size);

// The entries of `folder` (a Windows path) whose names match `pattern` ignoring case ('*' any
// run, '?' one character, "*.*" everything): "." and ".." first (except in a drive's root),
// then case-blind name order. False when the folder cannot be read.
bool os_list_folder(const char *folder, const char *pattern, std::vector<os_folder_entry_t> *entries);

// The pattern test of os_list_folder.
bool os_name_matches(const char *name, const char *pattern);
