// Cabinet lamps.
#pragma once

void lamp_tail_thread();
void lamp_disable();
