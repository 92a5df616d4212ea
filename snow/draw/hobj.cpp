// Skinned hierarchical objects.
#include "hobj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "camera.h"
#include "geolib.h"
#include "mathlib.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "sndraw.h"

namespace
{

constexpr const char *HOBJ_SOURCE = "hobj";
// This is compared with a squared distance, so vertices less than 0.001 units apart count as
// coincident.
constexpr float SKIN_MATCH_DIST2 = 1e-6f;
constexpr float VIS_NEAR = 0.1f;
constexpr float VIS_MIN = 1e-5f;
constexpr float SCREEN_W = 640.0f;
constexpr float SCREEN_H = 480.0f;
constexpr uint32_t NO_TEXTURE = 0xFFFFFFFFu;

// One set is kept per name root. Each object's skin_verts points into the vector here, so the
// vector must not be resized while an object uses it. An entry of 0 is a vertex of its own, n > 0
// stores its projected position in s_shared[n], and -n reads s_shared[n] back.
struct hobj_skin_set {
    std::string name; // whole name roots, however long
    int32_t num_verts;
    std::vector<int32_t> skin_verts;
};
hobj_skin_set s_skin_sets[HOBJ_MAX_SKIN_SETS];
int hobj_skin_sets_count;

int32_t s_pause;
int32_t s_shared_count; // shared positions handed out by the skin build under way
int32_t *hobj_skin_pointer;

// Slot 0 stays unused because 0 means "not shared" in a skin set. All objects use the same slots.
// A draw must therefore write a slot before it reads it, which holds as long as ancestors are
// drawn before their descendants.
TriVertexTall s_shared[HOBJ_MAX_SHARED];
TriVertexTall s_screen[DRAW_MAX_GEOMETRY_VERTS];
Vector s_temp_verts[HOBJ_MAX_TEMP_VERTS];
int hobj_temp_vert_count;

void fail(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, HOBJ_SOURCE, line);
}

int root_index(const hobj_t *hobj)
{
    const skeleton_row *s = hobj->skeleton;
    // A root joint out of range gives -1, the value callers test before walking the hierarchy.
    return s->root_joint >= 0 && s->root_joint < MAX_JOINTS ? s->maps.joint_to_object[s->root_joint] : -1;
}

// The pieces of the joint's children, in joint order, skipping children without piece.
template <typename F> void for_each_child(const hobj_t *hobj, int piece, F f)
{
    const skeleton_row *s = hobj->skeleton;
    int joint = s->maps.object_to_joint[piece];
    if (joint < 0 || joint >= MAX_JOINTS)
        return;
    const skeleton_joint &j = s->joints[joint];
    for (int c = 0; c < j.num_children && c < ANIM_MAX_CHILDREN; c++) {
        int child = j.children[c];
        // A child joint without a piece is dropped together with everything below it, because the
        // walk goes on from pieces and not from joints.
        int o = child >= 0 && child < MAX_JOINTS ? s->maps.joint_to_object[child] : -1;
        if (o >= 0 && o < MAX_JOINTS)
            f(o);
    }
}

// Parents before children, from `piece`; a skeleton deeper than MAX_JOINTS (a cycle) stops there.
template <typename F> void walk(const hobj_t *hobj, int piece, F f, int depth = 0)
{
    if (depth >= MAX_JOINTS)
        return;
    // The callback runs before the descent. Skin slices, seam positions and draw order all rely on
    // the parent being handled first.
    f(piece);
    for_each_child(hobj, piece, [&](int child) { walk(hobj, child, f, depth + 1); });
}

// ---- set-up

void collect_pieces(const char *nameroot, hobj_t *hobj)
{
    // The array holds MAX_JOINTS entries, so hobj_setup_hobj must reject larger counts before
    // calling this.
    GeolibObject *found[MAX_JOINTS];
    for (int i = 0; i < hobj->num_objects; i++)
        found[i] = Geolib_GetIndexedObjWithPrefix(nameroot, i);
    // Sorting by name, ignoring case, makes a piece's index depend on the names alone and not on
    // the order in which Geolib returns them.
    std::sort(found, found + hobj->num_objects,
              [](const GeolibObject *a, const GeolibObject *b) { return strcasecmp(a->name, b->name) < 0; });
    for (int i = 0; i < hobj->num_objects; i++) {
        Objlib_InitObject(&hobj->objects[i].object);
        hobj->objects[i].object.geometry = found[i];
    }
}

// Cuts at the first underscore, so "fig_arm" gives the joint name "arm". A name without an
// underscore is used whole.
const char *after_underscore(const char *name)
{
    const char *tail = std::strchr(name, '_');
    return tail ? tail + 1 : name;
}

// Moves a geometry's vertices so that its joint is its origin; shared geometry moves once.
void center_around_pivot(hobj_t *hobj, hobj_subobj *piece)
{
    GeolibObject *g = piece->object.geometry;
    if (!g) {
        fail("hobj_center_around_pivot(): NULL geometry", "!obj->geometry", 402);
        return;
    }
    // The tag lives on the geometry, which several objects may share; without this test a second
    // object would subtract the joint position again. The tag is set before the joint lookup, so a
    // geometry without a matching joint warns once and is then skipped.
    if (*g->userData & OTAG_ZEROED)
        return;
    *g->userData |= OTAG_ZEROED;
    skeleton_row *s = hobj->skeleton;
    int joint = anim_find_joint_index(s->joints, s->num_joints, after_underscore(g->name));
    if (joint < 0) {
        misc_warning("WARNING: Couldn't find joint to correspond to object %s\n", g->name);
        return;
    }
    const float *at = s->joints[joint].absolute;
    for (int v = 0; v < g->numVerts; v++) {
        g->verts[v].x -= at[0];
        g->verts[v].y -= at[1];
        g->verts[v].z -= at[2];
    }
}

// ---- skinning

hobj_skin_set *find_skin_set(const char *name)
{
    // The comparison ignores case, so name roots that differ only in case share one set.
    for (int i = 0; i < hobj_skin_sets_count; i++)
        if (strcasecmp(s_skin_sets[i].name.c_str(), name) == 0)
            return &s_skin_sets[i];
    return nullptr;
}

float dist2(const GeolibVertex &a, const GeolibVertex &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Coincidence is judged on raw vertex coordinates, which are comparable only while both geometries
// are in the common model space. Once either has been moved to its own joint, the distances mean
// nothing, so a tagged geometry is refused.
bool check_skin_pair(const hobj_subobj *piece, const hobj_subobj *parent)
{
    const GeolibObject *geom = piece->object.geometry, *parentgeom = parent->object.geometry;
    if (*geom->userData & OTAG_ZEROED) {
        fail("hobj_build_skin_verts(): geometry is zeroed", "geom->userData & OTAG_ZEROED", 611);
        return false;
    }
    if (*parentgeom->userData & OTAG_ZEROED) {
        fail("hobj_build_skin_verts(): parent geometry is zeroed", "parentgeom->userData & OTAG_ZEROED", 613);
        return false;
    }
    if (!piece->skin_verts) {
        fail("hobj_build_skin_verts(): NULL skin verts", "!subobj->skin_verts", 615);
        return false;
    }
    if (!parent->skin_verts) {
        fail("hobj_build_skin_verts(): NULL parent skin verts", "!parentsubobj->skin_verts", 617);
        return false;
    }
    return true;
}

// Vertices of the piece that coincide with vertices of the ancestor take its shared position.
void skin_to_ancestor(hobj_subobj *piece, hobj_subobj *parent)
{
    if (!check_skin_pair(piece, parent))
        return;
    // Pairs are gathered first and numbered afterwards, so shared numbers follow the order of the
    // piece's vertices and then the ancestor's.
    struct pair_t {
        int v, p;
    } pairs[HOBJ_MAX_SKIN_PAIRS];
    int count = 0;
    const GeolibObject *geom = piece->object.geometry, *parentgeom = parent->object.geometry;
    for (int v = 0; v < piece->num_verts; v++)
        for (int p = 0; p < parent->num_verts; p++) {
            if (dist2(geom->verts[v], parentgeom->verts[p]) >= SKIN_MATCH_DIST2)
                continue;
            if (count == HOBJ_MAX_SKIN_PAIRS) {
                fail("hobj_build_skin_verts(): Too many skin pairs", "pair_count >= HOBJ_MAX_SKIN_PAIRS", 640);
                // The break leaves only the inner loop; moving v to the end stops the outer one
                // too. The pairs found so far are still numbered below.
                v = piece->num_verts;
                break;
            }
            pairs[count++] = {v, p};
        }
    for (int i = 0; i < count; i++) {
        // A reference, so that a number given here is stored in the ancestor's own entry and makes
        // that vertex the writer of the slot.
        int32_t &shared = parent->skin_verts[pairs[i].p];
        if (shared == 0) {
            // Numbers start at 1 and must stay below HOBJ_MAX_SHARED, so with 200 slots the last
            // one handed out is 199.
            if (s_shared_count + 1 >= HOBJ_MAX_SHARED) {
                fail("hobj_build_skin_verts(): Too many shared positions", "hobj_shared_count >= HOBJ_MAX_SHARED", 650);
                return;
            }
            shared = ++s_shared_count;
        }
        // The ancestor's entry may itself be negative when it borrows from a piece further up.
        // Taking the absolute value passes the same slot on: an ancestor entry of 3 or -3 gives -3
        // here. If a vertex has several matches in one ancestor, the last pair wins.
        piece->skin_verts[pairs[i].v] = -std::abs(shared);
    }
}

// stack[0..curdepth-1] holds the pieces from the root down to the parent. The piece is matched
// against them before its children are visited, so a child that meets an already borrowed vertex
// joins that slot and does not open a new one. The root has no ancestors and only receives numbers
// from its descendants.
void hobj_build_skin_verts(hobj_t *hobj, int piece, int *stack, int curdepth)
{
    hobj_subobj *p = &hobj->objects[piece];
    // Nearest first: a vertex that matches several ancestors keeps the farthest one's position.
    for (int a = curdepth - 1; a >= 0; a--)
        skin_to_ancestor(p, &hobj->objects[stack[a]]);
    // A piece at the last depth is still matched with its ancestors, but its children are not
    // visited, which keeps the stack index within MAX_JOINTS.
    if (curdepth + 1 >= MAX_JOINTS) {
        fail("hobj_build_skin_verts(): Skinning stack too deep", "curdepth + 1 >= MAX_JOINTS", 670);
        return;
    }
    stack[curdepth] = piece;
    for_each_child(hobj, piece, [&](int child) { hobj_build_skin_verts(hobj, child, stack, curdepth + 1); });
}

// ---- matrices

void local_matrix(const hobj_t *hobj, int piece, Matrix *local)
{
    const hobj_subobj &p = hobj->objects[piece];
    const skeleton_row *s = hobj->skeleton;
    int joint = s->maps.object_to_joint[piece];
    float t[3] = {p.translation[0], p.translation[1], p.translation[2]};
    // A piece without a joint uses its own translation alone; otherwise the joint's animated
    // offset is added to it.
    if (joint >= 0 && joint < MAX_JOINTS)
        for (int i = 0; i < 3; i++)
            t[i] += s->joints[joint].anim_offset[i];
    float sc[3] = {p.scale[0] * hobj->scale, p.scale[1] * hobj->scale, p.scale[2] * hobj->scale};
    *local = math_identity_matrix;
    const Quaternion &q = p.rotation;
    // Only x, y and z decide whether there is a rotation. A quaternion with those at zero leaves
    // the identity in place whatever w holds, so a zeroed quaternion is harmless.
    if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f)
        math_quaternion_to_matrix(&q, local);
    // All three factors at zero mean unscaled, which is how pieces start after hobj_init_hobj.
    // Otherwise each factor multiplies a whole row of the rotation, so the scale acts along the
    // parent's axes: a quarter turn about z with scale (2, 1, 1) turns the row (0, -1, 0) into (0,
    // -2, 0). The translation column is left out.
    if (sc[0] != 0.0f || sc[1] != 0.0f || sc[2] != 0.0f)
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                local->m[r * 4 + c] *= sc[r];
    for (int r = 0; r < 3; r++)
        local->m[r * 4 + 3] = t[r];
}

// ---- drawing

float guarded_w(float w)
{
    // Keeps the sign, so a point behind the camera still gives a negative reciprocal. The result
    // of the division in project stays within 1/VIS_MIN, and w = 0 counts as positive.
    if (std::fabs(w) < VIS_MIN)
        return w < 0.0f ? -VIS_MIN : VIS_MIN;
    return w;
}

// Applies a row-major matrix to a point and divides by w. out receives screen x, screen y and 1/w;
// the matrix's third row is not used, and nothing is clipped here.
void project(const Matrix *m, float x, float y, float z, float out[3])
{
    const float *r = m->m;
    float q = 1.0f / guarded_w(r[12] * x + r[13] * y + r[14] * z + r[15]);
    out[0] = (r[0] * x + r[1] * y + r[2] * z + r[3]) * q;
    out[1] = (r[4] * x + r[5] * y + r[6] * z + r[7]) * q;
    out[2] = q;
}

// Only gathers the world positions left by the last hobj_generate_matricies; it computes none, so
// the matrices must be up to date for the result to be current.
void accum_joint_origins(const hobj_t *hobj, int root)
{
    // Cleared before the root is checked, so a bad root leaves an empty list and not the previous
    // object's points.
    hobj_temp_vert_count = 0;
    if (root < 0 || root >= MAX_JOINTS)
        return;
    walk(hobj, root, [&](int piece) {
        if (hobj_temp_vert_count >= HOBJ_MAX_TEMP_VERTS) {
            fail("hobj_accum_joint_origins_as_temp_verts(): HOBJ_MAX_TEMP_VERTS exceeded",
                 "hobj_temp_vert_count >= HOBJ_MAX_TEMP_VERTS", 880);
            return;
        }
        const float *w = hobj->objects[piece].world_position;
        s_temp_verts[hobj_temp_vert_count++] = {w[0], w[1], w[2]};
    });
}

struct bounds_t {
    float lo_x, hi_x, lo_y, hi_y;
    // The upper edges are excluded, so x = 640 is already outside a 640 wide screen.
    bool holds(float x, float y) const { return x >= lo_x && x < hi_x && y >= lo_y && y < hi_y; }
};

} // namespace

// 0: every piece origin out of sight; 2: every one well inside; 1: the rest.
int hobj_give_vert_vis_class(const hobj_t *hobj)
{
    const Matrix *view = camera_get_camera_matrix();
    accum_joint_origins(hobj, root_index(hobj));
    float r = hobj->radius;
    // A small object gets a nearer limit by its radius: r = 0.04 gives 0.06. From about r = 0.1
    // the difference would reach zero or less, so the plain 0.1 is used.
    float near = VIS_NEAR - r >= VIS_MIN ? VIS_NEAR - r : VIS_NEAR;
    // To count as inside, an origin needs a w greater than radius + 0.1, so that geometry around
    // it does not reach the near limit. A radius of 1.92 asks for more than 2.02.
    float far_q = 1.0f / (r + VIS_NEAR);
    bounds_t outer = {0, SCREEN_W, 0, SCREEN_H}, inner = outer;
    if (hobj->placement) {
        // A point one radius to the side and the placement's origin are both projected; their
        // distance in screen x, d, serves as the margin. With d = 50 the outer x range is -50 to
        // 690 and the inner one 50 to 590. Without a placement both bounds are the bare screen.
        const Vector *side = camera_get_right_vector();
        Vector edge = {side->x * r, side->y * r, side->z * r}, origin = {0, 0, 0}, a, b;
        math_matrix_transform_point(&a, hobj->placement, &origin);
        math_matrix_transform_point(&b, hobj->placement, &edge);
        float pa[3], pb[3];
        project(view, a.x, a.y, a.z, pa);
        project(view, b.x, b.y, b.z, pb);
        float d = std::fabs(pb[0] - pa[0]);
        outer = {-d, SCREEN_W + d, -d, SCREEN_H + d};
        inner = {d, SCREEN_W - d, d, SCREEN_H - d};
    }
    int out = 0, in = 0;
    for (int i = 0; i < hobj_temp_vert_count; i++) {
        const Vector &p = s_temp_verts[i];
        float s[3];
        project(view, p.x, p.y, p.z, s);
        // out[2] of project is 1/w, so a negative value is behind the camera and one of at least
        // 1/near is too close.
        if (s[2] < 0.0f || s[2] >= 1.0f / near || !outer.holds(s[0], s[1]))
            out++;
        if (s[2] >= 0.0f && s[2] < far_q && inner.holds(s[0], s[1]))
            in++;
    }
    // This comes first, so an object with no gathered origins has 0 == 0 here and is hidden rather
    // than inside.
    if (out == hobj_temp_vert_count)
        return DRAW_SECTOR_HIDDEN;
    return in == hobj_temp_vert_count ? DRAW_SECTOR_INSIDE : DRAW_SECTOR_CLIPPED;
}

namespace
{

// Seam vertices take the screen position their ancestor's vertex stored this draw.
void draw_skinned(const Matrix *m, const hobj_subobj &piece, int vis, uint32_t *bound)
{
    const GeolibObject *g = piece.object.geometry;
    int projected = std::min(g->numVerts, DRAW_MAX_GEOMETRY_VERTS - 1);
    for (int i = 0; i < projected; i++) {
        const GeolibVertex &v = g->verts[i];
        int32_t skin = piece.skin_verts[i];
        TriVertexTall &out = s_screen[i];
        // A borrowed vertex skips its own matrix and takes the slot's x, y and q, which closes the
        // seam even when the piece has turned away from its ancestor. The texture coordinates
        // remain its own but are multiplied by the borrowed q, since the three must agree for
        // perspective.
        if (skin < 0 && -skin < HOBJ_MAX_SHARED) {
            const TriVertexTall &at = s_shared[-skin];
            out = {at.x, at.y, at.q, v.s * at.q, v.t * at.q};
            continue;
        }
        float p[3];
        project(m, v.x, v.y, v.z, p);
        out = {p[0], p[1], p[2], v.s * p[2], v.t * p[2]};
        // Publishes the position for descendants drawn later in the same walk.
        if (skin > 0 && skin < HOBJ_MAX_SHARED)
            s_shared[skin] = out;
    }
    Draw_GeometryScreenTris(g, s_screen, projected, vis == DRAW_SECTOR_CLIPPED, bound);
}

} // namespace

// ---- set-up and removal

void hobj_init_hobj(hobj_t *hobj)
{
    // Clears everything, including the process and draw object handles. An object that is in use
    // must go through hobj_remove_hobj first, or those can no longer be released.
    std::memset(static_cast<void *>(hobj), 0, sizeof *hobj);
    hobj->flags = HOBJ_FLAG_ENABLED;
    hobj->scale_unused = hobj->scale = 1.0f;
    for (hobj_subobj &p : hobj->objects)
        p.rotation = math_identity_quaternion;
    hobj->id = HOBJ_ID_UNSET;
}

// The steps depend on each other: the joint maps need the sorted pieces, the vertex counts need
// the maps, skinning needs the counts, and centring must follow skinning. It returns 0 for a null
// argument, no pieces or too many pieces, before any draw object or process exists.
int hobj_setup_hobj(const char *nameroot, hobj_t *object, skeleton_row *skeleton, int center, int skin,
                    int draw_order, int draw_id)
{
    if (!(nameroot && object && skeleton)) {
        fail("hobj_setup_hobj(): NULL parm", "!(nameroot && object && skeleton)", 140);
        return 0;
    }
    hobj_init_hobj(object);
    object->id = static_cast<uint32_t>(draw_id);
    object->num_objects = Geolib_CountObjsWithPrefix(nameroot);
    if (object->num_objects == 0) {
        misc_warning("WARNING: object %s has no geom objects\n", nameroot);
        return 0;
    }
    if (object->num_objects > MAX_JOINTS) {
        fail(misc_format_message("hobj_setup_hobj(): Object %s has too many joints (%d)", nameroot,
                                 object->num_objects),
             "(object->num_objects > MAX_JOINTS)", 152);
        // Keeps later loops over num_objects away from pieces that were never filled in.
        object->num_objects = 0;
        return 0;
    }
    collect_pieces(nameroot, object);
    object->skeleton = skeleton;
    anim_map_joints_to_objects(object, skeleton);
    anim_map_objects_to_joints(object, skeleton);
    skeleton->maps.initialized = 1;
    hobj_count_all_verts(object);
    object->draw_object =
        pexa_add_draw_object(nameroot, static_cast<uint16_t>(draw_id), 0, draw_order, object, hobj_draw);
    // Must run before the centring below, because matching seam vertices needs every piece still
    // in model space.
    if (skin)
        hobj_setup_skinning(object, nameroot);
    // Uncentred vertices already hold their place in the model, so applying the joint matrices
    // would move them twice; the flag makes every piece take the placement matrix alone.
    if (!center)
        object->flags |= HOBJ_FLAG_RIGID;
    else
        for (int i = 0; i < object->num_objects; i++)
            center_around_pivot(object, &object->objects[i]);
    // The process keeps the object's address, so the object must stay in place until
    // hobj_remove_hobj has ended the process.
    object->matrix_process = iqcreate(nameroot, HOBJ_PROCESS_CLASS, hobj_matrix_proc,
                                      reinterpret_cast<intptr_t>(object), 0, 0, 0);
    return 1;
}

// Handles are cleared after release, so a second call does nothing. Skin sets and geometry stay,
// since other objects may share them.
void hobj_remove_hobj(hobj_t *hobj)
{
    if (hobj->draw_object)
        pexa_delete_draw_object(hobj->draw_object);
    if (hobj->matrix_process)
        kill(hobj->matrix_process, 0);
    hobj->draw_object = nullptr;
    hobj->matrix_process = nullptr;
}

void hobj_enable(hobj_t *hobj) { hobj->flags |= HOBJ_FLAG_ENABLED; }
void hobj_disable(hobj_t *hobj) { hobj->flags &= ~HOBJ_FLAG_ENABLED; }
// The flag is common to all objects; one with HOBJ_FLAG_KEEP_GOING ignores it.
void hobj_set_pause(int32_t flag) { s_pause = flag; }

// Gives each piece the rest offset of its joint, to which local_matrix adds the animated offset.
// Pieces without a joint keep the translation they had.
void hobj_copy_joint_trans_to_hobj(hobj_t *hobj)
{
    const skeleton_row *s = hobj->skeleton;
    if (!s || !s->maps.initialized) {
        misc_error("ERROR: hobj_copy_joint_trans_to_hobj() uninitialized skeleton maps\n");
        return;
    }
    for (int i = 0; i < hobj->num_objects && i < MAX_JOINTS; i++) {
        int joint = s->maps.object_to_joint[i];
        if (joint < 0 || joint >= MAX_JOINTS)
            continue;
        float *t = hobj->objects[i].translation;
        std::memcpy(t, s->joints[joint].offset, 3 * sizeof(float));
        t[3] = 0.0f;
    }
}

void hobj_count_all_verts(hobj_t *hobj)
{
    if (!hobj) {
        fail("hobj_count_all_verts(): NULL hobj", "!hobj", 300);
        return;
    }
    if (!hobj->skeleton) {
        fail("hobj_count_all_verts(): NULL hobj skeleton", "!hobj->skeleton", 302);
        return;
    }
    int root = root_index(hobj);
    if (root == -1) {
        fail("hobj_count_all_verts(): Bad root index", "root_index == -1", 306);
        return;
    }
    hobj->num_verts = 0;
    float most = 0.0f;
    // Pieces that cannot be reached from the root are not counted. Squared lengths are compared so
    // that one square root at the end is enough; the radius is the farthest vertex from the origin
    // of its geometry's coordinates.
    walk(hobj, root, [&](int piece) {
        hobj_subobj &p = hobj->objects[piece];
        const GeolibObject *g = p.object.geometry;
        p.num_verts = g->numVerts;
        hobj->num_verts += g->numVerts;
        for (int v = 0; v < g->numVerts; v++) {
            const GeolibVertex &x = g->verts[v];
            most = std::max(most, x.x * x.x + x.y * x.y + x.z * x.z);
        }
    });
    hobj->radius = std::sqrt(most);
    if (!hobj->num_verts)
        fail("hobj_count_all_verts(): Object has no verts", "!hobj->num_verts", 330);
}

void hobj_setup_skinning(hobj_t *hobj, const char *nameroot)
{
    if (!hobj) {
        fail("hobj_setup_skinning(): NULL hobj", "!hobj", 520);
        return;
    }
    if (!hobj->skeleton) {
        fail("hobj_setup_skinning(): NULL hobj skeleton", "!hobj->skeleton", 522);
        return;
    }
    if (hobj->skin_verts) {
        fail("hobj_setup_skinning(): Skin verts already setup", "hobj->skin_verts", 524);
        return;
    }
    int root = root_index(hobj);
    if (root == -1) {
        fail("hobj_setup_skinning(): Bad root index", "root_index == -1", 528);
        return;
    }
    hobj_skin_set *skinset = find_skin_set(nameroot);
    bool fresh = !skinset;
    // The set's entries are laid out by vertex count, so a different total would make the slices
    // below run wrong or past the end.
    if (skinset && skinset->num_verts != hobj->num_verts) {
        fail("hobj_setup_skinning(): Skin vert cache count mismatch", "skinset->num_verts != hobj->num_verts", 534);
        return;
    }
    if (fresh) {
        if (hobj_skin_sets_count >= HOBJ_MAX_SKIN_SETS) {
            fail("hobj_setup_skinning(): HOBJ_MAX_SKIN_SETS exceeded", "hobj_skin_sets_count >= HOBJ_MAX_SKIN_SETS",
                 540);
            return;
        }
        // At least one entry is allocated, so data() is not null for an empty object; a null
        // skin_verts means "not skinned" elsewhere.
        skinset = &s_skin_sets[hobj_skin_sets_count++];
        *skinset = {nameroot, hobj->num_verts, std::vector<int32_t>(std::max(hobj->num_verts, 1), 0)};
    }
    hobj->skin_verts = skinset->skin_verts.data();
    // Numbering restarts for each set, so different sets reuse the same slots of s_shared.
    s_shared_count = 0;
    hobj_skin_pointer = hobj->skin_verts;
    // Hands each piece a slice as long as its vertex count, in hierarchy order. The cursor must
    // end exactly at num_verts, which the test after the walk confirms.
    walk(hobj, root, [&](int piece) {
        hobj->objects[piece].skin_verts = hobj_skin_pointer;
        hobj_skin_pointer += hobj->objects[piece].num_verts;
    });
    if (hobj_skin_pointer != hobj->skin_verts + hobj->num_verts) {
        fail("hobj_setup_skinning(): Incorrect number of skin indexes assigned",
             "hobj_skin_pointer != hobj->skin_verts + hobj->num_verts", 560);
        return;
    }
    // A set found by name already holds its indexes. Its geometry may have been centred since, and
    // then it could no longer be matched.
    if (fresh) {
        int stack[MAX_JOINTS];
        hobj_build_skin_verts(hobj, root, stack, 0);
    }
}

// Objects still pointing into these sets lose their indexes, so none of them may be drawn or
// measured afterwards.
void hobj_free_skin_sets()
{
    for (hobj_skin_set &set : s_skin_sets)
        set = {};
    hobj_skin_sets_count = 0;
}

// ---- matrices

void hobj_matrix_proc(intptr_t *args)
{
    auto *hobj = reinterpret_cast<hobj_t *>(args[0]);
    for (;;) {
        // While the object is disabled or held by the pause, nothing is written and the last
        // matrices stay in effect. The loop has no exit of its own; hobj_remove_hobj kills the
        // process.
        if ((hobj->flags & HOBJ_FLAG_ENABLED) && ((hobj->flags & HOBJ_FLAG_KEEP_GOING) || !s_pause))
            hobj_generate_matricies(hobj, root_index(hobj),
                                    hobj->placement ? hobj->placement : &math_identity_matrix);
        sleep_me(1);
    }
}

void hobj_generate_matricies(hobj_t *hobj, int piece, const Matrix *parent)
{
    if (piece < 0 || piece >= MAX_JOINTS)
        return;
    if (!hobj->skeleton->maps.initialized) {
        fail("hobj_generate_matricies(): uninitialized skeleton maps", "!hobj->skeleton->maps.initialized", 720);
        return;
    }
    hobj_subobj &p = hobj->objects[piece];
    Matrix *m = &p.object.ownMatrix;
    if (hobj->flags & HOBJ_FLAG_RIGID) {
        *m = *parent;
    } else {
        Matrix local;
        local_matrix(hobj, piece, &local);
        math_matrix_multiply(m, parent, &local);
    }
    // The translation column of the matrix, kept apart for the visibility test.
    p.world_position[0] = m->m[3];
    p.world_position[1] = m->m[7];
    p.world_position[2] = m->m[11];
    // Called once the matrix is ready but before the children, which receive a pointer to that
    // same matrix; a change the callback makes to it therefore carries down the hierarchy. The
    // third argument is the address of the callback field, with callback_data right behind it.
    if (p.callback)
        p.callback(hobj, piece, &p.callback);
    for_each_child(hobj, piece, [&](int child) { hobj_generate_matricies(hobj, child, m); });
}

// ---- levels of detail

void hobj_setup_lod_data(hobj_t *hobj, hobj_lod_data *lod)
{
    if (!hobj) {
        fail("hobj_setup_lod_data(): NULL hobj", "!hobj", 780);
        return;
    }
    if (!lod) {
        fail("hobj_setup_lod_data(): NULL lod", "!lod", 782);
        return;
    }
    lod->num_verts = hobj->num_verts;
    lod->num_unshared_verts = 0;
    // Entries of 0 or more are vertices that project themselves. Without skin indexes the loop
    // does not run and all vertices count.
    for (int v = 0; hobj->skin_verts && v < hobj->num_verts; v++)
        lod->num_unshared_verts += hobj->skin_verts[v] >= 0;
    if (!hobj->skin_verts)
        lod->num_unshared_verts = hobj->num_verts;
    lod->maps = hobj->skeleton->maps;
    for (int i = 0; i < MAX_JOINTS; i++)
        lod->pieces[i] = {hobj->objects[i].object.geometry, hobj->objects[i].num_verts, hobj->objects[i].skin_verts};
}

// Also overwrites the skeleton's maps, so every object on that skeleton sees the change. Callbacks
// stay at their old piece indexes until hobj_remap_callbacks moves them.
void hobj_use_lod_data(hobj_t *hobj, hobj_lod_data *lod)
{
    if (!hobj) {
        fail("hobj_use_lod_data(): NULL hobj", "!hobj", 810);
        return;
    }
    if (!lod) {
        fail("hobj_use_lod_data(): NULL lod", "!lod", 812);
        return;
    }
    hobj->num_verts = lod->num_verts;
    hobj->skeleton->maps = lod->maps;
    // All MAX_JOINTS slots are written, not just those in use, so pieces missing from the new
    // level do not keep the old level's geometry.
    for (int i = 0; i < MAX_JOINTS; i++) {
        hobj->objects[i].object.geometry = lod->pieces[i].geometry;
        hobj->objects[i].num_verts = lod->pieces[i].num_verts;
        hobj->objects[i].skin_verts = lod->pieces[i].skin_verts;
    }
}

// Piece indexes differ between levels but joints do not, so callbacks travel by joint. It reads
// the maps stored in the two levels, not the skeleton's, and so works after hobj_use_lod_data as
// well. An old level of -1 means there is nothing to carry.
void hobj_remap_callbacks(hobj_t *hobj, int old_lod, int new_lod)
{
    if (old_lod == -1)
        return;
    if (old_lod < 0 || old_lod >= MAX_LODS) {
        fail("hobj_remap_callbacks(): bad old_lod", "(old_lod < 0) || (old_lod >= MAX_LODS)", 840);
        return;
    }
    if (new_lod < 0 || new_lod >= MAX_LODS) {
        fail("hobj_remap_callbacks(): bad new_lod", "(new_lod < 0) || (new_lod >= MAX_LODS)", 844);
        return;
    }
    const hobj_lod_data *o = hobj->lod_data[old_lod], *n = hobj->lod_data[new_lod];
    if (!(o && n)) {
        fail("hobj_remap_callbacks(): NULL LOD data", "!(o && n)", 848);
        return;
    }
    struct pair_t {
        hobj_callback_t callback;
        uintptr_t data;
    } by_joint[MAX_JOINTS] = {};
    // All callbacks are collected before any is written back, since old and new indexes may
    // overlap. A piece whose joint has no piece in the old level ends with a null callback.
    for (int i = 0; i < MAX_JOINTS; i++) {
        int j = o->maps.object_to_joint[i];
        if (j >= 0 && j < MAX_JOINTS)
            by_joint[j] = {hobj->objects[i].callback, hobj->objects[i].callback_data};
    }
    for (int i = 0; i < MAX_JOINTS; i++) {
        int j = n->maps.object_to_joint[i];
        pair_t pair = j >= 0 && j < MAX_JOINTS ? by_joint[j] : pair_t{};
        hobj->objects[i].callback = pair.callback;
        hobj->objects[i].callback_data = pair.data;
    }
}

// ---- drawing

void hobj_draw(void *data)
{
    auto *hobj = static_cast<hobj_t *>(data);
    // Cleared on every draw, so it is set only when this draw finds the object hidden; a disabled
    // object leaves with it clear.
    hobj->flags &= ~HOBJ_FLAG_OFFSCREEN;
    if (!(hobj->flags & HOBJ_FLAG_ENABLED))
        return;
    int root = root_index(hobj);
    if (root == -1) {
        fail("hobj_draw(): Bad root index", "root_index == -1", 940);
        return;
    }
    const Matrix *view = camera_get_camera_matrix();
    int vis = hobj_give_vert_vis_class(hobj);
    if (vis == DRAW_SECTOR_HIDDEN) {
        hobj->flags |= HOBJ_FLAG_OFFSCREEN;
        return;
    }
    uint32_t bound = NO_TEXTURE;
    bool state_wanted = true; // the first piece, and the first after one with its own state
    walk(hobj, root, [&](int piece) {
        const hobj_subobj &p = hobj->objects[piece];
        if (!p.object.geometry)
            return;
        // With own_draw_state of 0, 0, 1, 0 the state is set for the first, third and fourth
        // piece: the second inherits the first's, and the fourth must replace the third's.
        if (p.own_draw_state || state_wanted)
            GameDrawState_Set(p.object.drawState);
        state_wanted = p.own_draw_state != 0;
        Matrix m;
        math_matrix_multiply(&m, view, &p.object.ownMatrix);
        // Both the object and the piece need skin indexes; a piece without them is drawn by the
        // plain routines, with clipping unless the whole object is well inside.
        if (hobj->skin_verts && p.skin_verts)
            draw_skinned(&m, p, vis, &bound);
        else if (vis == DRAW_SECTOR_INSIDE)
            Draw_GeometryNoClip(&m, p.object.geometry);
        else
            Draw_GeometryClip(&m, p.object.geometry);
    });
}
