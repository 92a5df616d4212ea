#include "mkos.h"

#include <unistd.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "diag/diagexc.h"
#include "os/osfile.h"
#include "os/osmachine.h"
#include "tolvar/tvgames.h"
#include "tolvar/tvreg.h"

namespace fs = std::filesystem;

namespace {

// The cabinet's "x.exe" file `link` (under the root) as a link to our program `program`, which
// lies beside mkdata.
bool link_program(const std::string &root, const char *link, const char *program)
{
    std::error_code ec;
    fs::path target = fs::read_symlink("/proc/self/exe", ec).parent_path() / program;
    fs::path path = fs::path(root) / link;
    fs::create_directories(path.parent_path(), ec);
    fs::remove(path, ec);
    fs::create_symlink(target, path, ec);
    if (ec) {
        fprintf(stderr, "mkdata: cannot link %s: %s\n", path.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

bool mkos_write_machine(const std::string &root)
{
    std::error_code ec;
    for (const char *folder : {"WINNT/system32", "floppy", "cdrom", MKOS_DIAG_FOLDER, MKOS_LOGS_FOLDER})
        fs::create_directories(fs::path(root) / folder, ec);
    fs::path ini = fs::path(root) / OS_MACHINE_INI;
    fs::path temporary = ini.string() + ".new";
    FILE *file = fopen(temporary.c_str(), "w");
    if (!file) {
        fprintf(stderr, "mkdata: cannot write %s\n", temporary.c_str());
        return false;
    }
    fprintf(file, "[%s]\n%s=CAB1\n[%s]\nA=floppy,%d\nD=cdrom,%d\n", OS_INI_MACHINE, OS_INI_NAME, OS_INI_DRIVES,
            OS_DRIVE_REMOVABLE, OS_DRIVE_CDROM);
    bool ok = fclose(file) == 0;
    fs::rename(temporary, ini, ec);
    if (!ok || ec) {
        fprintf(stderr, "mkdata: cannot write %s\n", ini.c_str());
        return false;
    }
    bool linked = link_program(root, MKOS_GAME_FOLDER "/snow.exe", "snow");
    linked = link_program(root, MKOS_TOLVAR_FOLDER "/tolvar.exe", "tolvar") && linked;
    linked = link_program(root, MKOS_DIAG_FOLDER "/diag.exe", "diag") && linked;
    return link_program(root, "WINNT/launcher.exe", "launcher") && linked;
}

bool mkos_write_registry(const std::string &root)
{
    os_cabinet_use(fs::absolute(root).c_str());
    pricing_table_t record;
    if (!get_pricing_table(&record)) {  // a new registry takes the default "USA 13"
        fprintf(stderr, "mkdata: cannot write the pricing record into the registry\n");
        return false;
    }
    // The game registry as tolvar keeps it: a key per game folder, "Default Game" the game.
    if (!boot_setup() || !set_default_boot_game()) {
        fprintf(stderr, "mkdata: cannot write the game registry\n");
        return false;
    }
    return true;
}

bool mkos_write_reset_record(const std::string &root)
{
    fs::path logs = fs::path(root) / MKOS_LOGS_FOLDER;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(logs, ec))
        if (strncasecmp(entry.path().filename().c_str(), "exc", 3) == 0)
            return true;  // the cabinet's own records are kept
    // Two logs as the crash handler writes them ("Reset 1" and "Reset 2"), of synthetic contexts.
    const struct {
        const char *name;
        uint32_t code;
        uint64_t address;
        const char *module;
    } records[] = {
        {"exc2", 0xC0000005, 0x40A1B2, "C:\\Tavren Games\\Snow\\snow.exe"},
        {"exc3", 0xC0000094, 0x4113C0, "C:\\Tavren Games\\Snow\\snow.exe"},
    };
    for (const auto &r : records) {
        os_exception_t context{};
        context.code = r.code;
        context.address = context.eip = r.address;
        context.local_time = 978307200 + 3600 * (r.code & 0xF);  // 2001-01-01
        context.esi = 0x12FF40;
        context.ebx = 0x7FFDF000;
        context.esp = 0x12FF30;
        context.ebp = 0x12FF80;
        context.fp_control = 0x37F;
        std::string text;
        exc_write_dump(&context, r.module,
                       [](const char *piece, void *user) { *static_cast<std::string *>(user) += piece; }, &text);
        fs::path file = logs / r.name;
        if (!os_write_file(file.c_str(), text.data(), text.size())) {
            fprintf(stderr, "mkdata: cannot write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}
