// diagdump ROOT [MACHINE]: the installed games as the diagnostics load them: per game the
// header's counts, every adjustment, the audit pages with their values, the tables and the
// tables' default files.
#include <cstdio>

#include "diag/diag.h"
#include "os/osmachine.h"

namespace {

// Indexed by an adjustment's control value, so the order matters.
const char *const CONTROLS[] = {"number", "list", "enable", "none", "yes/no"};

const char *control_name(int32_t control)
{
    // The value is signed and comes from the game's data, so both ends are checked before it is
    // used as an index.
    return control >= 0 && control < static_cast<int32_t>(sizeof CONTROLS / sizeof *CONTROLS) ? CONTROLS[control]
                                                                                             : "unknown";
}

void dump_adjustments(diag_game_t *g)
{
    printf("  adjustments:\n");
    for (uint32_t i = 0; i < g->adjustment_def_count; i++) {
        const diag_adjustment_def_t &d = g->adjustment_defs[i];
        // One word carries both the value and the DIAG_CRC_ERROR flag. The flag is masked off for
        // the value column and reported in the last one, so a value with a bad CRC is still shown.
        uint32_t word = get_game_adjustment(static_cast<uint32_t>(d.number), g);
        printf("    %3d %-32s %11d  %-7s %d..%d  %s\n", d.number, d.name ? d.name : "(hidden)",
               static_cast<int32_t>(word & ~DIAG_CRC_ERROR), control_name(d.control), d.min, d.max,
               word & DIAG_CRC_ERROR ? "CRC BAD" : "CRC ok");
    }
}

void dump_audits(diag_game_t *g)
{
    printf("  audit pages:\n");
    for (uint32_t i = 0; i < g->audit_item_count; i++) {
        const diag_audit_item_t &item = g->audit_items[i];
        printf("    %s (%u lines)\n", item.name, item.line_count);
        for (uint32_t l = 0; l < item.line_count; l++) {
            const diag_audit_line_t &line = item.lines[l];
            uint32_t value = 0;
            // The result is kept apart from the value, so an audit that can't be read is not
            // mistaken for one that holds 0.
            bool read = diag_get_audit(g, line.audit, line.line_flags, &value);
            // The flag picks the label here, and goes to diag_get_audit along with the number.
            printf("      %-40s %s%3d = ", line.prompt, line.line_flags & DIAG_LINE_SYSTEM ? "system " : "audit  ",
                   line.audit);
            if (read)
                printf("%u\n", value);
            else
                printf("(unreadable)\n");
        }
    }
}

void dump_tables(const diag_game_t *g)
{
    printf("  tables:\n");
    // Lists every slot up to table_limit, including any whose entry count is 0.
    for (uint32_t t = 0; t < g->table_limit; t++)
        printf("    %2u: %u entries of %u bytes\n", t, g->tables_shape[t].entry_count, g->tables_shape[t].entry_size);
    printf("  table files:\n");
    for (uint32_t i = 0; i < g->table_file_count; i++) {
        const diag_table_file_t &f = g->table_files[i];
        // An empty file name is printed as refused; the presence check is made on the entry either
        // way.
        printf("    %-16s %-20s %s\n", f.name, f.file[0] ? f.file : "(refused)",
               diag_table_file_present(&f) ? "present" : "missing");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: diagdump ROOT [MACHINE]\n");
        return 2;
    }
    // The cabinet root has to be set before the games are loaded from it. Without a MACHINE
    // argument "." is passed.
    os_cabinet_use(argv[1]);
    int count = diag_load_games(argc == 3 ? argv[2] : ".");
    printf("%d game%s\n", count, count == 1 ? "" : "s");
    // Walks the loaded table by its own count; the number returned by the load is only printed.
    for (uint32_t i = 0; i < diag_control.game_count; i++) {
        diag_game_t *g = &diag_control.games[i];
        diag_print_summary(stdout, g);
        dump_adjustments(g);
        dump_audits(g);
        dump_tables(g);
    }
    // Comes after the last dump, because g points into the table being freed.
    diag_free_games();
    return 0;
}
