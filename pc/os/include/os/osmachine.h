// The cabinet as the programs see it: a root folder standing for drive C:, the machine's
// set-up in "WINNT/machine.ini" under it, its name, boot, reboot, clock and file versions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "os/osfile.h"

// machine.ini, written by mkdata and the tests from these names:
//   [machine]  name=CAB1          reboot=/sbin/reboot
//   [drives]   A=floppy,2         D=/media/cdrom,5     (folder relative to the root, or absolute; type)
//   [machines] CAB2=/srv/cab2     (another cabinet's root folder)
constexpr const char *OS_MACHINE_INI = "WINNT/machine.ini";
constexpr const char *OS_REGISTRY_DB = "WINNT/registry.db";
constexpr const char *OS_INI_MACHINE = "machine";
constexpr const char *OS_INI_NAME = "name";
constexpr const char *OS_INI_REBOOT = "reboot";
constexpr const char *OS_INI_DRIVES = "drives";
constexpr const char *OS_INI_MACHINES = "machines";
constexpr const char *OS_ROOT_VARIABLE = "CABINET_ROOT";

// Drive types as the system reports them.
constexpr int OS_DRIVE_REMOVABLE = 2;
constexpr int OS_DRIVE_FIXED = 3;
constexpr int OS_DRIVE_CDROM = 5;
constexpr int OS_MAX_MACHINES = 8;
constexpr int OS_MAX_NAME = 64;

struct os_drive_t {
    char letter;                 // 'A'..'Z'
    char root[4];                // "A:\"
    char folder[OS_MAX_PATH];    // the host folder standing for it
    int type;                    // OS_DRIVE_*
};

// The root folder R: CABINET_ROOT, else the nearest folder at or above the working folder
// holding WINNT/machine.ini, else a private temporary root made on first use.
const char *os_cabinet_root();
// Makes `root` the cabinet of this process and of the programs it starts (sets CABINET_ROOT;
// "" searches again); a relative root is taken from the current folder, here, once. Everything read from the old root (machine.ini, the registry's stores,
// its open keys) is dropped.
void os_cabinet_use(const char *root);
// Bumped by os_cabinet_use, so modules holding state of a root can notice the change.
int os_cabinet_generation();
// A 16-digit tag of the root, to scope names of system-wide objects to this cabinet.
const char *os_cabinet_tag();

// Drives in letter order, C: (the root, fixed) among them.
std::vector<os_drive_t> os_drives();
// The root folder of the machine of that name ("." and this machine's own name give R);
// false when machine.ini does not name it.
bool os_machine_root(const char *machine, char *folder, int size);

// machine.ini's name, else the host's name in upper case.
const char *os_computer_name();

// The boot this registry's volatile keys belong to: the kernel's boot id unless a test set one
// (nullptr goes back to the kernel's).
std::string os_boot_id();
void os_set_boot_id(const char *id);

// Runs machine.ini's reboot command; false when there is none or it fails. A hook, when
// installed, is called instead (tests record the request there).
typedef bool (*os_reboot_hook_t)();
bool os_reboot();
os_reboot_hook_t os_set_reboot_hook(os_reboot_hook_t hook);

struct os_time_t {
    int year, month, day, hour, minute, second, millisecond, day_of_week; // month 1-12, Sunday 0
};
// Local time from the counter's source: the wall clock, or on the virtual counter
// 2001-01-01 00:00:00 plus the counter's time.
os_time_t os_local_time();

// The version text of a file (host path) as snow_version() embeds it,
// "OSVERSION:FileVersion=1, 0, 0, 2;ProductVersion=1, 0, 0, 2": the value of `key` into `out`.
// False when the file has no such text, no such key, or the value does not fit.
bool os_file_version(const char *path, const char *key, char *out, int size);
