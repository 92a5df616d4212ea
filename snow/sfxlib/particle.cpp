// The particle pool: free and active rings through two sentinels, the life pass, and the draw
// in texture groups with blend and depth calls only where a particle's choice changes.
#include "particle.h"

#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sndraw.h"
#include "triangle.h"

#include <cmath>

namespace
{

// Runs a fixed pool of particles in which a started record sits on one of two rings, free or
// active. particle_create moves a record to the active ring, update_pass runs its callbacks and
// counts its life down, and free_record returns it. particle_draw walks the active ring grouped by
// texture and leaves any removal until the walk is over. particle_start must run before the rest,
// because it links the rings and makes the draw state.
particle_t s_pool[PARTICLE_MAX];
particle_t s_free;   // sentinels: both rings are empty (zero) while the library is stopped
particle_t s_active; // oldest first
// Fetched once in particle_start and kept as a pointer, whereas the orientation matrix is fetched
// again for each draw.
const Matrix *s_camera;
GameDrawState *s_state;

struct QuadCorner {
    Vector p;
    float s, t;
};
constexpr QuadCorner FACING_QUAD[4] = {
    {{-1, -1, 0}, 0, 255}, {{-1, 1, 0}, 0, 0}, {{1, -1, 0}, 255, 255}, {{1, 1, 0}, 255, 0}};
constexpr QuadCorner FLAT_QUAD[4] = {
    {{-1, 0, -1}, 0, 255}, {{-1, 0, 1}, 0, 0}, {{1, 0, -1}, 255, 255}, {{1, 0, 1}, 255, 0}};

// The sentinels spare any special case for the first or last record. The record's own links stay
// stale, so append must follow.
void unlink(particle_t *p)
{
    p->prev->next = p->next;
    p->next->prev = p->prev;
}

// Inserts just before the sentinel, that is at the end of the ring, which keeps the active ring in
// order of age.
void append(particle_t *ring, particle_t *p)
{
    p->prev = ring->prev;
    p->next = ring;
    ring->prev->next = p;
    ring->prev = p;
}

// Zeroed sentinels have a null next pointer, and that is how the other functions recognise a
// stopped library.
void clear_pool()
{
    for (particle_t &p : s_pool)
        p = particle_t{};
    s_free = particle_t{};
    s_active = particle_t{};
}

void make_draw_state()
{
    s_state = sfx_new_draw_state(1);
    if (!s_state)
        return;
    s_state->words[GDS_CONSTANT_COLOR] = 0xFFFFFFFF;
    s_state->words[GDS_CULL_MODE] = 0;
}

// Back on the free ring; a stopped library has no rings to put it on.
void free_record(particle_t *p)
{
    if (!s_free.next)
        return;
    // Works from whichever ring the record is on; one that is already free just moves to the end
    // of the free ring.
    unlink(p);
    append(&s_free, p);
    p->is_free = 1;
    // particle_create does not reset this flag, so it has to be cleared here before the record is
    // used again.
    p->keep = 0;
}

// Life is tested before it is counted down: a particle with life 1 gets one update in this pass
// and is killed in the next. Particles that a callback creates join the end of the ring and are
// reached in the same pass.
void update_pass()
{
    particle_t *p = s_active.next;
    while (p && p != &s_active) {
        if (p->life > 0) {
            if (p->update_callback)
                p->update_callback(p);
            p->life -= 1;
            p = p->next;
        } else {
            if (p->kill_callback)
                p->kill_callback(p);
            // Read before free_record, which relinks the record into the free ring; following its
            // next pointer afterwards would leave the active ring.
            particle_t *next = p->next;
            free_record(p);
            p = next;
        }
    }
}

// The fade level steps up while the quad's middle is on the screen, down while it is not.
float step_fade(float *level, const TriVertexTall &a, const TriVertexTall &b)
{
    // The two vertices are opposite corners, so their average is the middle of the quad.
    // Truncation counts -0.5 as 0, still on the screen.
    float mx = std::trunc((a.x + b.x) * 0.5f), my = std::trunc((a.y + b.y) * 0.5f);
    bool on = mx >= 0.0f && mx <= TRIANGLE_SCREEN_WIDTH && my >= 0.0f && my <= TRIANGLE_SCREEN_HEIGHT;
    // The level lives with its owner and moves by one step a draw within 0 to 1, so a particle at
    // the screen edge fades instead of popping.
    float v = *level + (on ? PARTICLE_FADE_STEP : -PARTICLE_FADE_STEP);
    *level = v > 1.0f ? 1.0f : v < 0.0f ? 0.0f : v;
    return *level;
}

// What the device is set to at the moment; comparing against it saves a Glide call when
// neighbouring particles agree.
struct DrawChoice {
    bool additive;
    bool depth;
};

void set_choices(const particle_t *p, DrawChoice *current)
{
    bool additive = p->additive != 0;
    if (additive != current->additive) {
        current->additive = additive;
        uint32_t dst = additive ? GR_BLEND_ONE : GR_BLEND_ONE_MINUS_SRC_ALPHA;
        grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, dst, GR_BLEND_ONE, GR_BLEND_ZERO);
        // The state's word follows the direct Glide call, so both describe the same blend until
        // particle_draw restores the defaults.
        s_state->words[GDS_BLEND_RGB_DST] = dst;
    }
    bool depth = p->depth_test != 0;
    if (depth != current->depth) {
        current->depth = depth;
        uint32_t function = depth ? GR_CMP_LEQUAL : GR_CMP_ALWAYS;
        grDepthBufferFunction(function);
        s_state->words[GDS_DEPTH_FUNCTION] = function;
    }
}

// Gives false when the particle is too wide to draw and is marked for killing.
bool draw_one(particle_t *p, const Matrix *orientation, DrawChoice *current)
{
    set_choices(p, current);

    // Columns of O x Rz x S.
    const float *o = orientation->m;
    Vector axis[3];
    // A flat particle uses the world axes and lies level in x and z; the others use the camera's
    // axes and face the viewer.
    if (p->flat)
        axis[0] = {1, 0, 0}, axis[1] = {0, 1, 0}, axis[2] = {0, 0, 1};
    else
        axis[0] = {o[0], o[4], o[8]}, axis[1] = {o[1], o[5], o[9]}, axis[2] = {o[2], o[6], o[10]};
    // Turns the first two axes about the third: at 90 degrees the first becomes the old second and
    // the second the negated first. particle_create sets no_spin, so a spin has no effect until
    // that flag is cleared.
    if (p->spin != 0.0f && p->no_spin == 0) {
        float angle = math_degrees_to_radians(p->spin), c = std::cos(angle), s = std::sin(angle);
        // Copies are needed because the first axis is overwritten before the second is computed.
        Vector x = axis[0], y = axis[1];
        axis[0] = {c * x.x + s * y.x, c * x.y + s * y.y, c * x.z + s * y.z};
        axis[1] = {c * y.x - s * x.x, c * y.y - s * x.y, c * y.z - s * x.z};
    }
    math_vector_scale(&axis[0], p->scale.x);
    math_vector_scale(&axis[1], p->scale.y);
    math_vector_scale(&axis[2], p->scale.z);

    const QuadCorner *quad = p->flat ? FLAT_QUAD : FACING_QUAD;
    TriVertexTall v[4];
    for (int i = 0; i < 4; i++) {
        const Vector &c = quad[i].p;
        // A corner is the position plus each scaled axis times the corner's -1, 0 or 1, so a scale
        // of 1 gives a quad two units wide.
        Vector world = p->position;
        for (int a = 0; a < 3; a++) {
            const float k = a == 0 ? c.x : a == 1 ? c.y : c.z;
            world.x += axis[a].x * k;
            world.y += axis[a].y * k;
            world.z += axis[a].z * k;
        }
        math_project_point(world.x, world.y, world.z, s_camera, &v[i].x, &v[i].y, &v[i].q);
        // Texture coordinates are multiplied by q so that they interpolate correctly in
        // perspective.
        v[i].s = quad[i].s * v[i].q;
        v[i].t = quad[i].t * v[i].q;
    }
    // Corners 0 and 2 differ only along the first axis, so this is the quad's width on screen. The
    // particle is marked, not freed, because particle_draw is still walking the ring.
    if (std::fabs(v[0].x - v[2].x) > PARTICLE_MAX_WIDTH) {
        p->kill_mark = 1;
        return false;
    }
    float alpha = p->alpha;
    if (p->fade && p->fade_value)
        alpha *= step_fade(p->fade_value, v[1], v[2]);
    GameDrawState_SetConstantColor(sfx_alpha_color(alpha, p->color));
    Triangle_DrawClippedTall(&v[2], &v[1], &v[0]);
    Triangle_DrawClippedTall(&v[3], &v[1], &v[2]);
    return true;
}

void kill_marked()
{
    particle_t *p = s_active.next;
    while (p != &s_active) {
        if (!p->kill_mark) {
            p = p->next;
            continue;
        }
        // Cleared before the record goes back, since particle_create does not reset the mark and a
        // reused record would otherwise be killed after the next draw that marks any particle.
        p->kill_mark = 0;
        if (p->kill_callback)
            p->kill_callback(p);
        particle_t *next = p->next;
        free_record(p);
        p = next;
    }
}

} // namespace

void particle_start()
{
    clear_pool();
    // The sentinels must point at themselves first, because append follows the ring's prev
    // pointer.
    s_free.next = s_free.prev = &s_free;
    s_active.next = s_active.prev = &s_active;
    for (particle_t &p : s_pool) {
        append(&s_free, &p);
        p.is_free = 1;
    }
    s_camera = camera_get_camera_matrix();
    make_draw_state();
    iqcreate("particle", PARTICLE_PROCESS_CLASS, particle_proc, 0, 0, 0, 0);
    pexa_add_draw_object("particle", PARTICLE_DRAW_ID, 0, PARTICLE_DRAW_ORDER, nullptr, particle_draw);
}

void particle_stop()
{
    // The process and the draw object go before the rings are cleared. Live particles are dropped
    // without their kill callbacks.
    killall(PARTICLE_PROCESS_CLASS, 0xFFFF);
    pexa_delete_draw_object_by_id(PARTICLE_DRAW_ID);
    clear_pool();
    s_state = nullptr;
}

int particle_load_textures(particle_texture_t *table, int texture_id)
{
    return sfx_load_textures(table, texture_id, 1, "particle_load_textures");
}

// Returns null when the library is stopped, when the pool is full of kept particles, or when there
// is no texture entry. With no free record it takes the oldest active one not marked keep, after
// running that particle's kill callback. The position is read in any case and must not be null.
particle_t *particle_create(particle_callback_t create_callback, particle_callback_t update_callback,
                            particle_callback_t kill_callback, particle_texture_t *texture_entry, int attach,
                            Vector *position, const Vector *velocity, const Vector *offset)
{
    if (!s_free.next)
        return nullptr;
    particle_t *p = s_free.next;
    if (p != &s_free) {
        p->is_free = 0;
    } else {
        for (p = s_active.next; p != &s_active && p->keep; p = p->next)
            ;
        if (p == &s_active)
            return nullptr;
        if (p->kill_callback)
            p->kill_callback(p);
    }
    // Serves both sources: a free record becomes active, and a reused one moves from its old place
    // to the newest end.
    unlink(p);
    append(&s_active, p);

    p->create_callback = create_callback;
    p->update_callback = update_callback;
    p->kill_callback = kill_callback;
    p->texture = texture_entry;
    // The record is already on the active ring here, so it has to be freed again before giving up;
    // the new kill callback is not run.
    if (!texture_entry) {
        particle_free(p);
        return nullptr;
    }
    p->texture_handle = texture_entry->handle;
    p->color = 0xFFFFFFFF;
    p->no_spin = 1;
    p->attached = attach;
    // An attached particle keeps the caller's pointer besides the copied position, so the caller's
    // vector stays shared.
    if (attach) {
        p->parent_position = position;
        p->displacement = {0, 0, 0};
    }
    p->position = *position;
    p->user_int = 0;
    p->scale = {1, 1, 1};
    p->scale_limit = {1000, 1000, 1000};
    p->velocity = velocity ? *velocity : Vector{0, 0, 0};
    p->offset = offset ? *offset : Vector{0, 0, 0};
    p->user_float = 1.0f;
    p->user_vector = {0, 0, 0};
    p->scale_rate = 1.0f;
    p->user_count = 0;
    // The create callback, or the caller afterwards, has to set a life, or the next update pass
    // kills the particle without an update.
    p->life = 0;
    p->fade_start = 0;
    p->additive = p->flat = p->fade = 0;
    p->spin = 0.0f;
    p->alpha = 255.0f;
    p->alpha_rate = 1.0f;
    p->depth_test = 1;
    // Runs last so that its settings replace the defaults above.
    if (create_callback)
        create_callback(p);
    return p;
}

void particle_free(particle_t *particle) { free_record(particle); }

// Counts past max without writing, so a result above max tells the caller that the array was too
// small.
int particle_get_active(particle_t **out, int max)
{
    int n = 0;
    for (particle_t *p = s_active.next; p && p != &s_active; p = p->next, n++)
        if (n < max)
            out[n] = p;
    return n;
}

// Runs one update pass, sleeps and repeats without end; killall in particle_stop ends it.
void particle_proc(intptr_t *)
{
    for (;;) {
        update_pass();
        sleep_me(1);
    }
}

void particle_draw(void *)
{
    // Covers a stopped library, an empty ring and a missing draw state.
    if (!s_active.next || s_active.next == &s_active || !s_state)
        return;
    const Matrix *orientation = camera_get_orientation_matrix();
    // The quads' vertices are short: the whole state goes out, so the vertex layout is ours
    // whatever drew before us.
    GameDrawState_ForceAll();
    GameDrawState_Set(s_state);
    // A new number for this pass makes the drawn_pass stamps of earlier passes differ, so no flags
    // need clearing.
    Draw_IncFrameCounter();
    const uint32_t pass = Draw_GetFrameCounter();
    // Normal blending with the depth test on, the same defaults that are written back into the
    // state at the end.
    DrawChoice current = {false, true};
    bool anyBound = false, killed = false;
    uint32_t bound = 0;
    for (particle_t *p = s_active.next; p != &s_active; p = p->next) {
        if (p->drawn_pass == pass)
            continue;
        const uint32_t handle = p->texture_handle;
        if (!anyBound || handle != bound) {
            sfx_bind_texture(handle);
            bound = handle;
            anyBound = true;
        }
        // Draws all remaining particles with this texture, then the outer loop goes on to the next
        // undrawn one: textures A, B, A are drawn as A, A, B with two binds.
        for (particle_t *q = p; q != &s_active; q = q->next)
            if (q->texture_handle == handle && q->drawn_pass != pass) {
                q->drawn_pass = pass;
                // The compound assignment calls draw_one even when killed is already true, so no
                // particle is left out.
                killed |= !draw_one(q, orientation, &current);
            }
    }
    // Freeing waits until here because both loops above follow the ring's links.
    if (killed)
        kill_marked();
    GameDrawState_Set(s_state);
    // Restored after the last set, so the words agree with the starting choice of the next pass.
    s_state->words[GDS_DEPTH_FUNCTION] = GR_CMP_LEQUAL;
    s_state->words[GDS_BLEND_RGB_DST] = GR_BLEND_ONE_MINUS_SRC_ALPHA;
}
