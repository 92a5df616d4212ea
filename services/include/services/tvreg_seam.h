// For the tests only: the write every registry function of tolvar uses (os_reg_set_values
// unless a test puts a failing or cut write in its place; nullptr gives the default back).
#pragma once

#include "os/osreg.h"

typedef int (*tvreg_set_values_t)(const os_reg_write_t *writes, int count);
void tvreg_set_values_hook(tvreg_set_values_t hook);
