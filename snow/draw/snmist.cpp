/*
 * Slides textures over track scenery by adding a small step to vertex texture coordinates, frame
 * after frame. snmist_start takes the current track's list and starts a process for each entry,
 * handing it the entry's address. The process looks up its geometry, may give a script object a
 * draw state of its own, then loops between shifting and sleeping. The vertices are changed in
 * place, so two entries naming the same geometry work on the same data.
 */
#include "snmist.h"

#include "drstate.h"
#include "geolib.h"
#include "misc.h"
#include "objlib.h"
#include "vemko/vemko.h"
#include "sneasco.h"
#include "sngame.h"

namespace
{

constexpr float TEXTURE_SPAN = 256.0f; // texels across a texture
// No table carries its length, so the loop in snmist_start relies on this null name to stop.
constexpr snmist_entry_t END = {nullptr, 0.0f, 0, nullptr, 0};

constexpr snmist_entry_t track2[] = {
    {"lv2_wtr1", -5.5f, SNMIST_T, nullptr, 0},  {"lv2_wtr2", -5.5f, SNMIST_T, nullptr, 0},
    {"lv2_wtr3", -5.5f, SNMIST_T, nullptr, 0},  {"lv2_wtr4", -5.5f, SNMIST_T, nullptr, 0},
    {"lv2_wtr5", -5.5f, SNMIST_T, nullptr, 0},  {"wspout1", 8.0f, SNMIST_T, nullptr, 0},
    {"wspout2", 9.0f, SNMIST_T, nullptr, 0},    {"wspout3", 10.0f, SNMIST_T, nullptr, 0},
    {"wspout4", 9.0f, SNMIST_T, nullptr, 0},    {"wtube_in", -4.0f, SNMIST_T, nullptr, 0},
    {"wtube_out", -8.0f, SNMIST_T, nullptr, 0}, {"wtube_back", -5.0f, SNMIST_T, nullptr, 0},
    {"wcsd", 9.0f, SNMIST_T, nullptr, 0},       END,
};

constexpr snmist_entry_t track4[] = {
    {"wtrfal1", 2.5f, SNMIST_T, nullptr, 0},
    {"wtrfal2", 2.0f, SNMIST_T, nullptr, 0},
    END,
};

constexpr snmist_entry_t track5[] = {
    {"mist1", 1.0f, SNMIST_S, "mist_id1", 1},
    {"mist2", 1.0f, SNMIST_S, "mist_id2", 1},
    {"mist3", 1.0f, SNMIST_S, "mist_id3", 1},
    {"mist4", 1.0f, SNMIST_S, "mist_id4", 1},
    {"mist5", 1.0f, SNMIST_S, "mist_id5", 1},
    {"mist6", 1.0f, SNMIST_S, "mist_id6", 1},
    {"lava1", -0.85f, SNMIST_T, nullptr, 0},
    {"lava2", 0.65f, SNMIST_T, nullptr, 0},
    END,
};

constexpr snmist_entry_t track7[] = {
    {"oil1", -5.0f, SNMIST_T, nullptr, 0},  {"oil2", -5.0f, SNMIST_T, nullptr, 0},
    {"waterA", 5.0f, SNMIST_T, nullptr, 0}, {"waterB", 5.0f, SNMIST_T, nullptr, 0},
    {"waterC", 5.0f, SNMIST_T, nullptr, 0}, END,
};

// The swirls are listed twice: one process turns s, the other t.
constexpr snmist_entry_t track8[] = {
    {"fmist01", 1.0f, SNMIST_S, nullptr, 0},  {"fmist02", 1.0f, SNMIST_S, nullptr, 0},
    {"fmist03", 1.0f, SNMIST_S, nullptr, 0},  {"fmist04", 1.0f, SNMIST_S, nullptr, 0},
    {"gmist01", 2.0f, SNMIST_T, nullptr, 0},  {"ray", 0.0f, SNMIST_T, nullptr, 0},
    {"2ray", 0.2f, SNMIST_T, nullptr, 0},     {"swirl01", 2.0f, SNMIST_T, nullptr, 0},
    {"swirl01", 0.5f, SNMIST_S, nullptr, 0},  {"swirl02", 3.0f, SNMIST_T, nullptr, 0},
    {"swirl02", 0.75f, SNMIST_S, nullptr, 0}, {"swirl03", 4.0f, SNMIST_T, nullptr, 0},
    {"swirl03", 1.0f, SNMIST_S, nullptr, 0},  {"cmist01", 2.0f, SNMIST_S, nullptr, 0},
    {"cmist02", 1.25f, SNMIST_S, nullptr, 0}, END,
};

// By track index.
constexpr const snmist_entry_t *lists[SNMIST_TRACKS] = {
    nullptr, track2, nullptr, track4, track5, nullptr, track7, track8,
};

// Speed plus the wrap that keeps the first vertex's coordinate within a step of 0..256.
float step_for(float first, float speed)
{
    // The test looks at the coordinate before the step, so it may lie outside for one frame: 2 at
    // speed -5.5 goes to -3.5, and the next step of 250.5 brings it to 247.
    if (first < 0.0f)
        return speed + TEXTURE_SPAN;
    if (first > TEXTURE_SPAN)
        return speed - TEXTURE_SPAN;
    return speed;
}

// The script object draws through a draw state of its own, so the depth mask is cleared for it
// alone.
void make_draw_state_private(const snmist_entry_t *entry)
{
    EASCallbackObject *object = sneas_find_EASObject(entry->script_object);
    // Only the draw state is given up here; the caller still goes on to slide the texture.
    if (!object) {
        misc_warning("snmist_animate_proc(): Couldn't find mist script object %s\n", entry->script_object);
        return;
    }
    // The new state begins as a full copy, so clearing the depth mask leaves other users of the
    // old state writing depth. If none can be had, the object keeps its old state.
    GameDrawState *state = GameDrawState_New();
    if (!state)
        return;
    *state = *object->dobj->drawState;
    if (entry->clear_depth_mask)
        state->words[GDS_DEPTH_MASK] = 0;
    object->dobj->drawState = state;
}

void shift(GeolibObject *geometry, const snmist_entry_t *entry)
{
    GeolibVertex *v = geometry->verts;
    if (entry->direction == SNMIST_S || entry->direction == SNMIST_BOTH) {
        // Fixed before the loop, which changes v[0] itself. One step for all vertices keeps their
        // differences, so the texture slides without stretching even when it wraps.
        const float step = step_for(v[0].s, entry->speed);
        for (int i = 0; i < geometry->numVerts; i++)
            v[i].s += step;
    }
    if (entry->direction == SNMIST_T || entry->direction == SNMIST_BOTH) {
        // t wraps apart from s: with SNMIST_BOTH at speed 1, s = -1 moves by 257 while t = 300
        // moves by -255.
        const float step = step_for(v[0].t, entry->speed);
        for (int i = 0; i < geometry->numVerts; i++)
            v[i].t += step;
    }
}

} // namespace

const snmist_entry_t *snmist_get_list(int32_t track)
{
    // Indices count from 0, so track2 is at index 1. Slots past the listed ones are null too.
    return track >= 0 && track < SNMIST_TRACKS ? lists[track] : nullptr;
}

void snmist_start()
{
    for (const snmist_entry_t *e = snmist_get_list(sngame_get_track_index()); e && e->name; e++)
        qcreate("mist", SNMIST_CLASS, snmist_animate_proc, reinterpret_cast<intptr_t>(e), 0, 0, 0);
}

void snmist_animate_proc(intptr_t *args)
{
    const snmist_entry_t *entry = reinterpret_cast<const snmist_entry_t *>(args[0]);
    // Looked up once and kept, so the geometry must outlive the process.
    GeolibObject *geometry = Geolib_FindObject(entry->name, 0);
    // A geometry without vertices has no first vertex to wrap by.
    if (!geometry || geometry->numVerts <= 0 || !geometry->verts) {
        misc_warning("snmist_animate_proc(): Couldn't find mist object %s\n", entry->name);
        return;
    }
    // Done once, ahead of the loop, as each call takes another draw state.
    if (entry->script_object)
        make_draw_state_private(entry);
    for (;;) {
        shift(geometry, entry);
        // Yields until the next frame; without it the loop would never let other processes run.
        sleep_me(1);
    }
}
