// Pricing: the ready-made country tables, the pricing in force, free play, and the operator's
// own tables.
#pragma once
#include "diag/diag.h"

// Fills the Pricing menu (the main menu's item is there when the tables' folder holds one).
void build_pricing_menus(diag_menu_t *pricing);
// Menu action of "Free Play"; gives 0.
int set_free_play(void *);
