/*
 * Reads keyword-driven definition files for audits, adjustments and diagnostic tables into an
 * FmtParsed, so that tests can check their contents. Each kind of file has a table that maps a
 * keyword to a handler; parse_file splits a line into tokens, looks up the keyword and lets its
 * handler take the arguments that follow. Handlers have no parameters: they work through the
 * shared result pointer and the shared tokenizer position, which parse_file sets first, so one
 * parse must end before another begins. An unknown keyword or a failed handler records a test
 * failure and ends the parse.
 */
#include "fmtparse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace
{
FmtParsed *parsed;
char *tokens_left;

// Goes on from where the last token ended. The delimiters may differ from call to call, which lets
// one line mix plain words and quoted texts.
const char *next_token(const char *delims) { return strtok_r(nullptr, delims, &tokens_left); }
bool read_int(int *v)
{
    const char *t = next_token(" \t\r\n");
    return t && sscanf(t, "%d", v) == 1;
}
bool read_uint(uint32_t *v)
{
    const char *t = next_token(" \t\r\n");
    return t && sscanf(t, "%u", v) == 1;
}
bool read_text(std::string *s)
{
    // Leading quotes are skipped and the text runs to the next one. The opening quote must
    // directly follow the blank that ended the token before, or the extra blanks would be taken as
    // the text.
    const char *t = next_token("\"");
    if (!t)
        return false;
    *s = t;
    return true;
}

struct Keyword {
    const char *name;
    // Null for a keyword that stands alone and has nothing to store.
    bool (*handler)();
};

bool skip_int()
{
    // The value is not kept, but it must be taken off the line, or it would be looked up as the
    // next keyword.
    int v;
    return read_int(&v);
}
bool skip_text()
{
    std::string s;
    return read_text(&s);
}
// Valid numbers run from 0 to audits - 1, so the "audits" line has to come before the first audit:
// with 100 audits, 99 passes and 100 fails.
bool audit_number(int *v) { return read_int(v) && *v >= 0 && static_cast<uint32_t>(*v) < parsed->audits; }
bool kind(const char *name)
{
    // The kind belongs to the audit started last; before any "startaudit" there is none, and the
    // keyword fails.
    if (parsed->audit_lines.empty())
        return false;
    parsed->audit_lines.back().kind = name;
    return true;
}

const Keyword AUDIT_KEYWORDS[] = {
    {"cmos", [] { return true; }},
    {"size", [] { return read_uint(&parsed->size); }},
    {"audits", [] { return read_uint(&parsed->audits); }},
    {"adjustments", [] { return read_uint(&parsed->adjustments); }},
    {"gcrtables", [] { return read_uint(&parsed->tables); }},
    {"cmosdone", nullptr},
    {"cmosgcr",
     [] {
         // A new pair, which "entrysize" and "numentries" then fill as first and second.
         parsed->shapes.push_back({0, 0});
         return parsed->tables_closed <= parsed->tables;
     }},
    {"entrysize", [] { return !parsed->shapes.empty() && read_uint(&parsed->shapes.back().first); }},
    {"numentries", [] { return !parsed->shapes.empty() && read_uint(&parsed->shapes.back().second); }},
    {"cmosgcrdone", [] { return ++parsed->tables_closed <= parsed->tables; }},
    {"item",
     [] {
         std::string s;
         bool ok = read_text(&s);
         parsed->items.push_back(s);
         return ok;
     }},
    {"itemhelp", skip_text},
    {"itemdone", nullptr},
    {"columns",
     [] {
         int v;
         bool ok = read_int(&v);
         parsed->columns.push_back(v);
         return ok;
     }},
    {"startaudit",
     [] {
         // The entry is added before its number is read, because the number is written straight
         // into it.
         parsed->audit_lines.emplace_back();
         return audit_number(&parsed->audit_lines.back().number);
     }},
    {"startsystemaudit", skip_int},
    {"denomaudit", [] { return !parsed->audit_lines.empty() && audit_number(&parsed->audit_lines.back().denominator); }},
    {"font", skip_int},
    {"pcolor", skip_int},
    {"prompt", [] { return !parsed->audit_lines.empty() && read_text(&parsed->audit_lines.back().prompt); }},
    {"acolor", skip_int},
    {"decimal", [] { return kind("decimal"); }},
    {"money", [] { return kind("money"); }},
    {"duration", [] { return kind("duration"); }},
    {"percent", [] { return kind("percent"); }},
    {"ratio", [] { return kind("ratio"); }},
    {"dopercent", [] { return kind("dopercent"); }},
    {"doaverage", [] { return kind("doaverage"); }},
    {"doratio", [] { return kind("doratio"); }},
    {"doduration", [] { return kind("doduration"); }},
    {"auditdone", nullptr},
    {"hidden", nullptr},
    {"accumulator", nullptr},
    {"accumulatordone", nullptr},
};

const Keyword ADJUST_KEYWORDS[] = {
    {"startadjust",
     [] {
         int n;
         std::string name;
         // Both values are read before either is stored, so numbers and names stay in step.
         if (!read_int(&n) || !read_text(&name))
             return false;
         parsed->adjustment_numbers.push_back(n);
         parsed->adjustment_names.push_back(name);
         return true;
     }},
    {"default", skip_int},
    {"control", skip_int},
    {"min", skip_int},
    {"max", skip_int},
    {"listtitle", skip_text},
    {"listitem",
     [] {
         parsed->list_items++;
         return skip_text();
     }},
    {"adjustdone", nullptr},
};

const Keyword DIAG_KEYWORDS[] = {
    {"table",
     [] {
         std::string label, file;
         // Each text runs from its quote to the next; the blank between them is a text of its own.
         if (!read_text(&label) || !read_text(&file) || file != " " || !read_text(&file))
             return false;
         parsed->table_files.emplace_back(label, file);
         return true;
     }},
};

template <size_t N> bool parse_file(const std::string &path, const Keyword (&table)[N], FmtParsed *into)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in)
        return false;
    parsed = into;
    while (std::getline(in, line)) {
        EXPECT_LT(line.size(), 255u);
        // The whole line is lowered, quoted texts included, so stored names are in lower case. The
        // cast is needed because tolower is undefined for negative values.
        for (char &c : line)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        // strtok_r writes into its input, so it gets a copy with a closing zero. Tokens point into
        // this copy and are gone with the line.
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back(0);
        const char *token = strtok_r(buffer.data(), " \t\r\n", &tokens_left);
        // A semicolon makes a comment only as the first thing on a line. An empty line gives no
        // token and falls through the loop below.
        if (token && token[0] == ';')
            continue;
        for (; token; token = next_token(" \t\r\n")) {
            const Keyword *k = std::find_if(table, table + N, [&](const Keyword &k) { return !strcmp(k.name, token); });
            if (k == table + N) {
                ADD_FAILURE() << "unknown keyword \"" << token << "\" in " << path;
                return false;
            }
            // The handler moves the shared position past its arguments, so the loop's next token
            // is again a keyword and a line may hold several.
            if (k->handler && !k->handler()) {
                ADD_FAILURE() << "keyword \"" << token << "\" failed in " << path;
                return false;
            }
        }
    }
    return true;
}
} // namespace

bool fmt_parse_audits(const std::string &path, FmtParsed *into) { return parse_file(path, AUDIT_KEYWORDS, into); }

bool fmt_parse_adjust(const std::string &path, FmtParsed *into) { return parse_file(path, ADJUST_KEYWORDS, into); }

bool fmt_parse_diag(const std::string &path, FmtParsed *into) { return parse_file(path, DIAG_KEYWORDS, into); }
