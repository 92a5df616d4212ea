// Whole-file reads from the game's folder.
#include <cstdio>

#include "os/osfile.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

// Returns the number of bytes read, 0 for an empty file, or -1 after a line on standard error. The
// caller owns `*buffer`, which must hold `count` bytes: nothing is allocated here.
long dioReadFile(const char *name, void **buffer, long count)
{
    os_file_info_t info;
    if (!name || !buffer || !*buffer || count < 0 || !os_find_file(vemko_game_folder(), name, &info) ||
        info.is_folder) {
        fprintf(stderr, "dioReadFile: cannot find %s\n", name ? name : "(no name)");
        return -1;
    }
    if (info.size > count) {
        fprintf(stderr, "dioReadFile: %s has %lld bytes, more than the %ld of the buffer\n", name,
                static_cast<long long>(info.size), count);
        return -1;
    }
    FILE *f = fopen(info.path, "rb");
    if (!f) {
        fprintf(stderr, "dioReadFile: cannot open %s\n", info.path);
        return -1;
    }
    // fread gives a short count at the end of the file and on an error alike, so ferror tells them
    // apart, before fclose ends the stream.
    long got = static_cast<long>(fread(*buffer, 1, static_cast<size_t>(count), f));
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) {
        fprintf(stderr, "dioReadFile: read error on %s\n", info.path);
        return -1;
    }
    return got;
}
