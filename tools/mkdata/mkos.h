// The machine around the game: WINNT/machine.ini, the drives' folders, and the cabinet's
// "x.exe" files as links to our programs.
#pragma once
#include <string>

// Writes ROOT/WINNT/machine.ini (name "CAB1", floppy A:, CD-ROM D:, no reboot command),
// the folders it names, WINNT/system32, and links ROOT/game/snow.exe to the `snow` program
// beside mkdata. False, with a message, on failure.
bool mkos_write_machine(const std::string &root);
// The cabinet's registry with the pricing record; the cabinet becomes this program's.
bool mkos_write_registry(const std::string &root);
