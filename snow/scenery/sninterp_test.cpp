// The select screens' scenes on the sample cabinet's own files (select scenes, sled and rider
// kits written into a folder of the test's own), the graphics-object library's table (headless,
// step mode) and the sound recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "camera.h"
#include "drstate.h"
#include "control.h"
#include "feedback.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "idleproc.h"
#include "mathlib.h"
#include "miff.h"
#include "mkbank.h"
#include "mkrider.h"
#include "mkselect.h"
#include "mkselhud.h"
#include "mksled.h"
#include "objlib.h"
#include "os/osclock.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sndraw.h"
#include "sntest.h"
#include "sngame.h"
#include "sninterp.h"
#include "snmain.h"
#include "snselect.h"
#include "snsldhud.h"
#include "snplayer.h"
#include "snship.h"
#include "testlib.h"
#include "timer.h"

namespace
{

constexpr uint32_t POWER_ON_MS = 90000;

// The game's clock on the passes' virtual time, standing where a cabinet's does as a screen
// opens: it has run since power-on. A move counted from the clock's start, not from its own,
// would be over at once.
void clock_since_power_on()
{
    timer_init();
    timer_set_time(POWER_ON_MS);
}

// The select screens' controls sample with the wheel at `steering`.
void steer(float steering)
{
    static snselect_controls_t sample{};
    sample.steering = steering;
    snselect_set_test_controls(&sample);
}

std::pair<int32_t, int32_t> last_highlight()
{
    std::pair<int32_t, int32_t> asked;
    snsldhud_get_last_highlight(&asked.first, &asked.second);
    return asked;
}
std::function<void()> s_job;
bool s_done;

void job_proc(intptr_t *)
{
    s_job();
    s_done = true;
}

// Where the sample track scene puts key i's camera mark (the camera looks along +z).
float track_key_x(int key) { return -(key - 2.5f) * MKSELECT_KEY_SPACING; }

class SelectScene : public ::testing::Test
{
  protected:
    std::filesystem::path folder;

    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("sninterp_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        flow_start(folder.c_str());
        scene_fixture_init();
        snsldhud_set_active(0);
        GameDrawState_Init();
        Draw_InitDrawStates();
        sntest_reset();
        ASSERT_TRUE(mksled_write_all(folder.string()));
        ASSERT_TRUE(mkrider_write_all(folder.string()));
        ASSERT_TRUE(mkselect_write_all(folder.string()));
        ASSERT_TRUE(mkselhud_write_all(folder.string()));
        snsldhud_load(SNINTERP_MODE_SLED); // the screens' HUD, which the carousel highlights
        hobj_free_skin_sets();
        anim_reset_lib_cache();
        snship_init_skeletons();
        snship_load();
        snplayer_init_skeletons();
        snplayer_load();
        camera_reset();
        sngame_cycle_mode = 0;
        sninterp_set_cloud_angle(0.0f);
        files_before = Miff_GetFileCount();
    }
    void TearDown() override
    {
        testlib_throw_on_assert();
        if (g_pOrb)
            sninterp_free_orbit();
        sninterp_unload_scene();
        snsldhud_unload();
        feedback_enabled.store(0);
        feedback_reset();
        sngame_cycle_mode = 0;
        vemko_reset();
        Objlib_RemoveAll();
        hobj_free_skin_sets();
        anim_reset_lib_cache();
        Miff_FreeAll();
        GameDrawState_Shutdown();
        pexa_reset();
        camera_reset();
        vemko_set_game_folder(".");
        std::filesystem::remove_all(folder);
    }

    int files_before = 0;

    // Runs the job in a process until it returns; gives the passes it took.
    static int run(std::function<void()> job)
    {
        s_job = std::move(job);
        s_done = false;
        qcreate("job", 1, job_proc, 0, 0, 0, 0);
        int passes = 0;
        while (!s_done && passes < 500) {
            vemko_step(1);
            passes++;
        }
        return passes;
    }
    static int processes(uint16_t class_id)
    {
        int n = 0;
        for (process_record_t *p = get_process_head(); p; p = p->next)
            n += p->class_id == class_id;
        return n;
    }
    static int draw_objects(int id)
    {
        int n = 0;
        for (auto *e = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
            n += e->id == id;
        return n;
    }
    static int logged(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &line : sntest_log())
            n += line.rfind(prefix, 0) == 0;
        return n;
    }
    void write_scene(const char *file, const std::vector<mkscene_geometry> &objects)
    {
        ASSERT_TRUE(mkbank_write_file((folder / file).string(), mkselect_file(objects)));
    }
    // The sled scene set up in a process; gives the passes the set-up slept.
    static uint32_t sled_carousel()
    {
        uint32_t slept = 0;
        run([&] {
            sninterp_load_scene(SNINTERP_MODE_SLED);
            uint32_t start = vemko_pass_count();
            sninterp_init(SNINTERP_MODE_SLED);
            slept = vemko_pass_count() - start;
        });
        return slept;
    }
    static void track_carousel()
    {
        sninterp_load_scene(SNINTERP_MODE_TRACK);
        sninterp_init(SNINTERP_MODE_TRACK);
    }
    // Passes until the carousel reaches the state; -1 when it does not within the limit.
    static int passes_to_state(int32_t state, int limit)
    {
        for (int n = 1; n <= limit; n++) {
            vemko_step(1);
            if (sninterp_get_orbit_state() == state)
                return n;
        }
        return -1;
    }
};

TEST_F(SelectScene, KeyUnderTheWheel)
{
    OrbInterp orb{};
    orb.nKey = SNINTERP_KEYS;
    const struct {
        float steering;
        int32_t key;
    } steering[] = {{-1.0f, 0}, {-0.5f, 1}, {0.0f, 3}, {0.999f, 5}, {1.0f, 5}};
    for (const auto &c : steering) {
        steer(c.steering);
        EXPECT_EQ(sninterp_wheel_key(&orb, 0), c.key) << c.steering;
    }

    // With a feedback wheel the key is its notch; none yet (-1) is key 0.
    feedback_enabled.store(1);
    feedback_set_manual_tick(1);
    steer(1.0f);
    feedback_set_notching(6);
    EXPECT_EQ(sninterp_wheel_key(&orb, 0), 0);
    feedback_set_wheel_position(-0.1f);
    feedback_tick();
    EXPECT_EQ(feedback_get_notch(), 2);
    EXPECT_EQ(sninterp_wheel_key(&orb, 0), 2);
    EXPECT_EQ(sninterp_wheel_key(&orb, 1), 5); // the steering form
    feedback_set_manual_tick(0);
}

std::deque<int> s_presses; // counted and not taken yet, oldest first
bool s_keys_steer;
bool take_steps(int *step)
{
    if (!s_presses.empty()) {
        *step = s_presses.front();
        s_presses.pop_front();
    }
    return s_keys_steer;
}
// `steps` presses, all one way.
void press_keys(int steps) { s_presses.insert(s_presses.end(), std::abs(steps), steps < 0 ? -1 : 1); }

// Steering keys move one key a press, whatever their ramp makes of the wheel meanwhile; a
// joystick (or wheel) that steers keeps the wheel's rules.
TEST_F(SelectScene, SteeringKeysStepOneKeyAPress)
{
    OrbInterp orb{};
    orb.nKey = SNINTERP_KEYS;
    control_set_key_steps(take_steps);
    s_keys_steer = true;
    sninterp_load_scene(SNINTERP_MODE_TRACK);
    // A new screen opens on the centred wheel's key, whatever the keys' wheel reads then: neither
    // presses made before it, nor where the last screen's keys stopped, nor a key held as it
    // opens count on it.
    const struct {
        int before; // presses made before a new screen opens; -1: the same screen goes on
        int steps;
        float steering; // where the keys' ramp has the wheel
        int32_t key;
    } presses[] = {{2, 0, 0.0f, 3},  {-1, 1, 0.6f, 4},  {-1, 0, 1.0f, 4},  {-1, 0, 0.0f, 4},
                   {-1, 5, 0.0f, 5}, {-1, -1, -0.3f, 4}, {-1, -9, 0.0f, 0}, {0, 1, 0.0f, 4},
                   {0, 0, -0.1f, 3},  {0, 1, 0.6f, 4},   {0, -1, -1.0f, 2}};
    for (const auto &p : presses) {
        if (p.before >= 0) {
            if (g_pOrb)
                sninterp_free_orbit();
            s_presses.clear();
            press_keys(p.before);
            sninterp_init(SNINTERP_MODE_TRACK);
        }
        press_keys(p.steps); // on top of any press not taken yet
        steer(p.steering);
        EXPECT_EQ(sninterp_wheel_key(&orb, 0), p.key) << p.before << " " << p.steps << " " << p.steering;
    }
    // Presses counted in one tick each stop at the ends as they would have alone: from key 2.
    for (const auto &[taps, key] : {std::pair{"LLLR", 1}, {"RRRRRRRRL", 4}}) {
        for (const char *t = taps; *t; t++)
            press_keys(*t == 'R' ? 1 : -1);
        EXPECT_EQ(sninterp_wheel_key(&orb, 0), key) << taps;
    }
    s_keys_steer = false;
    steer(1.0f);
    EXPECT_EQ(sninterp_wheel_key(&orb, 0), 5);
    control_set_key_steps(nullptr);
}

// Each scene follows from the key it opens on and the screens read no other key while nothing
// moves: the keys' wheel, wherever the last race's keys left it, opens on the middle key; a
// wheel at rest on a key opens on that key, and the camera comes to rest on it.
TEST_F(SelectScene, FollowingStaysOnTheOpeningKey)
{
    sntest_install_audio();
    control_set_key_steps(take_steps);
    const struct {
        int32_t mode;
        bool keys_steer;
        float steering;
        int32_t key;
    } cases[] = {{SNINTERP_MODE_SLED, true, 0.6f, 3},
                 {SNINTERP_MODE_TRACK, true, 0.6f, 3},
                 {SNINTERP_MODE_SLED, false, 0.0f, 3},
                 {SNINTERP_MODE_TRACK, false, -0.5f, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.keys_steer ? " keys" : " wheel"));
        if (g_pOrb)
            sninterp_free_orbit();
        sninterp_unload_scene();
        s_keys_steer = c.keys_steer;
        s_presses.clear();
        steer(c.steering);
        if (c.mode == SNINTERP_MODE_SLED)
            sled_carousel();
        else
            track_carousel();
        std::vector<int32_t> seen; // the keys the screens read once the carousel follows
        for (int pass = 0; pass < 400; pass++) {
            vemko_step(1);
            const int32_t key = sninterp_next_key();
            if (sninterp_get_orbit_state() == 2 && std::find(seen.begin(), seen.end(), key) == seen.end())
                seen.push_back(key);
        }
        EXPECT_EQ(seen, std::vector<int32_t>{c.key});
        if (c.mode == SNINTERP_MODE_TRACK)
            EXPECT_NEAR(g_pOrb->pCam->position.x, track_key_x(c.key), 1e-3f);
        else
            EXPECT_NEAR(g_pOrb->pCam->target.x, g_pOrb->keys[c.key].position[0], 1e-3f);
    }
    s_keys_steer = false;
    control_set_key_steps(nullptr);
}

// The following step on the track carousel, whose keys stand along x: where the camera goes
// and which keys it moves between for a place f after the place before.
TEST_F(SelectScene, FollowingStep)
{
    track_carousel();
    OrbInterp *orb = g_pOrb;
    ASSERT_NE(orb, nullptr);
    const struct {
        float before, f;
        int32_t from, target;
        float dest, x;
    } cases[] = {
        {1.0f, 0.0f, 0, 0, 0.0f, track_key_x(0)},                       // down to the first key
        {1.0f, 2.0f, 2, 2, 2.0f, track_key_x(2)},                       // up onto a key
        {2.0f, 2.3f, 2, 3, 2.3f, track_key_x(2) - 0.3f * 4.0f},         // up between keys
        {3.0f, 2.3f, 3, 2, 2.3f, track_key_x(2) - 0.3f * 4.0f},         // down between keys
        {5.0f, 6.0f, 5, 5, 5.0f, track_key_x(5)},                       // past the last key
        {0.5f, 4.75f, 4, 5, 4.75f, track_key_x(4) - 0.75f * 4.0f},
    };
    for (const auto &c : cases) {
        orb->destFrac = c.before;
        sninterp_follow_step(orb, c.f, 0);
        EXPECT_EQ(orb->camFrom, c.from) << c.f;
        EXPECT_EQ(orb->camTarget, c.target) << c.f;
        EXPECT_FLOAT_EQ(orb->destFrac, c.dest) << c.f;
        EXPECT_NEAR(orb->pCam->position.x, c.x, 1e-5f) << c.f;
        EXPECT_EQ(orb->pCam->position.y, 0.0f);
        EXPECT_EQ(orb->pCam->target.x, orb->pCam->position.x);
        EXPECT_EQ(orb->pCam->target.z, orb->pCam->position.z + 1.0f); // the track scene looks along +z
    }
    // At the place already reached the camera stays and the key's orientation is reset.
    orb->destFrac = 2.3f;
    orb->camTarget = 3;
    orb->keys[3].orientation.m[0] = 7.0f;
    orb->pCam->position = {99.0f, 99.0f, 99.0f};
    sninterp_follow_step(orb, 2.3f, 0);
    EXPECT_EQ(orb->keys[3].orientation.m[0], 1.0f);
    EXPECT_EQ(orb->camTarget, 2);
    EXPECT_EQ(orb->camFrom, 2);
    EXPECT_EQ(orb->pCam->position.x, 99.0f);
}

// The track carousel is set up within the calling frame and follows the wheel at once.
TEST_F(SelectScene, TrackCarousel)
{
    feedback_enabled.store(1);
    steer(-0.5f); // key 1
    track_carousel();
    EXPECT_EQ(Miff_GetFileCount(), files_before + 1);
    EXPECT_EQ(draw_objects(SNINTERP_DISPLAY_ID), 13); // six pictures, six frames and the wall
    for (int g = 0; g < SNINTERP_TRACK_GROUPS; g++)
        EXPECT_EQ(sninterp_get_group_count(g), g == 1 ? 7 : 1) << g;
    EXPECT_EQ(sninterp_get_group_object(1, 0)->drawState, draw_state_scenery);
    for (int i = 0; i < SNINTERP_KEYS; i++) {
        EXPECT_EQ(g_pOrb->keys[i].position[0], track_key_x(i)) << i;
        // Looking back towards the first mark, two units off.
        float expect = i == 0 ? track_key_x(0) : track_key_x(i) + 2.0f;
        EXPECT_FLOAT_EQ(g_pOrb->keys[i].lookPoint[0], expect) << i;
    }
    EXPECT_EQ(processes(SNINTERP_CLASS), 1);
    EXPECT_EQ(processes(SNINTERP_ANIM_CLASS), 0);
    EXPECT_EQ(g_pOrb->pCam->position.x, track_key_x(0));
    EXPECT_EQ(g_pOrb->pCam->target.z, 1.0f);
    EXPECT_EQ(logged("snfback"), 0); // strength and scale go to the real outputs
    EXPECT_EQ(passes_to_state(2, 1), 1);
    EXPECT_EQ(feedback_get_notch(), -1); // six notches set: none held yet
    EXPECT_EQ(snsldhud_get_active(), 1);
    EXPECT_EQ(logged("audio_thunk_SoundCall(speechw"), 0);
    // The wheel's notch leads: none held yet is key 0; without the feedback wheel, the steering.
    vemko_step(200);
    EXPECT_EQ(sninterp_get_orbit_state(), 2);
    EXPECT_NEAR(g_pOrb->pCam->position.x, track_key_x(0), 1e-3f);
    feedback_enabled.store(0);
    vemko_step(200);
    EXPECT_NEAR(g_pOrb->pCam->position.x, track_key_x(1), 1e-3f);
    EXPECT_EQ(g_pOrb->camTarget, 1);
}

// The sled carousel takes a frame per key; the opening move reaches state 1 after about 121
// frames, selection enters 2 at the wheel's key with the speech.
TEST_F(SelectScene, SledCarouselStates)
{
    sntest_install_audio();
    EXPECT_EQ(sled_carousel(), 6u);
    EXPECT_EQ(draw_objects(SNINTERP_DISPLAY_ID), SNINTERP_SLED_GROUPS);
    EXPECT_EQ(processes(SNINTERP_ANIM_CLASS), 6);
    EXPECT_EQ(processes(SNINTERP_CLASS), 3); // run, rest animations, preload
    for (int i = 0; i < SNINTERP_KEYS; i++) {
        const OrbKey &k = g_pOrb->keys[i];
        Vector place = mkselect_sled_place(i);
        EXPECT_FLOAT_EQ(k.placement->m[3], place.x) << i;
        EXPECT_FLOAT_EQ(k.placement->m[7], place.y) << i;
        EXPECT_NEAR(k.placement->m[5], std::cos(std::atan(MKSELECT_SLOPE)), 1e-5f) << i; // up: the slope's normal
        EXPECT_LT(k.placement->m[10], -0.8f) << i;                                       // forward: down the slope
        EXPECT_LT(k.placement->m[9], 0.0f) << i;
        EXPECT_EQ(k.sled->placement, k.placement);
        int body = reinterpret_cast<const snship_skeleton_t *>(k.sled->skeleton)->part[SNSHIP_PART_BODY];
        EXPECT_EQ(k.rider.placement, &k.sled->objects[body].object.ownMatrix); // the rider on the sled's body
        EXPECT_EQ(k.control.chan[0].anim, SNINTERP_ANIM_REST);
        EXPECT_EQ(k.control.weight[0], 0.0f);
        EXPECT_EQ(k.height, SNINTERP_EYE_HEIGHT);
    }
    vemko_step(1);
    EXPECT_EQ(processes(SNINTERP_CLASS), 2); // the preload ended at once
    EXPECT_EQ(sninterp_get_orbit_state(), 0);
    EXPECT_EQ(g_pOrb->camTarget, -1);
    int opening = passes_to_state(1, 200);
    EXPECT_GE(opening, 119);
    EXPECT_LE(opening, 122);
    EXPECT_EQ(snsldhud_get_active(), 1);
    steer(0.5f); // key 4
    vemko_step(3);
    sninterp_set_select_enable(1);
    EXPECT_EQ(passes_to_state(2, 1), 1);
    EXPECT_EQ(g_pOrb->camTarget, 4);
    EXPECT_EQ(logged("audio_thunk_SoundCall(speechw, 1003, 180, 127, 0x8180)"), 1);
    EXPECT_EQ(snsldhud_get_active(), 1);
}

// At 5 frames a second the sled carousel's opening keeps to the clock the rider screen's time
// limit runs on: it comes down in its 2 s (some 10 frames), not in its 120 frames (24 s of the
// screen's 27).
TEST_F(SelectScene, SledOpeningKeepsToTheClockAtFiveFramesASecond)
{
    constexpr double SLOW_MS = 200;
    clock_since_power_on();
    sled_carousel();
    vemko_step(1);
    ASSERT_EQ(sninterp_get_orbit_state(), 0);
    int frames = 0;
    while (sninterp_get_orbit_state() == 0 && frames < 200) {
        os_clock_advance_ms(SLOW_MS); // the pass keeps to the clock when it is ahead
        vemko_step(1);
        frames++;
    }
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 11);
    while (sninterp_get_orbit_state() == 1 && frames < 400) {
        os_clock_advance_ms(SLOW_MS);
        vemko_step(1);
        frames++;
    }
    EXPECT_EQ(sninterp_get_orbit_state(), 2);
    EXPECT_LE(frames, 22) << "the move to the key";
}

// Three Left presses 470 ms apart, the cursor read 300 ms after the last: at any frame rate the
// cursor is on the key they stepped to. Following a tenth a frame, 10 frames a second left it a
// key short, and a choice then took the wrong track. The frame of the first press moves the
// camera a tenth of the rest of the way for each 1/60 s of the clock in it (one more for the
// rounding): following counted from before the screen opened went the whole key at once.
TEST_F(SelectScene, TheCursorKeepsUpWithTheKeysAtASlowFrameRate)
{
    control_set_key_steps(take_steps);
    s_keys_steer = true;
    for (double frame_ms : {1000.0 / 60, 50.0, 100.0, 200.0}) {
        SCOPED_TRACE(testing::Message() << frame_ms << " ms a frame");
        if (g_pOrb)
            sninterp_free_orbit();
        sninterp_unload_scene();
        s_presses.clear();
        clock_since_power_on();
        track_carousel();
        ASSERT_GT(passes_to_state(2, 400), 0);
        const int32_t opening = sninterp_next_key();
        double since = 0;
        auto frames_for = [&](double ms) {
            for (since += ms; since >= frame_ms; since -= frame_ms) {
                os_clock_advance_ms(frame_ms);
                vemko_step(1);
            }
        };
        const float from = g_pOrb->pCam->position.x;
        press_keys(-1);
        frames_for(frame_ms);
        const double moved = (g_pOrb->pCam->position.x - from) / MKSELECT_KEY_SPACING;
        EXPECT_GE(moved, 0.1 - 1e-4);
        EXPECT_LE(moved, 1.0 - std::pow(0.9, frame_ms / PACING_FRAME_MS + 1.0));
        frames_for(470 - frame_ms);
        for (int press = 1; press < 3; press++) {
            press_keys(-1);
            frames_for(press < 2 ? 470 : 300);
        }
        EXPECT_EQ(sninterp_next_key(), opening - 3);
    }
    s_keys_steer = false;
    control_set_key_steps(nullptr);
}

// A rotate request during the opening move cuts it short; one while following moves every sled
// a key on, counts once and sounds once.
// The camera at rest on each key of the sample scene sees its sled and rider, in every rest
// pose, between the title bars and the name plate of the screen.
TEST_F(SelectScene, EachRiderStandsBetweenTheTitleBarsAndTheNamePlate)
{
    sntest_install_audio();
    sled_carousel();
    ASSERT_GT(passes_to_state(2, 300), 0);
    const float bars = snsldhud_layout[0].y, plate = snsldhud_stat_place[5].y + snsldhud_stat_place[5].height;
    for (int key = 0; key < SNINTERP_KEYS; key++) {
        SCOPED_TRACE(key);
        steer((static_cast<float>(key) + 0.5f) / 3.0f - 1.0f);
        vemko_step(100); // the camera comes to rest on the key
        const OrbKey &k = g_pOrb->keys[key];
        const hobj_t *models[2] = {k.sled, &k.rider};
        float top = -1e9f, bottom = 1e9f, left = 1e9f, right = -1e9f;
        for (int pass = 0; pass < 120; pass++) { // through the rest poses
            vemko_step(1);
            for (const hobj_t *h : models)
                for (int i = 0; i < h->num_objects; i++) {
                    const ObjlibObject &o = h->objects[i].object;
                    if (!o.geometry)
                        continue;
                    Matrix m;
                    math_matrix_multiply(&m, camera_get_camera_matrix(), &o.ownMatrix);
                    for (int v = 0; v < o.geometry->numVerts; v++) {
                        const GeolibVertex &p = o.geometry->verts[v];
                        float x, y, oow;
                        math_project_point(p.x, p.y, p.z, &m, &x, &y, &oow);
                        top = std::max(top, y), bottom = std::min(bottom, y);
                        left = std::min(left, x), right = std::max(right, x);
                    }
                }
        }
        EXPECT_LT(top, bars);
        EXPECT_GT(bottom, plate);
        EXPECT_NEAR((left + right) / 2.0f, 320.0f, 40.0f);
    }
}

TEST_F(SelectScene, Rotation)
{
    sntest_install_audio();
    sled_carousel();
    vemko_step(2);
    sninterp_request_rotate(1);
    EXPECT_EQ(passes_to_state(1, 1), 1);
    EXPECT_EQ(sninterp_get_rotation(), 0);
    EXPECT_GT(passes_to_state(2, 200), 0);
    hobj_t *models[SNINTERP_KEYS];
    for (int i = 0; i < SNINTERP_KEYS; i++)
        models[i] = g_pOrb->keys[i].sled;
    sninterp_request_rotate(1);
    vemko_step(3);
    EXPECT_EQ(sninterp_get_rotation(), 1);
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 101, 200, 127, 0x8080)"), 1);
    // Key i now shows sled i + 1, the sled the selection takes for key i after one rotation.
    for (int i = 0; i < SNINTERP_KEYS; i++) {
        EXPECT_EQ(g_pOrb->keys[i].sled, models[(i + 1) % SNINTERP_KEYS]) << i;
        EXPECT_EQ(g_pOrb->keys[i].sled->placement, g_pOrb->keys[i].placement) << i;
        const hobj_t *sled = g_pOrb->keys[i].sled;
        int body = reinterpret_cast<const snship_skeleton_t *>(sled->skeleton)->part[SNSHIP_PART_BODY];
        EXPECT_EQ(g_pOrb->keys[i].rider.placement, &sled->objects[body].object.ownMatrix) << i; // the rider stays
    }
    // Not while the player has chosen.
    sninterp_set_select_enable(1);
    sninterp_request_rotate(1);
    vemko_step(2);
    EXPECT_EQ(sninterp_get_rotation(), 1);
}

// With selection on the key stays and the chosen pose plays once on its rider; in cycle mode
// the next key is a random one, and an odd second draw rotates the sleds.
TEST_F(SelectScene, NextKey)
{
    EXPECT_EQ(sninterp_next_key(), -1);
    sled_carousel();
    steer(-0.2f); // key 2
    vemko_step(300);
    ASSERT_EQ(sninterp_get_orbit_state(), 2);
    ASSERT_EQ(g_pOrb->camTarget, 2);
    sninterp_set_select_enable(1);
    EXPECT_EQ(sninterp_next_key(), 2);
    EXPECT_EQ(last_highlight(), std::make_pair(2, 1));
    vemko_step(1);
    EXPECT_EQ(g_pOrb->keys[2].control.chan[0].anim, SNINTERP_ANIM_CHOSEN);
    EXPECT_EQ(g_pOrb->keys[2].control.flags & 0x10u, 0u); // unlooped
    anim_set_chan0_anim(&g_pOrb->keys[2].control, SNINTERP_ANIM_REST);
    sninterp_next_key();
    vemko_step(1);
    EXPECT_EQ(g_pOrb->keys[2].control.chan[0].anim, SNINTERP_ANIM_REST);
    sninterp_set_key(4.7f);
    EXPECT_EQ(g_pOrb->camTarget, 4);
    EXPECT_EQ(last_highlight(), std::make_pair(4, 1));

    sninterp_set_select_enable(0);
    sngame_cycle_mode = 1;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        g_pOrb->destFrac = static_cast<float>(g_pOrb->camTarget); // arrived
        os_srand(seed);
        int32_t key = os_rand() % SNINTERP_KEYS;
        int32_t rotates = os_rand() & 1;
        int32_t before = sninterp_get_rotation();
        os_srand(seed);
        EXPECT_EQ(sninterp_next_key(), key) << seed;
        EXPECT_EQ(g_pOrb->camTarget, key);
        EXPECT_EQ(sninterp_get_rotation() - before, rotates) << seed;
        EXPECT_EQ(last_highlight(), std::make_pair(key, 0));
    }
    // On the way to the key drawn: no new draw.
    g_pOrb->destFrac = 0.5f;
    int32_t key = g_pOrb->camTarget, rotation = sninterp_get_rotation();
    EXPECT_EQ(sninterp_next_key(), key);
    EXPECT_EQ(sninterp_get_rotation(), rotation);
    // Left to run, the carousel glides from key to key, drawing a new one on each arrival.
    int arrivals = 0;
    for (int frame = 0; frame < 600; frame++) {
        int32_t before = g_pOrb->camTarget;
        sninterp_next_key();
        arrivals += g_pOrb->camTarget != before;
        vemko_step(1);
    }
    EXPECT_GE(arrivals, 3);
    EXPECT_LE(arrivals, 60);
}

TEST_F(SelectScene, RestAnimations)
{
    // By the first draw r mod 18: even 18; odd and divisible by 3, 16 or 17 by the second draw's parity.
    int seen[3] = {0, 0, 0};
    for (uint32_t seed = 1; seed < 400; seed++) {
        os_srand(seed);
        int r = os_rand() % 18, second = os_rand();
        int expect = r % 2 == 0 || r % 3 != 0 ? 18 : (second & 1 ? 16 : 17);
        os_srand(seed);
        int32_t anim = sninterp_rest_anim();
        EXPECT_EQ(anim, expect) << seed;
        seen[anim - 16]++;
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], seen[0] + seen[1]);
}

// The clouds turn 0.006 a frame, and past -pi go on from +pi: no jump in the rotation.
TEST_F(SelectScene, CloudsTurnWithoutJump)
{
    sninterp_load_scene(SNINTERP_MODE_SLED);
    ObjlibObject *clouds = sninterp_get_group_object(4, 0);
    ASSERT_NE(clouds, nullptr);
    float before = 0.0f;
    for (int frame = 0; frame < 600; frame++) {
        sninterp_turn_clouds();
        float angle = std::atan2(-clouds->matrix->m[2], clouds->matrix->m[0]);
        if (frame > 0) {
            float step = std::remainder(angle - before, 2.0f * 3.14159265f);
            ASSERT_NEAR(std::fabs(step), SNINTERP_CLOUD_TURN, 1e-3f) << frame;
        }
        before = angle;
        if (frame == 523) {
            EXPECT_NEAR(sninterp_get_cloud_angle(), 3.14159f - (524 * 0.006f - 3.14159f), 1e-3f);
        }
    }
}

// A missing mark leaves its key zeroed; an apex tie keeps the earlier corner.
TEST_F(SelectScene, MarksMissingAndTied)
{
    std::vector<mkscene_geometry> objects;
    for (mkscene_geometry &g : mkselect_sled_objects())
        if (g.name != "Sled3" && g.name != "Sled5")
            objects.push_back(g);
    mkscene_geometry tied = mkselect_mark("Sled5", {0, 0, 0});
    // Equal sides: every corner ties, p0 is the apex.
    tied.verts = {{1, 0, 0, 0, 0, 0, 0}, {-0.5f, 0, 0.8660254f, 0, 0, 0, 0}, {-0.5f, 0, -0.8660254f, 0, 0, 0, 0}};
    objects.push_back(tied);
    write_scene("SD.MIF", objects);
    sled_carousel();
    const OrbKey &missing = g_pOrb->keys[2];
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(missing.position[c], 0.0f);
        EXPECT_EQ(missing.lookPoint[c], 0.0f);
    }
    EXPECT_EQ(missing.height, 0.0f);
    EXPECT_EQ(missing.orientation.m[0], 0.0f);
    EXPECT_NE(missing.sled, nullptr); // the models are still there
    EXPECT_EQ(g_pOrb->keys[4].placement->m[3], 1.0f);
    EXPECT_EQ(g_pOrb->keys[4].position[0], 1.0f);
    EXPECT_NEAR(g_pOrb->keys[4].placement->m[0], 0.0f, 1e-6f); // forward +x: right is -z or +z
}

// Freeing and unloading leave no process of the classes and no draw object, whatever the
// groups hold: an empty group, more objects than the old fixed array, a scene without clouds.
TEST_F(SelectScene, CleanUp)
{
    std::vector<mkscene_geometry> objects;
    for (mkscene_geometry &g : mkselect_track_objects())
        if (g.name.rfind("st_lvl4", 0) != 0)
            objects.push_back(g);
    for (int i = 0; i < 70; i++)
        objects.push_back(mkselect_mark("st_lvl1_" + std::to_string(i), {0, 0, 5.0f + i}));
    write_scene("ST.MIF", objects);
    track_carousel();
    EXPECT_EQ(sninterp_get_group_count(2), 0);
    EXPECT_EQ(sninterp_get_group_count(3), 71);
    EXPECT_EQ(draw_objects(SNINTERP_DISPLAY_ID), 82);
    vemko_step(3);
    sninterp_free_orbit();
    sninterp_unload_scene();
    EXPECT_EQ(draw_objects(SNINTERP_DISPLAY_ID), 0);
    EXPECT_EQ(processes(SNINTERP_CLASS), 0);
    EXPECT_EQ(Miff_GetFileCount(), files_before);

    std::vector<mkscene_geometry> cloudless;
    for (mkscene_geometry &g : mkselect_sled_objects())
        if (g.name != "sd_clouds")
            cloudless.push_back(g);
    write_scene("SD.MIF", cloudless);
    sled_carousel();
    steer(1.0f);
    sninterp_set_select_enable(1);
    sninterp_next_key(); // a chosen pose waiting to run when the carousel goes
    vemko_step(200);
    sninterp_next_key();
    sninterp_free_orbit();
    sninterp_unload_scene();
    vemko_step(2);
    EXPECT_EQ(processes(SNINTERP_CLASS), 0);
    EXPECT_EQ(processes(SNINTERP_ANIM_CLASS), 0);
    EXPECT_EQ(processes(HOBJ_PROCESS_CLASS), 0);
    EXPECT_EQ(draw_objects(SNINTERP_DISPLAY_ID), 0);
    EXPECT_EQ(draw_objects(SNSHIP_DRAW_ID), 0);
    EXPECT_EQ(g_pOrb, nullptr);

    testlib_continue_on_assert();
    testlib_reset_asserts();
    sninterp_free_orbit();
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().expression, "!(g_pOrb != ((void *)0))");
    sninterp_init(2); // not a mode: nothing
    sninterp_load_scene(-1);
    EXPECT_EQ(g_pOrb, nullptr);
    EXPECT_EQ(draw_objects(SNINTERP_DISPLAY_ID), 0);
}

TEST_F(SelectScene, IdleProcessLivesBetweenInitAndExit)
{
    idleproc_init();
    vemko_step(3);
    EXPECT_EQ(processes(IDLEPROC_CLASS), 1);
    idleproc_exit();
    EXPECT_EQ(processes(IDLEPROC_CLASS), 0);
    idleproc_exit(); // twice: nothing more
    vemko_step(1);
    EXPECT_EQ(processes(IDLEPROC_CLASS), 0);
}

} // namespace
