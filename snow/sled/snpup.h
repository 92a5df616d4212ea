// Power-ups.
#pragma once

void snpup_load(); // the power-up models, at power-on
