// The watchdog audits: the key tolvar counts watchdog resets in, shown, cleared on the
// operator's word, or deleted without asking by the factory restore.
#include "diag/diagwatch.h"

#include <cstdio>
#include <cstring>

#include "diagscreen.h"
#include "os/osreg.h"
#include "services/tvreg.h"

namespace {

constexpr uint32_t DATE_SIZE = 128;
// Distances from the centre line: in a client 480 high the total is drawn at 200, the heading at
// 280 and the date at 350.
constexpr int TOTAL_ABOVE = 40, LAST_BELOW = 40, DATE_BELOW_LAST = 70;

struct watchdogs_t {
    bool available;
    uint32_t total;
    // One byte more than a read may fill, so a date of all 128 bytes still has room for its
    // terminator.
    char date[DATE_SIZE + 1];
};
watchdogs_t shown;

// "total" and "date time" both read: available.
watchdogs_t read_watchdogs()
{
    watchdogs_t w{};
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, &key) != OS_ERROR_SUCCESS)
        return w;
    uint32_t size = sizeof w.total, date_size = DATE_SIZE;
    w.available = os_reg_query_value(key, "total", nullptr, &w.total, &size) == OS_ERROR_SUCCESS &&
                  os_reg_query_value(key, "date time", nullptr, w.date, &date_size) == OS_ERROR_SUCCESS;
    // After both queries succeed, date_size is the length read, and the text ends there even if
    // the stored value has no terminator. After a failure that length is not relied on and the
    // date is made empty.
    w.date[w.available ? date_size : 0] = 0;
    os_reg_close_key(key);
    return w;
}

void watchdog_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = diag_screen_begin(&ps);
    diag_screen_title(hdc, "Watchdog Audits");
    gui_rect_t area = diag_client();
    int x = area.right / 2, centre = area.bottom / 2;
    if (!shown.available) {
        int height = diag_text_height(hdc, DIAG_FONT_LARGE);
        diag_screen_text(hdc, x, centre - height / 2, TA_CENTER, DIAG_FONT_LARGE, diag_colors.colors[DIAG_YELLOW],
                         "Not Available");
    } else {
        gui_colorref_t white = diag_colors.colors[DIAG_WHITE];
        char total[48];
        snprintf(total, sizeof total, "Total Watchdogs: %d", (int)shown.total);
        diag_screen_text(hdc, x, centre - TOTAL_ABOVE, TA_CENTER, DIAG_FONT_LARGE, white, total);
        diag_screen_text(hdc, x, centre + LAST_BELOW, TA_CENTER, DIAG_FONT_LARGE, white, "Last Watchdog:");
        diag_screen_text(hdc, x, centre + LAST_BELOW + DATE_BELOW_LAST, TA_CENTER, DIAG_FONT_LARGE, white, shown.date);
    }
    diag_screen_end(&ps);
}

}  // namespace

// Deletes the whole key instead of zeroing its values, so until the key is made again the view
// shows "Not Available" and a clear has nothing to ask about. Gives 1 only when the deletion
// succeeded.
int reset_watchdog_audits() { return os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY) == OS_ERROR_SUCCESS; }

int view_watchdog_audits(void *)
{
    // Read once before the first paint; repaints draw this copy and do not go back to the
    // registry.
    shown = read_watchdogs();
    diag_screen_show(watchdog_paint);
    do_press_any_button();
    return 0;
}

int clear_watchdog_audits(void *)
{
    os_hkey_t key;
    // Opened only to learn whether the key is there: a missing key and a failed open get their own
    // messages, and the question is asked only when there is something to clear.
    int opened = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, &key);
    if (opened == OS_ERROR_FILE_NOT_FOUND) {
        diag_show_message("Watchdog Audits Already Cleared", DIAG_FONT_MEDIUM, DIAG_YELLOW);
    } else if (opened != OS_ERROR_SUCCESS) {
        diag_show_message("Error Watchdog Audits", DIAG_FONT_MEDIUM, DIAG_RED);
    } else {
        os_reg_close_key(key);
        if (!ask_confirmation("Are You Sure You Want to Clear Watchdog Audits?"))
            diag_show_message("Clear Watchdog Audits Cancelled", DIAG_FONT_MEDIUM, DIAG_YELLOW);
        else if (reset_watchdog_audits())
            diag_show_message("Watchdog Audits Cleared", DIAG_FONT_MEDIUM, DIAG_GREEN);
        else
            diag_show_message("Error Clearing Watchdog Audits", DIAG_FONT_MEDIUM, DIAG_RED);
    }
    do_press_any_button();
    return 0;
}
