/*
 * Turns one density number into the fog table that Glide wants and moves density, colour and
 * background fog level over time. Precomputed rows hold the fog curve for 100 densities, and a
 * table is blended from two of them, resampled to Glide's size and flattened past the far cut-off.
 * Start, reset and path points only write the shared fog state; the process created at start steps
 * it once per wake-up and sends the result while frames remain. Start must therefore run before
 * path point transitions can show.
 */
#include "snfog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "drstate.h"
#include "glide.h"
#include "misc.h"
#include "vemko/vemko.h"
#include "snbgrnd.h"
#include "sneaspp.h"

#define SNFOG_SOURCE "snfog"

namespace
{

constexpr float RESET_DENSITY = 0.005f;
constexpr float RESET_COLOR[3] = {187.0f, 193.0f, 197.0f};
constexpr float RESET_FAR = 800.0f, RESET_FILL = 2.0f;
constexpr int32_t MIN_TABLE_SIZE = 8; // Glide's table is larger than this, or it is refused

using Row = std::array<uint8_t, SNFOG_ENTRIES>;

constexpr std::array<float, SNFOG_ENTRIES> make_w_table()
{
    std::array<float, SNFOG_ENTRIES> w{};
    // Four steps per doubling: entry 4 is 16 / 8 = 2, entry 39 is 4096 / 5 = 819.2. The values
    // never decrease, which first_w_at_least relies on.
    for (int i = 0; i < SNFOG_ENTRIES; i++)
        w[i] = static_cast<float>(static_cast<double>(1u << (3 + i / 4)) / (8 - i % 4));
    return w;
}
// Being constexpr, this is ready before density_table is filled at start-up.
constexpr std::array<float, SNFOG_ENTRIES> w_table = make_w_table();

// Built in double: row 99's entries reach 255 from entry 30 only so.
std::array<Row, SNFOG_ROWS> make_density_table()
{
    std::array<Row, SNFOG_ROWS> rows{};
    for (int r = 0; r < SNFOG_ROWS; r++) {
        const double k = r == 0 ? 0.0005 : 0.0025 * (r + 1);
        // Dividing by the fog at the farthest depth makes entry 63 come out as 255 in every row,
        // however thin the fog.
        const double last = 1.0 - std::exp(-k * w_table[SNFOG_ENTRIES - 1]);
        for (int i = 0; i < SNFOG_ENTRIES; i++) {
            double f = std::clamp((1.0 - std::exp(-k * w_table[i])) / last, 0.0, 1.0);
            // Truncates: row 0 at w 8 gives 255 x 0.00399 = 1.02, stored as 1.
            rows[r][i] = static_cast<uint8_t>(255.0 * f);
        }
    }
    return rows;
}
const std::array<Row, SNFOG_ROWS> density_table = make_density_table();

struct Fog {
    // Remaining counts down to 0, and at 0 nothing more is sent.
    int32_t remaining, total; // frames of the running transition
    float density, start_density, target_density;
    float color[3], start_color[3], target_color[3];
    float level, start_level, target_level; // background fog
    int32_t cutoff, fill;                   // indices into the w table; cut-off 0 = none
};
Fog fog;
uint32_t fog_color;
uint8_t *temp_table; // Glide's size; made again only if that ever changes
int32_t temp_size;

int32_t first_w_at_least(float distance)
{
    for (int32_t i = 0; i < SNFOG_ENTRIES; i++)
        if (w_table[i] >= distance)
            return i;
    return SNFOG_ENTRIES - 1;
}

// Entry k of a row, with t of the way to entry k + 1.
float sample(const Row &row, int32_t k, float t)
{
    // The last entry has no neighbour to blend with, so depths beyond it keep its value.
    if (k < SNFOG_ENTRIES - 1 && t != 0.0f)
        return row[k] + (row[k + 1] - row[k]) * t;
    return row[k];
}

// Entry j of n stands for the depth of entry j x 64 / n of the 64-entry tables, rows and cut-off
// alike, so any table size Glide reports keeps within the table and samples the same fog.
void build_table(uint8_t *table, int32_t n, float density)
{
    const float d = density * 100.0f;
    // The whole part picks the row and the fraction blends towards the next: 0.505 gives 50.5,
    // halfway between rows 50 and 51.
    const int32_t r = static_cast<int32_t>(d);
    if (d <= 0.0f) {
        std::memset(table, 0, static_cast<size_t>(n));
        return;
    }
    for (int32_t j = 0; j < n; j++) {
        const float x = static_cast<float>(j) * SNFOG_ENTRIES / static_cast<float>(n);
        const int32_t k = static_cast<int32_t>(x);
        const float t = x - static_cast<float>(k);
        // Row 99 has no row after it, so it is used unblended; this also keeps r + 1 below within
        // the table.
        if (r >= SNFOG_ROWS - 1) {
            table[j] = static_cast<uint8_t>(sample(density_table[SNFOG_ROWS - 1], k, t));
            continue;
        }
        const float a = sample(density_table[r], k, t), b = sample(density_table[r + 1], k, t);
        table[j] = static_cast<uint8_t>(a + (b - a) * (d - std::floor(d)));
    }
    if (fog.cutoff >= 1 && fog.cutoff < SNFOG_ENTRIES) {
        // Rounded up so that no entry nearer than the cut-off is overwritten: cut-off 39 in a
        // 32-entry table gives 1311 / 64 = 20. In small tables it can equal n, which leaves
        // nothing to fill, while the fill index is held to n - 1.
        const int32_t from = (fog.cutoff * n + SNFOG_ENTRIES - 1) / SNFOG_ENTRIES;
        const int32_t fill = std::min((fog.fill * n + SNFOG_ENTRIES - 1) / SNFOG_ENTRIES, n - 1);
        std::fill(table + from, table + n, table[fill]);
    }
}

float lerp_clamped(float a, float b, float t)
{
    if (t <= 0.0f)
        return a;
    // Returns the target itself, so a finished transition ends on it without rounding error.
    if (t >= 1.0f)
        return b;
    return a + (b - a) * t;
}

void set_colors(float *a, float *b, float *c, const float *rgb)
{
    for (int i = 0; i < 3; i++)
        a[i] = b[i] = c[i] = rgb[i];
}

void update_step()
{
    if (fog.remaining <= 0)
        return;
    fog.remaining--;
    // Counted after the decrement, so the last frame has t = 1. With 60 frames, t is 0.5 after 30
    // steps, and density 0.3 going to 0.6 stands at 0.45.
    const float t = fog.total == 0 ? 1.0f : 1.0f - static_cast<float>(fog.remaining) / static_cast<float>(fog.total);
    fog.density = lerp_clamped(fog.start_density, fog.target_density, t);
    for (int i = 0; i < 3; i++)
        fog.color[i] = lerp_clamped(fog.start_color[i], fog.target_color[i], t);
    fog.level = lerp_clamped(fog.start_level, fog.target_level, t);
    // Must come before snfog_set_fog, which sends fog_color along with the table.
    fog_color = GameDrawState_PackColor(fog.color);
    snfog_set_fog(fog.density);
    snbgrnd_set_fog_level(fog.level);
}

} // namespace

const float *snfog_get_w_table() { return w_table.data(); }

const uint8_t *snfog_get_density_row(int32_t row)
{
    return row >= 0 && row < SNFOG_ROWS ? density_table[row].data() : nullptr;
}

void snfog_set_fog(float density)
{
    FxI32 size = 0;
    if (grGet(GR_FOG_TABLE_ENTRIES, sizeof size, &size) != sizeof size || size <= MIN_TABLE_SIZE) {
        misc_assert_failed("snfog_set_fog(): Bad table size", "fog_table_size <= 8", SNFOG_SOURCE, 117);
        return;
    }
    if (size != temp_size) {
        std::free(temp_table);
        // Zeroed before allocating, so after a failure the size differs again and the next call
        // retries.
        temp_size = 0;
        temp_table = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(size)));
        if (!temp_table) {
            misc_assert_failed("snfog_set_fog(): Out of memory", "!fog_temp_table", SNFOG_SOURCE, 123);
            return;
        }
        temp_size = size;
    }
    build_table(temp_table, size, density);
    grFogTable(temp_table);
    grFogColorValue(fog_color);
    grFogMode(1);
}

void snfog_set_fog_color(uint32_t color) { fog_color = color; }

void snfog_reset()
{
    // One frame left with start equal to target makes the next update step send these values once,
    // then go quiet.
    fog.remaining = fog.total = 1;
    fog.density = fog.start_density = fog.target_density = RESET_DENSITY;
    set_colors(fog.color, fog.start_color, fog.target_color, RESET_COLOR);
    fog.level = fog.start_level = fog.target_level = 0.0f;
    snfog_set_far_cutoff(RESET_FAR, RESET_FILL);
    snbgrnd_set_fog_level(0.0f);
}

void snfog_start()
{
    snfog_reset();
    // The first point applies at once: its frame count, ints[0], is not used here. Floats hold
    // density, three colour parts and background level.
    if (const EASPathpoint *p = sneas_find_first_EASPathpoint(SNFOG_PATHPOINT_KIND)) {
        fog.density = fog.start_density = fog.target_density = p->floats[0];
        set_colors(fog.color, fog.start_color, fog.target_color, &p->floats[1]);
        fog.level = fog.start_level = fog.target_level = p->floats[4];
        snbgrnd_set_fog_enable(p->ints[1] != 0);
    }
    qcreate("fog_update", SNFOG_CLASS, snfog_update_proc, 0, 0, 0, 0);
}

void snfog_stop()
{
    snfog_reset();
    killall(SNFOG_CLASS, 0xFFFF);
}

void snfog_set_from_pathpoint(int32_t index)
{
    const EASPathpoint *p = sneas_find_EASPathpoint(index, SNFOG_PATHPOINT_KIND);
    if (!p)
        return;
    // Starting from the current values lets a new point interrupt a running transition without a
    // jump.
    fog.start_density = fog.density;
    fog.target_density = std::clamp(p->floats[0], 0.0f, 1.0f);
    for (int i = 0; i < 3; i++) {
        fog.start_color[i] = fog.color[i];
        fog.target_color[i] = std::clamp(p->floats[1 + i], 0.0f, 255.0f);
    }
    fog.start_level = fog.level;
    fog.target_level = p->floats[4];
    // With 0 or fewer frames the update step returns early, so the targets are not applied; only
    // the background switch below takes effect.
    fog.remaining = fog.total = std::max(p->ints[0], 0);
    snbgrnd_set_fog_enable(p->ints[1] != 0);
}

void snfog_set_far_cutoff(float far_distance, float fill_distance)
{
    if (far_distance == 0.0f) {
        fog.cutoff = fog.fill = 0;
        return;
    }
    // The reset's 800 gives entry 39 (w 819.2) and its fill of 2 gives entry 4. The change shows
    // only when a table is next built.
    fog.cutoff = first_w_at_least(far_distance);
    fog.fill = first_w_at_least(fill_distance);
}

void snfog_update_proc(intptr_t *)
{
    for (;;) {
        update_step();
        // Gives up control between steps; the loop has no exit of its own and ends through killall
        // in snfog_stop.
        sleep_me(1);
    }
}

// Null with 0 entries until a table has been built. The buffer stays owned here and is freed when
// Glide's table size changes, so don't keep the pointer.
const uint8_t *snfog_get_table(int32_t *entries)
{
    *entries = temp_size;
    return temp_table;
}

float snfog_get_density() { return fog.density; }
// Points at the live state, so the values change as a transition runs.
const float *snfog_get_color() { return fog.color; }
