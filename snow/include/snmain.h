// The root game process "main" and the version texts shown at power-on.
#pragma once
#include <cstdint>

void snmain_proc(intptr_t *args);

const char *version_get_product_version(); // 0 when it cannot be read
const char *version_get_build_date();
const char *version_get_build_time();
