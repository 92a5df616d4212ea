// The status dialog of the start-up: one line of text in a captionless bordered window, centred,
// 0.8 of the display's width, run on a thread of its own. Headless (no display, or asked for)
// each text is a line "tolvar: <text>" on standard output instead.
#pragma once

void tvdialog_set_headless(bool headless);
// Shows the dialog with `text` and gives it 250 ms to come up.
void _do_dialog(void *instance, const char *text);
void set_dialog_text(const char *text);
void kill_dialog();
