// The audit pages' view.
#pragma once
#include "diag/diag.h"

// Menu action: the page (a diag_audit_item_t) shown; gives 0.
int view_audit_page(void *page);

// The text of a line's value `v` by its kind, `d` the value of its second audit.
void audit_value_text(int32_t format, int32_t v, int32_t d, char *out, int size);
