#include "sninterp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "control.h"
#include "drstate.h"
#include "feedback.h"
#include "geolib.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "os/osrand.h"
#include "sndraw.h"
#include "snfback.h"
#include "snfog.h"
#include "sngame.h"
#include "snlink.h"
#include "snmain.h"
#include "snplayer.h"
#include "snselect.h"
#include "snship.h"
#include "snsldhud.h"
#include "snsnd.h"
#include "timer.h"

OrbInterp *g_pOrb;

namespace
{
constexpr const char *SOURCE = "sninterp";
constexpr const char *MESSAGE = "snava assert \n";
constexpr int CLOUD_GROUP = 4;
constexpr float PI = 3.14159f;
constexpr float LOOK_DISTANCE = 2.0f;
constexpr float TILT = 0.0349066f; // 2 degrees
constexpr float SETTLED = 0.001f;
constexpr float PLACE_SNAP = 0.0001f;
constexpr uint32_t SPEECH_GO = 1003, EFFECT_ROTATE = 101;
constexpr int SPEECH_VOLUME = 180, EFFECT_VOLUME = 200;
constexpr uint32_t SPEECH_FLAGS = 384, EFFECT_FLAGS = 0x8080;
constexpr float FEEDBACK_STEP = 0.025f;

// The backdrop of the loaded scene: each group's allocation and count, kept apart so that an
// empty group or a long one never disturbs the others.
struct Scene {
    int32_t mode = -1; // of the loaded scene; -1 none
    int32_t trackLoaded;
    ObjlibObject *group[SNINTERP_TRACK_GROUPS];
    int32_t groupCount[SNINTERP_TRACK_GROUPS];
};
Scene s_scene;

int32_t s_orbMode; // of the carousel
float s_cloudAngle;
int32_t s_select, s_rotation, s_rotateRequest, s_oneShot;
GameDrawState *s_body, *s_glass;
// Kept by the run process: the fraction of the moves and the following place.
float s_t, s_place;
uint32_t s_since;     // the clock as the opening move, or the move to the key, began
uint32_t s_follow_since; // the clock as following began, and the place's steps taken since
int32_t s_follow_steps;
int32_t s_keyed = -1; // the key the steering keys stepped to; -1 before their first step

void fail(const char *expression, int line) { misc_assert_failed(MESSAGE, expression, SOURCE, line); }

bool sled_scene() { return s_orbMode == SNINTERP_MODE_SLED; }

Vector lerp(const float a[3], const float b[3], float t)
{
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

void put(float dst[3], const Vector &v) { dst[0] = v.x, dst[1] = v.y, dst[2] = v.z; }

Vector sub(const Vector &a, const Vector &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

float dist(const Vector &a, const Vector &b)
{
    Vector d = sub(a, b);
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// ---- the backdrop

void free_groups()
{
    for (int g = 0; g < SNINTERP_TRACK_GROUPS; g++) {
        for (int32_t i = 0; i < s_scene.groupCount[g]; i++)
            Objlib_RemoveObject(&s_scene.group[g][i]);
        std::free(s_scene.group[g]);
        s_scene.group[g] = nullptr;
        s_scene.groupCount[g] = 0;
    }
}

// ---- marks

// The first vertex of the first geometry of that name; false (the origin) when there is none.
bool mark_point(const char *name, Vector *out)
{
    *out = {0.0f, 0.0f, 0.0f};
    GeolibObject *o = Geolib_GetIndexedObjWithPrefix(name, 0);
    if (!o || o->numVerts < 1)
        return false;
    *out = {o->verts[0].x, o->verts[0].y, o->verts[0].z};
    return true;
}

// A mark's three corners; false when the mark is missing or has fewer.
bool mark_triangle(const char *name, Vector p[3])
{
    GeolibObject *o = Geolib_GetIndexedObjWithPrefix(name, 0);
    if (!o || o->numVerts < 3)
        return false;
    for (int i = 0; i < 3; i++)
        p[i] = {o->verts[i].x, o->verts[i].y, o->verts[i].z};
    return true;
}

// The corner whose two edges are longest together; ties keep the earlier corner.
int apex_of(const Vector p[3])
{
    float e01 = dist(p[0], p[1]), e12 = dist(p[1], p[2]), e20 = dist(p[2], p[0]);
    const float sum[3] = {e01 + e20, e01 + e12, e12 + e20};
    int apex = 0;
    for (int c = 1; c < 3; c++)
        if (sum[c] > sum[apex])
            apex = c;
    return apex;
}

void fill_key(OrbKey *k, const Vector &position, const Vector &reference)
{
    put(k->position, position);
    k->lookDistance = LOOK_DISTANCE;
    put(k->lookUp, {0.0f, 1.0f, 0.0f});
    Vector to = sub(reference, position);
    float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
    float scale = length > 0.0f ? LOOK_DISTANCE / length : 0.0f;
    put(k->lookPoint, {position.x + to.x * scale, position.y + to.y * scale, position.z + to.z * scale});
    k->height = SNINTERP_EYE_HEIGHT;
    put(k->axis, {0.0f, 1.0f, 0.0f});
    k->tilt = TILT;
    k->orientation = math_identity_matrix;
}

// ---- models

// The sled stands on its key's placement and the key's rider sits on that sled's body, as riders
// sit in the race.
void seat(OrbKey *k)
{
    k->sled->placement = k->rider.placement = k->placement;
    if (!k->sled->skeleton)
        return;
    int body = reinterpret_cast<const snship_skeleton_t *>(k->sled->skeleton)->part[SNSHIP_PART_BODY];
    if (body >= 0 && body < k->sled->num_objects)
        k->rider.placement = &k->sled->objects[body].object.ownMatrix;
}

void play_once(anim_control_t *control, int anim)
{
    anim_set_chan0_anim(control, anim);
    anim_set_chan0_frame(control, 0);
    anim_play_chan0(control);
    anim_unloop_chan0(control);
}

void build_models(OrbKey *k, int32_t i, const Matrix &placement)
{
    k->placement = static_cast<Matrix *>(std::malloc(sizeof(Matrix)));
    *k->placement = placement;
    k->sled = static_cast<hobj_t *>(std::calloc(1, sizeof(hobj_t)));
    snship_setup_display_hobj(k->sled, i);
    snship_assign_draw_states_to_ship_hobj(k->sled, s_body, s_glass);
    hobj_copy_joint_trans_to_hobj(k->sled);
    anim_lib_t *lib = nullptr;
    snplayer_setup_display_hobj(&k->rider, i, &lib);
    k->control.lib = lib;
    seat(k);
    anim_map_bones_to_joints(lib, k->rider.skeleton);
    k->animProcess = iqcreate("sel_animate", SNINTERP_ANIM_CLASS, anim_animate_proc,
                              reinterpret_cast<intptr_t>(&k->control), reinterpret_cast<intptr_t>(&k->rider),
                              reinterpret_cast<intptr_t>(k->rider.skeleton), 0);
    sleep_me(1);
    // The process has reset the control record, its library with it.
    k->control.lib = lib;
    anim_map_bones_to_joints(lib, k->rider.skeleton);
    anim_set_chan1_weight(&k->control, 0.0f);
    anim_set_chan2_weight(&k->control, 0.0f);
    anim_set_chan3_weight(&k->control, 0.0f);
    play_once(&k->control, SNINTERP_ANIM_REST);
}

void free_models(OrbKey *k)
{
    kill(k->animProcess, 1);
    if (k->sled) {
        hobj_remove_hobj(k->sled);
        std::free(k->sled);
        k->sled = nullptr;
    }
    hobj_remove_hobj(&k->rider);
    std::free(k->placement);
    k->placement = nullptr;
}

// Key i takes the sled of key i + 1, so that key i shows sled (i + rotations) mod nKey, the
// sled the selection and the stats take for it.
void rotate_sleds(OrbInterp *orb)
{
    hobj_t *first = orb->keys[0].sled;
    for (int32_t i = 0; i + 1 < orb->nKey; i++)
        orb->keys[i].sled = orb->keys[i + 1].sled;
    orb->keys[orb->nKey - 1].sled = first;
    for (int32_t i = 0; i < orb->nKey; i++)
        seat(&orb->keys[i]);
    s_rotation++;
    snsnd_effect_call(EFFECT_ROTATE, EFFECT_VOLUME, EFFECT_FLAGS);
}

// ---- the steps

void write_camera(OrbInterp *orb)
{
    if (!orb->pCam) {
        fail("!(pOrbInterp->pCam != ((void *)0))", 2210);
        return;
    }
    orb->pCam->position = {orb->camPos[0], orb->camPos[1], orb->camPos[2]};
    orb->pCam->target = {orb->camLook[0], orb->camLook[1], orb->camLook[2]};
}

// Over a key: raised by half its height and pulled back by the height.
Vector eye_over(const OrbKey &k, const Vector &p) { return {p.x, p.y + k.height * 0.5f, p.z + k.height}; }

void open_step(OrbInterp *orb, float t, int32_t)
{
    put(orb->camPos, lerp(orb->start, orb->sky, t));
    std::copy(orb->logo, orb->logo + 3, orb->camLook);
    write_camera(orb);
}

void enter_state(OrbInterp *orb, int32_t state);

void move_step(OrbInterp *orb, float t, int32_t key)
{
    if (key >= orb->nKey) {
        fail("!(camTarget < pOrbInterp->nKey)", 2262);
        return;
    }
    if (key < 0) {
        fail("!(camTarget >= 0)", 2263);
        return;
    }
    const OrbKey &k = orb->keys[key];
    Vector at = {k.position[0], k.position[1], k.position[2]};
    Vector eye = eye_over(k, at);
    float eye_to[3] = {eye.x, eye.y, eye.z};
    Vector pos = lerp(orb->camPos, eye_to, t), look = lerp(orb->camLook, k.position, t);
    bool settled = t > 0.0f && std::fabs(pos.x - orb->camPos[0]) <= SETTLED &&
                   std::fabs(pos.y - orb->camPos[1]) <= SETTLED && std::fabs(look.x - orb->camLook[0]) <= SETTLED &&
                   std::fabs(look.y - orb->camLook[1]) <= SETTLED;
    put(orb->camPos, pos);
    put(orb->camLook, look);
    write_camera(orb);
    if (settled)
        enter_state(orb, 2);
}

const sninterp_step_t STEPS[3] = {open_step, move_step, sninterp_follow_step};

void enter_state(OrbInterp *orb, int32_t state)
{
    orb->state = state;
    orb->step = STEPS[state];
    orb->camTarget = -1;
    orb->destFrac = -1.0f;
    if (state == 0) {
        feedback_set_notching(SNINTERP_KEYS);
        return;
    }
    snsldhud_set_active(1);
    if (state == 1)
        return;
    if (sled_scene())
        snsnd_speech_call(SPEECH_GO, SPEECH_VOLUME, SPEECH_FLAGS);
    else
        feedback_set_notching(SNINTERP_KEYS);
    // Following starts with the place on the opening key, and no place taken yet (-1), so the
    // first step puts the camera on that key. A place started a tenth past the middle key moved
    // up onto the next key for a frame, and a choice in that frame took it.
    orb->camTarget = sninterp_wheel_key(orb, 1);
    s_place = static_cast<float>(orb->camTarget);
    s_follow_since = timer_get_time();
    s_follow_steps = 0;
}

// A step a frame, and no fewer than the clock's frames: at a slow frame rate the cursor would
// lag the keys' steps, and a choice made once they are done would take a key short of them.
int32_t follow_steps_due()
{
    constexpr int32_t MOST = 120; // far more than the place needs to settle
    int32_t by_clock = static_cast<int32_t>(snlink_time_diff(s_follow_since, timer_get_time()) / PACING_FRAME_MS);
    int32_t steps = by_clock > s_follow_steps + 1 ? std::min(by_clock - s_follow_steps, MOST) : 1;
    s_follow_steps = std::max(s_follow_steps + steps, by_clock - MOST);
    return steps;
}

void follow_frame(OrbInterp *orb, int32_t key)
{
    int32_t goal = sngame_get_cycle_mode() && !s_select ? orb->camTarget : key;
    for (int32_t steps = follow_steps_due(); steps > 0; steps--) {
        float move = (static_cast<float>(goal) - s_place) * 0.1f;
        s_place = std::fabs(move) < PLACE_SNAP ? static_cast<float>(goal) : s_place + move;
    }
    s_place = std::clamp(s_place, 0.0f, static_cast<float>(orb->nKey - 1));
    orb->step(orb, s_select ? static_cast<float>(orb->camTarget) : s_place, key);
    if (sled_scene() && !s_select && s_rotateRequest) {
        s_rotateRequest = 0;
        rotate_sleds(orb);
    }
}

void start_move()
{
    s_t = 0.0f;
    s_since = timer_get_time();
}

// A step a frame, and no fewer than the clock's frames: the rider screen's time limit runs on
// the clock, and a slow frame rate must not keep the opening from coming down before it ends.
void move_on()
{
    s_t += SNINTERP_STEP;
    float by_clock = static_cast<float>(snlink_time_diff(s_since, timer_get_time())) * SNINTERP_STEP / PACING_FRAME_MS;
    if (by_clock > s_t + SNINTERP_STEP)
        s_t = by_clock;
}

void run_frame(OrbInterp *orb)
{
    int32_t key = sninterp_wheel_key(orb, 0);
    switch (orb->state) {
    case 0:
        orb->step(orb, s_t, key);
        move_on();
        if (s_t > 1.0f || s_rotateRequest) {
            s_rotateRequest = 0;
            enter_state(orb, 1);
            start_move();
        }
        if (s_select)
            enter_state(orb, 2);
        break;
    case 1:
        move_on();
        orb->step(orb, s_t, key);
        if (orb->state == 1 && (s_t > 1.0f || s_select))
            enter_state(orb, 2);
        break;
    default:
        follow_frame(orb, key);
        break;
    }
}

void run_proc(intptr_t *args)
{
    auto *orb = reinterpret_cast<OrbInterp *>(args[0]);
    if (!orb) {
        fail("!(args[0] != 0)", 2420);
        return;
    }
    camera_reset();
    start_move();
    enter_state(orb, sled_scene() ? 0 : 2);
    s_oneShot = 0;
    s_select = 0;
    for (;;) {
        run_frame(orb);
        camera_compute_camera_matrix();
        if (sled_scene())
            sninterp_turn_clouds();
        sleep_me(1);
    }
}

// Once per run of the sled carousel: the chosen rider's pose.
void chosen_proc(intptr_t *)
{
    OrbInterp *orb = g_pOrb;
    if (!orb || s_oneShot || !sled_scene())
        return;
    s_oneShot = 1;
    if (orb->camTarget >= 0 && orb->camTarget < orb->nKey)
        play_once(&orb->keys[orb->camTarget].control, SNINTERP_ANIM_CHOSEN);
}

void rest_proc(intptr_t *args)
{
    auto *orb = reinterpret_cast<OrbInterp *>(args[0]);
    for (;;) {
        if (!s_select)
            for (int32_t i = 0; i < orb->nKey; i++)
                if (orb->keys[i].control.lib && !anim_chan0_playing(&orb->keys[i].control))
                    play_once(&orb->keys[i].control, sninterp_rest_anim());
        sleep_me(1);
    }
}

void preload_proc(intptr_t *) {}

// ---- set-up

OrbInterp *new_orb()
{
    camera_reset();
    auto *orb = static_cast<OrbInterp *>(std::calloc(1, sizeof(OrbInterp)));
    orb->keys = static_cast<OrbKey *>(std::calloc(SNINTERP_KEYS, sizeof(OrbKey)));
    return orb;
}

// The opening points and the camera on them.
void open_at(OrbInterp *orb, const Vector &start, const Vector &logo, const Vector &look, const Vector &sky)
{
    put(orb->start, start);
    put(orb->logo, logo);
    put(orb->sky, sky);
    CameraInfo *cam = camera_get_camera();
    cam->position = start;
    cam->target = look;
    camera_compute_camera_matrix();
}

void start_following(OrbInterp *orb)
{
    orb->nKey = SNINTERP_KEYS;
    orb->pCam = camera_get_camera();
    // Not ready for the screens until the run process has entered its first state.
    orb->state = 0;
    orb->step = sninterp_follow_step;
    orb->destFrac = -1.0f;
    orb->camTarget = -1;
    orb->runProcess = qcreate("sninterp_runinterp", SNINTERP_CLASS, run_proc, reinterpret_cast<intptr_t>(orb), 0, 0, 0);
    g_pOrb = orb;
}

void build_sled_carousel()
{
    OrbInterp *orb = new_orb();
    Vector start, logo, sky;
    mark_point(sninterp_root_marks[0], &start);
    mark_point(sninterp_root_marks[1], &logo);
    mark_point(sninterp_root_marks[2], &sky);
    open_at(orb, start, logo, logo, sky);
    for (int32_t i = 0; i < SNINTERP_KEYS; i++) {
        Vector p[3];
        Matrix placement = math_identity_matrix;
        if (mark_triangle(sninterp_sled_marks[i], p)) {
            int apex = apex_of(p);
            const Vector &a = p[apex], &b = p[(apex + 1) % 3], &c = p[(apex + 2) % 3];
            Vector forward = sub(a, {(b.x + c.x) * 0.5f, (b.y + c.y) * 0.5f, (b.z + c.z) * 0.5f}), up, right;
            math_vector_normalize(&forward);
            Vector e1 = sub(p[2], p[1]), e2 = sub(p[0], p[1]);
            math_vector_cross(&up, &e1, &e2);
            math_vector_normalize(&up);
            math_vector_cross(&right, &up, &forward);
            const Vector cols[4] = {right, up, forward, a};
            for (int col = 0; col < 4; col++) {
                placement.m[col] = cols[col].x;
                placement.m[4 + col] = cols[col].y;
                placement.m[8 + col] = cols[col].z;
            }
            Vector skyv = {orb->sky[0], orb->sky[1], orb->sky[2]};
            fill_key(&orb->keys[i], p[0], skyv);
        }
        build_models(&orb->keys[i], i, placement);
    }
    start_following(orb);
    orb->restProcess =
        qcreate("sninterp_restanimdriverproc", SNINTERP_CLASS, rest_proc, reinterpret_cast<intptr_t>(orb), 0, 0, 0);
    qcreate("sninterp_run_preload_proc", SNINTERP_CLASS, preload_proc, 0, 0, 0, 0);
}

void build_track_carousel()
{
    OrbInterp *orb = new_orb();
    Vector first;
    mark_point(sninterp_track_marks[0], &first);
    open_at(orb, first, first, {first.x, first.y, first.z + 1.0f}, first);
    for (int32_t i = 0; i < SNINTERP_KEYS; i++) {
        Vector p[3];
        if (!mark_triangle(sninterp_track_marks[i], p))
            continue;
        fill_key(&orb->keys[i], p[apex_of(p)], first);
    }
    start_following(orb);
}
} // namespace

// ---- the scene

void sninterp_load_scene(int32_t mode)
{
    if (mode != SNINTERP_MODE_SLED && mode != SNINTERP_MODE_TRACK)
        return;
    free_groups(); // a second load without an unload would leave the first one's objects behind
    s_scene.mode = mode;
    const char *file = sninterp_scene_files[mode];
    int groups = mode == SNINTERP_MODE_SLED ? SNINTERP_SLED_GROUPS : SNINTERP_TRACK_GROUPS;
    const char *const *prefixes = mode == SNINTERP_MODE_SLED ? sninterp_sled_groups : sninterp_track_groups;
    if (!(mode == SNINTERP_MODE_TRACK && s_scene.trackLoaded)) {
        if (Miff_LoadFile(file) != 0)
            misc_error("\nfile %s failed to load\n", file);
        else
            Miff_ProcessChunks();
    }
    Geolib_LoadTexturesList(0);
    for (int g = 0; g < groups; g++) {
        int count = 0;
        ObjlibObject *objs = Objlib_AddMultipleGeomObjects(sizeof(ObjlibObject), "objects", SNINTERP_DISPLAY_ID,
                                                           SNINTERP_DRAW_ORDER + g, prefixes[g],
                                                           Draw_VertexColorObjectCallback, &count);
        if (!objs)
            count = 0;
        for (int i = 0; i < count; i++)
            objs[i].drawState = draw_state_scenery;
        s_scene.group[g] = objs;
        s_scene.groupCount[g] = count;
        if (mode == SNINTERP_MODE_SLED && count > 1)
            fail("!(count <= 1)", 3520);
    }
    if (mode == SNINTERP_MODE_TRACK)
        s_scene.trackLoaded = 1;
}

void sninterp_unload_scene()
{
    if (s_scene.mode < 0)
        return;
    if (s_scene.mode == SNINTERP_MODE_TRACK)
        s_scene.trackLoaded = 0;
    free_groups();
    Miff_FreeFile(sninterp_scene_files[s_scene.mode]);
    s_scene.mode = -1;
}

int32_t sninterp_get_group_count(int32_t group)
{
    return group >= 0 && group < SNINTERP_TRACK_GROUPS ? s_scene.groupCount[group] : 0;
}

ObjlibObject *sninterp_get_group_object(int32_t group, int32_t n)
{
    return n >= 0 && n < sninterp_get_group_count(group) ? &s_scene.group[group][n] : nullptr;
}

// ---- the carousel

void sninterp_init(int32_t mode)
{
    if (mode != SNINTERP_MODE_SLED && mode != SNINTERP_MODE_TRACK)
        return;
    s_select = 0;
    s_rotation = 0;
    s_rotateRequest = 0;
    s_oneShot = 1;
    s_orbMode = mode;
    s_keyed = -1;
    control_drop_key_steps(); // presses made before the screen step nothing on it
    if (mode == SNINTERP_MODE_SLED) {
        s_body = GameDrawState_New();
        s_glass = GameDrawState_New();
        snship_setup_draw_states(s_body, s_glass);
        build_sled_carousel();
    } else {
        build_track_carousel();
    }
    snfog_set_fog(0.0f);
    if (feedback_enabled.load()) {
        snfback_set_strength(1.0f, FEEDBACK_STEP);
        snfback_set_strength_scale(1.0f);
    }
}

void sninterp_free_orbit()
{
    OrbInterp *orb = g_pOrb;
    if (!orb) {
        fail("!(g_pOrb != ((void *)0))", 3680);
        return;
    }
    kill(orb->restProcess, 1);
    kill(orb->runProcess, 1);
    // A chosen pose not yet played would find the record gone.
    kill(orb->chosenProcess, 1);
    if (s_orbMode == SNINTERP_MODE_SLED)
        for (int32_t i = 0; i < orb->nKey; i++)
            free_models(&orb->keys[i]);
    std::free(orb->keys);
    std::free(orb);
    g_pOrb = nullptr;
}

int32_t sninterp_get_orbit_state() { return g_pOrb ? g_pOrb->state : 0; }

int32_t sninterp_next_key()
{
    OrbInterp *orb = g_pOrb;
    if (!orb)
        return -1;
    // Unattended, a new key once the camera has reached the last one: drawn every call (every
    // frame of the screen), the camera would never get anywhere and the sleds would turn on
    // every odd draw.
    bool arrived = orb->state == 2 && orb->destFrac == static_cast<float>(orb->camTarget);
    if (sngame_get_cycle_mode() && !s_select && arrived) {
        orb->camTarget = os_rand() % orb->nKey;
        if ((os_rand() & 1) && sled_scene())
            rotate_sleds(orb);
    }
    int32_t key = orb->camTarget;
    snsldhud_set_highlight(key, s_select);
    if (s_select)
        orb->chosenProcess = qcreate("sninterp_runinterp", SNINTERP_CLASS, chosen_proc, 0, 0, 0, 0);
    return key;
}

void sninterp_request_rotate(int32_t on) { s_rotateRequest = on; }

void sninterp_set_key(float key)
{
    OrbInterp *orb = g_pOrb;
    if (!orb) {
        fail("!(pOrb != 0x00)", 3750);
        return;
    }
    orb->camTarget = static_cast<int32_t>(key);
    snsldhud_set_highlight(orb->camTarget, s_select);
}

int32_t sninterp_get_rotation() { return s_rotation; }

void sninterp_set_select_enable(int32_t on)
{
    if (feedback_enabled.load() && !s_select && on) {
        snfback_set_strength(0.0f, FEEDBACK_STEP);
        feedback_set_notching(0);
    }
    s_select = on;
}

// ---- the parts of the processes

int32_t sninterp_wheel_key(const OrbInterp *orb, int32_t steering_only)
{
    snselect_read_controls();
    int32_t last = orb->nKey - 1;
    auto wheel_position = [orb, last](float steering) {
        return std::clamp(static_cast<int32_t>(std::floor(((steering + 1.0f) * 0.5f) /
                                                              (1.0f / static_cast<float>(orb->nKey)) +
                                                          0.05f)),
                          0, last);
    };
    int step;
    // Steering keys ramp the wheel and let it go back to centre: a tap would run over several
    // keys and back, so each press is one key from where the keys left it, and a screen opens
    // on the centred wheel's key whatever the keys' wheel reads as it opens.
    if (control_take_key_step(&step)) {
        if (s_keyed < 0)
            s_keyed = wheel_position(0.0f);
        for (; step != 0; control_take_key_step(&step))
            s_keyed = std::clamp(s_keyed + step, 0, last);
        return s_keyed;
    }
    if (feedback_enabled.load() && !steering_only)
        return std::clamp(feedback_get_notch(), 0, last);
    return wheel_position(snselect_get_steering());
}

void sninterp_follow_step(OrbInterp *orb, float f, int32_t)
{
    if (!orb) {
        fail("!(pOrbInterp != ((void *)0))", 2300);
        return;
    }
    if (f < 0.0f)
        fail("!(destFrac >= 0)", 2302);
    if (f > static_cast<float>(orb->nKey))
        fail("!(destFrac <= pOrbInterp->nKey)", 2303);
    int32_t last = orb->nKey - 1;
    if (f == orb->destFrac) {
        if (orb->camTarget >= 0 && orb->camTarget <= last)
            orb->keys[orb->camTarget].orientation = math_identity_matrix;
        orb->camTarget = orb->camFrom = static_cast<int32_t>(f);
        return;
    }
    bool down = f < orb->destFrac;
    orb->destFrac = f;
    float fraction = 0.0f;
    if (f >= static_cast<float>(orb->nKey)) {
        orb->camFrom = orb->camTarget = last;
        orb->destFrac = static_cast<float>(last);
    } else if (down) {
        float c = std::ceil(f);
        if (f == 0.0f) {
            orb->destFrac = 0.0f;
            orb->camFrom = orb->camTarget = 0;
        } else {
            orb->camFrom = static_cast<int32_t>(c);
            orb->camTarget = static_cast<int32_t>(f == c ? c : c - 1.0f);
            fraction = c - f;
        }
    } else {
        float l = std::floor(f);
        orb->camFrom = static_cast<int32_t>(l);
        orb->camTarget = static_cast<int32_t>(f == l ? l : l + 1.0f);
        fraction = f - l;
    }
    orb->camFrom = std::clamp(orb->camFrom, 0, last);
    orb->camTarget = std::clamp(orb->camTarget, 0, last);
    const OrbKey &from = orb->keys[orb->camFrom], &to = orb->keys[orb->camTarget];
    Vector p = lerp(from.position, to.position, fraction);
    if (sled_scene()) {
        put(orb->camPos, eye_over(to, p));
        put(orb->camLook, p);
    } else {
        put(orb->camPos, p);
        put(orb->camLook, {p.x, p.y, p.z + 1.0f});
    }
    write_camera(orb);
}

void sninterp_turn_clouds()
{
    ObjlibObject *clouds = s_scene.mode == SNINTERP_MODE_SLED ? sninterp_get_group_object(CLOUD_GROUP, 0) : nullptr;
    if (clouds)
        math_matrix_rotate_y(&clouds->ownMatrix, &math_identity_matrix, s_cloudAngle);
    s_cloudAngle -= SNINTERP_CLOUD_TURN;
    // A whole turn keeps the same rotation; half a turn would jump.
    if (s_cloudAngle <= -PI)
        s_cloudAngle += 2.0f * PI;
}

float sninterp_get_cloud_angle() { return s_cloudAngle; }
void sninterp_set_cloud_angle(float angle) { s_cloudAngle = angle; }

int32_t sninterp_rest_anim()
{
    int r = os_rand() % 18;
    if (r % 2 == 0)
        return 18;
    if (r % 3 == 0)
        return (os_rand() & 1) ? 16 : 17;
    return 18;
}
