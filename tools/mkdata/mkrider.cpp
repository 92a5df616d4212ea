// Rider pieces are prisms along their bones, at the absolute joint positions of the rider
// skeleton table the game builds its skeletons from; the animations turn those joints.
#include "mkrider.h"

#include <cmath>
#include <cstdio>

#include "miff.h"
#include "mkbank.h"
#include "mkvrk.h"
#include "snplayer.h"

namespace
{

// Texture coordinates run 0 to 256 along the bone, and vertex k of a ring takes s = 256 * k /
// sides: with 8 sides, vertex 2 gets 64.
constexpr float TEXTURE_SPAN = 256.0f;
const int PRISM_SIDES[SNPLAYER_FILE_LODS] = {8, 6, 4, 3, 0}; // 0: a single triangle
constexpr float PI = 3.14159265f;

// A piece: its body joint, where the bone ends (from the joint), its radius and colour slot.
struct piece_t {
    // An index into snplayer_joint_places, counted without "sledbone", so a joint's pose slot is
    // this number plus one.
    int joint;
    // Must not be the zero vector: piece() divides by its length to get the bone's direction.
    float end[3];
    float radius;
    // 0 picks from SUITS by character; the others index PAINT at paint - 1.
    int paint; // 0 suit, 1 skin, 2 boots, 3 helmet
};
// Every joint between the root and a piece has a piece of its own: the object walks its
// hierarchy through pieces only. Joint -1 is "sledbone", the seat of the riders it roots.
const piece_t PIECES[] = {
    {-1, {0, 0.06f, 0}, 0.16f, 2},     {0, {0, 0.15f, 0}, 0.14f, 0},      {1, {0, 0.15f, 0.02f}, 0.15f, 0},
    {2, {0, 0.2f, 0}, 0.16f, 0},       {3, {0, 0.12f, 0.02f}, 0.05f, 1},  {4, {0, 0.2f, 0.02f}, 0.1f, 1},
    {5, {-0.12f, 0, 0}, 0.06f, 0},     {6, {-0.04f, -0.14f, 0.18f}, 0.05f, 0}, {7, {0, -0.02f, 0.2f}, 0.045f, 0},
    {9, {0.12f, 0, 0}, 0.06f, 0},      {10, {0.04f, -0.14f, 0.18f}, 0.05f, 0}, {11, {0, -0.02f, 0.2f}, 0.045f, 0},
    {13, {0, -0.04f, 0.38f}, 0.07f, 0}, {14, {0, -0.32f, 0.04f}, 0.06f, 0}, {16, {0, -0.04f, 0.38f}, 0.07f, 0},
    {17, {0, -0.32f, 0.04f}, 0.06f, 0}, {15, {0, -0.04f, 0.16f}, 0.05f, 2}, {18, {0, -0.04f, 0.16f}, 0.05f, 2},
    {21, {0, 0.09f, 0}, 0.11f, 3},
};
// Suit colours by character, then skin, boots and helmet.
const uint32_t SUITS[SNPLAYER_LIBRARIES] = {0xD04010, 0x2060E0, 0x20A020, 0xE0C020, 0x9030C0, 0x20B0B0, 0xE02080};
const uint32_t PAINT[3] = {0xF0C090, 0x303030, 0xF0F0F0};
constexpr uint32_t WHITE = 0xFFFFFF;

// Adds up the offsets from the joint to its topmost ancestor, whose negative parent ends the loop.
// No rotation enters, so this is the place in the unturned skeleton. For -1 the loop doesn't run
// and the origin comes back.
Vector absolute(int joint) // -1: "sledbone", at the origin
{
    Vector p = {0, 0, 0};
    for (int j = joint; j >= 0; j = snplayer_joint_places[j].parent) {
        p.x += snplayer_joint_places[j].offset[0];
        p.y += snplayer_joint_places[j].offset[1];
        p.z += snplayer_joint_places[j].offset[2];
    }
    return p;
}

Vector cross(const Vector &a, const Vector &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The length must not be zero, as nothing guards the division.
Vector unit(Vector v)
{
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

void add_tri(mkscene_geometry *g, int a, int b, int c) { g->polys.push_back({{a, b, c}, 0, 0, 0}); }

// A prism from the joint along its bone, wound so its normals point out.
mkscene_geometry piece(const std::string &stem, const piece_t &p, int lod, uint32_t color)
{
    mkscene_geometry g;
    g.name = stem + "_" + (p.joint < 0 ? SNPLAYER_SLEDBONE : snplayer_joint_places[p.joint].name);
    g.textures = {mkrider_paint(color)};
    g.bvolume = GEOLIB_BVOLUME_BOX;
    Vector a = absolute(p.joint);
    Vector d = unit({p.end[0], p.end[1], p.end[2]});
    // The helper axis must not be parallel to the bone, or the cross product is zero and unit()
    // divides by zero. The shin end {0, -0.32, 0.04} has d.y of about -0.99 and so takes the x
    // axis; the thigh end {0, -0.04, 0.38} has about -0.1 and takes y.
    Vector u = unit(cross(d, std::fabs(d.y) > 0.9f ? Vector{1, 0, 0} : Vector{0, 1, 0}));
    // Needs no unit(): d and u are perpendicular and of length one. Since u x v = d, angles grow
    // anticlockwise when seen from the bone's end, and the windings below rely on that.
    Vector v = cross(d, u);
    int sides = PRISM_SIDES[lod];
    // The coarsest level is a flat triangle, its base across the joint and its tip at the bone's
    // end. It is added in both windings so that it has a front on either side.
    if (sides == 0) {
        g.verts = {{a.x - u.x * p.radius, a.y - u.y * p.radius, a.z - u.z * p.radius, 0, 0, WHITE, 0},
                   {a.x + u.x * p.radius, a.y + u.y * p.radius, a.z + u.z * p.radius, TEXTURE_SPAN, 0, WHITE, 0},
                   {a.x + p.end[0], a.y + p.end[1], a.z + p.end[2], TEXTURE_SPAN / 2, TEXTURE_SPAN, WHITE, 0}};
        add_tri(&g, 0, 1, 2);
        add_tri(&g, 0, 2, 1);
        return g;
    }
    // Ring 0 lies round the joint and fills vertices 0 to sides - 1; ring 1 is the same circle
    // moved by the bone's end and fills sides to 2 * sides - 1. The indices below depend on this
    // order.
    for (int ring = 0; ring < 2; ring++) {
        for (int k = 0; k < sides; k++) {
            float t = 2.0f * PI * static_cast<float>(k) / static_cast<float>(sides);
            float c = std::cos(t) * p.radius, s = std::sin(t) * p.radius;
            g.verts.push_back({a.x + u.x * c + v.x * s + ring * p.end[0], a.y + u.y * c + v.y * s + ring * p.end[1],
                               a.z + u.z * c + v.z * s + ring * p.end[2], TEXTURE_SPAN * k / sides,
                               ring * TEXTURE_SPAN, WHITE, 0});
        }
    }
    for (int k = 0; k < sides; k++) {
        // Wraps the last face back to the first vertex. With 4 sides, k = 3 gives n = 0 and the
        // triangles 3, 4, 0 and 3, 7, 4. Corners run clockwise seen from outside, as on the caps.
        int n = (k + 1) % sides;
        add_tri(&g, k, sides + n, n);
        add_tri(&g, k, sides + k, sides + n);
    }
    // Closes both ends with fans of sides - 2 triangles. The far cap swaps its last two corners
    // because it faces the other way. An 8-sided piece thus has 16 side and 12 cap triangles.
    for (int k = 1; k + 1 < sides; k++) {
        add_tri(&g, 0, k, k + 1);
        add_tri(&g, sides, sides + k + 1, sides + k);
    }
    return g;
}

// The skeleton's joint count includes "sledbone" where there is one, so it is taken off to leave
// the joints that PIECES numbers from 0.
int body_joints(int character) { return snplayer_joint_count(character) - snplayer_sledbone_root(character); }
// Model files and the piece count both go through this test, so they agree. It takes a character's
// body joints to be the first ones of the shared table.
bool has_piece(int character, const piece_t &p)
{
    return p.joint < 0 ? snplayer_sledbone_root(character) != 0 : p.joint < body_joints(character);
}

// ---- animations

using quat = std::vector<float>;
// A quaternion in x, y, z, w order, the angle in radians. The axis must have length one, or the
// result isn't a unit quaternion.
quat turn(float x, float y, float z, float angle)
{
    float s = std::sin(angle / 2);
    return {x * s, y * s, z * s, std::cos(angle / 2)};
}
// The Hamilton product. Swapping the operands changes the result when the axes differ, as they do
// in swing().
quat multiply(const quat &a, const quat &b)
{
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// A pose at time t (0..1 over the animation): a joint's turn and lift.
struct pose_t {
    quat rot[SNPLAYER_BODY_JOINTS + 1]; // [0] "sledbone", then the body joints
    float lift = 0.0f;                  // of the pelvis
};
using pose_fn = void (*)(pose_t *pose, float t);

// Slots of pose_t::rot, one above the joint's index in the table: PELVIS is joint 0.
enum { SLED = 0, PELVIS = 1, SPINE1 = 2, SPINE2 = 3, HEAD = 5, L_UPPER = 7, L_FORE = 8, R_UPPER = 11, R_FORE = 12 };

// Fills every slot, which a new pose_t leaves as empty vectors. Each pose function has to start
// here, directly or through a helper such as bend(): animation() appends whatever a slot holds,
// and an empty one would leave its track four floats short for that frame. The lift isn't touched;
// it starts at zero.
void rest(pose_t *pose, float)
{
    for (quat &q : pose->rot)
        q = {0, 0, 0, 1};
    // Hands forward on the handlebar.
    pose->rot[L_UPPER] = turn(1, 0, 0, 0.3f);
    pose->rot[R_UPPER] = turn(1, 0, 0, 0.3f);
}

// Two bobs and one sway per run, both back at zero at t = 1 so that the loop closes. On frame 4 of
// 30, t is 4/29 and the lift about 0.0296.
void ride(pose_t *pose, float t)
{
    rest(pose, t);
    pose->lift = 0.03f * std::sin(4 * PI * t);
    pose->rot[SPINE1] = turn(0, 0, 1, 0.05f * std::sin(2 * PI * t));
}
void lean(pose_t *pose, float, float side)
{
    rest(pose, 0);
    pose->rot[SPINE1] = turn(0, 0, 1, 0.45f * side);
    pose->rot[SPINE2] = turn(0, 0, 1, 0.25f * side);
    pose->rot[PELVIS] = turn(0, 0, 1, 0.15f * side);
}
void lean_left(pose_t *pose, float t) { lean(pose, t, 1.0f); }
void lean_right(pose_t *pose, float t) { lean(pose, t, -1.0f); }
// A positive amount bends forward and a negative one back, the upper spine turning 0.6 as far:
// tuck gives 0.5 and 0.3 radians.
void bend(pose_t *pose, float amount)
{
    rest(pose, 0);
    pose->rot[SPINE1] = turn(1, 0, 0, amount);
    pose->rot[SPINE2] = turn(1, 0, 0, amount * 0.6f);
}
void tuck(pose_t *pose, float) { bend(pose, 0.5f); }
void lean_back(pose_t *pose, float) { bend(pose, -0.35f); }
void coast(pose_t *pose, float) { bend(pose, 0.05f); }
void lean_forward(pose_t *pose, float) { bend(pose, 0.3f); }
// The arm sweeps out to its side and round; the body twists into it.
void swing(pose_t *pose, float t, float side)
{
    rest(pose, t);
    float a = std::sin(PI * t);
    int upper = side > 0 ? R_UPPER : L_UPPER, fore = side > 0 ? R_FORE : L_FORE;
    pose->rot[upper] = multiply(turn(0, 0, 1, side * 1.3f * a), turn(0, 1, 0, side * (2.0f * t - 1.0f)));
    pose->rot[fore] = turn(0, 1, 0, -side * 0.5f * a);
    pose->rot[SPINE2] = turn(0, 1, 0, -side * 0.6f * a);
}
void swing_right(pose_t *pose, float t) { swing(pose, t, -1.0f); }
void swing_left(pose_t *pose, float t) { swing(pose, t, 1.0f); }
void hit(pose_t *pose, float t, float x, float z)
{
    rest(pose, t);
    // The factor 1 - t makes the jolt quick and the recovery slow: a is about 0.53 at t = 0.25 but
    // 0.18 at t = 0.75, and zero at both ends.
    float a = std::sin(PI * t) * (1.0f - t);
    pose->rot[SPINE1] = turn(x, 0, z, 0.9f * a);
    pose->rot[HEAD] = turn(x, 0, z, 0.6f * a);
}
void hit_a(pose_t *pose, float t) { hit(pose, t, -1.0f, 0.0f); }
void hit_b(pose_t *pose, float t) { hit(pose, t, 0.0f, 1.0f); }
void won(pose_t *pose, float t)
{
    rest(pose, t);
    // Reaches 1 at a third of the time and stays there, so the raised arms are held to the end.
    float a = std::min(1.0f, 3 * t);
    pose->rot[L_UPPER] = turn(0, 0, 1, -2.5f * a);
    pose->rot[R_UPPER] = turn(0, 0, 1, 2.5f * a);
    pose->lift = 0.1f * a;
}
void lost(pose_t *pose, float t)
{
    bend(pose, 0.6f * std::min(1.0f, 3 * t));
    pose->rot[HEAD] = turn(1, 0, 0, 0.5f);
}
// Tricks: the sled rolls, pitches or spins under the rider, who stands up with arms out.
void trick(pose_t *pose, float t, int n)
{
    rest(pose, t);
    float a = std::sin(PI * t);
    const float axes[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const float *axis = axes[n % 3];
    // Tricks 0 to 2 make a full turn about z, x and y. Tricks 3 to 8 rock up to half a radian and
    // back, odd ones positive and even ones negative, which gives both directions on each axis: 3
    // and 6 share z with opposite signs.
    float angle = n < 3 ? 2.0f * PI * t : 0.5f * a * (n % 2 ? 1.0f : -1.0f);
    // Reaches the file just for skeletons with "sledbone"; for the others animation() never reads
    // slot 0, and the lift and arms remain.
    pose->rot[SLED] = turn(axis[0], axis[1], axis[2], angle);
    pose->lift = 0.25f * a;
    pose->rot[L_UPPER] = turn(0, 0, 1, -1.2f * a);
    pose->rot[R_UPPER] = turn(0, 0, 1, 1.2f * a);
}
// pose_fn has no room for a trick number, so the template makes a separate function for each.
template <int N> void trick_n(pose_t *pose, float t) { trick(pose, t, N); }
// The select screen's poses: looking round to either side, breathing at rest, and the chosen
// rider's raised fist.
void look(pose_t *pose, float t, float side)
{
    rest(pose, t);
    float a = std::sin(PI * t);
    pose->rot[HEAD] = turn(0, 1, 0, 0.8f * side * a);
    pose->rot[SPINE2] = turn(0, 1, 0, 0.3f * side * a);
}
void look_left(pose_t *pose, float t) { look(pose, t, 1.0f); }
void look_right(pose_t *pose, float t) { look(pose, t, -1.0f); }
void breathe(pose_t *pose, float t)
{
    rest(pose, t);
    pose->rot[SPINE1] = turn(1, 0, 0, 0.06f * std::sin(2 * PI * t));
    pose->lift = 0.015f * std::sin(2 * PI * t);
}
void chosen(pose_t *pose, float t)
{
    rest(pose, t);
    // The pump is scaled by the same ramp as the raise, so it grows from nothing, and it is back
    // at zero at t = 1, leaving the arm at 2.6 radians.
    float a = std::min(1.0f, 2.5f * t), pump = 0.4f * std::sin(4 * PI * t) * a;
    pose->rot[R_UPPER] = turn(0, 0, 1, 2.6f * a + pump);
    pose->rot[R_FORE] = turn(0, 0, 1, 0.4f * a);
    pose->rot[SPINE1] = turn(1, 0, 0, -0.2f * a);
    pose->lift = 0.08f * a;
}

struct anim_def {
    pose_fn pose;
    int frames;
};
// The position in this table is the animation's number in the library, so entries can't be
// reordered; rest holds places that have no motion. If SNPLAYER_ANIMS grows without a new entry
// here, the added one has a null pose function, which animation() would call.
const anim_def ANIMS[SNPLAYER_ANIMS] = {
    {ride, 30},       {lean_left, 1},  {lean_right, 1}, {tuck, 1},     {lean_back, 1},  {coast, 1},
    {lean_forward, 1}, {swing_right, 20}, {swing_left, 20}, {hit_a, 20}, {hit_b, 20},  {won, 40},
    {lost, 40},       {rest, 1},       {rest, 1},       {rest, 1},     {look_left, 40}, {look_right, 40},
    {breathe, 60},    {chosen, 45},    {rest, 1},       {rest, 1},     {rest, 1},       {rest, 1},
    {trick_n<0>, 45}, {trick_n<1>, 45}, {trick_n<2>, 45}, {trick_n<3>, 40}, {trick_n<4>, 40}, {trick_n<5>, 40},
    {trick_n<6>, 40}, {trick_n<7>, 40}, {trick_n<8>, 40},
};

// Every bone carries its rotation and its translation in every animation: a channel leaves the
// bones it does not carry at zero, which the blend would pull the rider's joints toward.
mksal_anim animation(const anim_def &def, int bones, bool sledbone)
{
    mksal_anim anim;
    anim.last_frame = def.frames - 1;
    std::vector<pose_t> poses(def.frames);
    // Frame 0 gets t = 0 and the last frame t = 1. A single frame is handled apart, as it would
    // divide zero by zero.
    for (int f = 0; f < def.frames; f++)
        def.pose(&poses[f], def.frames > 1 ? static_cast<float>(f) / static_cast<float>(def.frames - 1) : 0.0f);
    for (int b = 0; b < bones; b++) {
        int slot = sledbone ? b : b + 1; // pose slot: 0 "sledbone", 1.. the body
        std::vector<float> rot, trans;
        for (const pose_t &pose : poses) {
            rot.insert(rot.end(), pose.rot[slot].begin(), pose.rot[slot].end());
            float t[3] = {0, 0, 0};
            if (slot > 0) {
                const float *o = snplayer_joint_places[slot - 1].offset;
                // Translations are relative to the parent, unlike the absolute places the pieces
                // are built at. "sledbone" keeps zero.
                t[0] = o[0], t[1] = o[1] + (slot == PELVIS ? pose.lift : 0.0f), t[2] = o[2];
            }
            trans.insert(trans.end(), t, t + 3);
        }
        anim.entries.push_back({b, {mksal_frames(4, rot), {}, mksal_frames(3, trans)}});
    }
    return anim;
}

} // namespace

// Has to match what piece() builds: two rings of vertices, or three for the lone triangle.
int mkrider_piece_verts(int lod) { return PRISM_SIDES[lod] ? 2 * PRISM_SIDES[lod] : 3; }

int mkrider_pieces(int character)
{
    int n = 0;
    for (const piece_t &p : PIECES)
        n += has_piece(character, p);
    return n;
}

mkscene_bytes mkrider_model_file(int file)
{
    // Files run through a character's levels before the next character: with five levels, file 13
    // is character 2 at level 3.
    int character = file / SNPLAYER_FILE_LODS, lod = file % SNPLAYER_FILE_LODS;
    std::string stem = snplayer_model_files[file];
    mkscene_bytes bytes = mkscene_header();
    for (const piece_t &p : PIECES) {
        if (!has_piece(character, p))
            continue;
        uint32_t color = p.paint ? PAINT[p.paint - 1] : SUITS[character];
        // The helmet borrows the suit colour of the character three places on, wrapping round:
        // character 5 takes entry 1. Its texture exists because mkrider_write_all() paints every
        // suit colour.
        if (p.paint == 3)
            color = SUITS[(character + 3) % SNPLAYER_LIBRARIES];
        mkscene_add_chunk(&bytes, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(piece(stem, p, lod, color)));
    }
    return bytes;
}

mksal_lib mkrider_library(int library)
{
    mksal_lib lib;
    // "sledbone" must come first in the bone list, since animation() then reads bone 0 from pose
    // slot 0.
    bool sledbone = snplayer_sledbone_root(library);
    if (sledbone)
        lib.bones.push_back(SNPLAYER_SLEDBONE);
    int body = body_joints(library);
    for (int j = 0; j < body; j++)
        lib.bones.push_back(snplayer_joint_places[j].name);
    for (const anim_def &def : ANIMS)
        lib.anims.push_back(animation(def, static_cast<int>(lib.bones.size()), sledbone));
    return lib;
}

bool mkrider_write_all(const std::string &game_folder)
{
    // The write stands before "&& ok" in each loop, so one failure doesn't stop the remaining
    // files from being tried.
    bool ok = true;
    for (int f = 0; f < SNPLAYER_MODEL_SETS; f++)
        ok = mkbank_write_file(game_folder + "/" + snplayer_model_files[f] + ".MIF", mkrider_model_file(f)) && ok;
    for (int l = 0; l < SNPLAYER_LIBRARIES; l++)
        ok = mksal_write(game_folder + "/" + snplayer_library_files[l], mkrider_library(l)) && ok;
    for (uint32_t color : SUITS)
        ok = mkrider_write_paint(game_folder, color) && ok;
    for (uint32_t color : PAINT)
        ok = mkrider_write_paint(game_folder, color) && ok;
    if (!ok)
        std::fprintf(stderr, "mkrider: could not write the rider kit\n");
    return ok;
}

uint32_t mkrider_suit(int character) { return SUITS[character]; }

std::string mkrider_paint(uint32_t color)
{
    // The name takes 11 characters and a terminator; the mask below keeps the colour to six
    // digits. 0x2060E0 gives "p2060e0.vrk".
    char name[16];
    std::snprintf(name, sizeof name, "p%06x.vrk", color & 0xFFFFFF);
    return name;
}

// The pieces are drawn without lighting: the colour is shaded round the prisms (s runs round them
// from the side, over the top), lightest on top, so that their shapes show.
bool mkrider_write_paint(const std::string &game_folder, uint32_t color)
{
    return mkbank_write_file(
        game_folder + "/" + mkrider_paint(color), mkvrk_image(32, 32, 0xA /* 16-bit 5-6-5 */, [color](int x, int) {
            // Ranges from about 0.4 to 1.0, taken at the middle of each column: brightest at
            // columns 7 and 8, darkest at 23 and 24.
            const float light = 0.7f + 0.3f * std::sin(2.0f * PI * (static_cast<float>(x) + 0.5f) / 32.0f);
            auto channel = [&](int shift, int bits) {
                // Picks out one 8-bit channel, dims it and drops the low bits to fit 5-6-5. A red
                // of 208 becomes 207 >> 3 = 25 at column 7 and 83 >> 3 = 10 at column 23.
                return static_cast<int>(static_cast<float>(color >> shift & 0xFF) * light) >> (8 - bits);
            };
            return static_cast<uint16_t>(channel(16, 5) << 11 | channel(8, 6) << 5 | channel(0, 5));
        }));
}
