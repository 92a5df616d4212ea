// The behaviour callbacks' event driver: an object in memory as "easco" hands it to its callback,
// the local sled in the sled table on a track of three sectors (the first sees the first two),
// and what the callbacks set off, gathered pass by pass: one line of text, and the particles.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mathlib.h"
#include "sncam.h"
#include "sneasco.h"
#include "sntest.h"
#include "snfback.h"
#include "snfx.h"
#include "snship.h"

// One script object, visible in sector 0, its matrix the identity moved to `at`.
struct SncbObject {
    std::unique_ptr<EASObject> o = std::make_unique<EASObject>();

    explicit SncbObject(Vector at = {0.0f, 0.0f, 0.0f})
    {
        std::memset(static_cast<void *>(o.get()), 0, sizeof *o);
        o->cb = {o.get(),  nullptr,      &o->dobj,   &o->message,     &o->sector,
                 o->user,  &o->hit_kind, &o->hitter, &o->rest_frame, &o->react_frame};
        o->dobj.ownMatrix = math_identity_matrix;
        math_matrix_set_translation(&o->dobj.ownMatrix, &at);
        o->visible = 1;
    }
    EASCallbackObject *cb() { return &o->cb; }
    void hit(int32_t kind, void *hitter)
    {
        o->hit_kind = kind;
        o->hitter = hitter;
    }
};

// The local sled (entity 0), a racer of class 0 in sector 0, standing at `at`.
inline snow_ship_t *sncb_local(Vector at)
{
    snow_ship_t *ship = snship_get_ship(0);
    ship->type = SNSHIP_LOCAL;
    ship->position = ship->prev_position = at;
    ship->sector = 0;
    ship->sector_list = 1;
    ship->player = nullptr;
    return ship;
}

// What happened since the last call, in a fixed order: the fakes' log (sounds as the audio
// library got them, bursts, brightness), then the quake, the shakes, the rumble and the
// local sled's impulses, each cleared once read.
inline std::string sncb_effects()
{
    static size_t seen = 0;
    const auto &log = sntest_log();
    if (seen > log.size())
        seen = 0;
    std::string out;
    auto add = [&out](const std::string &s) { out += (out.empty() ? "" : "; ") + s; };
    for (; seen < log.size(); seen++) {
        const std::string &line = log[seen];
        if (line.rfind("audio_thunk_SoundCall(standfxw, ", 0) == 0)
            add("sound(" + line.substr(32));
        else if (line.rfind("pexa_set_brightness", 0) == 0)
            add(line);
    }
    char text[160];
    sncam_t *cam = sncam_get_state();
    if (cam->quake.jolts > 0) {
        std::snprintf(text, sizeof text, "quake(%.2f, %.2f, %.3f, %d, %d)", cam->quake.horizontal,
                      cam->quake.vertical, cam->quake.strength, cam->quake.jolts, cam->quake.frames_per_jolt);
        add(text);
    }
    cam->quake = {};
    for (int c = 0; c < 2; c++) {
        if (cam->shake[c].amplitude != 0.0f) {
            std::snprintf(text, sizeof text, "shake(%d, %.1f, %.3f)", c, cam->shake[c].step, cam->shake[c].amplitude);
            add(text);
        }
        cam->shake[c] = {};
    }
    if (snfback_get_rumble() > 0.0f) {
        std::snprintf(text, sizeof text, "rumble(%.3f)", snfback_get_rumble());
        add(text);
    }
    snfback_rumble(0.0f);
    snow_ship_t *ship = snship_get_ship(0);
    for (snphysic_impulse_t &i : ship->impulses)
        if (i.weight != 0.0f) {
            std::snprintf(text, sizeof text, "impulse(%.2f %.2f, %.3f)", i.direction.x, i.direction.z, i.weight);
            add(text);
            i = {};
        }
    return out;
}

// The particles made since the last call, oldest first, as they were made (no update pass runs
// in these tests); taken out of the pool once read.
inline std::vector<particle_t> sncb_particles()
{
    std::vector<particle_t *> live(PARTICLE_MAX);
    live.resize(static_cast<size_t>(particle_get_active(live.data(), PARTICLE_MAX)));
    std::vector<particle_t> out;
    for (particle_t *p : live) {
        out.push_back(*p);
        particle_free(p);
    }
    return out;
}

// The name of the particle texture a handle belongs to; "" for none.
inline std::string sncb_texture_name(uint32_t handle)
{
    for (const particle_texture_t *t = particle_textures; t->name && handle != 0; t++)
        if (t->handle == handle)
            return t->name;
    return "";
}
