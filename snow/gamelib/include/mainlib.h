// Program start-up: the platform brought up in a fixed order, the root process created, and
// the first thread turned into the window's message pump.
#pragma once

extern float screen_width, screen_height; // the viewport Glide reports

void main_library_init();
void main_check_exists();
