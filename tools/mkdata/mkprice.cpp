/*
 * Turns a fixed list of preset names into pricing records and writes each to its own file,
 * stopping at the first write that fails and leaving the earlier files in place.
 */
#include "mkprice.h"

#include <filesystem>

#include "diag/diagpfile.h"
#include "mkos.h"

namespace fs = std::filesystem;

namespace {

struct table_place_t {
    const char *folder;  // continent/country
    // Both the lookup key and the file name, so it cannot contain a slash.
    const char *preset;
};
constexpr table_place_t tables[] = {
    {"North America/USA", "USA 13"},       {"North America/USA", "USA 1"},       {"North America/USA", "USA ECA"},
    {"North America/Canada", "CANADA ECA"}, {"Europe/U.K", "U.K. 1 ECA"},         {"Europe/France", "FRANCE ECA 7"},
    {"Europe/Germany", "GERMAN ECA 1"},     {"Asia/Japan", "JAPAN 6"}};

}  // namespace

bool mkprice_write_tables(const std::string &root)
{
    fs::path diagnostics = fs::path(root) / MKOS_DIAG_FOLDER;
    std::error_code ec;
    fs::create_directories(diagnostics / "Custom Pricing Tables", ec);
    for (const table_place_t &t : tables) {
        fs::path folder = diagnostics / "Pricing Tables" / t.folder;
        // Repeats harmlessly for the three USA rows, since an existing folder is no error; passing
        // ec keeps filesystem failures from throwing.
        fs::create_directories(folder, ec);
        pricing_table_t record;
        pricing_from_preset(find_pricing_preset(t.preset), &record);
        if (!write_pricing_host_file((folder / t.preset).c_str(), &record)) {
            fprintf(stderr, "mkdata: cannot write the pricing table %s\n", (folder / t.preset).c_str());
            return false;
        }
    }
    return true;
}
