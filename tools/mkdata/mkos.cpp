#include "mkos.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "os/osmachine.h"
#include "tolvar/tvreg.h"

namespace fs = std::filesystem;

bool mkos_write_machine(const std::string &root)
{
    std::error_code ec;
    for (const char *folder : {"WINNT/system32", "floppy", "cdrom"})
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
    fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path() / "snow";
    fs::path link = fs::path(root) / "game/snow.exe";
    fs::remove(link, ec);
    fs::create_symlink(program, link, ec);
    if (ec) {
        fprintf(stderr, "mkdata: cannot link %s: %s\n", link.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

bool mkos_write_registry(const std::string &root)
{
    os_cabinet_use(fs::absolute(root).c_str());
    pricing_table_t record;
    if (!get_pricing_table(&record)) {  // a new registry takes the default "USA 13"
        fprintf(stderr, "mkdata: cannot write the pricing record into the registry\n");
        return false;
    }
    return true;
}
