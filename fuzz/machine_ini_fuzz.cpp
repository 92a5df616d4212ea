// The cabinet's machine.ini reader over arbitrary bytes: what it takes is well formed (drives
// sorted with one entry a letter, C among them; names ended within their fields), and lines it
// refuses go to stderr: run it with -close_fd_mask=2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "os/osmachine.h"

namespace
{
std::string scratch;

// One scratch cabinet for the whole run, its machine.ini rewritten for each input; gone at the end.
const std::string &scratch_root()
{
    static bool made = false;
    if (!made) {
        scratch = (std::filesystem::temp_directory_path() / "machine_ini_fuzz.XXXXXX").string();
        if (!mkdtemp(scratch.data()))
            abort();
        std::filesystem::create_directories(scratch + "/WINNT");
        std::atexit([] { std::filesystem::remove_all(scratch); });
        made = true;
    }
    return scratch;
}

void check_drives()
{
    bool has_c = false;
    char last = 0;
    for (const os_drive_t &drive : os_drives()) {
        if (drive.letter <= last || drive.letter < 'A' || drive.letter > 'Z' || !memchr(drive.folder, 0, sizeof drive.folder))
            abort();
        has_c |= drive.letter == 'C';
        last = drive.letter;
    }
    if (!has_c)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string root = scratch_root();
    FILE *f = fopen((root + "/" + OS_MACHINE_INI).c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    os_cabinet_use(root.c_str());
    check_drives();
    if (strlen(os_computer_name()) >= OS_MAX_NAME)
        abort();
    char folder[OS_MAX_PATH];
    os_machine_root("ARCADE2", folder, sizeof folder);
    return 0;
}
