// What the board's state and its command side share with nobody else.
#pragma once

bool vbcommand_forwarding();
// Sends one command to the board forwarded to; false when it is refused or the board is gone.
bool vbcommand_forward(const char *format, ...) __attribute__((format(printf, 1, 2)));
