// Adjustments, audits and the game's records in one CMOS image file of the game's folder,
// laid out as the diagnostics read it: audits (value and CRC each), 192 bytes of our own,
// the adjustment words with one CRC, then the game's record kinds, each entry with its CRC.
// The image is written whole to a new file that is renamed over the old one, so a crash
// leaves the old image or the new one. Of the images in the folder the one we wrote last is
// taken (our write count; the diagnostics' copies keep it, their time breaks the tie); a
// cmos1.dat that is not taken whole is kept under another name before it is written over.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/tvclear.h"
#include "services/tvlog.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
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
uint32_t retry_pass;    // after a failed write, the pass that tries again
constexpr uint32_t RETRY_PASSES = 60;
std::set<std::string> failing;  // files whose failed write was said: not again until written (the game thread)
bool owed_written;      // the image holds what a Clear ALL or factory restore owed it, not yet written
const char *owed_said;  // what the owed image's write finishes, said once it is written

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

// Our area passes its CRC and is ours; it may still name another layout.
bool own_area_sound()
{
    uint32_t o = layout.own_offset;
    return area_valid(o, OWN_AREA_SIZE - 4) && get_word(o) == OWN_MAGIC && get_word(o + 4) == OWN_VERSION;
}

bool own_area_of_this_layout() { return get_word(layout.own_offset + 8) == layout_signature(); }

uint32_t own_writes() { return get_word(layout.own_offset + 12); }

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

// What a file in the folder holds, best first.
enum image_state_t { IMAGE_WHOLE, IMAGE_OWN_AREA_BAD, IMAGE_OTHER_LAYOUT, IMAGE_UNUSABLE };

struct found_image_t {
    std::string name;
    image_state_t state = IMAGE_UNUSABLE;
    uint32_t writes = 0;
    struct timespec time {};
};

bool later(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Whether `f` goes before `g`: a whole image before one whose own area is bad; among whole images
// the higher write count (the diagnostics' copies keep it), then the later time; a tie of
// everything goes to the first name in byte order.
bool better(const found_image_t &f, const found_image_t &g)
{
    if (f.state != g.state)
        return f.state < g.state;
    if (f.writes != g.writes)
        return f.writes > g.writes;
    if (later(f.time, g.time) || later(g.time, f.time))
        return later(f.time, g.time);
    return f.name < g.name;
}

// Reads the file into the image: what is wrong with it, or "" when it read whole.
std::string read_image(const std::string &path, struct timespec *time)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return std::string("cannot be opened: ") + strerror(errno);
    struct stat st {};
    std::string problem;
    if (fstat(fd, &st) != 0) {
        problem = std::string("cannot be examined: ") + strerror(errno);
    } else if (st.st_size != CMOS_IMAGE_SIZE) {
        char text[80];
        snprintf(text, sizeof text, "%s: %jd bytes instead of %u",
                 st.st_size < CMOS_IMAGE_SIZE ? "truncated" : "over-long", static_cast<intmax_t>(st.st_size),
                 CMOS_IMAGE_SIZE);
        problem = text;
    } else if (read(fd, image.data(), CMOS_IMAGE_SIZE) != CMOS_IMAGE_SIZE) {
        problem = std::string("cannot be read: ") + strerror(errno);
    }
    *time = st.st_mtim;
    close(fd);
    return problem;
}

// Reads and judges one "cmos*.dat"; `problem` says why it cannot be taken as it is.
found_image_t judge_image(const char *name, std::string *problem)
{
    found_image_t f;
    f.name = name;
    *problem = read_image(folder_path(name), &f.time);
    if (!problem->empty())
        return f;
    if (!own_area_sound()) {
        f.state = IMAGE_OWN_AREA_BAD;
        *problem = "our own area failed its CRC";
    } else if (!own_area_of_this_layout()) {
        f.state = IMAGE_OTHER_LAYOUT;
        *problem = "written for another layout";
    } else {
        f.state = IMAGE_WHOLE;
        f.writes = own_writes();
    }
    return f;
}

bool is_image_name(const char *name)
{
    size_t len = strlen(name);
    return len >= 8 && !strncasecmp(name, "cmos", 4) && !strcasecmp(name + len - 4, ".dat");
}

// Keeps a cmos1.dat that is not taken whole under its name and the time, a name no image
// search matches, before a new image is written in its place.
void set_aside(const std::string &problem)
{
    char stamp[32];
    time_t now = time(nullptr);
    struct tm t;
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&now, &t));
    std::string from = folder_path(IMAGE_NAME), name = std::string(IMAGE_NAME) + "." + stamp, to;
    struct stat st;
    for (int n = 1; to.empty() || lstat(to.c_str(), &st) == 0; n++)
        to = folder_path((n == 1 ? name : name + "-" + std::to_string(n)).c_str());
    if (rename(from.c_str(), to.c_str()) != 0) {
        fprintf(stderr, "vemko: %s not taken whole (%s) and cannot be kept as %s: %s\n", IMAGE_NAME, problem.c_str(),
                to.c_str(), strerror(errno));
        return;
    }
    fprintf(stderr, "vemko: %s not taken whole (%s); kept as %s\n", IMAGE_NAME, problem.c_str(),
            to.c_str() + to.rfind('/') + 1);
}

// Judges every "cmos*.dat" (any case) of the folder and leaves the best usable one in the
// image (none: its name is empty).
found_image_t find_image()
{
    static std::array<uint8_t, CMOS_IMAGE_SIZE> best_bytes;
    found_image_t best;
    std::string own_problem;
    if (DIR *dir = opendir(vemko_game_folder())) {
        while (struct dirent *e = readdir(dir)) {
            struct stat st;
            if (!is_image_name(e->d_name) || stat(folder_path(e->d_name).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                continue;
            std::string problem;
            found_image_t f = judge_image(e->d_name, &problem);
            if (!strcmp(e->d_name, IMAGE_NAME))
                own_problem = problem;
            else if (!problem.empty())
                fprintf(stderr, "vemko: %s not taken (%s)\n", e->d_name, problem.c_str());
            if (f.state <= IMAGE_OWN_AREA_BAD && (best.name.empty() || better(f, best))) {
                best = f;
                best_bytes = image;
            }
        }
        closedir(dir);
    }
    if (!own_problem.empty())
        set_aside(own_problem);
    if (!best.name.empty())
        image = best_bytes;
    return best;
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

// Checks every area of the loaded image on its own and resets what fails; true when the game's
// records need the game's reset.
bool check_image(const char *name)
{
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

// Fills the image from the best image of the folder, repaired; true when the game's records
// need the game's reset.
bool load_image()
{
    image.fill(0);
    found_image_t f = find_image();
    if (f.name.empty()) {
        fprintf(stderr, "vemko: no usable CMOS image in %s; a new one is made from the factory settings\n",
                vemko_game_folder());
        image.fill(0);
        reset_image();
        seal_own_area(0);
        return true;
    }
    if (f.state == IMAGE_WHOLE) {
        fprintf(stderr, "vemko: CMOS image %s taken (write %u)\n", f.name.c_str(), f.writes);
        return check_image(f.name.c_str());
    }
    fprintf(stderr, "vemko: CMOS image %s taken area by area: our own area failed its CRC\n", f.name.c_str());
    bool records_reset = check_image(f.name.c_str());
    seal_own_area(0);
    return records_reset;
}

// A write of the file `path` that failed, said once until one succeeds (on stderr and in
// sane.log, where the operator reads it): a folder that cannot be written fails every write
// alike, once a second.
[[gnu::format(printf, 2, 3)]] bool write_failed(const std::string &path, const char *format, ...)
{
    if (failing.insert(path).second) {
        char why[512];
        va_list args;
        va_start(args, format);
        vsnprintf(why, sizeof why, format, args);
        va_end(args);
        std::string said = path + " cannot be written: " + why;
        fprintf(stderr, "vemko: %s\n", said.c_str());
        log_said(said.c_str());
    }
    return false;
}

// Writes the file through `write`, then renames it into place, so readers never see half of it.
bool write_safely(const char *name, const char *temp_name, bool (*write)(FILE *f))
{
    std::string path = folder_path(name), temp = folder_path(temp_name);
    FILE *f = fopen(temp.c_str(), "wb");
    if (!f)
        return write_failed(path, "cannot create %s (%s)", temp.c_str(), strerror(errno));
    bool ok = write(f) && fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        unlink(temp.c_str());
        return write_failed(path, "writing %s failed", temp.c_str());
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return write_failed(path, "cannot rename %s to it (%s)", temp.c_str(), strerror(errno));
    }
    int dir = open(vemko_game_folder(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    if (failing.erase(path)) {
        std::string said = std::string(name) + " written again";
        fprintf(stderr, "vemko: %s\n", said.c_str());
        log_said(said.c_str());
    }
    return true;
}

bool write_image_bytes(FILE *f) { return fwrite(image.data(), 1, CMOS_IMAGE_SIZE, f) == CMOS_IMAGE_SIZE; }

bool write_image()
{
    seal_own_area(own_writes() + 1);
    if (!write_safely(IMAGE_NAME, IMAGE_TEMP_NAME, write_image_bytes))
        return false;
    dirty = false;
    if (owed_written) {  // written as owed: a later finish must not clear what is counted from now on
        tv_owed_done(TV_OWED_FACTORY, vemko_game_folder());
        tv_owed_done(TV_OWED_CLEAR, vemko_game_folder());
        owed_written = false;
        fprintf(stderr, "vemko: %s\n", owed_said);
        log_said(owed_said);
    }
    return true;
}

// What a Clear ALL or Full Factory Restore still owes the folder's images (they could not be
// written, or a kill cut them) done to the image taken, before the game counts on it; said once
// the image is written. True when the game's records were reset.
bool pay_owed()
{
    uint32_t audits;
    bool records_reset = false;
    if (tv_owed(TV_OWED_FACTORY, vemko_game_folder(), &audits)) {
        reset_image();
        records_reset = true;
        owed_said = "Full Factory Restore was cut short: the game's factory settings are in force now";
        owed_written = true;
    } else if (tv_owed(TV_OWED_CLEAR, vemko_game_folder(), &audits)) {
        for (uint32_t n = 0; n < audits && n < layout.audits; n++)
            reset_audit(n);
        owed_said = "Clear ALL was cut short: the game's audits are cleared now";
        owed_written = true;
    }
    return records_reset;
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

struct description_t {
    const char *name, *temp_name;
    bool (*write)(FILE *f);
    const char *missing;  // what the diagnostics go without while there is none
};
constexpr description_t DESCRIPTIONS[] = {
    {"audits.fmt", "audits.fmt.tmp", write_audits_fmt, "the diagnostics cannot take up the game"},
    {"adjust.fmt", "adjust.fmt.tmp", write_adjust_fmt, "the diagnostics show none of its adjustments"},
};

// Each description file written on its own: one that cannot be leaves the last one written for
// the diagnostics, or, where there is none, says what they go without.
int write_descriptions()
{
    int result = CMOS_SETUP_DONE;
    for (const description_t &d : DESCRIPTIONS) {
        if (write_safely(d.name, d.temp_name, d.write))
            continue;
        struct stat st;
        std::string path = folder_path(d.name);
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (result == CMOS_SETUP_DONE)
                result = CMOS_SETUP_FILES_UNWRITTEN;
            continue;
        }
        fprintf(stderr, "vemko: there is no %s: %s until it is written\n", path.c_str(), d.missing);
        result = CMOS_SETUP_FILES_MISSING;
    }
    return result;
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

int setup_cmos(const cmos_setup_t *s)
{
    ready = false;
    if (!s || !s->layout) {
        fprintf(stderr, "setup_cmos: no set-up record\n");
        return CMOS_SETUP_NO_RECORD;
    }
    layout_t l;
    if (!compute_layout(s, &l))
        return CMOS_SETUP_BAD_LAYOUT;
    layout = l;
    setup = *s;
    collect_defaults(s);

    if (!vkcoin_served_by_tolvar())  // tolvar finished what it could before it started us, and said the rest
        finish_clear_all();  // every game's images that can be written, as tolvar does before a start
    bool reset_records = load_image();
    reset_records = pay_owed() || reset_records;
    ready = true;
    dirty = true;
    int result = write_descriptions();
    if (reset_records && setup.reset)
        setup.reset();
    if (!write_image())
        result = CMOS_SETUP_IMAGE_UNWRITTEN;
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
    retry_pass = 0;
    failing.clear();
    owed_written = false;
}
