// The diagnostics' description-file parsers over arbitrary text: the input is read as each of the
// three files in turn (audits.fmt, then the built-in pages, adjust.fmt, diag.fmt) into one game's
// record, whose lists are then walked and freed. Every refusal is reported on stderr: run it
// with -close_fd_mask=2 to keep the fuzzer's own output readable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag.h"

namespace {

int parse(const uint8_t *data, size_t size, const diag_keyword_t *table, int count)
{
    FILE *f = tmpfile();
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    rewind(f);
    int result = diag_parse_file(f, table, count);
    fclose(f);
    return result;
}

// Everything counted must be there to read.
void walk(const diag_game_t &g)
{
    size_t sum = 0;
    for (uint32_t i = 0; i < g.audit_item_count; i++) {
        sum += strlen(g.audit_items[i].name);
        for (uint32_t l = 0; l < g.audit_items[i].line_count; l++)
            sum += strlen(g.audit_items[i].lines[l].prompt);
    }
    for (uint32_t i = 0; i < g.adjustment_def_count; i++) {
        const diag_adjustment_def_t &d = g.adjustment_defs[i];
        sum += d.name ? strlen(d.name) : 0;
        sum += d.list_title ? strlen(d.list_title) : 0;
        for (int l = 0; l < d.list_count; l++)
            sum += strlen(d.list_items[l]);
    }
    for (uint32_t i = 0; i < g.table_file_count; i++)
        sum += strlen(g.table_files[i].name) + strlen(g.table_files[i].file);
    if (sum == SIZE_MAX)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    diag_game_t &g = diag_control.games[diag_control.game_count];
    parse(data, size, diag_audit_keywords, DIAG_AUDIT_KEYWORDS);
    diag_parse_system_audits();
    parse(data, size, diag_adjust_keywords, DIAG_ADJUST_KEYWORDS);
    g.table_file_count = 0;
    parse(data, size, diag_table_keywords, DIAG_TABLE_KEYWORDS);
    walk(g);
    diag_game_clear(&g);
    return 0;
}
