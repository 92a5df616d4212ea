// What the diagnostics' data modules share among themselves.
#pragma once

// A name that stays inside the folder it is joined to: no separator, drive or "..".
bool diag_plain_name(const char *name);
