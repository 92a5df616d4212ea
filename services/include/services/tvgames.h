// The game registry: one key per installed game under "Software\Tavren Games\Tolvar\Games",
// mirrored from the folders under "\Tavren Games" on the current drive, and "Default Game",
// the folder name of the game to boot. Functions give 1 for success, 0 for failure.
#pragma once

constexpr int TV_MAX_GAMES = 128;      // folder names and key names kept
constexpr int TV_GAME_NAME_SIZE = 261;  // one name with its NUL
constexpr const char *TV_GAMES_ROOT = "\\Tavren Games";
constexpr const char *TV_GAMES_KEY = "Software\\Tavren Games\\Tolvar\\Games";
constexpr const char *TV_DEFAULT_GAME_KEY = "Software\\Tavren Games\\Tolvar\\Games\\Default Game";
constexpr const char *TV_GAMES_CLASS = "TavrenQELClass";

extern char directory[TV_MAX_GAMES][TV_GAME_NAME_SIZE];
extern int num_directories;
extern char reg_key_name[TV_MAX_GAMES][TV_GAME_NAME_SIZE];
extern int num_reg_keys;

int get_directories();
int check_base_registry_key();
int get_registry_entries();
int delete_obsolete_keys();  // keys deleted
int add_new_keys();          // keys created
int add_key(const char *name);
int delete_key_tree(const char *name);
int set_default_boot_game();
int boot_setup();
// "\Tavren Games\<folder>" of the game to boot.
bool get_boot_directory(char *folder, int size);
// The first "*.exe" in `folder` (a Windows path).
int get_executable(const char *folder, char *program, int size);
int execute_default_game();
