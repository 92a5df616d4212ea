// Blower fan.
#pragma once

void snfan_thread();
void snfan_off();
