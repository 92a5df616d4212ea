// Ski trails.
#pragma once

struct trail_t {
    unsigned char filled_by_the_trail_module[1];
};

void sntrail_create(trail_t *trail, float half_width, float alpha_fade, int life, float u_wrap, float v_wrap);
