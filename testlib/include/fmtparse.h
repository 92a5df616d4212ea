// The diagnostics' description files ("audits.fmt", "adjust.fmt", "diag.fmt") read back with their keyword
// tables, for the tests of the writers. An unknown keyword or a bad value fails the test.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct FmtAudit {
    int number = -1, denominator = -1;
    std::string kind, prompt; // lower case, as the diagnostics keep them
    bool operator==(const FmtAudit &) const = default;
};

struct FmtParsed {
    uint32_t size = 0, audits = 0, adjustments = 0, tables = 0, tables_closed = 0;
    std::vector<std::pair<uint32_t, uint32_t>> shapes;
    std::vector<std::string> items;
    std::vector<int> columns;
    std::vector<FmtAudit> audit_lines;
    std::vector<int> adjustment_numbers;
    std::vector<std::string> adjustment_names;
    int list_items = 0;
    std::vector<std::pair<std::string, std::string>> table_files; // label, file
};

// Adds what the file holds to `parsed`; false when it cannot be read or fails to parse. Audit
// numbers are checked against `parsed.audits` (from the file's header or set beforehand).
bool fmt_parse_audits(const std::string &path, FmtParsed *parsed);
bool fmt_parse_adjust(const std::string &path, FmtParsed *parsed);
bool fmt_parse_diag(const std::string &path, FmtParsed *parsed);
