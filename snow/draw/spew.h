// Snow spray: side spews and trail spews.
#pragma once

struct spew_t {
    unsigned char filled_by_the_spray_module[1];
};

void Spew_SideSpewCreate(spew_t *spew);
void Spew_TrailSpewCreate(spew_t *spew, int num_points, float distance_repeat, int kind);
void Spew_SideSpewDelete(spew_t *spew);
void Spew_TrailSpewDelete(spew_t *spew);
