// The default high-score tables, their reset into CMOS and the files the diagnostics reset the
// tables from: apart from the entry screen, so that tools writing a cabinet take only these.
#include <cstdio>
#include <string>

#include "hstd.h"
#include "misc.h"
#include "vemko/vemko.h"

// Used as they stand: track 2 is out of order and partly below the minimum time, track 3 has
// entries 3 and 4 swapped, track 5 starts below the minimum; the first new entry sorts a table.
const hstd_table_t hstd_default_tables[HSTD_TRACKS] = {
    {{{"JDB", 109410, 2, 2},
      {"ACE", 110100, 4, 3},
      {"KAT", 111210, 5, 2},
      {"MRZ", 112020, 0, 1},
      {"TOM", 113130, 3, 1},
      {"LUX", 115050, 1, 2},
      {"BOB", 116070, 4, 5},
      {"SAM", 117210, 3, 1},
      {"EVE", 119130, 2, 5},
      {"DAN", 120170, 1, 2}}},
    {{{"ICE", 106832, 2, 0},
      {"RAY", 107010, 2, 3},
      {"PAM", 108010, 1, 1},
      {"GUS", 109020, 2, 0},
      {"ZOE", 110035, 3, 3},
      {"NED", 111050, 0, 2},
      {"ADA", 112080, 0, 5},
      {"HAL", 113130, 3, 3},
      {"IVY", 115210, 0, 2},
      {"OLE", 116340, 1, 4}}},
    {{{"SKI", 115220, 2, 5},
      {"FUN", 140870, 2, 1},
      {"A1 ", 158470, 2, 2},
      {"TED", 72254, 1, 3},
      {"MAX", 75545, 3, 0},
      {"UMA", 77430, 3, 5},
      {"VAL", 79790, 2, 1},
      {"WES", 81959, 1, 3},
      {"XAV", 83443, 2, 4},
      {"YUL", 85911, 0, 1}}},
    {{{"RED", 102720, 2, 1},
      {"SUN", 103000, 1, 3},
      {"ELK", 104010, 1, 2},
      {"OWL", 108040, 0, 5},
      {"FOX", 107090, 3, 1},
      {"BEE", 108160, 0, 0},
      {"ANT", 109250, 2, 4},
      {"COD", 111360, 0, 3},
      {"EMU", 112490, 2, 0},
      {"GNU", 112640, 1, 5}}},
    {{{"JET", 102230, 2, 3},
      {"ROY", 103020, 1, 4},
      {"LEE", 104070, 1, 0},
      {"KIM", 106140, 0, 1},
      {"JOE", 107210, 3, 0},
      {"ANN", 108465, 0, 3},
      {"BEN", 109462, 2, 2},
      {"CY!", 110442, 0, 4},
      {"DOT", 112129, 2, 2},
      {"ELI", 112668, 1, 5}}},
    {{{"WIZ", 89412, 2, 1},
      {"ZAP", 91387, 2, 1},
      {"POW", 93647, 1, 1},
      {"BAM", 95354, 2, 1},
      {"ZIP", 97045, 3, 1},
      {"YAK", 99330, 0, 1},
      {"HOP", 101490, 0, 1},
      {"GO!", 103059, 3, 1},
      {"RUN", 105443, 0, 1},
      {"FLY", 106041, 1, 1}}},
    {{{"OIL", 103910, 2, 4},
      {"GAS", 104001, 2, 1},
      {"MUD", 105120, 2, 2},
      {"FIR", 105260, 1, 5},
      {"PIN", 106360, 3, 1},
      {"OAK", 107460, 3, 0},
      {"ASH", 109790, 2, 4},
      {"ELM", 110959, 1, 2},
      {"YEW", 112443, 2, 3},
      {"BOG", 113911, 0, 3}}},
    {{{"BOO", 100530, 2, 5},
      {"OOH", 101570, 1, 1},
      {"EEK", 102430, 1, 4},
      {"BAT", 103810, 0, 3},
      {"CAT", 104980, 3, 1},
      {"RAT", 105543, 0, 2},
      {"IMP", 106223, 2, 0},
      {"ORC", 107873, 0, 2},
      {"ELF", 108931, 2, 3},
      {"$$$", 110978, 1, 0}}},
};

void hstd_cmos_reset_hstd()
{
    for (int t = 0; t < HSTD_TRACKS; t++)
        for (int e = 0; e < HSTD_ENTRIES; e++)
            if (set_generic_record(t, e, &hstd_default_tables[t].entries[e]))
                misc_error("hstd_cmos_reset_hstd(): ERROR: Cmos write failed.\n");
}

namespace
{
constexpr char DIAG_FMT[] = "diag.fmt";
constexpr char TEMPORARY[] = ".tmp";

std::string table_file_name(int track)
{
    char name[32];
    std::snprintf(name, sizeof name, "tbl%dinit.dat", track);
    return name;
}

// A file is written under a temporary name and takes its own only once every write and the
// close succeeded, so a cut-short file never stands as a table.
bool close_into_place(FILE *file, bool written, const std::string &path)
{
    bool ok = std::fflush(file) == 0 && written;
    ok = std::fclose(file) == 0 && ok;
    std::string temporary = path + TEMPORARY;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

bool write_table_file(const std::string &path, const hstd_table_t &table)
{
    FILE *file = std::fopen((path + TEMPORARY).c_str(), "wb");
    if (!file)
        return false;
    bool written = true;
    for (const hstd_entry_t &entry : table.entries)
        written = std::fwrite(&entry, sizeof entry, 1, file) == 1 && written;
    return close_into_place(file, written, path);
}

// A failure leaves no description naming tables that are not there: the description and the
// tables before the failed one go.
void remove_written(const std::string &folder, int tables)
{
    std::remove((folder + "/" + DIAG_FMT).c_str());
    for (int t = tables - 1; t >= 0; t--)
        std::remove((folder + "/" + table_file_name(t)).c_str());
}
} // namespace

bool hstd_write_diag_tables_in(const char *folder_name)
{
    const std::string folder = folder_name, fmt_path = folder + "/" + DIAG_FMT;
    FILE *fmt = std::fopen((fmt_path + TEMPORARY).c_str(), "wb");
    if (!fmt) {
        misc_error("hstd_write_diag_tables(): ERROR could not create %s\n", DIAG_FMT);
        return false;
    }
    bool written = true;
    for (int t = 0; t < HSTD_TRACKS; t++) {
        const std::string file = table_file_name(t);
        written = std::fprintf(fmt, "table \"Track %d\" \"%s\"\r\n", t + 1, file.c_str()) > 0 && written;
        if (!write_table_file(folder + "/" + file, hstd_default_tables[t])) {
            misc_error("hstd_write_diag_tables(): ERROR could not write %s\n", file.c_str());
            std::fclose(fmt);
            std::remove((fmt_path + TEMPORARY).c_str());
            remove_written(folder, t);
            return false;
        }
    }
    if (!close_into_place(fmt, written, fmt_path)) {
        misc_error("hstd_write_diag_tables(): ERROR could not write %s\n", DIAG_FMT);
        remove_written(folder, HSTD_TRACKS);
        return false;
    }
    return true;
}

void hstd_write_diag_tables() { hstd_write_diag_tables_in("."); }
