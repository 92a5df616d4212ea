// A sled's effects as the game draws them: the sample track and the sled kit through the
// graphics-object library loaded by name and the rasterizer, one sled driven along the track a
// second with every effect fed as the sled code feeds it (shadow, side, trail and ski spray, ski
// trail, sheets, tail light and headlight wash); frames compared with golden ones.
#include "camera.h"
#include "geolib.h"
#include "gridlib.h"
#include "headlight.h"
#include "hobj.h"
#include "mathlib.h"
#include "miff.h"
#include "mkfx.h"
#include "mksled.h"
#include "mktrack.h"
#include "objlib.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "vemko/vemko.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "scene_fixture.h"
#include "sectorm.h"
#include "sndraw.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snshadow.h"
#include "snship.h"
#include "spew.h"
#include "tracklib.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t TRACK_TEXTURE_CONTEXT = 3;
constexpr float STEP = 0.6f; // units a frame

Vector add(const Vector &a, const Vector &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector scaled(const Vector &v, float k) { return {v.x * k, v.y * k, v.z * k}; }

class RenderSledEffects : public RenderTest
{
  protected:
    ObjlibObject track, trackd, body;
    snow_ship_t *ship = nullptr; // the one with every effect
    std::vector<snow_ship_t *> sleds;
    Vector tread[2]; // where the sheets leave the tread, followed by their segments
    Vector sheet_velocity, sheet_u, sheet_v;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("render_sledfx_test", 0xFF8098C0));
        ASSERT_TRUE(mktrack_write_all(folder.string()));
        ASSERT_TRUE(mksled_write_all(folder.string()));
        ASSERT_TRUE(mkfx_write_all(folder.string()));
        os_srand(11);
        scene_fixture_init();
        init_draw_states();
        hobj_free_skin_sets();
        anim_reset_lib_cache();

        ASSERT_EQ(Miff_LoadFile("lvl1"), 0);
        Miff_ProcessChunks();
        ASSERT_EQ(Tracklib_LoadTextures(TRACK_TEXTURE_CONTEXT), 1);
        Draw_InitTrackInfoCache();
        Pathlib_SetCurrentPath(Pathlib_FindPath("lvl1pth"));
        const std::string sectors = mktrack_sector_text(0);
        ASSERT_EQ(sectorm_parse_sector_file(1, sectors.data(), sectors.size()), 1);
        sectorm_system_init(0);
        Objlib_InitObject(&track);
        track.drawState = draw_state_track;
        Objlib_AddObject(&track, "track", 1301, 200, nullptr, Draw_TrackCallback);
        Objlib_InitObject(&trackd);
        trackd.drawState = draw_state_track_deferred;
        Objlib_AddObject(&trackd, "trackd", 1301, 504, nullptr, Draw_TrackDeferredCallback);

        // The race data and set-up of the sled effects, in the level lists' order.
        snship_init_skeletons();
        snship_load();
        headlight_load();
        Spew_LoadTextures();
        sntrail_load();
        snsheet_load();
        headlight_start();
        Spew_Init();
    }

    void TearDown() override
    {
        snshadow_remove();
        if (ship)
            headlight_remove(ship);
        for (snow_ship_t *s : sleds)
            hobj_remove_hobj(&s->hobj);
        snsheet_exit();
        sntrail_exit();
        Spew_Exit();
        headlight_stop();
        Spew_UnloadTextures();
        headlight_unload();
        Objlib_RemoveObject(&track);
        Objlib_RemoveObject(&trackd);
        Pathlib_ClearCurrentPath();
        Draw_FreeTrackInfoCache();
        close_graphics();
        Tracklib_FreeAll();
        Gridlib_FreeAll();
    }

    // A sled of model m drawn as sled creation makes it, with its shadow.
    snow_ship_t *shadowed_sled(int32_t entity, int32_t model)
    {
        EXPECT_EQ(snship_setup(entity, SNSHIP_DRONE, model), 1);
        snow_ship_t *s = snship_get_ship(entity);
        hobj_copy_joint_trans_to_hobj(&s->hobj);
        s->draw_color = 0xFFFFFFFF;
        snship_setup_draw_states(&s->body_draw_state, &s->windshield_draw_state);
        snship_assign_draw_states_to_ship_hobj(&s->hobj, &s->body_draw_state, &s->windshield_draw_state);
        snshadow_create(s->shadow_name, s);
        sleds.push_back(s);
        return s;
    }

    // The sled of model m with every effect created as sled creation creates them, its headlight
    // at the intensity a path point would give it.
    void create_sled(int32_t model, float intensity)
    {
        ship = shadowed_sled(0, model);
        Spew_SideSpewCreate(&ship->side_spew[0]);
        Spew_SideSpewCreate(&ship->side_spew[1]);
        Spew_TrailSpewCreate(&ship->trail_spew, 32, 1.0f, 0);
        Spew_TrailSpewCreate(&ship->tread_spew[0], 24, 1.5f, 1);
        Spew_TrailSpewCreate(&ship->tread_spew[1], 24, 1.5f, 1);
        sntrail_create(&ship->trail, 0.25f, 0.0134f, 60, 1.0f, 1.0f);
        for (snsheet_t &sheet : ship->sheet)
            snsheet_create(&sheet, 0.25f, 0.05f, 0.075f, 0.035f, 0.05f, 10, 255.0f, 255.0f);
        headlight_create(ship, ship->taillight_name, ship->taillight_color);
        ship->headlight.intensity = intensity;
        ship->sector_list = 1;
        sectorm_set_ship(ship);
        Objlib_InitObject(&body);
    }

    // A sled `along` the centre line at `across`, facing along the track, `lift` above the
    // ground and square on it.
    static void place(snow_ship_t *ship, float across, float along, float lift = 0.0f)
    {
        Vector at = mktrack_point(0, across, along, 2.0f), ahead = mktrack_point(0, across, along + 1.0f, 2.0f);
        Vector hit;
        snphysic_surface_t surface{};
        ASSERT_TRUE(snphysic_probe_ground(&at, &hit, &surface, at.y));
        ship->prev_position = ship->position;
        ship->prev_forward = ship->forward;
        ship->position = hit;
        ship->ground.normal = ship->up = surface.normal;
        ship->ground.ground_point = hit;
        ship->ground_hit = hit;
        ship->surface_kind = surface.kind;
        Vector f = {ahead.x - at.x, 0.0f, ahead.z - at.z};
        math_vector_cross(&ship->side, &ship->up, &f);
        math_vector_normalize(&ship->side);
        math_vector_cross(&ship->forward, &ship->side, &ship->up);
        math_vector_normalize(&ship->forward);
        ship->position.y += lift;
        const Vector &s = ship->side, &u = ship->up, &w = ship->forward, &p = ship->position;
        ship->matrix = {{s.x, u.x, w.x, p.x, s.y, u.y, w.y, p.y, s.z, u.z, w.z, p.z, 0, 0, 0, 1}};
        ship->sector = Pathlib_GetNearestSector(&ship->position);
        const Vector &eye = camera_get_camera()->position;
        ship->camera_distance2 = math_vector_distance2(&eye, &ship->position);
    }

    // A point given in sled space (x across, y up, z forward) in the world.
    Vector on_sled(float x, float y, float z) const
    {
        return add(add(add(ship->position, scaled(ship->side, x)), scaled(ship->up, y)), scaled(ship->forward, z));
    }

    // One frame of what the sled code gives the effects.
    void feed(bool first)
    {
        snshadow_update(ship);
        float distance = first ? 0.0f : STEP;
        sntrail_update(&ship->trail, &ship->ground_hit, &ship->side, 0.8f, 0.0f, distance * 0.05f, 1);
        for (int s = 0; s < 2; s++) {
            float k = s ? 1.0f : -1.0f;
            Vector a = on_sled(0.55f * k, 0.05f, 0.7f), b = on_sled(1.1f * k, 0.45f, 0.7f);
            // Sliding: the side spew of side +1 throws a fan, the other none.
            Spew_SideSpewUpdate(&ship->side_spew[s], 0, 0xF0F4FF, &a, &b, 0.7f, 0.8f, k);
            Vector ka = on_sled(0.6f * k - 0.12f, 0.03f, 0.3f), kb = on_sled(0.6f * k + 0.12f, 0.03f, 0.3f);
            Spew_TrailSpewUpdate(&ship->tread_spew[s], 0, 0xFFFFFF, &ka, &kb, distance, 1);
            tread[s] = on_sled(0.2f * k, 0.15f, -1.3f);
            sheet_velocity = add(scaled(ship->forward, -0.04f), scaled(ship->up, 0.05f));
            sheet_u = scaled(ship->side, 0.35f);
            sheet_v = scaled(ship->up, 0.3f);
            snsheet_update(&ship->sheet[s], &tread[s], &sheet_velocity, &sheet_u, &sheet_v, 0, 0.7f, 0.0f, 0.05f,
                           0xFFFFFF);
        }
        Vector ta = on_sled(-0.4f, 0.04f, -1.2f), tb = on_sled(0.4f, 0.04f, -1.2f);
        Spew_TrailSpewUpdate(&ship->trail_spew, 0, 0xFFFFFF, &ta, &tb, distance, 1);
        body.ownMatrix = ship->matrix;
        headlight_update(ship, &body);
    }

    // A second of driving at `across` from `along`, seen from behind and above; only the last
    // frame is drawn.
    void drive(float across, float along, float intensity)
    {
        create_sled(0, intensity);
        for (int f = 0; f < 60; f++) {
            float d = along + STEP * static_cast<float>(f);
            look(mktrack_point(0, across + 1.5f, d - 7.0f, 3.2f), mktrack_point(0, across, d + 4.0f, 0.0f));
            place(ship, across, d);
            feed(f == 0);
            if (f < 59)
                vemko_step(1);
        }
        pexa_interface->run_frames(1);
    }
};

// By day, headlight off: the shadow under the sled, the ski trail and the sprays behind it, the
// side spray thrown to the right, the sheets off the tread.
TEST_F(RenderSledEffects, SledOnTheSampleTrack)
{
    drive(-3.0f, 150.0f, 0.0f);
    render_expect_golden(test_golden_dir, "sled_effects");
}

// The same on a dark stretch (the track's colours at a fifth): the tail light glows and the wash
// lights the snow ahead, fading toward its rim.
TEST_F(RenderSledEffects, HeadlightOnADarkStretch)
{
    TrackVert *verts = Tracklib_GetVerts();
    for (int i = 0; i < Tracklib_GetNumVerts(); i++) {
        uint32_t c = verts[i].color;
        verts[i].color = ((c >> 16 & 0xFF) / 5) << 16 | ((c >> 8 & 0xFF) / 5) << 8 | (c & 0xFF) / 5;
    }
    pexa_set_background_color(0xFF101828);
    drive(-3.0f, 150.0f, 1.0f);
    render_expect_golden(test_golden_dir, "sled_headlight_night");
}

// Three sleds on the steepest bank of the track's first kilometre and a downed rider's shadow
// halfway faded in: one on the ground, one in the air (its shadow on the ground below, square to
// it at once), one spun by a track object, seen from above and behind.
TEST_F(RenderSledEffects, ShadowsOnABank)
{
    // The tilt across the track, so that a ramp's rise along it does not count.
    float bank = 0.0f, steepest = 0.0f;
    for (float d = 100.0f; d < 1000.0f; d += 5.0f) {
        Vector at = mktrack_point(0, 0.0f, d, 2.0f), hit;
        const Vector right = mktrack_point(0, 1.0f, d, 0.0f), left = mktrack_point(0, -1.0f, d, 0.0f);
        const Vector side = scaled(add(right, scaled(left, -1.0f)), 0.5f);
        snphysic_surface_t surface{};
        if (!snphysic_probe_ground(&at, &hit, &surface, at.y))
            continue;
        const float tilt = std::fabs(surface.normal.x * side.x + surface.normal.z * side.z);
        if (tilt > steepest)
            steepest = tilt, bank = d;
    }
    ASSERT_GT(steepest, 0.1f);
    Vector eye = mktrack_point(0, 1.0f, bank - 12.0f, 7.0f);
    look(eye, mktrack_point(0, 1.0f, bank + 2.0f, 0.0f));
    const struct {
        float across, lift, spin;
    } placed[] = {{-5.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {5.0f, 0.0f, 45.0f}};
    for (int e = 0; e < 3; e++) {
        snow_ship_t *s = shadowed_sled(e, e);
        s->driven[0].angle = placed[e].spin;
        for (int f = 0; f < 30; f++) { // the shadow's up settles on the slope
            place(s, placed[e].across, bank, placed[e].lift);
            s->ride_state = placed[e].lift > 0.0f ? SNPHYSIC_AIR : SNPHYSIC_GROUND;
            snshadow_update(s);
        }
    }
    ASSERT_EQ(Miff_LoadFile("pshd"), 0);
    Miff_ProcessChunks();
    Geolib_LoadTexturesList(0);
    static player_object rider;
    snshadow_create_player_shadow(&rider);
    snshadow_reset_player_shadow(&rider);
    Vector at = mktrack_point(0, 9.0f, bank + 1.0f, 2.0f), hit;
    snphysic_surface_t surface{};
    ASSERT_TRUE(snphysic_probe_ground(&at, &hit, &surface, at.y));
    for (int i = 0; i < 11; i++)
        snshadow_place_player_shadow(&rider, &surface.normal, &hit);
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "sled_shadows");
}

} // namespace
