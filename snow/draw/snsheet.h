// Sled sheets.
#pragma once

struct snsheet_t {
    unsigned char filled_by_the_sheet_module[1];
};

void snsheet_create(snsheet_t *sheet, float scale_v, float scale_v_rate, float scale_u, float scale_u_rate,
                    float alpha_fade, int life, float u_wrap, float v_wrap);
