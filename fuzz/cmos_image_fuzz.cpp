// A CMOS image damaged anywhere: the input is a list of (offset, byte) patches applied to a
// valid image, which is then loaded, checked and used. Every damage is reported on stderr:
// run it with -close_fd_mask=2 to keep the fuzzer's own output readable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace {

const uint32_t LAYOUT[CMOS_LAYOUT_WORDS] = {0, 0x8000, 201, 201, 100, 100, 3, 10, 16, 10, 16, 1, 220};
const adjustment_def_t DEFS[] = {{48, 0, 4, 2}, {-1, 0, 0, 0}};
void reset() {}
std::string path;
void remove_folder() { std::filesystem::remove_all(path); }
const cmos_setup_t SETUP = {nullptr, nullptr, reset, LAYOUT, DEFS, 1, 57};

std::string folder()
{
    if (path.empty()) {
        char pattern[] = "/tmp/cmosfuzzXXXXXX";
        path = mkdtemp(pattern);
        atexit(remove_folder);
        vemko_set_game_folder(path.c_str());
        vemko_reset();
        setup_cmos(&SETUP);  // a valid image to damage
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string image_path = folder() + "/cmos1.dat";
    std::vector<uint8_t> image(32768);
    FILE *f = fopen(image_path.c_str(), "rb");
    if (!f || fread(image.data(), 1, image.size(), f) != image.size())
        abort();
    fclose(f);
    for (size_t i = 0; i + 3 <= size; i += 3)
        image[(data[i] | data[i + 1] << 8) & 0x7FFF] ^= data[i + 2];
    f = fopen((folder() + "/cmos2.dat").c_str(), "wb");
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    vemko_reset();
    if (setup_cmos(&SETUP) != 0)
        abort();
    int32_t value;
    uint8_t record[220];
    for (int n = 0; n < 100; n++)
        if (get_adjustment(n, &value) != 0)
            abort();
    if (get_generic_record(2, 0, record) != 0)
        abort();
    unlink((folder() + "/cmos2.dat").c_str());
    return 0;
}
