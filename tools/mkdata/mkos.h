// The machine around the game: WINNT/machine.ini, the drives' folders, the maker's folders
// under "Tavren Games", and the cabinet's "x.exe" files as links to our programs.
#pragma once
#include <string>

// The folders under the root.
#define MKOS_GAME_FOLDER "Tavren Games/Snow"
#define MKOS_TOLVAR_FOLDER "Tavren Games/Tolvar"
#define MKOS_DIAG_FOLDER "Tavren Games/Diagnostics"
constexpr const char *MKOS_LOGS_FOLDER = "Tavren Games/Exception Logs";
// The floppy drive A: and the CD-ROM drive D: beside the cabinet's folders.
#define MKOS_FLOPPY_FOLDER "floppy"
#define MKOS_CDROM_FOLDER "cdrom"

// Writes ROOT/WINNT/machine.ini (name "CAB1", floppy A:, CD-ROM D:, no reboot command),
// the folders it names, WINNT/system32, the diagnostics' and the logs' folders, and links
// "snow.exe" in the game's folder, "diag.exe" in the diagnostics', "tolvar.exe" in tolvar's,
// WINNT/launcher.exe and the update media's "Launcher/launcher.exe" on D: to the programs
// beside mkdata. False, with a message, on failure.
bool mkos_write_machine(const std::string &root);
// The cabinet's registry with the pricing record, the game registry ("Games\Snow", "Default
// Game" naming it), two watchdog resets and the system's boot-time commands; the cabinet
// becomes this program's.
bool mkos_write_registry(const std::string &root);
// Two sample reset records ("exc2" and "exc3" in the exception logs) unless the cabinet has records of its
// own: the diagnostics offer "View Reset Information" and "Clear Reset Information" with it.
bool mkos_write_reset_record(const std::string &root);
// "signature.log" in the game's folder: the game's files that do not change at run time, with
// their check values as the diagnostics' verification reads them. After every other writer.
bool mkos_write_signature(const std::string &root);
