// Explosion pieces: a pool of 256, one process moving them all, each drawn by a display object.
#include "explod3d.h"

#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sndraw.h"

#include <cmath>
#include <cstddef>

namespace
{

constexpr const char *EXPLOD3D_SOURCE = "explod3d";
constexpr float PI = 3.14159265f;

// Display objects are embedded in these slots and registered by address, so a piece must stay in
// its slot while it lives.
explod3d_piece_t s_pieces[EXPLOD3D_MAX_PIECES];
// Must equal the number of slots in use; the search for a free slot in explod3d_create relies on
// it to end.
int s_count;
bool s_started;
Matrix *s_current;

int clamp_life(int life)
{
    return life < EXPLOD3D_MIN_LIFE ? EXPLOD3D_MIN_LIFE : life > EXPLOD3D_MAX_LIFE ? EXPLOD3D_MAX_LIFE : life;
}

// One correction is enough while the angle starts within a half turn of zero and the spin is under
// a full turn: 3.2 becomes about -3.08.
float wrap_angle(float a)
{
    if (a > PI)
        return a - 2.0f * PI;
    if (a < -PI)
        return a + 2.0f * PI;
    return a;
}

// Rz first, then Ry, then Rx, each on the left.
void rotate(Matrix *m, const float angles[3])
{
    math_matrix_rotate_z(m, m, angles[2]);
    math_matrix_rotate_y(m, m, angles[0]);
    math_matrix_rotate_x(m, m, angles[1]);
}

// A fixed-orientation piece turns its unscaled rotation and takes its scale afresh each build,
// so the scale never compounds into denormals or infinities.
void build_matrix(explod3d_piece_t *p)
{
    Matrix *m = &p->display.ownMatrix;
    if (p->fixed_orientation) {
        // Here the angles are a constant step, the spins copied at creation, so each build turns
        // the stored rotation a little further. A free piece instead adds up its angles and starts
        // from a plain scale matrix.
        rotate(&p->rotation, p->angles);
        *m = p->rotation;
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                m->m[row * 4 + col] *= p->scale;
    } else {
        *m = Matrix{{p->scale, 0, 0, 0, 0, p->scale, 0, 0, 0, 0, p->scale, 0, 0, 0, 0, 1}};
        rotate(m, p->angles);
    }
    // Comes last because both branches overwrite the whole matrix.
    math_matrix_set_translation(m, &p->position);
}

// Moves with the old velocity, then changes it: a vertical speed of 1 under gravity 0.1 moves 1
// now and 0.9 next time. Drag acts on x and z only.
void fall(Vector *at, explod3d_piece_t *p)
{
    at->x += p->velocity.x;
    p->velocity.x *= p->drag;
    at->z += p->velocity.z;
    p->velocity.z *= p->drag;
    at->y += p->velocity.y;
    p->velocity.y -= p->gravity;
}

void land(Vector *at, explod3d_piece_t *p)
{
    if (p->ground == EXPLOD3D_NO_GROUND)
        return;
    // The callback gets the ground it returned last time, since its result is stored. If it
    // returns EXPLOD3D_NO_GROUND, the test above ends all later landings and calls.
    if (p->ground_callback)
        p->ground = p->ground_callback(at->x, p->ground, at->z, p->ground_user);
    if (at->y < p->ground) {
        // With bounce 0.5, a speed of -0.4 turns into 0.2.
        p->velocity.y = -(p->velocity.y * p->bounce);
        at->y = p->ground;
    }
}

void update(explod3d_piece_t *p)
{
    // Callbacks run before the matrix is rebuilt, so through this pointer they see the one from
    // the previous build.
    s_current = &p->display.ownMatrix;
    if (!p->anchor) {
        fall(&p->position, p);
        land(&p->position, p);
    } else {
        // An anchored piece falls and lands in offsets from its anchor, so its ground height is
        // relative to the anchor too.
        fall(&p->anchor_offset, p);
        p->velocity.y = std::fmax(-EXPLOD3D_ANCHORED_MAX_VY, std::fmin(EXPLOD3D_ANCHORED_MAX_VY, p->velocity.y));
        land(&p->anchor_offset, p);
        // The position is worked out afresh from the anchor, so what a frame callback writes to it
        // lasts for one update. The anchor is read through its pointer and must outlive the piece.
        math_vector_add(&p->position, p->anchor, &p->anchor_offset);
    }
    if (p->frame_callback)
        p->frame_callback(&p->position, p->position.y, &p->position.z, &p->velocity, p->frame_user);
    if (!p->fixed_orientation)
        for (int i = 0; i < 3; i++)
            p->angles[i] = wrap_angle(p->angles[i] + p->spins[i]);
    // The display object is taken off its list before the slot is marked free, because a reused
    // slot initialises that object again.
    if (--p->life == 0) {
        Objlib_RemoveObject(&p->display);
        p->in_use = 0;
        s_count--;
        s_current = nullptr;
        return;
    }
    // A life of 40 gives a shrink start of 30, so the first decay comes in the 11th update, when
    // 29 are left.
    if (p->life < p->shrink_start)
        p->scale *= p->scale_decay;
    build_matrix(p);
    s_current = nullptr;
}

// Steps back from the embedded display object to the piece around it, so it is valid only for a
// pointer to such a member.
explod3d_piece_t *piece_of(void *display)
{
    return reinterpret_cast<explod3d_piece_t *>(static_cast<char *>(display) - offsetof(explod3d_piece_t, display));
}

} // namespace

void explod3d_start()
{
    for (explod3d_piece_t &p : s_pieces)
        p.in_use = 0;
    s_count = 0;
    s_current = nullptr;
    // If the process can't be created the system counts as not started, and explod3d_create
    // refuses pieces.
    s_started = iqcreate("explod3d", EXPLOD3D_PROCESS_CLASS, explod3d_proc, 0, 0, 0, 0) != nullptr;
}

// Slots keep their in-use marks here; the next start clears them.
void explod3d_stop()
{
    Objlib_RemoveObjectsById(EXPLOD3D_DRAW_ID);
    killall(EXPLOD3D_PROCESS_CLASS, 0xFFFF);
    s_started = false;
}

int explod3d_create(explod3d_setup_t *setup, GeolibObject *object, const Vector *anchor)
{
    if (!(setup && object)) {
        misc_assert_failed("explod3d_create(): setup not valid!", "!(setup && object)", EXPLOD3D_SOURCE, 105);
        return 0;
    }
    if (!s_started) {
        misc_assert_failed(
            misc_format_message("explod3d_create: Object %s trying to use uninited system", setup->name),
            "(!explod3d_system_ok)", EXPLOD3D_SOURCE, 108);
        return 0;
    }
    // Clamped in the caller's own setup, so the changed lives are still there on its next use.
    setup->min_life = clamp_life(setup->min_life);
    setup->max_life = clamp_life(setup->max_life);
    if (s_count >= EXPLOD3D_MAX_PIECES)
        return 0;
    explod3d_piece_t *p = s_pieces;
    // Needs no bound of its own: the count check above means at least one slot is free.
    while (p->in_use)
        p++;
    p->in_use = 1;
    s_count++;

    p->object = object;
    p->anchor = anchor;
    for (float &r : p->random)
        r = (float)(os_rand() % 10 + 1);
    // The slot may have held a fixed-orientation piece before.
    p->fixed_orientation = 0;
    Objlib_InitObject(&p->display);
    p->display.drawState = setup->vertex_colors ? draw_state_scenery : draw_state_default;
    Objlib_AddObject(&p->display, "explod3d", EXPLOD3D_DRAW_ID, EXPLOD3D_DRAW_ORDER, object,
                     setup->vertex_colors ? explod3d_draw_vertex_colors : explod3d_draw_plain);

    p->ground = setup->ground;
    p->ground_callback = setup->ground_callback;
    p->ground_user = setup->ground_user;
    p->bounce = setup->bounce;
    p->gravity = setup->gravity;
    p->drag = setup->drag;
    p->frame_callback = setup->frame_callback;
    p->frame_user = setup->frame_user;
    p->vertex_colors = setup->vertex_colors;
    p->setup_name = setup->name;

    // Equal lives leave no range to draw from.
    const int range = setup->max_life - setup->min_life;
    // The maximum is left out: lives 20 to 30 give 20 to 29.
    p->life = setup->min_life + (range != 0 ? os_rand() % range : 0);
    p->shrink_start = p->life - EXPLOD3D_SHRINK_AGE;
    p->scale = setup->scale;
    p->scale_decay = setup->scale_decay;

    const float r1 = p->random[0], r2 = p->random[1], r3 = p->random[2];
    const float spread = setup->position_spread, vspread = setup->velocity_spread, sspread = setup->spin_spread;
    // These map the draws 1..10 onto -0.8 to +1.0 times the spread: with spread 5, a 1 gives -4
    // and a 10 gives +5. The same three draws serve position, velocity and spin in a different
    // axis order.
    const float ps = spread * 2.0f * 0.1f, vs = vspread * 2.0f * 0.1f, ss = sspread * 2.0f * 0.1f;
    const Vector &c = setup->center, &b = setup->base_velocity;
    p->position = {c.x - spread + r1 * ps, c.y - spread + r2 * ps, c.z - spread + r3 * ps};
    // The vertical part adds the spread instead of taking it away, so with a positive spread it
    // lies 1.2 to 3 spreads above the base velocity.
    p->velocity = {b.x - vspread + r2 * vs, b.y + vspread + r3 * vs, b.z - vspread + r1 * vs};
    p->spins[0] = r3 * ss - sspread;
    p->spins[1] = r1 * ss - sspread;
    p->spins[2] = r2 * ss - sspread;
    p->angles[0] = p->angles[1] = p->angles[2] = 0.0f;
    if (anchor)
        math_vector_subtract(&p->anchor_offset, &p->position, anchor);

    if (!setup->orientation) {
        // Built now so that a draw before the first update finds a complete matrix.
        build_matrix(p);
    } else {
        p->fixed_orientation = 1;
        p->rotation = *setup->orientation;
        const Vector zero = {0, 0, 0};
        // The stored rotation carries turning only, as the repeated turns would swing a
        // translation round as well.
        math_matrix_set_translation(&p->rotation, &zero);
        p->display.ownMatrix = *setup->orientation;
        math_matrix_set_translation(&p->display.ownMatrix, &p->position);
        for (int i = 0; i < 3; i++)
            p->angles[i] = p->spins[i];
    }
    return 0;
}

Matrix *explod3d_get_current_data() { return s_current; }

// The index is not checked and must be 0 to 255.
const explod3d_piece_t *explod3d_get_piece(int i) { return &s_pieces[i]; }

void explod3d_proc(intptr_t *)
{
    for (;;) {
        for (explod3d_piece_t &p : s_pieces)
            if (p.in_use)
                update(&p);
        sleep_me(1);
    }
}

void explod3d_draw_plain(void *data)
{
    // The name is kept as a pointer, so the setup's string must last as long as the piece.
    misc_set_debug_message(piece_of(data)->setup_name);
    Draw_ObjectCallback(data);
}

void explod3d_draw_vertex_colors(void *data)
{
    misc_set_debug_message(piece_of(data)->setup_name);
    Draw_VertexColorObjectCallback(data);
}
