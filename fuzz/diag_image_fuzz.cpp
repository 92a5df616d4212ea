// The diagnostics' reading of a game: the input is the header of its audits.fmt (up to the
// first NUL byte), then (offset, byte) patches applied to a valid image. The game is loaded,
// every area read through the accessors, changed and written back. Every refusal is reported
// on stderr: run it with -close_fd_mask=2 to keep the fuzzer's own output readable.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "os/osmachine.h"

namespace {

std::string root;
void remove_root() { std::filesystem::remove_all(root); }

std::string game_folder()
{
    if (root.empty()) {
        char pattern[] = "/tmp/diagfuzzXXXXXX";
        root = mkdtemp(pattern);
        atexit(remove_root);
        std::filesystem::create_directories(root + "/WINNT");
        std::filesystem::create_directories(root + "/Tavren Games/Game");
        FILE *ini = fopen((root + "/WINNT/machine.ini").c_str(), "w");
        fputs("[machine]\nname=FUZZ\n", ini);
        fclose(ini);
        os_cabinet_use(root.c_str());
    }
    return root + "/Tavren Games/Game";
}

void write(const std::string &path, const void *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

// An image whose areas all hold their CRCs, for the layout the header describes.
std::vector<uint8_t> sealed_image(const diag_game_t &g)
{
    std::vector<uint8_t> image(DIAG_IMAGE_SIZE);
    auto seal = [&](uint64_t at, uint64_t length) {
        if (at + length + 4 > image.size())
            return;
        uint32_t crc = cmos_crc32(&image[at], static_cast<uint32_t>(length));
        memcpy(&image[at + length], &crc, 4);
    };
    for (uint32_t n = 0; n < g.audit_count; n++)
        seal(8ull * n, 4);
    uint64_t adjust = 8ull * g.audit_count + DIAG_IMAGE_RESERVED;
    seal(adjust, 4ull * g.adjustment_count);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string folder = game_folder();
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root);  // "cmos.log" lands here
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t header = nul ? static_cast<size_t>(nul - data) : size;
    write(folder + "/audits.fmt", data, header);
    for (const char *copy : {"/cmos1.dat", "/cmos2.dat", "/cmos3.dat"})
        std::filesystem::remove(folder + copy);

    // A first load learns the layout; its image is then made and patched.
    diag_free_games();
    diag_load_game("Game");
    std::vector<uint8_t> image = sealed_image(diag_control.games[0]);
    for (size_t i = header + 1; i + 3 <= size; i += 3)
        image[(data[i] | data[i + 1] << 8) & 0x7FFF] ^= data[i + 2];
    write(folder + "/cmos1.dat", image.data(), image.size());

    diag_free_games();
    if (diag_load_game("Game")) {
        diag_game_t &g = diag_control.games[0];
        uint32_t value;
        for (uint32_t n = 0; n <= g.audit_count; n++)
            diag_get_audit(&g, static_cast<int32_t>(n), 0, &value);
        // A failing area rewrites "cmos.log" at each read: the ends and one past them.
        for (uint32_t n : {0u, g.adjustment_count / 2, g.adjustment_count - 1, g.adjustment_count})
            get_game_adjustment(n, &g);
        for (uint32_t t = 0; t <= g.table_limit; t++)
            for (uint32_t e = 0; e <= (t < DIAG_MAX_TABLES ? g.tables_shape[t].entry_count : 0); e++)
                if (diag_table_entry(&g, t, e))
                    diag_seal_table_entry(&g, t, e);
        diag_set_audit(&g, 0, 0, 1);
        set_game_adjustment(0, 1, &g);
        if (!diag_write_back(&g))
            abort();
    }
    diag_free_games();
    std::filesystem::current_path(previous);
    return 0;
}
