// Screen grabs (header grab.h).
#include "grab.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <new>
#include <vector>

#include "control.h"
#include "glide.h"
#include "mainlib.h"
#include "misc.h"
#include "vemko/vemko.h"

namespace
{

// One counter for the run, shared by the grab process and the viewer, so that neither ever
// writes over a grab of the other, of an earlier race or of an earlier run. -1: not looked yet.
int grab_counter = -1;

// The number of a name "grab<digits>.raw", or -1.
int grab_number(const char *name)
{
    // At most nine digits are read, which keeps the number within an int; a tenth digit is left
    // for the comparison with ".raw" and fails it. "grab07.raw" gives 7, "grab.raw" and
    // "grabber.raw" give -1.
    if (std::strncmp(name, "grab", 4) != 0)
        return -1;
    const char *p = name + 4;
    int n = 0, digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 9; p++, digits++)
        n = n * 10 + (*p - '0');
    return digits && std::strcmp(p, ".raw") == 0 ? n : -1;
}

int grab_highest_in_folder()
{
    // Starting at 0 ignores the -1 of other names, and an empty or unreadable folder makes the
    // first grab number 1.
    int highest = 0;
    DIR *dir = opendir(".");
    if (!dir)
        return 0;
    while (const dirent *entry = readdir(dir)) {
        int n = grab_number(entry->d_name);
        if (n > highest)
            highest = n;
    }
    closedir(dir);
    return highest;
}

void put_word(uint8_t *out, unsigned value)
{
    out[0] = value & 0xFF;
    out[1] = value >> 8;
}

} // namespace

void grab_reset() { grab_counter = -1; }

int grab_write_file(const uint16_t *buffer, int width, int height, const char *name)
{
    FILE *file = std::fopen(name, "wb");
    if (!file) {
        misc_debug("grab_write_file(): ERROR cannot open file %s for writing.\n", name);
        return 0;
    }
    // Six bytes a pixel: a row of 640 takes 3840 bytes.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 6);
    bool ok = true;
    // The read's row 0 is the bottom of the picture: the file starts with the top row.
    for (int y = height - 1; y >= 0 && ok; y--) {
        const uint16_t *src = buffer + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; x++) {
            uint16_t p = src[x];
            // Each field is scaled by its lost low bits: 0x8410 holds 16, 32 and 16, which all
            // become 128.
            put_word(&row[x * 6], (p >> 11) * 8);
            put_word(&row[x * 6 + 2], ((p >> 5) & 63) * 4);
            put_word(&row[x * 6 + 4], (p & 31) * 8);
        }
        ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    }
    // The close stands first so that it runs even after a failed write; buffered data may also
    // fail only here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        misc_debug("grab_write_file(): ERROR cannot write file %s: %s\n", name, std::strerror(errno));
        std::remove(name);
        return 0;
    }
    misc_debug("file %s written OK\n\n", name);
    return 1;
}

int grab_save_screen(const char *name)
{
    unsigned width = static_cast<unsigned>(screen_width), height = static_cast<unsigned>(screen_height);
    misc_debug("saving screen (w:%u h:%u)...\n", width, height);
    int size = static_cast<int>(width * 2 * height);
    std::unique_ptr<uint16_t[]> buffer(new (std::nothrow) uint16_t[width * height]);
    if (!buffer || !size) {
        misc_debug("grab_save_screen(): ERROR cannot allocate %d bytes\n", size);
        return 0;
    }
    // The stride is in bytes and leaves no gap between rows, as grab_write_file's indexing by
    // `width` requires.
    if (!grLfbReadRegion(GR_BUFFER_FRONTBUFFER, 0, 0, width, height, width * 2, buffer.get())) {
        misc_debug("grab_save_screen(): ERROR cannot read the screen\n");
        return 0;
    }
    return grab_write_file(buffer.get(), static_cast<int>(width), static_cast<int>(height), name);
}

int grab_screen_to_next_file()
{
    // The folder is read only for the first grab after a reset. A failed grab still uses up its
    // number, and from 100 on the name simply grows a digit.
    if (grab_counter < 0)
        grab_counter = grab_highest_in_folder();
    char name[32];
    std::snprintf(name, sizeof name, "grab%02d.raw", ++grab_counter);
    return grab_save_screen(name);
}

void grab_proc(intptr_t *)
{
    int cooldown = 0;
    for (;;) {
        // This tests the button's level, not a new press. The cooldown is lowered in the same pass
        // that sets it, so a held button grabs on passes 1, 11, 21 and 31, and a second press
        // within those ten passes is ignored unless it lasts beyond them. A failed grab waits just
        // as long.
        if ((control_get_switches(0) & GRAB_ATTACK_SWITCH) && cooldown == 0) {
            grab_screen_to_next_file();
            cooldown = GRAB_COOLDOWN_FRAMES;
        }
        if (cooldown > 0)
            cooldown--;
        sleep_me(1);
    }
}

void grab_start() { qcreate("grabpro", GRAB_CLASS, grab_proc, 0, 0, 0, 0); }
