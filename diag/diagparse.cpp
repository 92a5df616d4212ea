// The description files a game leaves in its folder ("audits.fmt", "adjust.fmt", "diag.fmt"):
// one line-and-keyword parser with a keyword table per file, filling the record of the game
// being loaded. Lines are lower-cased, split into tokens, and each token is a keyword whose
// handler reads its own operands from the tokenizer.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"
#include "diagint.h"

namespace {

// Room for 255 characters and the closing 0.
constexpr int LINE_SIZE = 256;
constexpr const char *BLANKS = " \t\r\n";

// The tokenizer over the line being parsed (one parse at a time, as strtok).
char line[LINE_SIZE];
// The next unread character of the line. Handlers move it past their operands, so the order in
// which they read is the order of the file's syntax.
char *cursor;
int line_number;

// Open records: an attribute keyword needs the record it belongs to.
bool adjust_open, item_open, line_open, table_open;
// pcolor 1: the colour of the last alternating line (0 none yet).
int alternate_color;
// Set by pcolor and read by acolor, which then takes the prompt's colour in place of its own
// operand.
bool alternating;

// The game being loaded is the slot just past those counted, so the games array must have that
// slot before a parse begins.
diag_game_t &game() { return diag_control.games[diag_control.game_count]; }

// The test for 0 is needed because strchr also finds the 0 that ends the delimiters; without it
// next_token would run past the end of the line.
bool is_delimiter(char c, const char *delimiters) { return c && strchr(delimiters, c); }

// The next token ending at one of `delimiters`, as strtok gives it; nullptr at the line's end.
char *next_token(const char *delimiters)
{
    while (is_delimiter(*cursor, delimiters))
        cursor++;
    if (!*cursor)
        return nullptr;
    char *token = cursor;
    while (*cursor && !is_delimiter(*cursor, delimiters))
        cursor++;
    // The delimiter is overwritten to end the token in place. At the line's end the cursor stays
    // on the 0, so further calls keep returning nullptr.
    if (*cursor)
        *cursor++ = 0;
    return token;
}

// Reports the line and returns false, so a handler can fail in one statement; as an int that is
// the 0 parse_line takes for failure.
bool fail(const char *what, const char *token = "")
{
    fprintf(stderr, "diag: line %d: %s%s\n", line_number, what, token);
    return false;
}

// A number operand: the whole token a decimal number in [low, high].
bool read_number(int64_t low, int64_t high, int64_t *value)
{
    char *token = next_token(BLANKS);
    if (!token)
        return fail("a number is missing");
    char *end;
    // strtoll sets errno only on an error, so an old value would refuse a good number.
    errno = 0;
    long long v = strtoll(token, &end, 10);
    // *end catches trailing characters, as in "12x", errno a number too long for the type, and the
    // bounds the rest: "-1" is refused where low is 0.
    if (*end || errno || v < low || v > high)
        return fail("not a number in range: ", token);
    *value = v;
    return true;
}

bool read_signed(int32_t *value)
{
    int64_t v;
    if (!read_number(INT32_MIN, INT32_MAX, &v))
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool read_unsigned(uint32_t *value)
{
    int64_t v;
    if (!read_number(0, UINT32_MAX, &v))
        return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Colours are written as unsigned 32-bit words; only the low 24 bits are a colour.
bool read_color(int64_t *value) { return read_number(INT32_MIN, UINT32_MAX, value); }

// Looks ahead without taking the quote, so a caller with an optional text can go on to the next
// keyword when there is none.
bool opens_quote()
{
    while (*cursor == ' ' || *cursor == '\t')
        cursor++;
    return *cursor == '"';
}

// A quoted text operand, from after its opening quote to its closing one.
char *read_quoted()
{
    if (!opens_quote()) {
        fail("a quoted text is missing");
        return nullptr;
    }
    // The text lies inside the line buffer and is overwritten with the next line, so handlers that
    // keep it copy it.
    char *text = ++cursor;
    char *close = strchr(text, '"');
    if (!close) {
        fail("a quoted text does not end");
        return nullptr;
    }
    *close = 0;
    // Only the closing quote ends the text, so blanks inside it are kept and the next token is
    // looked for after it.
    cursor = close + 1;
    return text;
}

// parse_line lower-cases quoted texts along with the keywords, so a name written "Snow" is stored
// as "SNOW". The cast matters for bytes above 127, which toupper may not be given as negative
// numbers.
void to_upper(char *text)
{
    for (; *text; text++)
        *text = static_cast<char>(toupper(static_cast<unsigned char>(*text)));
}

// Cuts the text to fit, so `to` must hold DIAG_TEXT_SIZE bytes. The constant true lets handlers
// end in one && chain.
bool store_text(char *to, const char *text)
{
    snprintf(to, DIAG_TEXT_SIZE, "%s", text);
    to_upper(to);
    return true;
}

// The caller owns the copy; null means memory ran out.
char *copy_upper(const char *text)
{
    char *copy = strdup(text);
    if (copy)
        to_upper(copy);
    return copy;
}

// Grows a record array to hold index `count` (the one being opened), zeroed.
template <typename T> bool grow(T **array, uint32_t count)
{
    // The array may move, so a pointer to one of its records does not outlast this call; handlers
    // look their record up again by index. The count is left to the caller, and a record not yet
    // counted is open. On failure the old array stays valid.
    void *grown = realloc(*array, (count + 1) * sizeof(T));
    if (!grown)
        return fail("out of memory");
    *array = static_cast<T *>(grown);
    memset(&(*array)[count], 0, sizeof(T));
    return true;
}

// ---- adjust.fmt ----

diag_adjustment_def_t *open_def()
{
    // The open definition sits one past the counted ones, where startadjust made room. Without
    // this test an early attribute would write beyond the array.
    if (!adjust_open) {
        fail("an adjustment attribute before its startadjust");
        return nullptr;
    }
    return &game().adjustment_defs[game().adjustment_def_count];
}

void free_def(diag_adjustment_def_t *def)
{
    free(def->name);
    free(def->list_title);
    for (int i = 0; i < def->list_count; i++)
        free(def->list_items[i]);
    free(def->list_items);
    // Zeroed so that the slot can be filled again, or freed again, without touching the old
    // pointers.
    memset(def, 0, sizeof *def);
}

// Opens a definition and reads its number and optional name. The record joins the game's list only
// at adjustdone.
int start_adjust()
{
    diag_game_t &g = game();
    if (adjust_open)
        free_def(&g.adjustment_defs[g.adjustment_def_count]);  // never closed: replaced
    else if (!grow(&g.adjustment_defs, g.adjustment_def_count))
        return 0;
    // Set before the operands are read: if one is bad, drop_open at the end of the parse still
    // frees what the record holds.
    adjust_open = true;
    diag_adjustment_def_t *def = &g.adjustment_defs[g.adjustment_def_count];
    def->game = &g;
    if (!read_signed(&def->number))
        return 0;
    // A hidden adjustment may be written without a name at all: it has none, and the line goes on.
    if (!opens_quote())
        return 1;
    const char *name = read_quoted();
    if (!name)
        return 0;
    // The comparison is with lower case because the line has been lower-cased. The name stays null
    // for both forms.
    if (!*name || !strcmp(name, "hidden"))
        return 1;
    def->name = copy_upper(name);
    return def->name ? 1 : fail("out of memory");
}

// One body for the plain number attributes; the member pointer picks the field.
int adjust_number(int32_t diag_adjustment_def_t::*field)
{
    diag_adjustment_def_t *def = open_def();
    return def && read_signed(&(def->*field));
}

int adjust_default() { return adjust_number(&diag_adjustment_def_t::default_value); }
int adjust_min() { return adjust_number(&diag_adjustment_def_t::min); }
int adjust_max() { return adjust_number(&diag_adjustment_def_t::max); }

int adjust_control()
{
    diag_adjustment_def_t *def = open_def();
    if (!def || !read_signed(&def->control))
        return 0;
    // These two kinds start with the range 0 to 1. The assignment happens where the keyword
    // stands, so a min or max written after control replaces it, and one written before is lost.
    if (def->control == DIAG_CONTROL_LIST || def->control == DIAG_CONTROL_ENABLE) {
        def->min = 0;
        def->max = 1;
    }
    return 1;
}

// A second title starts the list again: the old items are freed and the count goes to 0, while the
// pointer array is kept for list_item to regrow.
int list_title()
{
    diag_adjustment_def_t *def = open_def();
    const char *text = def ? read_quoted() : nullptr;
    if (!text)
        return 0;
    free(def->list_title);
    def->list_title = copy_upper(text);
    for (int i = 0; i < def->list_count; i++)
        free(def->list_items[i]);
    def->list_count = 0;
    def->min = 0;
    return def->list_title ? 1 : fail("out of memory");
}

int list_item()
{
    diag_adjustment_def_t *def = open_def();
    const char *text = def ? read_quoted() : nullptr;
    if (!text)
        return 0;
    char *item = copy_upper(text);
    // The array is grown only once the text is copied, so a failure leaves the list as it was.
    void *grown = item ? realloc(def->list_items, (def->list_count + 1) * sizeof(char *)) : nullptr;
    if (!grown) {
        free(item);
        return fail("out of memory");
    }
    // The definition owns both the array and each text; free_def releases them.
    def->list_items = static_cast<char **>(grown);
    def->list_items[def->list_count++] = item;
    return 1;
}

// Closes the record by counting it, which turns the next startadjust to a new slot.
int adjust_done()
{
    diag_adjustment_def_t *def = open_def();
    if (!def)
        return 0;
    // The number of items is known only now, so it replaces any max set earlier in the record.
    if (def->control == DIAG_CONTROL_LIST)
        def->max = def->list_count;
    adjust_open = false;
    game().adjustment_def_count++;
    return 1;
}

// ---- audits.fmt ----

// A record left open (never closed) is dropped: it was never counted.
void drop_open()
{
    // Definitions hold allocated texts and have to be released. An open item has no lines yet and
    // an open line holds no memory of its own, so clearing their flags is enough.
    if (adjust_open)
        free_def(&game().adjustment_defs[game().adjustment_def_count]);
    adjust_open = item_open = line_open = table_open = false;
}

// Walks counted records only, so an open definition must have gone through drop_open first.
// Pointers and counts are cleared together, which lets the lists be built afresh or freed again.
void free_lists(diag_game_t &g)
{
    for (uint32_t i = 0; i < g.adjustment_def_count; i++)
        free_def(&g.adjustment_defs[i]);
    free(g.adjustment_defs);
    for (uint32_t i = 0; i < g.audit_item_count; i++)
        free(g.audit_items[i].lines);
    free(g.audit_items);
    free(g.table_files);
    g.adjustment_defs = nullptr;
    g.audit_items = nullptr;
    g.table_files = nullptr;
    g.adjustment_def_count = g.audit_item_count = g.table_file_count = 0;
}

// Empties all the game's lists, its adjustment definitions included, so adjustments meant to last
// are parsed after a file that says cmos. The sizes in the header stay until their own keywords
// replace them.
int cmos_clear()
{
    drop_open();
    free_lists(game());
    return 1;
}

// The audit count has to be read before the audit lines, since line_start and denominator check
// their numbers against it.
int header_number(uint32_t diag_game_t::*field) { return read_unsigned(&(game().*field)); }
int cmos_size() { return header_number(&diag_game_t::image_size); }
int cmos_audits() { return header_number(&diag_game_t::audit_count); }
int cmos_adjustments() { return header_number(&diag_game_t::adjustment_count); }
int cmos_tables() { return header_number(&diag_game_t::table_limit); }

int table_start()
{
    diag_game_t &g = game();
    if (g.table_file_count > g.table_limit)
        return fail("more tables than gcrtables");
    // tables_shape is a fixed array indexed by this count, unlike the lists that grow.
    if (g.table_file_count >= DIAG_MAX_TABLES)
        return fail("more than 16 tables");
    g.tables_shape[g.table_file_count] = {0, 0};
    table_open = true;
    return 1;
}

// Fills one field of the table opened by cmosgcr, at the index that cmosgcrdone will count.
int table_shape(uint32_t diag_table_shape_t::*field)
{
    if (!table_open)
        return fail("a table attribute before its cmosgcr");
    diag_game_t &g = game();
    return read_unsigned(&(g.tables_shape[g.table_file_count].*field));
}
int table_entry_size() { return table_shape(&diag_table_shape_t::entry_size); }
int table_entry_count() { return table_shape(&diag_table_shape_t::entry_count); }

int table_done()
{
    if (!table_open)
        return fail("cmosgcrdone before its cmosgcr");
    table_open = false;
    diag_game_t &g = game();
    // The table is counted first and then held against the limit: with gcrtables 2, closing a
    // third gives 3 and fails.
    return ++g.table_file_count <= g.table_limit ? 1 : fail("more tables than gcrtables");
}

diag_audit_item_t *open_item()
{
    if (!item_open) {
        fail("an item attribute before its item");
        return nullptr;
    }
    return &game().audit_items[game().audit_item_count];
}

// Audit lines belong to the item closed last.
diag_audit_item_t *closed_item()
{
    if (!game().audit_item_count) {
        fail("an audit line before any item");
        return nullptr;
    }
    // The count was tested above, so the subtraction cannot wrap below 0.
    return &game().audit_items[game().audit_item_count - 1];
}

diag_audit_line_t *open_line()
{
    // A line needs both an open line and a closed item to hold it. It sits one past the item's
    // counted lines.
    diag_audit_item_t *item = line_open ? closed_item() : nullptr;
    if (!item) {
        fail("an audit attribute before its startaudit");
        return nullptr;
    }
    return &item->lines[item->line_count];
}

// Opens an item. Its name follows at once, while its audit lines come only after itemdone.
int item_start()
{
    diag_game_t &g = game();
    if (!item_open && !grow(&g.audit_items, g.audit_item_count))  // one never closed is replaced
        return 0;
    item_open = true;
    diag_audit_item_t *item = &g.audit_items[g.audit_item_count];
    memset(item, 0, sizeof *item);  // lines go to closed items only: an open one has none
    // The value when no columns keyword follows.
    item->columns = 1;
    item->game = &g;
    const char *name = read_quoted();
    return name && store_text(item->name, name);
}

int item_help()
{
    diag_audit_item_t *item = open_item();
    const char *text = item ? read_quoted() : nullptr;
    return text && store_text(item->help, text);
}

// Counting the item makes it the one closed_item returns, so columns and the audit lines that
// follow belong to it.
int item_done()
{
    if (!open_item())
        return 0;
    item_open = false;
    line_open = false;  // lines go to the item closed last: this one now
    game().audit_item_count++;
    return 1;
}

int item_columns()
{
    diag_audit_item_t *item = closed_item();
    return item && read_unsigned(&item->columns);
}

// Opens a line for a game audit or, with DIAG_LINE_SYSTEM, a system audit. The two are numbered
// separately and have separate limits.
int line_start(uint32_t flags)
{
    diag_audit_item_t *item = closed_item();
    int32_t audit;
    if (!item || !read_signed(&audit))
        return 0;
    int32_t limit = flags & DIAG_LINE_SYSTEM ? DIAG_SYSTEM_AUDITS : static_cast<int32_t>(game().audit_count);
    // Numbers start at 0: with audits 40 the last one allowed is 39.
    if (audit < 0 || audit >= limit)
        return fail("audit number out of range");
    // A line never closed keeps its slot and is overwritten, so the array grows only for a new
    // one.
    if (!line_open && !grow(&item->lines, item->line_count))
        return 0;
    line_open = true;
    diag_audit_line_t *line = &item->lines[item->line_count];
    // A reused slot has not been through grow and still holds the unfinished line's fields.
    memset(line, 0, sizeof *line);
    line->audit = audit;
    line->line_flags = flags;
    return 1;
}

int audit_start() { return line_start(0); }
int system_audit_start() { return line_start(DIAG_LINE_SYSTEM); }

// The second audit is a game audit, checked against the game's count whatever kind of line it
// stands in.
int denominator()
{
    diag_audit_line_t *line = open_line();
    if (!line || !read_signed(&line->denominator))
        return 0;
    line->line_flags |= DIAG_LINE_DENOMINATOR;
    return line->denominator >= 0 && static_cast<uint32_t>(line->denominator) < game().audit_count
               ? 1
               : fail("denominator audit out of range");
}

int font()
{
    diag_audit_line_t *line = open_line();
    int32_t f;
    if (!line || !read_signed(&f))
        return 0;
    // Any number but 0 and 2 becomes 1, so an odd value in the file does not stop the parse.
    line->font = f == 0 || f == 2 ? f : 1;
    return 1;
}

// pcolor 1 alternates yellow and cyan from line to line; any other value ends that.
int prompt_color()
{
    diag_audit_line_t *line = open_line();
    int64_t c;
    if (!line || !read_color(&c))
        return 0;
    // The mode carries over to later lines until a pcolor with another value, or the next parse.
    alternating = c == 1;
    if (alternating) {
        // From 0 the first line is yellow, the next cyan, then yellow again.
        alternate_color = alternate_color == DIAG_YELLOW ? DIAG_CYAN : DIAG_YELLOW;
        line->pcolor = diag_colors.colors[alternate_color];
    } else {
        // Back to none, so a later pcolor 1 begins with yellow.
        alternate_color = 0;
        // 4294967040 is 0xFFFFFF00 and becomes 0xFFFF00; a negative -1 becomes 0xFFFFFF.
        line->pcolor = static_cast<uint32_t>(c) & 0xFFFFFF;
    }
    return 1;
}

int value_color()
{
    diag_audit_line_t *line = open_line();
    int64_t c;
    if (!line || !read_color(&c))
        return 0;
    // The operand is read even when it is not used, or it would be taken for the next keyword.
    // While colours alternate this copies the line's prompt colour, so pcolor has to come before
    // acolor.
    line->acolor = alternating ? line->pcolor : static_cast<uint32_t>(c) & 0xFFFFFF;
    return 1;
}

int prompt()
{
    diag_audit_line_t *line = open_line();
    const char *text = line ? read_quoted() : nullptr;
    return text && store_text(line->prompt, text);
}

// Keyword handlers take no arguments, so the template makes one for each format. When a line names
// several, the last one stands.
template <int32_t FORMAT> int format()
{
    diag_audit_line_t *line = open_line();
    if (line)
        line->format = FORMAT;
    return line != nullptr;
}

// Clears the flag and counts the line; from then on its slot is no longer the open one.
int audit_done()
{
    diag_audit_line_t *line = open_line();
    if (!line)
        return 0;
    line_open = false;
    closed_item()->line_count++;
    return 1;
}

// The line is marked, not dropped: it keeps its place in the item's list.
int hidden()
{
    diag_audit_line_t *line = open_line();
    if (line)
        line->line_flags |= DIAG_LINE_HIDDEN;
    return line != nullptr;
}

// ---- diag.fmt ----

int table_file()
{
    diag_game_t &g = game();
    const char *name = read_quoted();
    if (!name)
        return 0;
    // A table has no closing keyword, so it is counted here at once.
    if (!grow(&g.table_files, g.table_file_count))
        return 0;
    diag_table_file_t *t = &g.table_files[g.table_file_count];
    store_text(t->name, name);
    t->table_index = g.table_file_count;
    t->game = &g;
    g.table_file_count++;
    // The quote is among the delimiters, so the file name may stand with or without quotes. It has
    // been lower-cased with the rest of the line.
    const char *file = next_token(" \t\"\r\n");
    if (!file)
        return fail("a table file name is missing");
    // A refused name leaves the field empty, as grow zeroed the record, and the rest of the file
    // is still read.
    if (diag_plain_name(file))
        snprintf(t->file, sizeof t->file, "%s", file);
    else
        fprintf(stderr, "diag: line %d: table file \"%s\" is not a plain name; the table is not offered\n",
                line_number, file);
    return 1;
}

// ---- the parser ----

int parse_line(const diag_keyword_t *table, int count)
{
    // The whole line is lowered, quoted texts too, which lets keywords be written in any case and
    // makes store_text and copy_upper raise the texts again.
    for (char *c = line; *c; c++)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    cursor = line;
    char *token = next_token(BLANKS);
    // Only a semicolon that begins the line's first token makes a comment; further on it is looked
    // up as a keyword and fails.
    if (!token || token[0] == ';')
        return 1;
    // Each handler leaves the cursor behind its operands, so the next token is a keyword again. In
    // "min 0 max 10" the handler of min takes the 0 and the loop goes on with max.
    for (; token; token = next_token(BLANKS)) {
        const diag_keyword_t *k = table;
        while (k < table + count && strcmp(k->keyword, token))
            k++;
        if (k == table + count)
            return fail("unknown keyword: ", token);
        // A null handler accepts the keyword and ignores it. Nothing then reads an operand, so a
        // word after it must be a keyword itself.
        if (k->handler && !k->handler())
            return fail("keyword failed: ", k->keyword);
    }
    return 1;
}

// Line numbers and the alternation of colours start over with each file or set of lines.
void parse_begin()
{
    line_number = 0;
    alternating = false;
    alternate_color = 0;
}

// Each way out of a parse passes here, so no open flag or half-filled record reaches the next one.
int parse_end(int result)
{
    drop_open();
    return result;
}

}  // namespace

// The size constant must equal the number of entries: a spare entry would be zeroed, and the
// search would hand its null keyword to strcmp.
const diag_keyword_t diag_adjust_keywords[DIAG_ADJUST_KEYWORDS] = {
    {"startadjust", start_adjust}, {"default", adjust_default}, {"control", adjust_control},
    {"min", adjust_min},           {"max", adjust_max},         {"listtitle", list_title},
    {"listitem", list_item},       {"adjustdone", adjust_done},
};

// accumulator and its end are accepted without effect, as cmosdone is.
const diag_keyword_t diag_audit_keywords[DIAG_AUDIT_KEYWORDS] = {
    {"cmos", cmos_clear},
    {"size", cmos_size},
    {"audits", cmos_audits},
    {"adjustments", cmos_adjustments},
    {"gcrtables", cmos_tables},
    {"cmosdone", nullptr},
    {"cmosgcr", table_start},
    {"entrysize", table_entry_size},
    {"numentries", table_entry_count},
    {"cmosgcrdone", table_done},
    {"item", item_start},
    {"itemhelp", item_help},
    {"itemdone", item_done},
    {"columns", item_columns},
    {"startaudit", audit_start},
    {"startsystemaudit", system_audit_start},
    {"denomaudit", denominator},
    {"font", font},
    {"pcolor", prompt_color},
    {"prompt", prompt},
    {"acolor", value_color},
    {"decimal", format<DIAG_FORMAT_DECIMAL>},
    {"money", format<DIAG_FORMAT_MONEY>},
    {"duration", format<DIAG_FORMAT_DURATION>},
    {"percent", format<DIAG_FORMAT_PERCENT>},
    {"ratio", format<DIAG_FORMAT_RATIO>},
    {"dopercent", format<DIAG_FORMAT_DOPERCENT>},
    {"doaverage", format<DIAG_FORMAT_DOAVERAGE>},
    {"doratio", format<DIAG_FORMAT_DORATIO>},
    {"doduration", format<DIAG_FORMAT_DODURATION>},
    {"auditdone", audit_done},
    {"hidden", hidden},
    {"accumulator", nullptr},
    {"accumulatordone", nullptr},
};

const diag_keyword_t diag_table_keywords[DIAG_TABLE_KEYWORDS] = {
    {"controls", nullptr}, {"stations", nullptr}, {"user_diagnostic", nullptr},
    {"dip_group", nullptr}, {"table", table_file},
};

// The coin, credit and system pages from tolvar's registry audits, after every game's own.
// Colours alternate cyan (4294967040) and yellow (4278255615) from line to line.
const char *const diag_system_audit_lines[DIAG_SYSTEM_AUDIT_LINES] = {
    "item \"COIN AUDITS\" itemhelp \"SHOW THE COINS TAKEN\" itemdone",
    "startsystemaudit 0 font 1 pcolor 4294967040 prompt \"LEFT SLOT COINS\" decimal acolor 4294967040 auditdone",
    "startsystemaudit 1 font 1 pcolor 4278255615 prompt \"RIGHT SLOT COINS\" decimal acolor 4278255615 auditdone",
    "startsystemaudit 2 font 1 pcolor 4294967040 prompt \"BILLS\" decimal acolor 4294967040 auditdone",
    "startsystemaudit 3 font 1 pcolor 4278255615 prompt \"CENTER SLOT COINS\" decimal acolor 4278255615 auditdone",
    "startsystemaudit 4 font 1 pcolor 4294967040 prompt \"EXTRA SLOT COINS\" decimal acolor 4294967040 auditdone",
    "startsystemaudit 5 font 1 pcolor 4278255615 prompt \"SERVICE CREDITS\" decimal acolor 4278255615 auditdone",
    "startsystemaudit 6 font 1 pcolor 4294967040 prompt \"TOTAL PAID CREDITS\" decimal acolor 4294967040 auditdone",
    "startsystemaudit 7 font 0 pcolor 4278255615 prompt \"TOTAL\" money acolor 4278255615 auditdone",
    "item \"CREDITS AUDITS\" itemhelp \"SHOW THE AVAILABLE CREDITS\" itemdone",
    "startsystemaudit 8 font 0 pcolor 4294967040 prompt \"CREDITS AVAILABLE\" decimal acolor 4294967295 auditdone",
    "item \"SYSTEM AUDITS\" itemhelp \"SHOW ASSORTED SYSTEM INFORMATION\" itemdone",
    "startsystemaudit 11 font 1 pcolor 4278255615 prompt \"GAME STARTUPS\" decimal acolor 4278255615 auditdone",
    "startsystemaudit 12 font 1 pcolor 4294967040 prompt \"GAME RESTARTS\" decimal acolor 4294967040 auditdone",
    "startsystemaudit 13 font 1 pcolor 4278255615 prompt \"QEL STARTUPS\" decimal acolor 4278255615 auditdone",
    "startsystemaudit 14 font 1 pcolor 4294967040 prompt \"GAME NE'S\" decimal acolor 4294967040 auditdone",
    "startsystemaudit 15 font 1 pcolor 4278255615 prompt \"GAME AE'S\" decimal acolor 4278255615 auditdone",
    "startsystemaudit 17 font 1 pcolor 4294967040 prompt \"GAME IF'S\" decimal acolor 4294967040 auditdone",
    "startsystemaudit 16 font 1 pcolor 4278255615 prompt \"GAME UPTIME\" duration acolor 4294967040 auditdone",
    "startsystemaudit 18 font 1 pcolor 4294967040 prompt \"SYSTEM UPTIME\" duration acolor 4278255615 auditdone",
};

// Parses until the end of the file and returns 1, or 0 at the first bad line; records closed
// before it stay in the game. A last line without a line end is parsed as well, even one of
// exactly 255 characters.
int diag_parse_file(FILE *file, const diag_keyword_t *table, int count)
{
    parse_begin();
    for (;;) {
        int length = 0, c = 0;
        // A line ends after its CR or LF, which it keeps.
        line_number++;
        while (length < LINE_SIZE - 1 && (c = fgetc(file)) != EOF) {
            // A NUL would end the line early for the string functions, and the rest of it would be
            // skipped unnoticed.
            if (c == 0)
                return parse_end(fail("a NUL byte in the text"));
            line[length++] = static_cast<char>(c);
            // In a file with CR LF ends, the LF is read as a blank line of its own and counted in
            // the line numbers.
            if (c == '\r' || c == '\n')
                break;
        }
        line[length] = 0;
        // Nothing read means the end of the file or a read error; a blank line still has its line
        // end and a length of 1.
        if (length == 0)
            return parse_end(ferror(file) ? fail("the file cannot be read") : 1);
        // A line that fills the buffer without its end is not cut short: the file is refused.
        if (length == LINE_SIZE - 1 && c != '\r' && c != '\n' && fgetc(file) != EOF)
            return parse_end(fail("a line longer than 255 characters"));
        if (!parse_line(table, count))
            return parse_end(0);
    }
}

// The same parser over lines held in memory. Each is copied first, because parsing changes case
// and writes zeros into the text.
int diag_parse_lines(const diag_keyword_t *table, int count, const char *const *lines, int line_count)
{
    parse_begin();
    for (int i = 0; i < line_count; i++) {
        line_number = i + 1;
        // Refused here, so the copy below is not cut short.
        if (strlen(lines[i]) >= LINE_SIZE)
            return parse_end(fail("a line longer than 255 characters"));
        snprintf(line, sizeof line, "%s", lines[i]);
        if (!parse_line(table, count))
            return parse_end(0);
    }
    return parse_end(1);
}

// Adds these pages to the game being loaded, behind the items it already has, so it runs after
// that game's audits file and before the next game takes the slot.
int diag_parse_system_audits()
{
    return diag_parse_lines(diag_audit_keywords, DIAG_AUDIT_KEYWORDS, diag_system_audit_lines,
                            DIAG_SYSTEM_AUDIT_LINES);
}

// The lists go first, since freeing them needs the counts that memset wipes. The zeroed record can
// be loaded again or cleared twice.
void diag_game_clear(diag_game_t *g)
{
    free_lists(*g);
    free(g->image);
    memset(g, 0, sizeof *g);
}
