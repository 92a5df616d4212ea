// The pricing-table file reader over arbitrary bytes: a table that reads is whole (its texts
// end within their fields) and passes the registry's check. Refusals go to stderr: run it with
// -close_fd_mask=2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diagpfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *f = tmpfile();
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    rewind(f);
    pricing_table_t record;
    memset(&record, 0xA5, sizeof record);
    int ok = read_pricing_stream(f, &record, "fuzz");
    fclose(f);
    if (ok) {
        char why[128];
        if (!pricing_table_check(&record, why, sizeof why) || !memchr(record.pricing_text, 0, 256) ||
            !memchr(record.pricing_name, 0, 256) || !memchr(record.coin_values, 0, 256))
            abort();
    }
    return 0;
}
