#include "mkos.h"

#include <unistd.h>

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "diag/diagverify.h"
#include "os/oscrashlog.h"
#include "os/osfile.h"
#include "os/osmachine.h"
#include "os/ospath.h"
#include "services/tvgames.h"
#include "services/tvreg.h"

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

// Two watchdog resets as tolvar keeps them; the virtual board's count (0) is "count", so
// tolvar's start-up leaves them.
bool write_watchdogs()
{
    os_hkey_t key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, TOLVAR_CLASS, false, &key, nullptr))
        return false;
    const uint8_t count = 0;
    const uint32_t total = 2;
    const char when[] = "Mon Jan  1 04:05:06 2001";
    const os_reg_write_t writes[] = {{key, "count", OS_REG_BINARY, &count, 1},
                                     {key, "total", OS_REG_BINARY, &total, 4},
                                     {key, "date time", OS_REG_SZ, when, sizeof when}};
    bool ok = os_reg_set_values(writes, 3) == OS_ERROR_SUCCESS;
    os_reg_close_key(key);
    return ok;
}

// The system's boot-time commands, as a machine that has never been asked for a disk check.
bool write_session_manager()
{
    os_hkey_t key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", "", false,
                          &key, nullptr))
        return false;
    const char commands[] = "autocheck autochk *\0";
    bool ok = os_reg_set_value(key, "BootExecute", OS_REG_MULTI_SZ, commands, sizeof commands) == OS_ERROR_SUCCESS;
    os_reg_close_key(key);
    return ok;
}

// The game's own files that nothing changes at run time: links to our programs change with
// every build and are left out.
bool keep_in_signature(const verify_entry_t *, const char *relative_path)
{
    std::string path = std::string("C:\\Tavren Games\\") + relative_path;
    char host[OS_MAX_PATH];
    struct stat st;
    return strncasecmp(relative_path, "Snow\\", 5) == 0 && os_path_to_host(path.c_str(), host, sizeof host) &&
           lstat(host, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool mkos_write_machine(const std::string &root)
{
    std::error_code ec;
    for (const char *folder : {"WINNT/system32", MKOS_FLOPPY_FOLDER, MKOS_CDROM_FOLDER, MKOS_DIAG_FOLDER, MKOS_LOGS_FOLDER})
        fs::create_directories(fs::path(root) / folder, ec);
    fs::path ini = fs::path(root) / OS_MACHINE_INI;
    fs::path temporary = ini.string() + ".new";
    FILE *file = fopen(temporary.c_str(), "w");
    if (!file) {
        fprintf(stderr, "mkdata: cannot write %s\n", temporary.c_str());
        return false;
    }
    fprintf(file, "[%s]\n%s=CAB1\n[%s]\nA=%s,%d\nD=%s,%d\n", OS_INI_MACHINE, OS_INI_NAME, OS_INI_DRIVES,
            MKOS_FLOPPY_FOLDER, OS_DRIVE_REMOVABLE, MKOS_CDROM_FOLDER, OS_DRIVE_CDROM);
    bool ok = fclose(file) == 0;
    fs::rename(temporary, ini, ec);
    if (!ok || ec) {
        fprintf(stderr, "mkdata: cannot write %s\n", ini.c_str());
        return false;
    }
    bool linked = link_program(root, MKOS_GAME_FOLDER "/snow.exe", "snow");
    linked = link_program(root, MKOS_TOLVAR_FOLDER "/tolvar.exe", "tolvar") && linked;
    linked = link_program(root, MKOS_DIAG_FOLDER "/diag.exe", "diag") && linked;
    // The game's test plug-in: the diagnostics load "kelbrin.dll" from the game's folder.
    linked = link_program(root, MKOS_GAME_FOLDER "/kelbrin.so", "kelbrin.so") && linked;
    // The update media: the CD's "Launcher" folder with the launcher's next version.
    linked = link_program(root, MKOS_CDROM_FOLDER "/Launcher/launcher.exe", "launcher") && linked;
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
    if (!write_watchdogs() || !write_session_manager()) {
        fprintf(stderr, "mkdata: cannot write the watchdog audits or the boot-time commands\n");
        return false;
    }
    return true;
}

bool mkos_write_signature(const std::string &root)
{
    fs::path file = fs::path(root) / MKOS_GAME_FOLDER / "signature.log";
    if (!verify_write_signature("C:\\Tavren Games", "C:\\Tavren Games\\Snow\\signature.log", keep_in_signature)) {
        fprintf(stderr, "mkdata: cannot write %s\n", file.c_str());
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
