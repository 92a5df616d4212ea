// The start-up and exit log "sane.log" with its audits: tolvar's starts and exits of the game and
// the diagnostics, and the stored records that failed their checks, logged by whoever reads them.
#pragma once

// Log codes (6 is not used).
constexpr int LOG_TOLVAR_POWERED_UP = 0;
constexpr int LOG_GAME_STARTED = 1;
constexpr int LOG_GAME_RESTARTED = 2;
constexpr int LOG_GAME_ABNORMAL_EXIT = 3;
constexpr int LOG_GAME_NORMAL_EXIT = 4;
constexpr int LOG_GAME_INIT_FAILED = 5;
constexpr int LOG_GAME_INIT_REBOOT = 7;
constexpr int LOG_DIAG_REQUEST = 8;
constexpr int LOG_DIAG_STARTED = 9;
constexpr int LOG_DIAG_START_FAILED = 10;
constexpr int LOG_DIAG_NORMAL_EXIT = 11;
constexpr int LOG_DIAG_ABNORMAL_EXIT = 12;
constexpr int LOG_NO_GAME = 13;
constexpr int LOG_DIAG_UPDATE_EXIT = 14;
constexpr int LOG_DIAG_REVERT_EXIT = 15;

constexpr const char *TV_SANE_LOG_FOLDER = "\\Tavren Games\\Exception Logs";
constexpr const char *TV_SANE_LOG = "\\Tavren Games\\Exception Logs\\sane.log";
constexpr const char *TV_NO_REGISTRY = "registry: none found; coin audits start from 0";

// How long the supervision's counts (the log's audits, the game's uptime) wait for another
// program holding the store: the game's end is seen and the next program started on time, and a
// count refused meanwhile is stored with the next one.
constexpr int TV_COUNT_PATIENCE_MS = 250;

// Appends the code's line (the local time, CR LF), then counts its audit.
void log_start_exit(int code, const char *name);
// A stored record that fails its check ("Coin audit LEFT_COIN_AUDIT_NUM", "Coin totals record"),
// and a start that found no coin audits in the registry.
void log_check_failed(const char *what);
void log_no_registry();
void log_said(const char *text);  // "<text> at:  " and the time
