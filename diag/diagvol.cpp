// The volume levels: a game adjustment of the first game, stepped while VOLUME - or VOLUME +
// is held and stored at once, shown as a red bar.
#include "diag/diagvol.h"

#include "diagscreen.h"

namespace {

constexpr int STEP_MS = 16, LEAVE_MS = 200, MAX_VOLUME = 255;

int shown;  // the volume on screen
bool attract_mode;

void volume_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = gui_begin_paint(diag_control.hwnd, &ps);
    diag_control.hdc = hdc;
    gui_rect_t rect = diag_client();
    int w = rect.right, h = rect.bottom;
    diag_text(hdc, w / 2, diag_font_height(hdc, DIAG_FONT_LARGE) / 4, TA_CENTER | TA_TOP, DIAG_FONT_LARGE, DIAG_GREEN,
              attract_mode ? "Attract Mode Volume Level" : "Game Mode Volume Level");
    volume_bar_t bar = volume_bar(shown, w, h);
    gui_rect_t fill = {bar.left, bar.top, bar.right, bar.bottom};
    gui_fill_rect(hdc, &fill, diag_control.brushes[DIAG_RED]);
    int y = h * 88 / 100;
    diag_text(hdc, w / 2, y, TA_CENTER | TA_TOP, DIAG_FONT_MEDIUM, DIAG_WHITE, "Press VOLUME - / VOLUME + to Adjust");
    diag_text(hdc, w / 2, y + 20, TA_CENTER | TA_TOP, DIAG_FONT_MEDIUM, DIAG_WHITE, "Press ENTER to Set");
    gui_end_paint(diag_control.hwnd, &ps);
}

}  // namespace

// The full bar takes 90% of the width between 5% margins and is centred in height. On a 640 by 480
// client, value 255 gives left 32, top 228, right 608 and bottom 252; value 128 ends at 321, the
// fraction cut off.
volume_bar_t volume_bar(int value, int w, int h)
{
    int left = w * 5 / 100, height = h * 5 / 100;
    int top = (h - height) / 2;
    return {left, top, left + (int)(value * 0.9 * w / MAX_VOLUME), top + height};
}

int set_volume_level(void *arg)
{
    // The loop reads the buttons directly, so the input thread must not post them as keys too. The
    // single way out clears this again.
    disable_switch_messages = 1;
    attract_mode = arg != nullptr;
    const auto &info = diag_control.volume_info;
    uint32_t number = (uint32_t)(attract_mode ? info.attract_volume_adjustment : info.game_volume_adjustment);
    diag_game_t *game = &diag_control.games[0];
    // The mask drops the CRC error flag in bit 31 and keeps the value within 0 to 255: 0x80000040
    // is shown as 64.
    shown = (int)(get_game_adjustment(number, game) & 0xFF);
    diag_show_screen(volume_paint, true);
    // The ENTER press that opened this screen may still be down, and the loop would take it as the
    // wish to leave.
    diag_wait_release(diag_colors.get_enter);
    while (!diag_quitting()) {
        diag_poll(STEP_MS);
        int value = shown;
        if (diag_pressed(diag_colors.get_down))
            value++;
        else if (diag_pressed(diag_colors.get_up))
            value--;
        value = value < 0 ? 0 : value > MAX_VOLUME ? MAX_VOLUME : value;
        // With VOLUME + held at 255, 256 is clamped back to 255 and nothing is stored or redrawn.
        if (value != shown) {
            shown = value;
            set_game_adjustment(number, (uint32_t)value, game);
            diag_show_screen(volume_paint, true);
        }
        if (diag_pressed(diag_colors.get_enter))
            break;
    }
    // Waited for while keys are still off, so this press does not reach the menu as another
    // choice.
    diag_wait_release(diag_colors.get_enter);
    gui_sleep(LEAVE_MS);
    disable_switch_messages = 0;
    return 0;
}
