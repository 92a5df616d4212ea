// Seat shaker.
#pragma once

void snshake_thread();
void snshake_off();
