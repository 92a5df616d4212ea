// Writes the animation-library fuzz target's generated seeds (the build runs it): the test
// figure's library, one with every block kind and a negative count, and truncated copies and
// copies with a word corrupted anywhere in them.
#include <cstdio>
#include <cstring>
#include <string>

#include "figure.h"
#include "mkbank.h"
#include "mksal.h"

namespace
{

mksal_lib kinds_lib()
{
    mksal_lib lib;
    lib.bones = {"a", "b"};
    mksal_anim a;
    a.first_frame = 3;
    a.last_frame = 4;
    a.entries = {{0, {mksal_frames(-4, {0, 0, 0, 1, 0, 1, 0, 0}), mksal_block{7, 3, {1, 1, 1}}, mksal_constant({1, 2, 3})}},
                 {1, {{}, mksal_constant({}), {}}}};
    lib.anims = {a, mksal_anim{}};
    return lib;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sal_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;
    const std::pair<const char *, mksal_bytes> files[] = {{"figure", mksal_file(figure_library())},
                                                          {"kinds", mksal_file(kinds_lib())}};
    for (const auto &[stem, file] : files) {
        ok = mkbank_write_file(dir + "/" + stem + ".sal", file) && ok;
        for (size_t at = 0; at + 4 <= file.size(); at += 4) {
            for (uint32_t value : {0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<uint32_t>(file.size())}) {
                mksal_bytes bad = file;
                std::memcpy(bad.data() + at, &value, 4);
                ok = mkbank_write_file(dir + "/" + stem + "_" + std::to_string(at) + "_" + std::to_string(value) + ".sal",
                                       bad) && ok;
            }
            if (at % 16 == 0 && at > 0) // an empty file has no bytes to hand the writer
                ok = mkbank_write_file(dir + "/" + stem + "_cut" + std::to_string(at) + ".sal",
                                       mksal_bytes(file.begin(), file.begin() + static_cast<long>(at))) && ok;
        }
    }
    return ok ? 0 : 1;
}
