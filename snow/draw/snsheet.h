// Sled sheets: sheets of snow thrown off a sled, one segment added per call.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "sheet.h"

#define SNSHEET_DRAW_ORDER 505

struct snsheet_t {
    int32_t unused;
    int32_t texture_index; // into the sheet texture table
    float scale_v, scale_v_rate, scale_u, scale_u_rate;
    float alpha_fade;
    float life; // passes, handed to every segment truncated
    float u_offset, u_wrap, v_offset, v_wrap;
    sheet_t effect;
};

// Race data: loads "sheet1.vrk" into the current texture context.
void snsheet_load();
void snsheet_unload();
void snsheet_init();
void snsheet_create(snsheet_t *sheet, float scale_v, float scale_v_rate, float scale_u, float scale_u_rate,
                    float alpha_fade, int life, float u_wrap, float v_wrap);
// One segment that starts at *parent and follows it; `word` is carried unread.
void snsheet_update(snsheet_t *sheet, const Vector *parent, const Vector *velocity, const Vector *axis_u,
                    const Vector *axis_v, int32_t word, float alpha, float du, float dv, uint32_t color);
void snsheet_exit(); // race end: every sheet
