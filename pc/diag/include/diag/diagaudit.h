// The audit pages' view.
#pragma once

// Menu action: the page (a diag_audit_item_t) shown; gives 0.
int view_audit_page(void *page);
