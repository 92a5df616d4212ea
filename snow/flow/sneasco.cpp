// Script objects: built from the CREATE_OBJECT blocks at race set-up, run by "easco" once a
// frame, queried for hits by the sleds.
#include "sneasco.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "col.h"
#include "mathlib.h"
#include "misc.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "sndraw.h"
#include "snship.h"

namespace
{

// Turns script blocks into scene objects, moves and draws them each frame, and answers hit queries
// against them. The close call of sneasco_kind builds one object per locator triangle;
// sneas_patch_EASObjects then links children to parents by id, once all are built. Each frame the
// easco process runs process_object over the table, parents first, which settles the message,
// motion, sector, look and matrix before calling the object's callback. A hit recorded by
// sneas_collide_EASObjects waits for the next pass, where it can start a reaction. The objects,
// geometry sets and block copies sit in file-wide tables, emptied by sneasco_kill.
constexpr const char *SOURCE = "sneasco";
constexpr float HIT_RADIUS = 1.0f; // of a hit on triangles when the object has no reaction radius

// Objects keep pointers into this table, and children and callbacks keep pointers into the object
// table, so entries must stay where they are until sneasco_kill.
EASGeometrySet sets[MAX_EAS_GEOMETRY_SETS];
int32_t set_count;
EASObject objects[MAX_EAS_OBJECTS];
int32_t object_count;
// The objects of a block point into its copy for their motion sets and their source, so a copy
// must outlive them.
EASScriptBlock *sources[MAX_EAS_OBJECTS]; // one copy per block that built objects
int32_t source_count;

// Rows: object class; columns: asking class.
constexpr int8_t class_table[SNEASCO_ASKING_CLASSES][SNEASCO_ASKING_CLASSES] = {
    {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 1, 0, 0, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 0, 0}, {0, 1, 1, 0, 0, 1, 0}, {0, 1, 0, 1, 0, 1, 0},
};

// Puts a slot into its unused state: process_object passes over a removed object, sector -1 asks
// for a sector search, and the shown values of -1 match no frame or level, so the first
// select_geometry binds a mesh. The callback record holds addresses of fields in this very slot,
// so an object cannot be copied to another slot as plain bytes.
void clear_object(EASObject *o)
{
    std::memset(static_cast<void *>(o), 0, sizeof *o);
    o->message = EAS_MSG_REMOVED;
    o->sector = -1;
    o->alpha = o->scale = 1.0f;
    o->shown_frame = o->shown_level = -1;
    o->cb = {o,        nullptr,    &o->dobj,     &o->message,     &o->sector,
             o->user,  &o->hit_kind, &o->hitter, &o->rest_frame, &o->react_frame};
}

// ---- Geometry sets ----------------------------------------------------------------------------

// "F<n>" and "L<n>" tokens after the set's name; a number below 1 stays as it is.
void set_frames_and_lod(EASGeometrySet *set, GeolibObject *g)
{
    // With a set called ROCK, the object "ROCK F2 L1" leaves " F2 L1" to split and lands in frame
    // 1 of level 0. A missing token means 0, and tokens with other first letters are ignored.
    int32_t frame = 0, level = 0;
    char rest[GEOLIB_NAME_SIZE];
    std::snprintf(rest, sizeof rest, "%s", g->name + std::strlen(set->name));
    char *save = nullptr;
    for (char *t = strtok_r(rest, " \t", &save); t; t = strtok_r(nullptr, " \t", &save)) {
        int32_t n = std::atoi(t + 1);
        // F0 and F1 therefore both mean frame 0.
        if (n >= 1)
            n--;
        if (*t == 'F' || *t == 'f')
            frame = n;
        else if (*t == 'L' || *t == 'l')
            level = n;
    }
    // A number out of range leaves the object out of the set; the warning shows the index after
    // the step down, not the number in the name.
    if (level < 0 || level >= MAX_LODS) {
        misc_warning("sneasco_set_frames_and_lod WARNING : Bad LOD #%d in \"%s\"\n", level, g->name);
        return;
    }
    if (frame < 0 || frame >= MAX_ANIM_FRAMES) {
        misc_warning("sneasco_set_frames_and_lod WARNING : Bad frame #%d in \"%s\"\n", frame, g->name);
        return;
    }
    // A frame named twice takes the later object and still counts once: the count bounds the
    // flipbook's list.
    if (!set->geometry[level][frame])
        set->frames[level]++;
    set->geometry[level][frame] = g;
    // One past the highest level named, not a count of levels: a level skipped in the names keeps
    // null entries.
    if (set->levels < level + 1)
        set->levels = level + 1;
    if (set->max_frames < set->frames[level])
        set->max_frames = set->frames[level];
}

// Gives the set of that name, built on first use and shared by later blocks whatever the letter
// case. Null means the table is full or the name too long; a name that matches no mesh still gives
// a set, with no levels.
EASGeometrySet *find_geometry_set(const char *name)
{
    for (int32_t i = 0; i < set_count; i++)
        if (strcasecmp(sets[i].name, name) == 0)
            return &sets[i];
    if (set_count >= MAX_EAS_GEOMETRY_SETS || std::strlen(name) >= SNEASCO_GEOMETRY_NAME_MAX)
        return nullptr;
    GeolibObjectList *list = Geolib_GetListOfObjsWithPrefix(name);
    EASGeometrySet *set = &sets[set_count++];
    std::memset(static_cast<void *>(set), 0, sizeof *set);
    std::snprintf(set->name, sizeof set->name, "%s", name);
    if (list) {
        for (int i = 0; i < list->count; i++)
            set_frames_and_lod(set, list->objects[i]);
        // Only the list itself is released; the set goes on pointing to the meshes it named.
        std::free(list);
    }
    // Has to come after the loop, which is what fills in the number of levels.
    lod_set_linear_distance(&set->lod, set->levels, 0.0f, 25.0f);
    return set;
}

// ---- Building -----------------------------------------------------------------------------------

// The flipbook list: the block's sequence, else every frame of the set in order.
void setup_flipbook(EASMotion *m, const EASGeometrySet *set)
{
    const EASMotionSet *s = m->set;
    m->flip_length = 0;
    if (s->flipbook_sequence[0] >= 0) {
        // The sequence ends at its first negative entry or when all its values are used.
        while (m->flip_length < SNEAS_SEQUENCE_VALUES && s->flipbook_sequence[m->flip_length] >= 0) {
            m->flip_list[m->flip_length] = s->flipbook_sequence[m->flip_length];
            m->flip_length++;
        }
    } else {
        int32_t frames = set ? set->max_frames : 0;
        for (; m->flip_length < frames; m->flip_length++)
            m->flip_list[m->flip_length] = m->flip_length;
    }
    // The list keeps at least one entry, for a dummy without a set too, so that
    // sneasco_update_frame has something to index.
    if (m->flip_length == 0)
        m->flip_list[m->flip_length++] = 0;
}

void restart_motion(EASMotion *m)
{
    const EASMotionSet *s = m->set;
    // A start outside the list falls back to the first entry, so the list must be built before
    // this runs.
    m->flip_pos = s->flipbook_start >= 0 && s->flipbook_start < m->flip_length ? s->flipbook_start : 0;
    m->flip_count = s->flipbook_speed;
    m->flip_dir = s->flipbook_reverse ? -1 : 1;
    m->flip_done = 0;
    m->alpha_pos = m->scale_pos = 0;
    m->alpha_count = s->alpha_speed;
    m->scale_count = s->scale_speed;
    // Without the reset a restarted motion goes on along its path from where it last stood.
    if (s->path_reset)
        m->path_vert = 0;
}

// Binds a motion set to its paths.
void setup_motion(EASMotion *m, const EASMotionSet *s, const EASGeometrySet *set)
{
    // A path that is not found only brings a warning: the object is still built and stays at its
    // anchor.
    std::memset(static_cast<void *>(m), 0, sizeof *m);
    m->set = s;
    if (s->path_main[0] && !(m->path = Pathlib_FindPath(s->path_main)))
        misc_warning("sneasco_setup_EASObjectMotion WARNING : Cannot find path %s\n", s->path_main);
    if (s->path_up[0] && !(m->path_up = Pathlib_FindPath(s->path_up)))
        misc_warning("sneasco_setup_EASObjectMotion WARNING : Cannot find path align %s\n", s->path_up);
    // Both paths are read with the same vertex index, so their lengths must agree. Without the up
    // path, alignment uses the world's up.
    if (m->path && m->path_up && m->path->numVerts != m->path_up->numVerts) {
        misc_warning("sneasco_setup_EASObjectMotion WARNING : path and path-up not equal\n");
        m->path_up = nullptr;
    }
    setup_flipbook(m, set);
    restart_motion(m);
}

// The frame of a locator triangle: origin at its centroid, y along its normal, x along its first
// edge.
bool locator_frame(const GeolibObject *loc, int i, Matrix *axes, Vector *centre)
{
    // Gives false when a corner lies outside the vertex list; build_objects then skips that
    // triangle and goes on.
    Vector p[3];
    for (int k = 0; k < 3; k++) {
        // The stored index is divided by 7 to get the vertex number: 14 means vertex 2.
        int32_t v = loc->polys[i].v[k] / 7;
        if (v < 0 || v >= loc->numVerts)
            return false;
        p[k] = {loc->verts[v].x, loc->verts[v].y, loc->verts[v].z};
    }
    Vector x, e2, y, z;
    math_vector_subtract(&x, &p[1], &p[0]);
    math_vector_subtract(&e2, &p[2], &p[0]);
    math_vector_cross(&y, &x, &e2);
    // A triangle without area has no normal, so it takes the identity axes but still places its
    // object at the centroid.
    if (math_vector_normalize(&y) == 0.0f || math_vector_normalize(&x) == 0.0f)
        math_matrix_copy(axes, &math_identity_matrix);
    else {
        // x lies in the triangle and y is perpendicular to it; both have unit length by now, so z
        // needs no normalizing.
        math_vector_cross(&z, &x, &y);
        math_matrix_set_columns(axes, &x, &y, &z);
    }
    *centre = {(p[0].x + p[1].x + p[2].x) / 3.0f, (p[0].y + p[1].y + p[2].y) / 3.0f,
               (p[0].z + p[1].z + p[2].z) / 3.0f};
    return true;
}

// False means memory ran out, and the caller then frees what was allocated so far. A collision
// mesh that is not found only warns, and the object is built without it.
bool setup_collision(EASObject *o, const EASScriptBlock *b)
{
    if (b->reaction_static_geometry[0] &&
        !(o->static_geometry = Geolib_FindObject(b->reaction_static_geometry, 0)))
        misc_warning("sneasco_setup_collision WARNING : cannot find collision object %s\n",
                     b->reaction_static_geometry);
    if (!b->reaction_dynamic_geometry[0])
        return true;
    GeolibObject *g = Geolib_FindObject(b->reaction_dynamic_geometry, 0);
    if (!g) {
        misc_warning("sneasco_setup_collision WARNING : cannot find collision object %s\n",
                     b->reaction_dynamic_geometry);
        return true;
    }
    // At least one element is asked for, because calloc of zero elements may give null, which
    // would read as a failure here.
    o->normals = static_cast<Vector *>(std::calloc(g->numPolys ? g->numPolys : 1, sizeof(Vector)));
    if (!o->normals) {
        misc_assert_failed(misc_format_message("sneasco_setup_collision(): Couldn't create normals for %s", g->name),
                           "!normals", SOURCE, 1120);
        return false;
    }
    o->aux = static_cast<Vector *>(std::calloc(g->numVerts ? g->numVerts : 1, sizeof(Vector)));
    if (!o->aux) {
        misc_assert_failed(misc_format_message("sneasco_setup_collision(): Couldn't create aux info for %s", g->name),
                           "!aux", SOURCE, 1131);
        return false;
    }
    for (int i = 0; i < g->numVerts; i++)
        o->aux[i] = {g->verts[i].x, g->verts[i].y, g->verts[i].z};
    for (int i = 0; i < g->numPolys; i++) {
        const int32_t *v = g->polys[i].v;
        // The normal stays zero for a triangle with a bad index; hits_triangles skips it by the
        // same test.
        if (v[0] / 7 >= g->numVerts || v[1] / 7 >= g->numVerts || v[2] / 7 >= g->numVerts)
            continue;
        Vector e1, e2;
        math_vector_subtract(&e1, &o->aux[v[1] / 7], &o->aux[v[0] / 7]);
        math_vector_subtract(&e2, &o->aux[v[2] / 7], &o->aux[v[0] / 7]);
        math_vector_cross(&o->normals[i], &e1, &e2);
        math_vector_normalize(&o->normals[i]);
    }
    // Set last, so an object with dynamic geometry also has its normals and vertex copies.
    o->dynamic_geometry = g;
    return true;
}

// Must run before clear_object, which wipes the pointers without freeing them.
void free_collision(EASObject *o)
{
    std::free(o->normals);
    std::free(o->aux);
    o->normals = o->aux = nullptr;
}

void update_matrix(EASObject *o);

// Fills the next free slot; the count goes up only at the end, so a failure leaves the slot
// unused. The block passed in must be the lasting copy, since the object keeps pointers into it.
EASObject *add_object(EASScriptBlock *b, EASGeometrySet *set, const Matrix *axes, const Vector *centre)
{
    if (object_count >= MAX_EAS_OBJECTS) {
        misc_error("sneasco_add_EASObject ERROR : Number of EAS Objects exceeded\n");
        return nullptr;
    }
    int32_t index = object_count;
    EASObject *o = &objects[index];
    clear_object(o);
    std::memcpy(o->id, b->id, sizeof o->id);
    std::memcpy(o->parent_id, b->parent_id, sizeof o->parent_id);
    o->link = b->parent_link;
    o->object_class = b->object_class;
    o->dummy = b->dummy;
    o->message = EAS_MSG_NORMAL;
    o->changed = 1;
    o->source = b;
    o->cb.source = b;
    o->geometry = b->dummy ? nullptr : set;
    o->axes = *axes;
    o->base = o->position = o->previous = *centre;
    // When locators are used the triangle's axes give the orientation, and the script's starting
    // rotation is dropped.
    for (int k = 0; k < 3; k++)
        o->rotation[k] = (b->use_locators ? 0.0f : b->motion[0].rotation[k]);
    o->alpha = b->alpha;
    o->scale = b->strength;
    // Needs o->geometry set already: the default flipbook is sized by its frame count, and a dummy
    // has none.
    for (int m = 0; m < EAS_MOTION_SETS; m++)
        setup_motion(&o->motion[m], &b->motion[m], o->geometry);
    o->delay = b->motion[0].delay;
    o->callback = b->callback;
    o->has_int_data = b->has_int_data;
    o->has_float_data = b->has_float_data;
    o->has_string = b->has_string;
    std::memcpy(o->int_data, b->int_data, sizeof o->int_data);
    std::memcpy(o->float_data, b->float_data, sizeof o->float_data);
    std::memcpy(o->string, b->string, sizeof o->string);
    o->has_reaction = b->reaction_set;
    o->reaction_radius = b->reaction_radius;
    o->life = b->reaction_life;
    o->reaction_reset = b->reaction_reset;
    if (!setup_collision(o, b)) {
        free_collision(o);
        clear_object(o);
        return nullptr;
    }
    Objlib_InitObject(&o->dobj); // a dummy's matrix carries what follows it
    update_matrix(o);            // event 0 comes before the first pass and reads it
    if (!o->dummy) {
        o->dobj.drawState = draw_state_scenery;
        char name[SNEAS_NAME_SIZE + 8]; // the draw list keeps what fits
        std::snprintf(name, sizeof name, "%d:%s", index, o->id[0] ? o->id : "noid");
        Objlib_AddObject(&o->dobj, name, SNEASCO_DISPLAY_ID, b->draw_order, nullptr, Draw_VertexColorObjectCallback);
    }
    object_count++;
    return o;
}

// Nothing is built when the locator object is not found, and that case is silent; a full table is
// reported.
void build_objects(const EASScriptBlock *block)
{
    EASGeometrySet *set = nullptr;
    if (!block->dummy && !(set = find_geometry_set(block->geometry)))
        return;
    GeolibObject *loc = block->locators[0] ? Geolib_FindObject(block->locators, 0) : nullptr;
    if (!loc || source_count >= MAX_EAS_OBJECTS || object_count >= MAX_EAS_OBJECTS) {
        if (loc)
            misc_error("sneasco_add_EASObject ERROR : Number of EAS Objects exceeded\n");
        return;
    }
    // The caller's block is not kept. One copy serves every object made from this block.
    EASScriptBlock *copy = static_cast<EASScriptBlock *>(std::malloc(sizeof *copy));
    if (!copy) {
        misc_assert_failed("sneasco_add_EASObjects(): Out of memory", "!block", SOURCE, 1204);
        return;
    }
    *copy = *block;
    int32_t made = 0;
    for (int i = 0; i < loc->numPolys; i++) {
        Matrix axes;
        Vector centre;
        if (!locator_frame(loc, i, &axes, &centre))
            continue;
        // A bad triangle above is only skipped, but a failure here, from a full table or lack of
        // memory, ends the block with the objects made so far.
        if (!add_object(copy, set, &axes, &centre))
            break;
        made++;
    }
    // With no object made nothing points to the copy, so it is freed at once instead of waiting
    // for sneasco_kill.
    if (made)
        sources[source_count++] = copy;
    else
        std::free(copy);
}

// ---- Running --------------------------------------------------------------------------------------

EASMotion *active_motion(EASObject *o)
{
    // A child takes over its parent's reaction message even when it has no reaction of its own; it
    // then keeps playing its normal set.
    return &o->motion[o->message == EAS_MSG_REACTION && o->has_reaction ? EAS_MOTION_REACTION : EAS_MOTION_NORMAL];
}

// A sequence of values ended by a negative one, stepped like the flipbook; gives the value shown.
float step_values(const float *values, int32_t speed, int32_t loop, int32_t *pos, int32_t *count, float current)
{
    // An empty sequence leaves the value the object already has.
    if (values[0] < 0.0f)
        return current;
    // With the values 1, 0.5 and an end mark, speed 1 and looping, the calls give 0.5, 1, 0.5 and
    // so on. Without the loop the last value stays.
    if (--*count < 1) {
        *count = speed;
        if (values[*pos + 1] >= 0.0f && *pos + 1 < SNEAS_SEQUENCE_VALUES)
            ++*pos;
        else if (loop)
            *pos = 0;
    }
    return values[*pos];
}

// The axes of a path-aligned object: z along the path, y toward the up path (or world up).
void align_to_path(EASObject *o, const EASMotion *m)
{
    const PathVert *v = m->path->verts;
    int32_t i = m->path_vert, n = m->path->numVerts;
    if (n < 2)
        return;
    // The last vertex has no next one and borrows the segment before it: with 5 vertices, vertex 4
    // uses the step from 3 to 4.
    int32_t a = i + 1 < n ? i : i - 1;
    Vector z = {v[a + 1].x - v[a].x, v[a + 1].y - v[a].y, v[a + 1].z - v[a].z}, up = {0.0f, 1.0f, 0.0f}, x, y;
    // The up direction runs from the path's vertex to the up path's vertex of the same number.
    if (m->path_up)
        up = {m->path_up->verts[i].x - v[i].x, m->path_up->verts[i].y - v[i].y, m->path_up->verts[i].z - v[i].z};
    math_vector_cross(&x, &up, &z);
    // Two equal vertices, or an up direction parallel to the path, give no usable frame, and the
    // object keeps its former axes.
    if (math_vector_normalize(&z) == 0.0f || math_vector_normalize(&x) == 0.0f)
        return;
    // y is rebuilt from z and x because the up direction itself need not be perpendicular to the
    // path.
    math_vector_cross(&y, &z, &x);
    math_matrix_set_columns(&o->axes, &x, &y, &z);
}

// Where the parent puts the object before its own path.
Vector anchor(const EASObject *o)
{
    const EASObject *p = o->parent;
    if (!p)
        return o->base;
    if (o->link == EAS_LINK_ABSOLUTE)
        return p->position;
    // The base is an offset from the parent here, since sneas_patch_EASObjects has subtracted the
    // parent's position.
    if (o->link == EAS_LINK_RELATIVE)
        return {p->position.x + o->base.x, p->position.y + o->base.y, p->position.z + o->base.z};
    // The object keeps its own base and adds what the parent has moved: base 10 and a parent gone
    // from 4 to 6 give 12.
    return {o->base.x + p->position.x - p->base.x, o->base.y + p->position.y - p->base.y,
            o->base.z + p->position.z - p->base.z};
}

// Paths and rotation; gives whether the object moved.
void advance_motion(EASObject *o, EASMotion *m)
{
    // The result is left in o->position; process_object compares it with o->previous to see
    // whether the object moved.
    const EASMotionSet *s = m->set;
    // The delay holds back rotation and path steps only; the object still follows its parent
    // meanwhile.
    if (o->delay <= 0) {
        for (int k = 0; k < 3; k++)
            o->rotation[k] = std::fmod(o->rotation[k] + s->drotation[k], 360.0f);
        if (m->path && m->path->numVerts > 0) {
            int32_t n = m->path->numVerts, next = m->path_vert + s->path_speed;
            // With 10 vertices, vertex 8 and speed 3, next is 11: a looping path goes to vertex 1,
            // any other stops at 9.
            m->path_vert = next < n ? next : s->path_loop ? next % n : n - 1;
        }
    }
    Vector at = anchor(o);
    if (m->path && m->path->numVerts > 0) {
        const PathVert &v = m->path->verts[m->path_vert], &first = m->path->verts[0];
        // An absolute path ignores the anchor. Otherwise its first vertex is the zero point:
        // anchor 100, first vertex 10 and current vertex 14 give 104.
        if (s->path_abs)
            at = {v.x, v.y, v.z};
        else
            at = {at.x + v.x - first.x, at.y + v.y - first.y, at.z + v.z - first.z};
        if (s->path_align)
            align_to_path(o, m);
    }
    o->position = at;
}

void update_matrix(EASObject *o)
{
    // r and t take turns as source and target, so the rotations build up about x, then y, then z
    // before the object's axes are applied.
    Matrix r = math_identity_matrix, t;
    math_matrix_rotate_x(&t, &r, math_degrees_to_radians(o->rotation[0]));
    math_matrix_rotate_y(&r, &t, math_degrees_to_radians(o->rotation[1]));
    math_matrix_rotate_z(&t, &r, math_degrees_to_radians(o->rotation[2]));
    math_matrix_multiply(&r, &o->axes, &t);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            r.m[row * 4 + col] *= o->scale;
    // Comes after the scaling, so that the position itself is not scaled.
    math_matrix_set_translation(&r, &o->position);
    o->dobj.ownMatrix = r;
}

// On a failed check the former mesh stays bound and the shown values are not updated, so the next
// visible pass tries again.
void select_geometry(EASObject *o)
{
    if (o->frame == o->shown_frame && o->level == o->shown_level)
        return;
    if (o->frame < 0 || o->frame >= MAX_ANIM_FRAMES) {
        misc_assert_failed("sneasco_process_EASObject(): Bad frame number", "(frame < 0) || (frame >= MAX_ANIM_FRAMES)",
                           SOURCE, 1412);
        return;
    }
    if (o->level < 0 || o->level >= MAX_LODS) {
        misc_assert_failed("sneasco_process_EASObject(): Bad LOD number", "(lod < 0) || (lod >= MAX_LODS)", SOURCE,
                           1416);
        return;
    }
    GeolibObject *g = o->geometry ? o->geometry->geometry[o->level][o->frame] : nullptr;
    if (!g) {
        misc_assert_failed("sneasco_process_EASObject(): NULL geometry assigned", "!geometry", SOURCE, 1421);
        return;
    }
    o->dobj.geometry = g;
    o->shown_frame = o->frame;
    o->shown_level = o->level;
}

// A sled within the reaction radius sets its bit for this frame.
void contact_test(EASObject *o)
{
    // A radius of 0 turns the test off. The bits set here can be read by the callback of the same
    // pass, and sneasco_proc clears them after it.
    if (o->reaction_radius <= 0.0f)
        return;
    float r2 = o->reaction_radius * o->reaction_radius;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        const snow_ship_t *ship = snship_get_ship(e);
        if (ship && ship->type != SNSHIP_NONE && math_vector_distance2(&ship->position, &o->position) < r2)
            o->contact |= 1u << e;
    }
}

// Event 5, once for an object that got event 0.
void send_exit(EASObject *o)
{
    if (!o->callback || !o->started)
        return;
    // Cleared before the call, so the exit event goes out once even if several ways of removal
    // lead here.
    o->started = 0;
    o->callback(EAS_CB_EXIT, &o->cb);
}

// The edge events go out for one pass, because process_object clears the changed flag right after
// asking.
int32_t callback_message(const EASObject *o)
{
    if (o->message == EAS_MSG_NORMAL)
        return o->changed ? EAS_CB_NORMAL_EDGE : EAS_CB_NORMAL;
    if (o->message == EAS_MSG_REACTION)
        return o->changed ? EAS_CB_REACTION_EDGE : EAS_CB_REACTION;
    return EAS_CB_NORMAL;
}

// The reaction state for this pass; gives true when the reaction's life ran out now.
bool update_message(EASObject *o)
{
    // A child takes its state from its parent and does not count a life or react to hits itself.
    // For a child, true means that the removal has just been taken over.
    if (o->parent) {
        // A parent removed from outside takes its children with it.
        int32_t m = o->parent->message == EAS_MSG_REMOVED ? EAS_MSG_REMOVE : o->parent->message;
        // A child set to be removed from outside stays so.
        if (m != o->message && m <= EAS_MSG_REMOVE && o->message != EAS_MSG_REMOVE) {
            o->message = m;
            o->changed = 1;
        }
        return m == EAS_MSG_REMOVE && o->changed;
    }
    // The trigger marks the message as changed, so the test below returns at once and the starting
    // pass does not use up any life.
    if (o->hit && o->has_reaction && o->message == EAS_MSG_NORMAL)
        sneas_trigger_reaction(o);
    // A negative life lasts without end. A life of 3 counts down to 2, 1 and 0, so the reaction
    // ends on the third pass after the starting one.
    if (o->message != EAS_MSG_REACTION || o->changed || o->life < 0 || --o->life > 0)
        return false;
    o->changed = 1;
    if (o->reaction_reset) {
        o->message = EAS_MSG_NORMAL;
        return false;
    }
    o->message = EAS_MSG_REMOVE;
    return true;
}

void process_object(EASObject *o)
{
    if (o->message == EAS_MSG_REMOVED || o->processed)
        return;
    o->processed = 1; // set first: a parent cycle left by the patch cannot recurse
    // The child reads the parent's message, position and sector below, so these must be of this
    // frame. The processed flag keeps the parent from running twice when the table reaches it.
    if (o->parent)
        process_object(o->parent);
    int32_t was = o->message;
    bool expired = update_message(o);
    // An object that expired in this pass runs to the end of it and gets its exit event there; it
    // comes through here on the next pass, when send_exit finds nothing left to send.
    if (o->message == EAS_MSG_REMOVE && !expired) {
        if (!o->dummy)
            Objlib_HideObject(&o->dobj);
        o->message = EAS_MSG_REMOVED;
        o->changed = 1;
        send_exit(o); // removed from outside: its pieces and counters go with it
        return;
    }
    EASMotion *m = active_motion(o);
    if (o->message == EAS_MSG_REACTION && was != EAS_MSG_REACTION && o->has_reaction) {
        // The reaction plays from its beginning, with its own delay in place of what was left of
        // the old one.
        restart_motion(m);
        o->delay = m->set->delay;
    }
    if (!expired)
        advance_motion(o, m);
    if (!o->dummy) {
        o->frame = sneasco_update_frame(m, o->delay);
        *(m == &o->motion[EAS_MOTION_NORMAL] ? &o->rest_frame : &o->react_frame) = o->frame;
        if (o->geometry && o->geometry->levels > 0) {
            o->level = lod_select_by_loc(&o->geometry->lod, o->position.x, o->position.y, o->position.z);
            // The distance may ask for a coarser level than the set has; the last one serves
            // instead.
            if (o->level >= o->geometry->levels)
                o->level = o->geometry->levels - 1;
        }
    }
    if (o->parent)
        o->sector = o->parent->sector;
    else if (o->sector < 0 || !math_vector_equal(&o->position, &o->previous))
        o->sector = Pathlib_GetNearestSector(&o->position);
    o->visible = sectorm_sector_is_visible(o->sector);
    if (!o->dummy) {
        if (o->visible)
            Objlib_ShowObject(&o->dobj);
        else
            Objlib_HideObject(&o->dobj);
    }
    // Alpha and scale sequences pause out of sight, while path, rotation and flipbook run on.
    if (o->visible) {
        if (!o->dummy) {
            const EASMotionSet *s = m->set;
            o->alpha = step_values(s->alpha_sequence, s->alpha_speed, s->alpha_loop, &m->alpha_pos, &m->alpha_count,
                                   o->alpha);
            o->scale = step_values(s->scale_sequence, s->scale_speed, s->scale_loop, &m->scale_pos, &m->scale_count,
                                   o->scale);
            // Alpha goes into the top byte over white: 0.5 gives 127 and a colour of 0x7FFFFFFF.
            o->dobj.color = static_cast<uint32_t>(o->alpha * 255.0f) << 24 | 0xFFFFFFu;
            select_geometry(o);
        }
        contact_test(o);
    }
    // Must come after motion and scale are settled; the hit queries use this matrix until the next
    // pass.
    update_matrix(o);
    // Counted down after use: a delay of 2 holds the motion for two passes and lets it go on the
    // third.
    if (o->delay > 0)
        o->delay--;
    int32_t message = callback_message(o);
    // Cleared before the callback, so a message that the callback sets still counts as changed on
    // the next pass.
    o->changed = 0;
    if (expired)
        send_exit(o);
    else if (o->callback)
        o->callback(message, &o->cb);
    o->previous = o->position;
}

// The query point in the object's own frame.
Vector to_local(const EASObject *o, const Vector *p)
{
    Matrix inverse;
    Vector local = *p;
    // A matrix without an inverse, as with a scale of 0, leaves the point in world coordinates.
    if (math_matrix_invert(&inverse, &o->dobj.ownMatrix))
        math_matrix_transform_point(&local, &inverse, p);
    return local;
}

bool inside_volume(const GeolibObject *g, const Vector *p)
{
    const GeolibBVolume *b = g ? g->bvolume : nullptr;
    if (!b)
        return false;
    if (b->type == GEOLIB_BVOLUME_SPHERE) {
        Vector c = {b->data[0], b->data[1], b->data[2]};
        return math_vector_distance2(&c, p) < b->data[3] * b->data[3];
    }
    // The box comes as eight corners in no assumed order, so its limits are gathered over all of
    // them. Points on a face count as inside, whereas the sphere above leaves out its surface.
    Vector lo = {b->data[0], b->data[1], b->data[2]}, hi = lo;
    for (int k = 1; k < 8; k++) {
        const float *c = &b->data[k * 3];
        lo = {std::fmin(lo.x, c[0]), std::fmin(lo.y, c[1]), std::fmin(lo.z, c[2])};
        hi = {std::fmax(hi.x, c[0]), std::fmax(hi.y, c[1]), std::fmax(hi.z, c[2])};
    }
    return p->x >= lo.x && p->x <= hi.x && p->y >= lo.y && p->y <= hi.y && p->z >= lo.z && p->z <= hi.z;
}

bool hits_triangles(const EASObject *o, const Vector *p)
{
    const GeolibObject *g = o->dynamic_geometry;
    ColSphere sphere;
    const Vector none = {0.0f, 0.0f, 0.0f};
    // The sphere is in the object's own frame, so its reach grows with the object: at scale 2 a
    // radius of 1 covers 2 world units.
    col_init_sphere(&sphere, o->reaction_radius > 0.0f ? o->reaction_radius : HIT_RADIUS, p, &none, nullptr);
    for (int i = 0; i < g->numPolys; i++) {
        const int32_t *v = g->polys[i].v;
        if (v[0] / 7 >= g->numVerts || v[1] / 7 >= g->numVerts || v[2] / 7 >= g->numVerts)
            continue;
        ColTriangle tri;
        col_init_triangle(&tri, &o->aux[v[0] / 7], &o->aux[v[1] / 7], &o->aux[v[2] / 7], &o->normals[i]);
        ColContact contact;
        if (col_sphere_triangle(&sphere, &tri, &contact))
            return true;
    }
    return false;
}

// A static shape decides alone. A dynamic one must first contain the point in its volume, so a
// mesh without a volume gives no hit. With neither, the plain reaction radius counts, in world
// units and without the scale.
bool hit_test(const EASObject *o, const Vector *position)
{
    Vector local = to_local(o, position);
    if (o->static_geometry)
        return inside_volume(o->static_geometry, &local);
    if (o->dynamic_geometry)
        return inside_volume(o->dynamic_geometry, &local) && hits_triangles(o, &local);
    return math_vector_distance2(position, &o->position) < o->reaction_radius * o->reaction_radius;
}

bool set_for_collision(const EASObject *o)
{
    return o->static_geometry || o->dynamic_geometry || o->reaction_radius > 0.0f;
}

} // namespace

// The open call tells whether there is room for another object, and the close call builds from the
// finished block. The answer is 1 after a close call even when nothing could be built.
int32_t sneasco_kind(int32_t call, EASScriptBlock *block)
{
    if (call == SNEAS_KIND_OPEN)
        return object_count < MAX_EAS_OBJECTS;
    if (call == SNEAS_KIND_CLOSE && block)
        build_objects(block);
    return 1;
}

// Clears the tables without freeing anything, so objects of an earlier race must have gone through
// sneasco_kill first.
void sneasco_init()
{
    std::memset(static_cast<void *>(sets), 0, sizeof sets);
    set_count = 0;
    for (EASObject &o : objects)
        clear_object(&o);
    object_count = 0;
    iqcreate("easco", SNEASCO_CLASS, sneasco_proc, 0, 0, 0, 0);
}

void sneasco_kill()
{
    // The draw list is emptied while the display objects are still intact, before clear_object
    // wipes them.
    Objlib_RemoveObjectsById(SNEASCO_DISPLAY_ID);
    killall(SNEASCO_CLASS, 0xFFFF);
    for (int32_t i = 0; i < object_count; i++) {
        EASObject *o = &objects[i];
        // Exit events go out while the block copies still exist, since a callback can reach its
        // source through the record it is given.
        send_exit(o);
        free_collision(o);
    }
    for (EASObject &o : objects)
        clear_object(&o);
    object_count = 0;
    for (int32_t i = 0; i < source_count; i++)
        std::free(sources[i]);
    source_count = 0;
    set_count = 0;
}

void sneas_patch_EASObjects()
{
    // Runs after all blocks are built, because a parent may stand later in the table than its
    // child.
    for (int32_t i = 0; i < object_count; i++) {
        EASObject *o = &objects[i];
        o->parent = nullptr;
        if (o->parent_id[0]) {
            bool self = false;
            for (int32_t j = 0; j < object_count && !o->parent; j++) {
                if (strcasecmp(objects[j].id, o->parent_id) != 0)
                    continue;
                // An object may share its id with the parent it names, so its own entry is noted
                // and the search goes on to another of that name.
                if (j == i)
                    self = true;
                else
                    o->parent = &objects[j];
            }
            if (self && !o->parent)
                misc_error("sneas_patch_EASObjects ERROR : Trying to link object to itself\n");
        }
        // A chain that comes back to the object would make "parent first" endless: cut it here.
        for (const EASObject *p = o->parent; p; p = p->parent)
            if (p == o) {
                misc_error("sneas_patch_EASObjects ERROR : Parent loop through \"%s\" cut\n", o->id);
                o->parent = nullptr;
                break;
            }
        // A relative child's base becomes an offset: base 12 under a parent at 10 turns into 2.
        // The link stays relative, so a second run would subtract again; patch once per build.
        // Other links besides absolute become 1, which follows the parent's displacement.
        if (!o->parent)
            o->link = EAS_LINK_NONE;
        else if (o->link == EAS_LINK_RELATIVE)
            math_vector_subtract_from(&o->base, &o->parent->position);
        else if (o->link != EAS_LINK_ABSOLUTE)
            o->link = 1;
    }
}

void sneasco_proc(intptr_t *)
{
    sleep_me(1); // the objects are built after the process starts
    for (int32_t i = 0; i < object_count; i++)
        if (objects[i].callback) {
            // Marks that an exit event is owed; send_exit stays silent for objects without this
            // mark.
            objects[i].started = 1;
            objects[i].callback(EAS_CB_INIT, &objects[i].cb);
        }
    for (;;) {
        for (int32_t i = 0; i < object_count; i++)
            process_object(&objects[i]);
        for (int32_t i = 0; i < object_count; i++) {
            // Reset only after the whole pass, since a child early in the table may already have
            // run a parent further on. Clearing the hit here also lets the object be hit again.
            objects[i].processed = 0;
            objects[i].hit = 0;
            objects[i].contact = 0;
        }
        sleep_me(1);
    }
}

int32_t sneasco_update_frame(EASMotion *m, int32_t delay)
{
    const EASMotionSet *s = m->set;
    // While the delay runs the count stands still. With speed 3 the starting entry then shows for
    // two calls and each later one for three.
    if (delay <= 0 && --m->flip_count < 1) {
        m->flip_count = s->flipbook_speed;
        int32_t last = m->flip_length - 1, next = m->flip_pos + m->flip_dir;
        // For entries 0 to 3, back and forth plays 2, 3, 2, 1, 0, 1: the end entry is not repeated
        // on the turn. A plain loop jumps from 3 to 0, and without a loop 3 stays.
        if (next > last) {
            m->flip_done = 1;
            if (!s->flipbook_loop)
                next = last;
            else if (s->flipbook_b_and_f) {
                m->flip_dir = -1;
                next = last - 1;
            } else
                next = 0;
        } else if (next < 0) {
            m->flip_done = 1;
            if (!s->flipbook_loop)
                next = 0;
            else if (s->flipbook_b_and_f) {
                m->flip_dir = 1;
                next = 1;
            } else
                next = last;
        }
        // One entry back and forth has nowhere to turn to.
        m->flip_pos = next < 0 || next > last ? 0 : next;
    }
    if (m->flip_pos < 0 || m->flip_pos >= m->flip_length) {
        misc_assert_failed("sneasco_update_frame(): Bad flipbook frame", "(pos < 0) || (pos >= length)", SOURCE, 1310);
        m->flip_pos = 0;
    }
    return m->flip_list[m->flip_pos];
}

EASCallbackObject *sneas_find_EASObject(const char *name)
{
    // An empty name would otherwise match the first object that has no id.
    if (!name || !name[0])
        return nullptr;
    // Several objects of one block share an id, and the first in the table is the one given.
    for (int32_t i = 0; i < object_count; i++)
        if (strcasecmp(objects[i].id, name) == 0)
            return &objects[i].cb;
    return nullptr;
}

int32_t sneas_find_EASEntityIndex(const EASCallbackObject *entity)
{
    const EASObject *o = entity ? entity->object : nullptr;
    // The pointer must lie among the objects in use. A bad one gives 0 after the assertion, the
    // same number as the first object of a name.
    if (!o || o < objects || o >= objects + object_count) {
        misc_assert_failed("sneas_find_EASEntityIndex(): Bad entity", "!entity", SOURCE, 1702);
        return 0;
    }
    int32_t n = 0;
    // Counts the earlier objects of the same id: the third one named lamp gets 2.
    for (const EASObject *p = objects; p < o; p++)
        if (strcasecmp(p->id, o->id) == 0)
            n++;
    return n;
}

void sneas_set_EASObject_message(EASObject *object, int32_t message)
{
    // Sending the message an object already has does nothing, so its edge event is not repeated.
    if (object->message != message) {
        object->message = message;
        object->changed = 1;
    }
}

void sneas_trigger_reaction(EASObject *object)
{
    if (!object->has_reaction)
        return;
    if (object->message != EAS_MSG_REACTION) {
        object->message = EAS_MSG_REACTION;
        object->changed = 1;
    }
    // Also done when the reaction is already running: a new trigger starts its life afresh without
    // another edge event.
    object->life = object->source ? object->source->reaction_life : -1;
}

int32_t sneas_collide_EASObjects(int32_t sector, const Vector *position, int32_t asking_class, void *asker,
                                 void **hits)
{
    if (asking_class < 0 || asking_class >= SNEASCO_ASKING_CLASSES)
        return 0;
    int32_t n = 0;
    // The limit bounds the writes to hits, so that array must have room for SNEAS_MAX_HITS
    // entries.
    for (int32_t i = 0; i < object_count && n < SNEAS_MAX_HITS; i++) {
        EASObject *o = &objects[i];
        // Class 3, for example, answers to asking classes 1 and 2 only, and class 0 to none.
        // Children are left out because they follow their parent's state. An object in sector 20
        // is tested for queries from sectors 6 to 34.
        if (o->object_class <= 0 || o->object_class >= SNEASCO_ASKING_CLASSES ||
            !class_table[o->object_class][asking_class] || o->parent || !set_for_collision(o) ||
            std::abs(sector - o->sector) >= 15 || o->message != EAS_MSG_NORMAL || o->hit)
            continue;
        if (!hit_test(o, position))
            continue;
        // Recorded even when the caller passes no array. The hit flag keeps the object out of
        // further queries until the next pass has dealt with it.
        o->hitter = asker;
        o->hit = 1;
        o->hit_kind = asking_class;
        if (hits)
            hits[n] = &o->cb;
        n++;
    }
    return n;
}

int32_t sneasco_get_count() { return object_count; }

EASObject *sneasco_get_object(int32_t index)
{
    return index >= 0 && index < object_count ? &objects[index] : nullptr;
}

int32_t sneasco_get_geometry_set_count() { return set_count; }
