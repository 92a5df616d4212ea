// Two read-only screens: one exception log as text, and every program and library of the
// installed folders with its file version.
#include "diag/diaglogs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "diagscreen.h"
#include "os/osmachine.h"
#include "os/ospath.h"

namespace {

// Both folder constants begin with a backslash and name no drive or machine; diag_machine_path
// builds the full path from them.
constexpr const char *EXCEPTION_LOGS = "\\Tavren Games\\Exception Logs";
constexpr const char *GAMES_ROOT = "\\Tavren Games";
constexpr int LINE_SIZE = 256;  // 255 characters and the NUL
constexpr int LOG_LEFT = 5;
constexpr const char *TAB = "    ";

// A paint function takes no arguments, so view_reset_log leaves the heading and file name here and
// log_paint reads them on each paint.
char log_title[DIAG_TEXT_SIZE];
char log_name[DIAG_TEXT_SIZE];

// One line of the log as shown: cut at its first CR or LF, each TAB four blanks, at most 255.
void shown_line(const char *line, char *out)
{
    // `out` must hold LINE_SIZE bytes: n stops at 255, which leaves room for the NUL.
    int n = 0;
    for (const char *c = line; *c && *c != '\r' && *c != '\n' && n < LINE_SIZE - 1; c++) {
        const char *piece = *c == '\t' ? TAB : nullptr;
        if (!piece) {
            out[n++] = *c;
            continue;
        }
        // A TAB is a fixed four blanks, not a move to the next tab stop, and is cut where the row
        // is full: at n = 253 only two blanks fit.
        for (; *piece && n < LINE_SIZE - 1; piece++)
            out[n++] = *piece;
    }
    out[n] = 0;
}

// The log in the folder the View Resets menu listed (this machine's or the one named).
FILE *open_log()
{
    char path[OS_MAX_PATH], host[OS_MAX_PATH];
    diag_machine_path(path, sizeof path, EXCEPTION_LOGS);
    size_t used = strlen(path);
    // snprintf returns the length it wanted, so a result that reaches the space left means the
    // name was cut. With 10 bytes left, an 8-character name fits behind its backslash and a
    // 9-character one gives up rather than opening a different path.
    if (snprintf(path + used, sizeof path - used, "\\%s", log_name) >= (int)(sizeof path - used) ||
        !os_path_to_host(path, host, sizeof host))
        return nullptr;
    return fopen(host, "rb");
}

// Reads the file afresh on each paint and keeps nothing between paints. If the log can't be
// opened, the title still shows above an empty screen.
void log_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = diag_screen_begin(&ps);
    int height = diag_screen_title(hdc, log_title);
    if (FILE *file = open_log()) {
        int bottom = diag_client().bottom;
        char line[LINE_SIZE], shown[LINE_SIZE];
        // fgets takes at most 255 characters, so a 300-character line fills two rows, 255 and then
        // 45. Reading ends at the first row that would start at or below the bottom edge.
        for (int y = diag_below_title(height); y < bottom && fgets(line, sizeof line, file); y += height) {
            shown_line(line, shown);
            diag_screen_text(hdc, LOG_LEFT, y, TA_LEFT, DIAG_FONT_SMALL, diag_colors.colors[DIAG_CYAN], shown);
        }
        fclose(file);
    }
    diag_screen_end(&ps);
}

// "N/A" unless the file carries our version text; "1, 0, 0, 3" shows as 1.0.0.3.
void version_text(const char *host, char *out, int size)
{
    char version[128];
    if (!os_file_version(host, "FileVersion", version, sizeof version)) {
        snprintf(out, size, "N/A");
        return;
    }
    int n = 0;
    for (const char *c = version; *c && n < size - 1; c++)
        if (*c != ' ')
            out[n++] = *c == ',' ? '.' : *c;
    out[n] = 0;
}

// The files of `folder` matching the pattern; "*.dll" finds the libraries as the loader names
// them on disk (".so").
std::vector<os_folder_entry_t> list_files(const char *folder, const char *pattern)
{
    std::vector<os_folder_entry_t> entries, files;
    os_list_folder(folder, strcmp(pattern, "*.dll") == 0 ? "*.so" : pattern, &entries);
    for (const os_folder_entry_t &e : entries)
        if (!(e.attributes & OS_FILE_ATTRIBUTE_DIRECTORY))
            files.push_back(e);
    return files;
}

// Looks one level deep: files lying directly in the root and folders inside a game's folder are
// not listed.
void versions_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = diag_screen_begin(&ps);
    gui_rect_t area = diag_client();
    int height = diag_text_height(hdc, DIAG_FONT_LARGE);
    diag_screen_text(hdc, area.right / 2, height / 4, TA_CENTER, DIAG_FONT_LARGE, diag_colors.colors[DIAG_GREEN],
                     "Software Versions");
    char root[OS_MAX_PATH];
    diag_machine_path(root, sizeof root, GAMES_ROOT);
    std::vector<os_folder_entry_t> folders;
    os_list_folder(root, "*.*", &folders);
    // The title starts at height / 4, so with a height of 20 it begins at 5 and the first row at
    // 35.
    int y = height * 7 / 4;
    for (const os_folder_entry_t &f : folders) {
        if (!(f.attributes & OS_FILE_ATTRIBUTE_DIRECTORY) || !strcmp(f.name, ".") || !strcmp(f.name, ".."))
            continue;
        char folder[OS_MAX_PATH + 256];
        snprintf(folder, sizeof folder, "%s\\%s", root, f.name);
        for (const char *pattern : {"*.exe", "*.dll"}) {
            for (const os_folder_entry_t &file : list_files(folder, pattern)) {
                // This leaves only the innermost loop, but y never shrinks, so the remaining
                // folders are still listed without drawing another row.
                if (y >= area.bottom)
                    break;
                // "N/A" stays when the path has no host form, as version_text is then not called.
                char row[2 * 256 + 2], path[sizeof folder + 256], host[OS_MAX_PATH], version[128] = "N/A";
                snprintf(row, sizeof row, "%s\\%s", f.name, file.name);
                snprintf(path, sizeof path, "%s\\%s", folder, file.name);
                if (os_path_to_host(path, host, sizeof host))
                    version_text(host, version, sizeof version);
                gui_colorref_t white = diag_colors.colors[DIAG_WHITE];
                diag_screen_text(hdc, area.right * 5 / 100, y, TA_LEFT, DIAG_FONT_SMALL, white, row);
                diag_screen_text(hdc, area.right * 95 / 100, y, TA_RIGHT, DIAG_FONT_SMALL, white, version);
                y += height;
            }
        }
    }
    diag_screen_end(&ps);
}

}  // namespace

// The label and name are copied before the screen is shown, because log_paint works from the
// copies. A missing menu, a selection past its end or a null name gives an empty string.
int view_reset_log(void *name)
{
    const diag_menu_t *menu = diag_control.current_menu;
    const char *label = menu && menu->selected < menu->count ? menu->items[menu->selected].label : "";
    snprintf(log_title, sizeof log_title, "%s", label);
    snprintf(log_name, sizeof log_name, "%s", name ? static_cast<const char *>(name) : "");
    diag_screen_show(log_paint);
    do_press_any_button();
    return 0;
}

// The argument is ignored, since versions_paint gathers everything it shows.
int show_software_versions(void *)
{
    diag_screen_show(versions_paint);
    do_press_any_button();
    return 0;
}
