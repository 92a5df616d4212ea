// "Verify Software": the installed files against the first game's signature file, the count of
// files checked shown as it goes.
#include "diag/diagverify.h"

#include <cstdio>

#include "diagscreen.h"
#include "os/osfile.h"

namespace {

constexpr const char *GAMES_ROOT = "C:\\Tavren Games";

enum verify_state_t { NO_SIGNATURE, VERIFYING, FINISHING, OKAY, FAILED };

verify_state_t state;
int files_checked, pairs;

void verify_paint()
{
    gui_paintstruct_t ps;
    gui_hdc_t hdc = diag_screen_begin(&ps);
    int y = diag_below_title(diag_screen_title(hdc, "Verify Software"));
    char text[64];
    int color = DIAG_YELLOW;
    switch (state) {
    case VERIFYING:
        // Zero also covers the first paint, which comes before pairs has been counted for this
        // run.
        if (files_checked)
            snprintf(text, sizeof text, "Verifying File %d of %d", files_checked < pairs ? files_checked : pairs, pairs);
        else
            snprintf(text, sizeof text, "Verifying...");
        break;
    case FINISHING: snprintf(text, sizeof text, "Verify Finishing..."); break;
    case OKAY:
        snprintf(text, sizeof text, "Verify Okay");
        color = DIAG_GREEN;
        break;
    case FAILED:
        snprintf(text, sizeof text, "Verify Failed");
        color = DIAG_RED;
        break;
    case NO_SIGNATURE:
        snprintf(text, sizeof text, "Can't Find Signature File... Aborting Verify");
        color = DIAG_RED;
        break;
    }
    diag_screen_text(hdc, diag_client().right / 2, y, TA_CENTER, DIAG_FONT_LARGE, diag_colors.colors[color], text);
    diag_screen_end(&ps);
}

void file_checked(const verify_entry_t *)
{
    files_checked++;
    // With pairs at 3, calls one to three show "File 1 of 3" to "File 3 of 3", and the fourth
    // turns the text to "Verify Finishing...".
    if (state != FINISHING && files_checked > pairs)
        state = FINISHING;
    diag_screen_show(verify_paint);
}

// "C:\Tavren Games\<first game>\<file>".
void game_file(char *out, int size, const char *file)
{
    snprintf(out, size, "%s\\%s\\%s", GAMES_ROOT, diag_control.game_count ? diag_control.games[0].name : "", file);
}

}  // namespace

// Each stage sets state and then shows verify_paint again, as the painter takes no arguments and
// picks its text from the file-level variables. The outcome is only shown: 0 is returned either
// way.
int verify_software(void *)
{
    // The counter outlives a run, so a second verify would otherwise go on from the first one's
    // count.
    files_checked = 0;
    set_verify_progress(file_checked);
    state = VERIFYING;
    diag_screen_show(verify_paint);
    char signature[OS_MAX_PATH], log[OS_MAX_PATH];
    game_file(signature, sizeof signature, "signature.log");
    game_file(log, sizeof log, "verify.log");
    pairs = count_signature_entries(signature);
    // Only a negative count ends the run here; a count of 0 still goes on to verify_files.
    if (pairs < 0) {
        state = NO_SIGNATURE;
    } else {
        state = verify_files(GAMES_ROOT, signature, log) == VERIFY_OK ? OKAY : FAILED;
    }
    // Unhooked once the work is over, so that a later verification cannot count into this screen.
    set_verify_progress(nullptr);
    diag_screen_show(verify_paint);
    do_press_any_button();
    return 0;
}
