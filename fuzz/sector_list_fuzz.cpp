// A sector-list file of any bytes, parsed as the file of track 1 in a buffer of its exact
// length, then every list read to its end.
#include <cstdint>
#include <cstring>
#include <memory>

#include "misc.h"
#include "sectorm.h"

namespace
{
void keep_going(const char *, const char *, const char *, int) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    misc_set_assert_handler(keep_going); // a refused file is reported and the reader goes on
    std::unique_ptr<char[]> text(new char[size ? size : 1]);
    if (size)
        std::memcpy(text.get(), data, size);
    if (sectorm_parse_sector_file(1, text.get(), size)) {
        const sectorm_track_t *t = sectorm_get_track(1);
        for (int s = 0; s < t->count; s++)
            for (const int32_t *lists : {t->f[s], t->b[s]})
                for (const int32_t *v = lists; *v >= 0; v++)
                    if (*v >= t->count)
                        __builtin_trap();
    }
    return 0;
}
