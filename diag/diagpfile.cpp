// The pricing-table file: reader and writer from one table of keys.
#include "diag/diagpfile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/ospath.h"

// Reads and writes a pricing table as text with one entry per key, in a fixed order that both
// directions share. The position in this list picks the record field: 0 to 18 are numbers reached
// through value_of, 19 to 21 are quoted texts reached through text_of. The reader does not compare
// the word on a line with the key, so the order here is the file format. A record that was read is
// accepted only once pricing_table_check has passed it.
const char *const pricing_file_keys[PRICING_FILE_ENTRIES] = {
    "left_units",       "right_units",      "center_units",          "extra_units",       "dbv_units",
    "units_per_credit", "units_per_bonus",  "min_units",             "credits_to_start",  "credits_to_continue",
    "max_credits",      "coins_per_bill",   "show_credit_fractions", "left_coin_count",   "right_coin_count",
    "center_coin_count", "extra_coin_count", "dbv_coin_count",       "currency",          "game_info",
    "title",            "adjustment_info"};

namespace {

// The 19 values lie in record order from units_per_coin to currency.
static_assert(offsetof(pricing_table_t, currency) + 4 == PRICING_FILE_VALUES * 4);
// Steps past units_per_coin into the int32_t fields after it, so those must stay adjacent;
// position 18 lands on currency.
int32_t *value_of(pricing_table_t *record, int position) { return &record->units_per_coin[0] + position; }
const int32_t *value_of(const pricing_table_t *record, int position) { return &record->units_per_coin[0] + position; }

char *text_of(pricing_table_t *record, int position)
{
    // Anything but 19 or 20 falls to coin_values, so callers must pass 19 to 21.
    return position == 19 ? record->pricing_text : position == 20 ? record->pricing_name : record->coin_values;
}
const char *text_of(const pricing_table_t *record, int position)
{
    return text_of(const_cast<pricing_table_t *>(record), position);
}

// "word number": both present, the number a whole 32-bit value.
bool parse_value(const char *line, int32_t *value)
{
    const char *p = line + strspn(line, " \t");
    size_t word = strcspn(p, " \t\r\n");
    if (!word)
        return false;
    p += word;
    p += strspn(p, " \t\r\n");
    char *end;
    // strtoll sets errno on overflow but never clears it, so an old value would fail a good
    // number.
    errno = 0;
    // The wider type lets the check below see 2147483648 and refuse it instead of wrapping.
    long long v = strtoll(p, &end, 10);
    if (end == p || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = (int32_t)v;
    return true;
}

// The text between the line's first double quote and the next.
bool parse_text(const char *line, char *text)
{
    const char *open = strchr(line, '"');
    const char *close = open ? strchr(open + 1, '"') : nullptr;
    if (!close)
        return false;
    // For the line title "Snow" the quotes sit at 6 and 11, which gives 4; an empty pair gives 0.
    size_t n = (size_t)(close - open - 1);  // below the line's size, so within the record's 256
    memcpy(text, open + 1, n);
    text[n] = 0;
    return true;
}

}  // namespace

int read_pricing_line(FILE *file, char *buffer, int size)
{
    int n = 0;
    bool quoted = false;
    for (;;) {
        int c = fgetc(file);
        if (c == EOF)
            break;
        // One place is held back for the terminator: with a size of 8, the eighth character fails
        // the line.
        if (c == 0 || n + 1 >= size)
            return 0;
        buffer[n++] = (char)c;
        // Line ends between quotes are kept as text, so a quoted text may span several lines.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\r' || c == '\n'))
            break;
    }
    // A last line without a line end still counts; only an empty read fails.
    if (!n)
        return 0;
    buffer[n] = 0;
    return 1;
}

int read_pricing_stream(FILE *file, pricing_table_t *record, const char *name)
{
    char line[PRICING_LINE_SIZE];
    for (int position = 0; position < PRICING_FILE_ENTRIES; position++) {
        bool read = read_pricing_line(file, line, sizeof line);
        // The line reader stops at the CR, so the LF comes back as a line of its own and must not
        // use up a position.
        if (read && line[0] == '\n')  // the second half of a CR LF
            read = read_pricing_line(file, line, sizeof line);
        bool parsed = read && (position < PRICING_FILE_VALUES ? parse_value(line, value_of(record, position))
                                                               : parse_text(line, text_of(record, position)));
        // Fields parsed earlier stay in the record, so callers must heed the 0.
        if (!parsed) {
            fprintf(stderr, "diag: pricing table %s: %s %s\n", name,
                    read ? "a bad line for" : "ends early or has a line too long before", pricing_file_keys[position]);
            return 0;
        }
    }
    char why[128];
    if (!pricing_table_check(record, why, sizeof why)) {
        fprintf(stderr, "diag: pricing table %s refused: %s\n", name, why);
        return 0;
    }
    return 1;
}

int read_pricing_file(const char *path, pricing_table_t *record)
{
    char host[OS_MAX_PATH];
    FILE *file = os_path_to_host(path, host, sizeof host) ? fopen(host, "rb") : nullptr;
    if (!file) {
        fprintf(stderr, "diag: pricing table %s cannot be opened\n", path);
        return 0;
    }
    int ok = read_pricing_stream(file, record, path);
    fclose(file);
    return ok;
}

int write_pricing_host_file(const char *host, const pricing_table_t *record)
{
    std::string text;
    // The extra 64 leaves room for the key, the quotes and the line end.
    char line[PRICING_LINE_SIZE + 64];
    for (int position = 0; position < PRICING_FILE_ENTRIES; position++) {
        if (position < PRICING_FILE_VALUES)
            snprintf(line, sizeof line, "%s %d\r\n", pricing_file_keys[position], (int)*value_of(record, position));
        else
            snprintf(line, sizeof line, "%s \"%.*s\"\r\n", pricing_file_keys[position], PRICING_LINE_SIZE - 1,
                     text_of(record, position));
        text += line;
    }
    return os_write_file(host, text.data(), text.size()) ? 1 : 0;
}
