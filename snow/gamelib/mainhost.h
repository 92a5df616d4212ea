// The program's side of the window's controls: its keyboard and joysticks drive the virtual
// board. All of it runs on the thread that keeps and pumps the window. SDL calls the event hook
// on that thread too, so the held keys and open devices have a single owner; the board guards
// its own state, which the game thread reads once a pass.
#pragma once

void main_host_open_controls(); // after the window opened
int main_host_pump();           // one pump of the window, then the held keys' ramps; 0 once closed
void main_host_close_controls();
