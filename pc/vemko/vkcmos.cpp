// Adjustments, audits and the game's records in one CMOS image file of the game's folder,
// laid out as the diagnostics read it: audits (value and CRC each), 192 bytes of our own,
// the adjustment words with one CRC, then the game's record kinds, each entry with its CRC.
// The image is written whole to a new file that is renamed over the old one, so a crash
// leaves the old image or the new one.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/vemko/vemko.h"
#include "pc/vemko/vemko_host.h"
#include "vkint.h"

namespace {

constexpr uint32_t CMOS_IMAGE_SIZE = 32768;
constexpr uint32_t OWN_AREA_SIZE = 192;
constexpr uint32_t OWN_MAGIC = 0x4D434B56;  // "VKCM"
constexpr uint32_t OWN_VERSION = 1;
constexpr int OUR_ADJUSTMENTS = 48;  // 0-47 are ours, the game's follow
constexpr uint32_t MAX_ADJUSTMENTS = 1024;
constexpr const char *IMAGE_NAME = "cmos1.dat";
constexpr const char *IMAGE_TEMP_NAME = "cmos1.tmp";

struct own_adjustment_t {
    int number;
    int32_t default_value;
    const char *line;  // its definition for adjust.fmt
};
constexpr own_adjustment_t OWN_ADJUSTMENTS[] = {
    {0, 0, "startadjust 0 \"FREE PLAY\" default 0 control 2 adjustdone\r\n\r\n"},
    {2, 50, "startadjust 2 \"ATTRACT VOLUME\" min 0 max 255 default 50 adjustdone\r\n\r\n"},
    {3, 50, "startadjust 3 \"GAME VOLUME\" min 0 max 255 default 50 adjustdone\r\n\r\n"},
    {47, 0, "startadjust 47 \"RESET HIGH SCORES\" default 0 control 4 min 0 max 1 adjustdone\r\n\r\n"},
};

struct layout_t {
    uint32_t audits, adjustments, kinds;
    uint32_t count[CMOS_MAX_RECORD_KINDS], size[CMOS_MAX_RECORD_KINDS];
    uint32_t own_offset, adjust_offset, adjust_crc_offset, kind_offset[CMOS_MAX_RECORD_KINDS];
};

std::array<uint8_t, CMOS_IMAGE_SIZE> image;
layout_t layout;
cmos_setup_t setup;
std::array<int32_t, MAX_ADJUSTMENTS> defaults;
bool ready;
bool dirty;
long write_limit = -1;  // stop image writes after this many bytes, as a crash would (tests)
uint32_t retry_pass;    // after a failed write, the pass that tries again
constexpr uint32_t RETRY_PASSES = 60;

uint32_t crc_table[256];

void crc_init()
{
    if (crc_table[1])
        return;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; k++)
            c = c & 0x80000000 ? (c << 1) ^ 0x04C11DB7 : c << 1;
        crc_table[i] = c;
    }
}

uint32_t get_word(uint32_t offset)
{
    const uint8_t *p = &image[offset];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put_word(uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        image[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t area_crc(uint32_t offset, uint32_t length) { return vkcmos_crc32(&image[offset], length); }

bool area_valid(uint32_t offset, uint32_t length) { return area_crc(offset, length) == get_word(offset + length); }

void seal_area(uint32_t offset, uint32_t length) { put_word(offset + length, area_crc(offset, length)); }

uint32_t entry_offset(uint32_t kind, uint32_t index) { return layout.kind_offset[kind] + index * (layout.size[kind] + 4); }

// The layout from the set-up record; false when it does not fit the image.
bool compute_layout(const cmos_setup_t *s, layout_t *l)
{
    const uint32_t *w = s->layout;
    *l = layout_t{};
    if (w[1] != CMOS_IMAGE_SIZE || w[6] > CMOS_MAX_RECORD_KINDS) {
        fprintf(stderr, "setup_cmos: layout refused (image size %u, %u record kinds)\n", w[1], w[6]);
        return false;
    }
    l->audits = std::max({w[2], w[3], static_cast<uint32_t>(std::max(s->audit_count, 0))});
    uint32_t adjustments = std::max({w[4], w[5], static_cast<uint32_t>(std::max(s->adjustment_count, 0)),
                                     static_cast<uint32_t>(OUR_ADJUSTMENTS)});
    for (int i = 0; s->adjustment_defs && i < s->adjustment_count && s->adjustment_defs[i].number != -1; i++)
        adjustments = std::max(adjustments, static_cast<uint32_t>(std::max(s->adjustment_defs[i].number, 0)) + 1);
    l->adjustments = adjustments;
    l->kinds = w[6];
    if (l->audits > CMOS_IMAGE_SIZE / 8 || l->adjustments > MAX_ADJUSTMENTS) {
        fprintf(stderr, "setup_cmos: %u audits and %u adjustments do not fit\n", l->audits, l->adjustments);
        return false;
    }
    uint64_t offset = 8ull * l->audits;
    l->own_offset = static_cast<uint32_t>(offset);
    offset += OWN_AREA_SIZE;
    l->adjust_offset = static_cast<uint32_t>(offset);
    l->adjust_crc_offset = static_cast<uint32_t>(offset + 4ull * l->adjustments);
    offset = l->adjust_crc_offset + 4ull;
    for (uint32_t k = 0; k < l->kinds; k++) {
        l->count[k] = w[7 + 2 * k];
        l->size[k] = w[8 + 2 * k];
        l->kind_offset[k] = static_cast<uint32_t>(offset);
        offset += static_cast<uint64_t>(l->count[k]) * (static_cast<uint64_t>(l->size[k]) + 4);
        if (offset > CMOS_IMAGE_SIZE) {
            fprintf(stderr, "setup_cmos: record kind %u (%u of %u bytes) does not fit the image\n", k, l->count[k],
                    l->size[k]);
            return false;
        }
    }
    return true;
}

uint32_t layout_signature()
{
    uint32_t words[3 + 2 * CMOS_MAX_RECORD_KINDS] = {layout.audits, layout.adjustments, layout.kinds};
    for (uint32_t k = 0; k < layout.kinds; k++) {
        words[3 + 2 * k] = layout.count[k];
        words[4 + 2 * k] = layout.size[k];
    }
    return vkcmos_crc32(words, sizeof words);
}

void seal_own_area(uint32_t writes)
{
    uint32_t o = layout.own_offset;
    memset(&image[o], 0, OWN_AREA_SIZE);
    put_word(o, OWN_MAGIC);
    put_word(o + 4, OWN_VERSION);
    put_word(o + 8, layout_signature());
    put_word(o + 12, writes);
    seal_area(o, OWN_AREA_SIZE - 4);
}

bool own_area_valid()
{
    uint32_t o = layout.own_offset;
    return area_valid(o, OWN_AREA_SIZE - 4) && get_word(o) == OWN_MAGIC && get_word(o + 4) == OWN_VERSION &&
           get_word(o + 8) == layout_signature();
}

void reset_audit(uint32_t n)
{
    put_word(8 * n, 0);
    seal_area(8 * n, 4);
}

void reset_adjustments()
{
    for (uint32_t n = 0; n < layout.adjustments; n++)
        put_word(layout.adjust_offset + 4 * n, static_cast<uint32_t>(defaults[n]));
    seal_area(layout.adjust_offset, 4 * layout.adjustments);
}

void reset_entry(uint32_t kind, uint32_t index)
{
    uint32_t o = entry_offset(kind, index);
    memset(&image[o], 0, layout.size[kind]);
    seal_area(o, layout.size[kind]);
}

void collect_defaults(const cmos_setup_t *s)
{
    defaults.fill(0);
    for (const own_adjustment_t &a : OWN_ADJUSTMENTS)
        defaults[a.number] = a.default_value;
    for (int i = 0; s->adjustment_defs && i < s->adjustment_count && s->adjustment_defs[i].number != -1; i++) {
        const adjustment_def_t &d = s->adjustment_defs[i];
        if (d.number < OUR_ADJUSTMENTS || static_cast<uint32_t>(d.number) >= layout.adjustments) {
            fprintf(stderr, "setup_cmos: adjustment %d is not the game's to define; ignored\n", d.number);
            continue;
        }
        defaults[d.number] = d.default_value;
    }
}

std::string folder_path(const char *name) { return std::string(vemko_game_folder()) + "/" + name; }

// The newest "cmos*.dat" (any case) of the image's size; a tie goes to the first name in byte order.
std::string find_image()
{
    DIR *dir = opendir(vemko_game_folder());
    if (!dir)
        return "";
    std::string best;
    struct timespec best_time {};
    while (struct dirent *e = readdir(dir)) {
        size_t len = strlen(e->d_name);
        if (len < 8 || strncasecmp(e->d_name, "cmos", 4) || strcasecmp(e->d_name + len - 4, ".dat"))
            continue;
        std::string path = folder_path(e->d_name);
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != CMOS_IMAGE_SIZE)
            continue;
        bool newer = st.st_mtim.tv_sec != best_time.tv_sec ? st.st_mtim.tv_sec > best_time.tv_sec
                                                          : st.st_mtim.tv_nsec > best_time.tv_nsec;
        bool tie = st.st_mtim.tv_sec == best_time.tv_sec && st.st_mtim.tv_nsec == best_time.tv_nsec;
        if (best.empty() || newer || (tie && path < best)) {
            best = path;
            best_time = st.st_mtim;
        }
    }
    closedir(dir);
    return best;
}

bool read_image(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    size_t got = fread(image.data(), 1, CMOS_IMAGE_SIZE, f);
    fclose(f);
    return got == CMOS_IMAGE_SIZE;
}

void reset_image()
{
    for (uint32_t n = 0; n < layout.audits; n++)
        reset_audit(n);
    reset_adjustments();
    for (uint32_t k = 0; k < layout.kinds; k++)
        for (uint32_t i = 0; i < layout.count[k]; i++)
            reset_entry(k, i);
}

// Checks every area of the loaded image and resets what fails; true when the game's records
// need the game's reset.
bool check_image(const char *name)
{
    if (!own_area_valid()) {
        fprintf(stderr, "vemko: %s was written for another layout or is damaged; every area is reset\n", name);
        reset_image();
        return true;
    }
    for (uint32_t n = 0; n < layout.audits; n++) {
        if (!area_valid(8 * n, 4)) {
            fprintf(stderr, "vemko: %s: audit %u failed its CRC; reset to 0\n", name, n);
            reset_audit(n);
        }
    }
    if (!area_valid(layout.adjust_offset, 4 * layout.adjustments)) {
        fprintf(stderr, "vemko: %s: the adjustments failed their CRC; factory settings restored\n", name);
        reset_adjustments();
    }
    bool tables_bad = false;
    for (uint32_t k = 0; k < layout.kinds; k++) {
        for (uint32_t i = 0; i < layout.count[k]; i++) {
            if (!area_valid(entry_offset(k, i), layout.size[k])) {
                fprintf(stderr, "vemko: %s: record kind %u entry %u failed its CRC; the game's records are reset\n",
                        name, k, i);
                reset_entry(k, i);
                tables_bad = true;
            }
        }
    }
    return tables_bad;
}

// Writes the file through `write`, then renames it into place, so readers never see half of it.
bool write_safely(const char *name, const char *temp_name, bool (*write)(FILE *f))
{
    std::string path = folder_path(name), temp = folder_path(temp_name);
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "vemko: cannot create %s\n", temp.c_str());
        return false;
    }
    bool ok = write(f) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "vemko: writing %s failed\n", temp.c_str());
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "vemko: cannot rename %s to %s\n", temp.c_str(), path.c_str());
        unlink(temp.c_str());
        return false;
    }
    int dir = open(vemko_game_folder(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool write_image_bytes(FILE *f) { return fwrite(image.data(), 1, CMOS_IMAGE_SIZE, f) == CMOS_IMAGE_SIZE; }

bool write_image()
{
    seal_own_area(get_word(layout.own_offset + 12) + 1);
    if (write_limit >= 0) {  // the test's crash: part of the new file, and no rename
        FILE *f = fopen(folder_path(IMAGE_TEMP_NAME).c_str(), "wb");
        if (f) {
            fwrite(image.data(), 1, std::min<size_t>(static_cast<size_t>(write_limit), CMOS_IMAGE_SIZE), f);
            fclose(f);
        }
        return false;
    }
    if (!write_safely(IMAGE_NAME, IMAGE_TEMP_NAME, write_image_bytes))
        return false;
    dirty = false;
    return true;
}

bool write_audits_fmt(FILE *f)
{
    fprintf(f, "cmos\r\nsize %u\r\naudits %u\r\nadjustments %u\r\ngcrtables %u\r\n", CMOS_IMAGE_SIZE, layout.audits,
            layout.adjustments, layout.kinds);
    for (uint32_t k = 0; k < layout.kinds; k++)
        fprintf(f, "cmosgcr entrysize %u numentries %u cmosgcrdone\r\n", layout.size[k], layout.count[k]);
    fprintf(f, "cmosdone\r\n");
    if (setup.audit_writer)
        setup.audit_writer(f);
    return !ferror(f);
}

bool write_adjust_fmt(FILE *f)
{
    for (const own_adjustment_t &a : OWN_ADJUSTMENTS)
        fputs(a.line, f);
    if (setup.adjust_writer)
        setup.adjust_writer(f);
    return !ferror(f);
}

bool audit_ok(int number) { return ready && number >= 0 && static_cast<uint32_t>(number) < layout.audits; }

bool adjustment_ok(int number) { return ready && number >= 0 && static_cast<uint32_t>(number) < layout.adjustments; }

bool record_ok(int kind, int index)
{
    return ready && kind >= 0 && static_cast<uint32_t>(kind) < layout.kinds && index >= 0 &&
           static_cast<uint32_t>(index) < layout.count[kind];
}

}  // namespace

uint32_t vkcmos_crc32(const void *data, size_t length)
{
    crc_init();
    const uint8_t *p = static_cast<const uint8_t *>(data);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; i++)
        crc = (crc << 8) ^ crc_table[(crc >> 24) ^ p[i]];
    for (size_t n = length; n; n >>= 8)
        crc = (crc << 8) ^ crc_table[(crc >> 24) ^ (n & 0xFF)];
    return ~crc;
}

void vkcmos_set_write_limit(long bytes) { write_limit = bytes; }

int setup_cmos(const cmos_setup_t *s)
{
    ready = false;
    if (!s || !s->layout) {
        fprintf(stderr, "setup_cmos: no set-up record\n");
        return 1;
    }
    layout_t l;
    if (!compute_layout(s, &l))
        return 2;
    layout = l;
    setup = *s;
    collect_defaults(s);

    std::string path = find_image();
    bool reset_records;
    image.fill(0);
    if (path.empty() || !read_image(path)) {
        fprintf(stderr, "vemko: no CMOS image in %s; a new one is made\n", vemko_game_folder());
        image.fill(0);
        reset_image();
        reset_records = true;
    } else {
        reset_records = check_image(path.c_str() + path.rfind('/') + 1);
    }
    ready = true;
    dirty = true;
    int result = 0;
    if (!write_safely("audits.fmt", "audits.fmt.tmp", write_audits_fmt) ||
        !write_safely("adjust.fmt", "adjust.fmt.tmp", write_adjust_fmt))
        result = 3;
    if (reset_records && setup.reset)
        setup.reset();
    if (!write_image() && result == 0)
        result = 4;
    return result;
}

int get_adjustment(int number, int32_t *value)
{
    if (!adjustment_ok(number) || !value)
        return -1;
    *value = static_cast<int32_t>(get_word(layout.adjust_offset + 4 * number));
    return 0;
}

int set_adjustment(int number, int32_t value)
{
    if (!adjustment_ok(number))
        return -1;
    put_word(layout.adjust_offset + 4 * number, static_cast<uint32_t>(value));
    seal_area(layout.adjust_offset, 4 * layout.adjustments);
    dirty = true;
    return 0;
}

int get_audit(int number, uint32_t *value)
{
    if (!audit_ok(number) || !value)
        return -1;
    *value = get_word(8 * number);
    return 0;
}

int set_audit(int number, uint32_t value, uint32_t added)
{
    (void)added;
    if (!audit_ok(number))
        return -1;
    put_word(8 * number, value);
    seal_area(8 * number, 4);
    dirty = true;
    return 0;
}

int increment_audit(int number)
{
    uint32_t value;
    return get_audit(number, &value) == 0 ? set_audit(number, value + 1, 1) : -1;
}

int get_generic_record(int kind, int index, void *buffer)
{
    if (!record_ok(kind, index) || !buffer)
        return -1;
    memcpy(buffer, &image[entry_offset(kind, index)], layout.size[kind]);
    return 0;
}

int set_generic_record(int kind, int index, const void *buffer)
{
    if (!record_ok(kind, index) || !buffer)
        return -1;
    uint32_t o = entry_offset(kind, index);
    memcpy(&image[o], buffer, layout.size[kind]);
    seal_area(o, layout.size[kind]);
    dirty = true;
    return 0;
}

int force_cmos_update()
{
    if (!ready)
        return -1;
    return !dirty || write_image() ? 0 : -1;
}

void vkcmos_pass_end()
{
    if (ready && dirty && vkmain_pass() >= retry_pass && !write_image())
        retry_pass = vkmain_pass() + RETRY_PASSES;
}

void vkcmos_reset()
{
    ready = false;
    dirty = false;
    write_limit = -1;
    retry_pass = 0;
}
