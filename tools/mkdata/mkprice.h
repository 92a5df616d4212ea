// The diagnostics' pricing tables: a ready-made table file for each preset with values, sorted
// by continent and country, and the empty folder of the operator's own tables.
#pragma once
#include <string>

// Under ROOT/Tavren Games/Diagnostics. False, with a message, on failure.
bool mkprice_write_tables(const std::string &root);
