// Pricing: the ready-made country tables, the pricing in force, free play, and the operator's
// own tables.
#pragma once
#include "diag/diag.h"
#include "diag/diagpfile.h"

// Fills the Pricing menu (the main menu's item is there when the tables' folder holds one).
void build_pricing_menus(diag_menu_t *pricing);
// Menu actions. select_price: the table at the path (its argument) into the registry, 1 when
// it got there. The others give 0.
int select_price(void *path);
int show_current_pricing(void *);
int set_free_play(void *);
// The name the result screen shows: the path's last component, its run of letters, digits,
// blanks, '-', ',' and '.'.
bool pricing_name_char(char c);
void pricing_result_name_from(const char *path, char *name, int size);
void set_pricing_result_name(const char *path);
// "%s Pricing Set" or "%s Pricing Failed" with that name, then a button.
void show_pricing_result(int ok);

// The operator's own tables (the Custom Pricing menu). The 18 settings they edit, in record
// order, each stepping by 1 within its range.
struct diag_pricing_field_t {
    const char *label;
    int32_t default_value, minimum, maximum;
};
constexpr int PRICING_FIELDS = 18, PRICING_FRACTIONS_FIELD = 12;
extern const diag_pricing_field_t pricing_fields[PRICING_FIELDS];
constexpr int PRICING_TITLE_LENGTH = 16, PRICING_LINE_LENGTH = 32, PRICING_TEXT_LINES = 3;
extern const char title_character_set[];
extern const char text_character_set[];
extern pricing_table_t custom_pricing_record;
diag_menu_t *build_custom_pricing_menu();
int create_custom_pricing(void *);
int edit_custom_pricing(void *);
int delete_custom_pricing(void *);
int select_custom_pricing(void *);
// The file chosen from the folder into `path` (a cabinet path): 1, or 0 when there is none or
// nothing was chosen.
int choose_custom_pricing_file(char *path, int size);
// The working record's values, currency and text screens, then the question and the save.
void edit_pricing_record();
// Characters into `buffer` (up to `limit`) from `set` until CREDIT.
void enter_pricing_text(char *buffer, const char *set, int limit);
void select_currency();
// The working record as "...\Custom Pricing Tables\<title>"; 1 when written.
int save_custom_pricing();
