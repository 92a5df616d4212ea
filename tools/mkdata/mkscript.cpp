// The sample scene scripts and their scenery, written with the reader's own keywords.
#include "mkscript.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "mathlib.h"
#include "miff.h"
#include "mkbank.h"
#include "mktrack.h"
#include "mkvrk.h"
#include "sneas.h"
#include "track.h"

namespace
{

// A behaviour of the track's own where it has some, else one of the shared ones.
const char *track_callback(int track)
{
    static const char *const own[MKTRACK_COUNT] = {"LVL1_SIGN_CB", "LVL2_BELL_CB", nullptr, "LVL4_FENCE_CB",
                                                   "LVL5_HUT_CB",  nullptr,        "LVL7_CRATE_CB", "LVL8_GATE_CB"};
    static const char *const shared[] = {"SMOKE_CB", "HAZE_CB", "BOUNCE_CB"};
    return own[track] ? own[track] : shared[track % 3];
}

std::string name(const char *format, int track)
{
    char text[SNEAS_NAME_SIZE];
    std::snprintf(text, sizeof text, format, track + 1);
    return text;
}

// A thin upright triangle with its apex at `p`: the apex is the corner opposite the shortest
// edge, where a light goes.
void add_locator(mkscene_geometry *g, const Vector &p)
{
    int32_t base = static_cast<int32_t>(g->verts.size());
    g->verts.push_back({p.x, p.y, p.z, 0, 0, 0xFFFFFF, 0});
    g->verts.push_back({p.x + 0.2f, p.y - 1, p.z, 0, 0, 0xFFFFFF, 0});
    g->verts.push_back({p.x - 0.2f, p.y - 1, p.z, 0, 0, 0xFFFFFF, 0});
    g->polys.push_back({{base, base + 1, base + 2}, 0, 0, 0});
}

// A flat triangle facing up with its first edge along x: an object placed on it stands upright.
void add_flat_locator(mkscene_geometry *g, const Vector &p)
{
    int32_t base = static_cast<int32_t>(g->verts.size());
    g->verts.push_back({p.x, p.y, p.z, 0, 0, 0xFFFFFF, 0});
    g->verts.push_back({p.x + 1, p.y, p.z, 0, 0, 0xFFFFFF, 0});
    g->verts.push_back({p.x, p.y, p.z - 1, 0, 0, 0xFFFFFF, 0});
    g->polys.push_back({{base, base + 1, base + 2}, 0, 0, 0});
}

mkscene_geometry locators(const std::string &n, int track, const std::vector<std::pair<float, float>> &at,
                          float lift, bool flat = false)
{
    mkscene_geometry g;
    g.name = n;
    for (auto [across, along] : at)
        (flat ? add_flat_locator : add_locator)(&g, mktrack_point(track, across, along, lift));
    return g;
}

// A small flag or sign around the origin; the locators place it.
mkscene_geometry shape(const std::string &n, uint32_t color, float height, float size = 1.0f)
{
    mkscene_geometry g;
    g.name = n;
    g.verts = {{-size, 0, 0, 0, 0, color, 0}, {size, 0, 0, 256, 0, color, 0}, {0, height * size, 0, 128, 256, color, 0}};
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    g.textures = {"wall_t0.vrk"};
    g.bvolume = GEOLIB_BVOLUME_BOX;
    return g;
}

std::string block(const char *kind, const std::string &lines) { return std::string("FUNCTION ") + kind + "\nSTART\n" + lines + "END\n"; }

std::string pathpoint(const char *group, int point, const std::string &ints, const std::string &floats)
{
    std::string lines = std::string("PATHPOINT_GROUP ") + group + "\nPATHPOINT_POINT " + std::to_string(point) + "\n";
    if (!ints.empty())
        lines += "PATHPOINT_INTS " + ints + "\n";
    if (!floats.empty())
        lines += "PATHPOINT_FLOATS " + floats + "\n";
    return block("CREATE_PATHPOINT", lines);
}

bool write(const std::string &folder, const std::string &file, const std::string &text)
{
    return mkbank_write_file(folder + "/" + file, {text.begin(), text.end()});
}

Vector direction(int track, float across, float along, float d_across, float d_along)
{
    Vector a = mktrack_point(track, across, along, 0), b = mktrack_point(track, across + d_across, along + d_along, 0);
    Vector d = {b.x - a.x, 0.0f, b.z - a.z};
    math_vector_normalize(&d);
    return d;
}

// A point off the track, `lift` above the height of its nearer edge: the terrain's formula, carried
// past the walls, tilts with the banking.
Vector beside(int track, float across, float along, float lift)
{
    Vector p = mktrack_point(track, across, along, lift);
    p.y = mktrack_point(track, across < 0 ? -MKTRACK_HALF_WIDTH : MKTRACK_HALF_WIDTH, along, lift).y;
    return p;
}

void add_frame_locator(mkscene_geometry *g, const Vector &centre, const Vector &e1, const Vector &e2)
{
    Vector p0 = {centre.x - (e1.x + e2.x) / 3, centre.y - (e1.y + e2.y) / 3, centre.z - (e1.z + e2.z) / 3};
    int32_t base = static_cast<int32_t>(g->verts.size());
    g->verts.push_back({p0.x, p0.y, p0.z, 0, 0, 0xFFFFFF, 0});
    g->verts.push_back({p0.x + e1.x, p0.y + e1.y, p0.z + e1.z, 0, 0, 0xFFFFFF, 0});
    g->verts.push_back({p0.x + e2.x, p0.y + e2.y, p0.z + e2.z, 0, 0, 0xFFFFFF, 0});
    g->polys.push_back({{base, base + 1, base + 2}, 0, 0, 0});
}

// Sliding-texture objects, every one the mist module's lists name: water, lava and oil flowing
// across the track, banks of mist standing across it (those of track index 4 shown by the
// script objects that get draw states of their own) and falls standing beside it, beyond the
// walls and facing the track.
enum MistShape { ACROSS_FLAT, ACROSS_STANDING, BESIDE };
constexpr float FALL_ACROSS = MKTRACK_HALF_WIDTH + 3, FALL_HEIGHT = 16.0f, FALL_WIDTH = 12.0f;
constexpr const char *WATER = "water_t0.vrk", *MIST = "mist_t0.vrk", *LAVA = "lava_t0.vrk", *OIL = "oil_t0.vrk";
struct MistObject {
    int track;
    const char *geometry, *id;
    MistShape shape;
    float across, along;
    const char *texture;
};
constexpr MistObject MIST_OBJECTS[] = {
    {1, "lv2_wtr1", "water1", ACROSS_FLAT, 0, 220, WATER},
    {1, "lv2_wtr2", "water2", ACROSS_FLAT, 0, 520, WATER},
    {1, "lv2_wtr3", "water3", ACROSS_FLAT, 0, 820, WATER},
    {1, "lv2_wtr4", "water4", ACROSS_FLAT, 0, 1120, WATER},
    {1, "lv2_wtr5", "water5", ACROSS_FLAT, 0, 1420, WATER},
    {1, "wspout1", "wspout1", BESIDE, -FALL_ACROSS, 300, WATER},
    {1, "wspout2", "wspout2", BESIDE, FALL_ACROSS, 600, WATER},
    {1, "wspout3", "wspout3", BESIDE, -FALL_ACROSS, 900, WATER},
    {1, "wspout4", "wspout4", BESIDE, FALL_ACROSS, 1200, WATER},
    {1, "wtube_in", "wtube_in", BESIDE, -FALL_ACROSS, 1500, WATER},
    {1, "wtube_out", "wtube_out", BESIDE, FALL_ACROSS, 1540, WATER},
    {1, "wtube_back", "wtube_back", BESIDE, -FALL_ACROSS, 1580, WATER},
    {1, "wcsd", "wcsd", BESIDE, FALL_ACROSS, 1700, WATER},
    {3, "wtrfal1", "wtrfal1", BESIDE, FALL_ACROSS, 300, WATER},
    {3, "wtrfal2", "wtrfal2", BESIDE, -FALL_ACROSS, 340, WATER},
    {4, "mist1", "mist_id1", ACROSS_STANDING, 0, 160, MIST},
    {4, "mist2", "mist_id2", ACROSS_STANDING, 0, 400, MIST},
    {4, "mist3", "mist_id3", ACROSS_STANDING, 0, 700, MIST},
    {4, "mist4", "mist_id4", ACROSS_STANDING, 0, 1000, MIST},
    {4, "mist5", "mist_id5", ACROSS_STANDING, 0, 1300, MIST},
    {4, "mist6", "mist_id6", ACROSS_STANDING, 0, 1600, MIST},
    {4, "lava1", "lava1", BESIDE, FALL_ACROSS, 500, LAVA},
    {4, "lava2", "lava2", BESIDE, -FALL_ACROSS, 800, LAVA},
    {6, "oil1", "oilslk1", ACROSS_FLAT, 0, 600, OIL},
    {6, "oil2", "oilslk2", ACROSS_FLAT, 0, 900, OIL},
    {6, "waterA", "waterA", BESIDE, FALL_ACROSS, 480, WATER},
    {6, "waterB", "waterB", BESIDE, -FALL_ACROSS, 520, WATER},
    {6, "waterC", "waterC", BESIDE, FALL_ACROSS, 560, WATER},
    {7, "fmist01", "fmist01", ACROSS_STANDING, 0, 350, MIST},
    {7, "fmist02", "fmist02", ACROSS_STANDING, 0, 450, MIST},
    {7, "fmist03", "fmist03", ACROSS_STANDING, 0, 550, MIST},
    {7, "fmist04", "fmist04", ACROSS_STANDING, 0, 650, MIST},
    {7, "gmist01", "gmist01", ACROSS_FLAT, 0, 750, MIST},
    {7, "ray", "ray", BESIDE, FALL_ACROSS, 800, MIST},
    {7, "2ray", "2ray", BESIDE, -FALL_ACROSS, 850, MIST},
    {7, "swirl01", "swirl01", ACROSS_FLAT, 0, 950, MIST},
    {7, "swirl02", "swirl02", ACROSS_FLAT, 0, 1050, MIST},
    {7, "swirl03", "swirl03", ACROSS_FLAT, 0, 1150, MIST},
    {7, "cmist01", "cmist01", ACROSS_STANDING, 0, 1250, MIST},
    {7, "cmist02", "cmist02", ACROSS_STANDING, 0, 1350, MIST},
};

// Four corners a, b, c, d in order round a quad, texture coordinates beside each; its front is
// the side from which they run clockwise.
mkscene_geometry quad(const MistObject &m, const Vector (&at)[4], const float (&st)[4][2])
{
    mkscene_geometry g;
    g.name = m.geometry;
    for (int i = 0; i < 4; i++)
        g.verts.push_back({at[i].x, at[i].y, at[i].z, st[i][0], st[i][1], 0xFFFFFF, 0});
    g.polys = {{{0, 2, 1}, 0, 0, 0}, {{0, 3, 2}, 0, 0, 0}};
    g.textures = {m.texture};
    return g;
}

// In the locator's frame (x across the track toward its right edge, z back toward the sleds
// that come): flat across the whole track, 10 deep, t along the flow, facing up; standing 6
// high across it, s across twice, facing the sleds; or standing beside it, t down the fall,
// facing the track.
mkscene_geometry mist_geometry(const MistObject &m)
{
    const float w = MKTRACK_HALF_WIDTH, h = FALL_HEIGHT, z = m.across < 0 ? -FALL_WIDTH / 2 : FALL_WIDTH / 2;
    switch (m.shape) {
    case ACROSS_FLAT:
        return quad(m, {{-w, 0, -5}, {w, 0, -5}, {w, 0, 5}, {-w, 0, 5}}, {{0, 0}, {256, 0}, {256, 128}, {0, 128}});
    case ACROSS_STANDING:
        return quad(m, {{-w, 6, 0}, {w, 6, 0}, {w, 0, 0}, {-w, 0, 0}}, {{0, 0}, {512, 0}, {512, 255}, {0, 255}});
    case BESIDE:
        break;
    }
    return quad(m, {{0, h, z}, {0, h, -z}, {0, 0, -z}, {0, 0, z}}, {{0, 0}, {256, 0}, {256, 512}, {0, 512}});
}

// The frame the shapes stand in: x toward the track's right edge, up, centred on the point
// (beyond a wall, at the height of the wall's foot).
mkscene_geometry mist_locator(const std::string &n, const MistObject &m, int track)
{
    const float lift = 0.4f;
    Vector right = direction(track, m.across, m.along, -1, 0), ahead = direction(track, m.across, m.along, 0, 1);
    Vector at = beside(track, m.across, m.along, lift);
    if (m.shape != BESIDE) { // across the track, leaning with its banking
        const Vector l = mktrack_point(track, MKTRACK_HALF_WIDTH, m.along, 0),
                     r = mktrack_point(track, -MKTRACK_HALF_WIDTH, m.along, 0);
        math_vector_subtract(&right, &r, &l);
        math_vector_normalize(&right);
        at = mktrack_point(track, m.across, m.along, lift);
    }
    mkscene_geometry g;
    g.name = n;
    add_frame_locator(&g, at, right, ahead);
    return g;
}

// A flow in 4-4-4-4 with alpha: its body with paler ripples running along t.
std::vector<uint8_t> flow_texture(uint16_t body, uint16_t ripple)
{
    return mkvrk_image(64, 64, 0xC /* 4-4-4-4 with alpha */, [body, ripple](int x, int y) {
        return ((y + (x / 8) % 2 * 3) & 15) < 3 ? ripple : body;
    });
}

// Pale blue-grey mist, thickest low down and thinning to nothing at the top, in soft bands
// across s.
std::vector<uint8_t> mist_texture()
{
    return mkvrk_image(64, 64, 0xC, [](int x, int y) {
        const int band = (x + y / 4) % 16 < 8 ? 3 : 0;
        const int alpha = std::min(y / 6 + band, 15);
        return static_cast<uint16_t>(alpha << 12 | 0x0CDE);
    });
}

std::string mist_locator_name(int track, const MistObject &m) { return name("S%dLM", track) + m.id; }

// The objects that show the track's sliding-texture geometry, drawn after the track.
std::string mist_text(int track)
{
    std::string text;
    for (const MistObject &m : MIST_OBJECTS)
        if (m.track == track)
            text += block("CREATE_OBJECT", std::string("GEOMETRY ") + m.geometry + "   ; its texture slides\nID " + m.id +
                                               "\nLOCATORS " + mist_locator_name(track, m) + "\nDRAW_ORDER #ORDER\n");
    return text;
}

void add_mist_scenery(mkscene_bytes *file, int track)
{
    for (const MistObject &m : MIST_OBJECTS)
        if (m.track == track) {
            mkscene_add_chunk(file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(mist_geometry(m)));
            mkscene_add_chunk(file, MIFF_TAG_GEOMETRY,
                              mkscene_geometry_chunk(mist_locator(mist_locator_name(track, m), m, track)));
        }
}

// Behaviour objects in the first sectors: breakables on the racing line that the sleds run into
// (class C: players and drones), the generic smoke, haze and bobbing on track 2, and the scenery
// of tracks 4 and 7 (indices 3 and 6), whose per-frame work runs while a passing sled has set
// off its reaction. Those the sleds run into stand on the sample race's line, along the left edge
// (negative across) in the first sectors.
enum LocatorKind { FLAT, BLOB };
// The cameras follow a sled from up to about 10 units, and the drone and racing lines keep within
// 8 of the centre line: the snow patches stand beyond both, so that no camera ends up inside one.
constexpr float LINES_ACROSS = 8.0f, CAMERA_REACH = 10.0f;
// A blob is 12 x 16 cells of 6 units, its columns across the track; it swells off the left side,
// level with the top of the wall so that its swells show over it, and a sled within 60 starts it.
constexpr float BLOB_ACROSS = -(LINES_ACROSS + CAMERA_REACH + 6 * 12 / 2), BLOB_LIFT = 6.0f;
constexpr const char *SWELLS = "CLASS C\nREACTION_RADIUS 60.0\nREACTION_SET\n";
struct BehaviourObject {
    int track;
    const char *id, *callback; // no callback: a point that another object names
    float across, along;
    uint32_t color;
    const char *lines;  // after CALLBACK_MESSAGE
    const char *pieces; // the prefix of its debris, or null
    float lift = 0.0f;
    int frames = 0; // flipbook frames of its geometry, 0 for one shape
    LocatorKind locator = FLAT;
    float size = 1.0f; // of its shape
};
constexpr const char *BREAKS = "CLASS C\nREACTION_RADIUS 4.0\nREACTION_SET\nREACTION_LIFE 5\n";
constexpr const char *PASSES = "CLASS C\nREACTION_RADIUS 40.0\nREACTION_SET\nREACTION_LIFE 600\n";
constexpr const char *STAYS = "CLASS C\nREACTION_RADIUS 30.0\nREACTION_SET\nREACTION_LIFE -1\n";
constexpr const char *BREAKS_WIDE = "CLASS C\nREACTION_RADIUS 8.0\nREACTION_SET\nREACTION_LIFE 5\n";
constexpr const char *STANDS = "CLASS C\nREACTION_RADIUS 6.0\nREACTION_SET\nREACTION_LIFE -1\n";
constexpr const char *STAMPS = "CLASS C\nREACTION_RADIUS 60.0\nREACTION_SET\nREACTION_LIFE -1\nFLIPBOOK_LOOP YES\n";
constexpr BehaviourObject BEHAVIOUR_OBJECTS[] = {
    {4, "crate1", "LVL5_CRATE_CB", 0, 150, 0xA06030, BREAKS, "crate_piece"},
    {4, "crate2", "LVL5_CRATE_CB", -6, 170, 0xA06030, BREAKS, nullptr},
    {4, "hut1", "LVL5_HUT_CB", 6, 190, 0x806050, BREAKS, "hut_piece"},
    {1, "ice1", "LVL2_ICE_CB", 0, 150, 0xC0E0FF, BREAKS, "ice_piece"},
    {1, "smoke1", "SMOKE_CB", -16, 80, 0x404040, "CALLBACK_DATA_FLOAT 0 1 0 0.05 0.1 0.5 1.0\nCALLBACK_DATA_INT 5 40 2\n",
     nullptr},
    {1, "haze1", "HAZE_CB", 16, 100, 0xFFFFFF, "CALLBACK_DATA_FLOAT 150 5 0.4\n", nullptr},
    {1, "buoy1", "BOUNCE_CB", -14, 120, 0xE03030, "CALLBACK_DATA_FLOAT 0 0 1.0 6 0 0 0 0 0 0 10 4\n", nullptr},
    // Track 4: the reactor's fog pulses while a sled is within its wide reach; the meltdown
    // further on flashes for 200 of its 400 reacting frames and ends the fog.
    {3, "smoke4", "LVL4_SMOKE_CB", -18, 70, 0x404040, "CALLBACK_DATA_INT 5 40 2\n", nullptr},
    {3, "sub1", "LVL4_SUB_CB", -20, 100, 0x405060, PASSES, nullptr},
    {3, "copter1", "LVL4_COPTER1_CB", 12, 120, 0x708070, PASSES, nullptr, 12.0f},
    {3, "winl1", "LVL4_WINLEFT_CB", -23, 135, 0x80C0FF, BREAKS, "winlpc"},
    {3, "winl2", "LVL4_WINLEFT_CB", -23, 145, 0x80C0FF, BREAKS, nullptr},
    {3, "winr1", "LVL4_WINRIGHT_CB", -23, 155, 0x80C0FF, BREAKS, "winrpc"},
    {3, "fence1", "LVL4_FENCE_CB", -23, 170, 0xC0C0C0, BREAKS, "arpc"},
    {3, "reactor1", "LVL4_REACTOR_FOG_CB", 18, 200, 0x30FF60,
     "CLASS C\nREACTION_RADIUS 150.0\nREACTION_SET\nREACTION_LIFE -1\n", nullptr, 4.0f},
    {3, "blob0", "LVL4_BLOB0_CB", BLOB_ACROSS, 250, 0x60C060, SWELLS, nullptr, BLOB_LIFT, 0, BLOB},
    {3, "spark4", "LVL4_SPARKS_CB", -16, 290, 0xFFC0FF, "", nullptr, 5.0f},
    {3, "melt1", "LVL4_MELTMAIN_CB", 16, 330, 0xFFFF40,
     "CLASS C\nREACTION_RADIUS 40.0\nREACTION_SET\nREACTION_LIFE 400\n", nullptr},
    {3, "meltspk1", "LVL4_MELTMAIN_SPARKS_CB", -10, 310, 0xFFFF40, "PARENT_ID melt1\n", nullptr, 3.0f},
    {3, "meltspk2", "LVL4_MELTMAIN_SPARKS_CB", 10, 355, 0xFFFF40, "PARENT_ID melt1\n", nullptr, 3.0f},
    {3, "blob1", "LVL4_BLOB1_CB", BLOB_ACROSS, 390, 0x60C060, SWELLS, nullptr, BLOB_LIFT, 0, BLOB},
    // Track 7, beside the avalanches at the left edge: the water swells past its begin object and
    // fades past its end object; the pump's point lies on the racing line.
    {6, "watb1", "LVL7_WATERSNDBEGIN_CB", 0, 80, 0x4080FF, STAYS, nullptr},
    {6, "basket1", "LVL7_BASKET_CB", 0, 100, 0x806040,
     "CLASS C\nREACTION_RADIUS 40.0\nREACTION_SET\nREACTION_LIFE -1\nFLIPBOOK_SPEED 2\nFLIPBOOK_LOOP YES\n", nullptr,
     25.0f, 42},
    {6, "cart1", "LVL7_CART_CB", 14, 120, 0x605040, PASSES, nullptr},
    {6, "oil1", "LVL7_OIL_SPRAY_CB", 16, 140, 0x101010, "", nullptr, 2.0f},
    {6, "crate7", "LVL7_CRATE_CB", -20, 160, 0xA06030, BREAKS, "cratepc"},
    {6, "drum7", "LVL7_DRUM_CB", -22.5f, 182, 0x303030, BREAKS, "drumpc"},
    {6, "shack7", "LVL7_SHACK_CB", -22.5f, 200, 0x806050, BREAKS, "shackpc"},
    {6, "wood7", "LVL7_WOOD2_CB", -23, 230, 0xC09050, BREAKS, "plnkpc"},
    {6, "mine7", "LVL7_MINE_CB", -23, 250, 0x907050, BREAKS, "minepc"},
    {6, "pump1", "LVL7_PUMP_CB", -16, 300, 0x5060A0, "CALLBACK_DATA_STRING pumppt7\nCLASS C\nREACTION_RADIUS 30.0\n"
     "REACTION_SET\nREACTION_LIFE -1\n", nullptr},
    {6, "pumppt7", nullptr, -20.5f, 300, 0x5060A0, "", nullptr},
    {6, "wate1", "LVL7_WATERSNDEND_CB", 0, 420, 0x4080FF, STAYS, nullptr},
    // Track 1, past what the start grid sees: a train beside the track that the sleds set moving
    // along its own path, facing the sleds that follow it (lamp and exhaust points in its space
    // match the lamp objects), its lamps as children; a breakable of every kind on the racing line; a plough truck whose
    // blade, smoke and salt follow it; fireworks at the edges.
    {0, "train1", "LVL1_TRAIN_CB", -19, 750, 0x303848,
     "CALLBACK_DATA_FLOAT 1.5 8.5 -5 0 9 -5 -1.5 8.5 -5 0 9.5 0\nCLASS C\nREACTION_RADIUS 40.0\nREACTION_SET\n"
     "REACTION_LIFE -1\nPATH_MAIN trainpth\nPATH_SPEED 1\n",
     nullptr, 0.0f, 0, FLAT, 3.0f},
    {0, "bench1", "LVL1_BENCH_CB", 0, 710, 0x906040, BREAKS_WIDE, "bnchprt"},
    {0, "sign1", "LVL1_SIGN_CB", 0, 725, 0xE0E040, BREAKS_WIDE, "sign"},
    {0, "usdr1", "LVL1_USDR_CB", 0, 740, 0x8080A0, BREAKS_WIDE, "usdrpc"},
    {0, "uswn1", "LVL1_USWN_CB", 0, 755, 0x80C0FF, BREAKS_WIDE, "uswinpc"},
    {0, "gate1", "LVL1_GATE_CB", 0, 770, 0xC0C0C0, BREAKS_WIDE, "whgtpc"},
    {0, "rail1", "LVL1_RAIL_CB", 0, 785, 0xA0A0A0, BREAKS_WIDE, "whrlpc"},
    {0, "whdr1", "LVL1_WHDR_CB", 0, 800, 0x80C0FF, BREAKS_WIDE, "whwin2pc"},
    {0, "doors1", "LVL1_DOORS_CB", 0, 815, 0x805030, BREAKS_WIDE, "doorpc"},
    {0, "chairs1", "LVL1_CHAIRS_CB", 0, 830, 0xC04040, BREAKS_WIDE, "charpc"},
    {0, "desks1", "LVL1_DESKS_CB", 0, 845, 0x906040, BREAKS_WIDE, "deskpc"},
    {0, "horses1", "LVL1_HORSES_CB", 0, 860, 0xFF8000, BREAKS_WIDE, "conpc"},
    {0, "stoppers1", "LVL1_STOPPERS_CB", 0, 875, 0xFF2020, BREAKS_WIDE, "stoper"},
    {0, "truck1", "LVL1_TRUCK_COLLISION_CB", 0, 920, 0xE0A000, STANDS, nullptr, 0.0f, 0, FLAT, 2.0f},
    {0, "plow1", "LVL1_TRUCK_PLOW_CB", 0, 925, 0x606060, "PARENT_ID truck1\n", nullptr, 0.5f, 0, FLAT, 2.0f},
    {0, "tsmoke1", "LVL1_TRUCK_SMOKE_CB", 1, 918, 0x404040, "PARENT_ID truck1\n", nullptr, 5.0f, 0, FLAT, 0.3f},
    {0, "salt1", "LVL1_TRUCK_SALT_CB", 0, 914, 0x404040, "PARENT_ID truck1\n", nullptr, 1.0f, 0, FLAT, 0.3f},
    {0, "fwred1", "LVL1_FIREWORK_RED_CB", -20, 960, 0xFF2020, PASSES, nullptr},
    {0, "fwwhite1", "LVL1_FIREWORK_WHITE_CB", 20, 980, 0xFFFFFF, PASSES, nullptr},
    {0, "fwblue1", "LVL1_FIREWORK_BLUE_CB", -20, 1000, 0x2020FF, PASSES, nullptr},
    // Track 5, past the mist: the guardian stamps on frames 20 and 25 of its loop; the temple god wakes on frame
    // 27, its eyes flash the screen as it rises.
    {4, "guard1", "LVL5_GUARDIAN_CB", 16, 600, 0x807060, STAMPS, nullptr, 9.0f, 30, FLAT, 3.0f},
    {4, "god1", "LVL5_TEMPLEGOD_CB", -16, 660, 0xA09070,
     "CLASS C\nREACTION_RADIUS 60.0\nREACTION_SET\nREACTION_LIFE -1\n", nullptr, 9.0f, 30, FLAT, 3.0f},
    {4, "eyes1", "LVL5_TEMPLEGODEYES_CB", -16, 660, 0xFF2020, "PARENT_ID god1\n", nullptr, 8.0f, 0, FLAT, 0.4f},
    // Track 2: the bell swings as the sled nears it.
    {1, "bell1", "LVL2_BELL_CB", 18, 200, 0xC0A030, "CLASS C\nREACTION_RADIUS 60.0\nREACTION_SET\nREACTION_LIFE -1\n",
     nullptr, 4.0f, 0, FLAT, 2.0f},
    // Track 8: gate, drawbridge and door sound as the sleds pass; crowbar and windows break;
    // creatures sound by distance; the golem fogs the picture blue; sparks, flashes, a whisper.
    {7, "gate8", "LVL8_GATE_CB", -20, 100, 0x808080, STANDS, nullptr},
    {7, "draw8", "LVL8_DRAW_CB", 20, 120, 0x806040, STANDS, nullptr},
    {7, "door8", "LVL8_DOOR_CB", -20, 140, 0x805030, STANDS, nullptr},
    {7, "cbar8", "LVL8_CBAR_CB", 0, 160, 0x606060, BREAKS, "cbar"},
    {7, "wina8", "LVL8_WINDOWA_CB", -4, 175, 0x80C0FF, BREAKS, "mw_A_pc"},
    {7, "winb8", "LVL8_WINDOWB_CB", 4, 190, 0x80C0FF, BREAKS, "mw_B_pc"},
    {7, "winc8", "LVL8_WINDOWC_CB", 0, 205, 0x80C0FF, BREAKS, "mw_C_pc"},
    {7, "bat8", "LVL8_BAT_CB", 16, 150, 0x202020, "", nullptr, 6.0f},
    {7, "spider8", "LVL8_SPIDER_CB", -16, 180, 0x202020, "", nullptr},
    {7, "core8", "LVL8_LIGHTCORE_CB", 18, 220, 0x8080FF, "", nullptr, 3.0f},
    {7, "golem8", "LVL8_GOLEM_CB", 20, 260, 0x605040, "", nullptr, 0.0f, 0, FLAT, 3.0f},
    {7, "spark8a", "LVL8_SPARK_CB", -16, 120, 0xFFFF80, "", nullptr, 5.0f},
    {7, "spark8b", "LVL8_SPARK_CB", 16, 240, 0xFFFF80, "", nullptr, 5.0f},
    {7, "flash8a", "LVL8_FLASH_CB", -18, 200, 0xC0C0C0, "CALLBACK_DATA_INT 10 6 255 40 40\n", nullptr, 0.0f, 0, FLAT, 2.0f},
    {7, "flash8b", "LVL8_FLASH_CB", 18, 210, 0xC0C0C0, "CALLBACK_DATA_INT 10 6 40 255 40\n", nullptr, 0.0f, 0, FLAT, 2.0f},
    {7, "flash8c", "LVL8_FLASH_CB", -18, 230, 0xC0C0C0, "", nullptr, 0.0f, 0, FLAT, 2.0f},
    {7, "whisper8", "LVL8_WHISPER_CB", 0, 280, 0x000000, "", nullptr, 0.0f, 0, FLAT, 0.1f},
};

// The train's three lamps ride with it; its callback shows each lamp's dark, dim or bright look.
constexpr int TRAIN_LAMPS = 3;
constexpr float TRAIN_ACROSS = -19, TRAIN_ALONG = 750;
constexpr float LAMP_ACROSS[TRAIN_LAMPS] = {-1.5f, 0.0f, 1.5f}, LAMP_LIFT[TRAIN_LAMPS] = {2.5f, 3.0f, 2.5f};
constexpr uint32_t LAMP_LOOKS[3] = {0x403820, 0xA09040, 0xFFFFC0};

std::string train_lamps_text(int track)
{
    std::string text, s = name("S%d", track);
    for (int i = 0; track == 0 && i < TRAIN_LAMPS; i++) {
        std::string n = std::to_string(i);
        text += block("CREATE_OBJECT", "GEOMETRY trlamp" + n + "0\nID train1_lamp" + n + "\nPARENT_ID train1\nLOCATORS " +
                                           s + "LCLAMP" + n + "\n");
    }
    return text;
}

void add_train_lamps(mkscene_bytes *file, int track)
{
    for (int i = 0; track == 0 && i < TRAIN_LAMPS; i++) {
        for (int r = 0; r < 3; r++)
            mkscene_add_chunk(file, MIFF_TAG_GEOMETRY,
                              mkscene_geometry_chunk(shape("trlamp" + std::to_string(i) + std::to_string(r),
                                                           LAMP_LOOKS[r], 1.0f, 0.5f)));
        mkscene_add_chunk(file, MIFF_TAG_GEOMETRY,
                          mkscene_geometry_chunk(locators(name("S%d", track) + "LCLAMP" + std::to_string(i), track,
                                                          {{TRAIN_ACROSS + LAMP_ACROSS[i], TRAIN_ALONG + 5}},
                                                          LAMP_LIFT[i] + 6, true)));
    }
    // The train's way: beside the track from where it stands, 0.8 a vertex (a vertex a frame).
    mkscene_path way;
    way.name = "trainpth";
    for (int i = 0; track == 0 && i < 1000; i++) {
        Vector p = mktrack_point(track, TRAIN_ACROSS, TRAIN_ALONG + 0.8f * static_cast<float>(i), 0);
        way.verts.push_back({p.x, p.y, p.z, static_cast<int32_t>((TRAIN_ALONG + 0.8f * i) / MKTRACK_SECTOR_LENGTH), 0});
    }
    if (track == 0)
        mkscene_add_chunk(file, MIFF_TAG_PATH, mkscene_path_chunk(way));
}

std::string behaviour_text(int track)
{
    std::string text = train_lamps_text(track), s = name("S%d", track);
    for (const BehaviourObject &b : BEHAVIOUR_OBJECTS)
        if (b.track == track)
            text += block("CREATE_OBJECT", "GEOMETRY " + s + "CB" + b.id + "\nID " + b.id + "\nLOCATORS " + s + "LC" +
                                               b.id + "\n" +
                                               (b.callback ? std::string("CALLBACK_MESSAGE ") + b.callback + "\n" : "") +
                                               b.lines);
    return text;
}

// Four pieces of a breakable, a triangle each around the corners of a 2-unit square.
void add_pieces(mkscene_bytes *file, const BehaviourObject &b)
{
    for (int i = 0; i < 4; i++) {
        mkscene_geometry g = shape(b.pieces + std::to_string(i + 1), b.color, 1.5f);
        for (auto &v : g.verts) {
            v.x += i % 2 ? 1.0f : -1.0f;
            v.y += i / 2 ? 1.5f : 0.0f;
        }
        mkscene_add_chunk(file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    }
}

mkscene_geometry blob_locator(const std::string &n, int track, float across, float along);

// A flipbook swings its shape from side to side, a frame a step.
void add_frames(mkscene_bytes *file, const std::string &n, const BehaviourObject &b)
{
    for (int f = 0; f < b.frames; f++) {
        mkscene_geometry g = shape(n + " F" + std::to_string(f + 1) + " L1", b.color, -3, b.size);
        const float swing = 2.0f * std::sin(6.2831853f * static_cast<float>(f) / static_cast<float>(b.frames));
        g.verts[2].x += swing;
        mkscene_add_chunk(file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    }
}

void add_behaviour_scenery(mkscene_bytes *file, int track)
{
    add_train_lamps(file, track);
    std::string s = name("S%d", track);
    for (const BehaviourObject &b : BEHAVIOUR_OBJECTS) {
        if (b.track != track)
            continue;
        if (b.frames > 0)
            add_frames(file, s + "CB" + b.id, b);
        else
            mkscene_add_chunk(file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "CB" + b.id, b.color, 3, b.size)));
        mkscene_geometry at = b.locator == BLOB ? blob_locator(s + "LC" + b.id, track, b.across, b.along)
                                                : locators(s + "LC" + b.id, track, {{b.across, b.along}}, b.lift, true);
        mkscene_add_chunk(file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(at));
        if (b.pieces)
            add_pieces(file, b);
    }
}

// Avalanches on track index 6 and blobs on track index 18. The slab takes its frame from its
// parent turned half about the parent's up; a locator triangle {p0, p0 + e1, p0 + e2} gives the
// parent x along e1 and up along e1 x e2. So a slab that stands off the track's left side,
// leaning over towards the track by a little, with its face towards the track and its rows going
// up, wants e1 = -(slab x) and e2 = the slab's face; a blob, whose patch lies flat with its columns
// across the track, wants e1 = -across and e2 = up.
// A slab is 20 x 5 cells of up to 5 units and pours its spill 20 cells out the way its face looks:
// so far off that the spill stops short of the cameras' reach, on a ledge that shows it over the
// wall and holds the spill above every camera; the sleds set it off from afar.
constexpr int AVALANCHES = 6, BLOBS = 3;
constexpr float AVALANCHE_ALONG[AVALANCHES] = {130, 210, 290, 370, 450, 530};
constexpr float BLOB_ALONG[BLOBS] = {160, 300, 440};
constexpr float AVALANCHE_LEAN = 0.35f; // radians off upright, over towards the track
constexpr float AVALANCHE_ACROSS = -(LINES_ACROSS + CAMERA_REACH + 20 * 5); // the foot
constexpr float AVALANCHE_LEDGE = 12.0f;  // over the track's edge
constexpr float AVALANCHE_REACH = 130.0f; // a sled this near sets it off

mkscene_geometry avalanche_locator(const std::string &n, int track, float along)
{
    const float edge = AVALANCHE_ACROSS;
    const Vector a = direction(track, edge, along, 1, 0), up = {0, 1, 0};
    const float c = std::cos(AVALANCHE_LEAN), s = std::sin(AVALANCHE_LEAN);
    Vector rows = {c * up.x + s * a.x, c * up.y + s * a.y, c * up.z + s * a.z};
    Vector face = {c * a.x - s * up.x, c * a.y - s * up.y, c * a.z - s * up.z}, x;
    math_vector_cross(&x, &rows, &face);
    mkscene_geometry g;
    g.name = n;
    add_frame_locator(&g, beside(track, edge, along, AVALANCHE_LEDGE), {-x.x, -x.y, -x.z}, face);
    return g;
}

mkscene_geometry blob_locator(const std::string &n, int track, float across, float along)
{
    const Vector a = direction(track, across, along, 1, 0);
    mkscene_geometry g;
    g.name = n;
    add_frame_locator(&g, beside(track, across, along, BLOB_LIFT), {-a.x, -a.y, -a.z}, {0, 1, 0});
    return g;
}

// The parent is what the sleds run into (class C: players and drones, within its reaction
// radius); its child carries the callback and follows the parent's messages.
std::string snow_slide_text(int track)
{
    std::string text, s = name("S%d", track);
    for (int i = 0; track == 6 && i < AVALANCHES; i++) {
        std::string n = std::to_string(i + 1);
        text += block("CREATE_OBJECT", "GEOMETRY " + s + "AVAPOST\nID avapost" + n + "\nLOCATORS " + s + "LCAVA" + n +
                                           "\nCLASS C\nREACTION_RADIUS " + std::to_string(AVALANCHE_REACH) + "\nREACTION_SET\n") +
                block("CREATE_OBJECT", "TYPE DUMMY_OBJECT\nID avalanche" + n + "\nPARENT_ID avapost" + n +
                                           "\nLOCATORS " + s + "LCAVA" + n + "\nCALLBACK_MESSAGE LVL7_AVALANCHE" + n +
                                           "_CB\n");
    }
    for (int i = 0; track == 18 && i < BLOBS; i++) {
        std::string n = std::to_string(i);
        text += block("CREATE_OBJECT", "GEOMETRY " + s + "BLOBPOST\nID blob" + n + "\nLOCATORS " + s + "LCBLOB" + n +
                                           "\n" + SWELLS + "CALLBACK_MESSAGE LVL19_BLOB" + n + "_CB\n");
    }
    return text;
}

void add_snow_slide_scenery(mkscene_bytes *file, int track)
{
    std::string s = name("S%d", track);
    if (track == 6) {
        mkscene_add_chunk(file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "AVAPOST", 0xF0F0FF, 2)));
        for (int i = 0; i < AVALANCHES; i++)
            mkscene_add_chunk(file, MIFF_TAG_GEOMETRY,
                              mkscene_geometry_chunk(avalanche_locator(s + "LCAVA" + std::to_string(i + 1), track,
                                                                       AVALANCHE_ALONG[i])));
    }
    if (track == 18) {
        mkscene_add_chunk(file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "BLOBPOST", 0x60C060, 1)));
        for (int i = 0; i < BLOBS; i++)
            mkscene_add_chunk(file, MIFF_TAG_GEOMETRY,
                              mkscene_geometry_chunk(
                                  blob_locator(s + "LCBLOB" + std::to_string(i), track, BLOB_ACROSS, BLOB_ALONG[i])));
    }
}

} // namespace

int mkscript_behaviour_objects(int track)
{
    int n = track == 0 ? TRAIN_LAMPS : 0;
    for (const BehaviourObject &b : BEHAVIOUR_OBJECTS)
        n += b.track == track;
    return n;
}

int mkscript_mist_objects(int track)
{
    int n = 0;
    for (const MistObject &m : MIST_OBJECTS)
        n += m.track == track;
    return n;
}

std::string mkscript_global_text()
{
    return "; Global scene script: read before each track's own, in both passes.\n"
           "; The path point groups, named once for every track.\n"
           "DEFINE FOG 1\n"
           "DEFINE CHECKPOINT 2\n"
           "DEFINE WEATHER 3\n"
           "DEFINE HEADLIGHT 4\n"
           "DEFINE ORDER 503\n" +
           block("CREATE_PARTICLE", "ID snowfall\n");
}

std::string mkscript_track_text(int track)
{
    std::string n = std::to_string(track + 1), s = "S" + n;
    return "; Scene script of track " + n + ".\n"
           "LOAD " + name("SCN%d.MIF", track) + "\n"
           "DEFINE LAMP_RADIUS 12.0\n"
           "DEFINE SPIN 0.0 3.0 0.0\n" +
           block("CREATE_OBJECT", "GEOMETRY " + s + "FLAG   ; frames F1 and F2, levels L1 and L2\n"
                                  "ID flag" + n + "\n"
                                  "LOCATORS " + s + "LOCFLAG\n"
                                  "CLASS NONE\n"
                                  "DRAW_ORDER #ORDER\n"
                                  "FLIPBOOK_SEQUENCE 0 1 -1\n"
                                  "FLIPBOOK_SPEED 8\n"
                                  "FLIPBOOK_LOOP YES\n"
                                  "CALLBACK_MESSAGE CALLBACK_TEST\n") +
           block("CREATE_OBJECT", "GEOMETRY " + s + "SIGN\n"
                                  "ID sign" + n + "\n"
                                  "LOCATORS " + s + "LOCSIGN\n"
                                  "CLASS B\n"
                                  "CALLBACK_MESSAGE " + track_callback(track) + "\n"
                                  "CALLBACK_DATA_INT 1 2\n"
                                  "CALLBACK_DATA_FLOAT 0.5 /\n"
                                  "1.5\n"
                                  "CALLBACK_DATA_STRING flag" + n + "\n"
                                  "REACTION_RADIUS 4.0\n"
                                  "REACTION_SET\n"
                                  "REACTION_LIFE 60\n"
                                  "REACTION_RESET YES\n"
                                  "DROTATION #SPIN\n") +
           block("CREATE_LIGHT", "ID lamp" + n + "\n"
                                 "LOCATORS " + s + "LOCLAMP\n"
                                 "COLOR 255 200 120\n"
                                 "STRENGTH 0.8\n"
                                 "LIGHT_INNER_RADIUS #LAMP\n"
                                 "LIGHT_OUTER_RADIUS 30.0\n"
                                 "LIGHT_COLOR_SEQUENCE_RED 0 20 40 20\n"
                                 "LIGHT_COLOR_SPEED 10\n"
                                 "LIGHT_COLOR_LOOP YES\n") +
           block("CREATE_LIGHT", "ID lantern" + n + "   ; carried by the flags\n"
                                 "PARENT_ID flag" + n + "\n"
                                 "LOCATORS " + s + "LOCFLAG\n"
                                 "COLOR 255 64 32\n"
                                 "LIGHT_INNER_RADIUS 6.0\n"
                                 "LIGHT_OUTER_RADIUS 10.0\n"
                                 "LIGHT_STRENGTH_SEQUENCE 0.0 -0.3\n"
                                 "LIGHT_STRENGTH_SPEED 15\n"
                                 "LIGHT_STRENGTH_LOOP YES\n") +
           block("CREATE_LIGHT", "ID glow" + n + "   ; a steady blue pool on the start grid\n"
                                 "LOCATORS " + s + "LOCGLOW\n"
                                 "COLOR 40 90 255\n"
                                 "LIGHT_INNER_RADIUS 5.0\n"
                                 "LIGHT_OUTER_RADIUS 14.0\n") +
           block("CREATE_LIGHT", "ID flash" + n + "   ; a pink pool beside it, pulsing\n"
                                 "LOCATORS " + s + "LOCFLASH\n"
                                 "COLOR 255 60 200\n"
                                 "STRENGTH 0.3\n"
                                 "LIGHT_INNER_RADIUS 5.0\n"
                                 "LIGHT_OUTER_RADIUS 14.0\n"
                                 "LIGHT_STRENGTH_SEQUENCE 0.0 0.7\n"
                                 "LIGHT_STRENGTH_SPEED 15\n"
                                 "LIGHT_STRENGTH_LOOP YES\n") +
           mist_text(track) + behaviour_text(track) + snow_slide_text(track) +
           block("CREATE_OBJECT", "GEOMETRY " + s + "PLUME\n"
                                  "ID plume   ; one a sled, in entity order; a landing shows it\n"
                                  "LOCATORS " + s + "LOCPLUME\n"
                                  "CLASS NONE\n"
                                  "DRAW_ORDER #ORDER\n"
                                  "REACTION_SET\n"
                                  "REACTION_LIFE 40\n"
                                  "CALLBACK_MESSAGE PLUME_CALLBACK\n") +
           "SCRIPT " + name("easpt%d.txt", track) + "\n";
}

int mkscript_checkpoint_spare(int track)
{
    return MKSCRIPT_SPARE_FIRST - (MKSCRIPT_SPARE_FIRST - MKSCRIPT_SPARE_LAST) * track / (MKTRACK_COUNT - 1);
}

// Checkpoints split the race into equal stretches (a quarter each with three); the start time
// covers the first, each checkpoint pays for the next stretch, the last for the run to the end.
int mkscript_checkpoint(int track, int k)
{
    return (k + 1) * track_table[track].end_path_point / (MKSCRIPT_CHECKPOINTS + 1);
}

int mkscript_checkpoint_bonus(int track, int k)
{
    int next = k + 1 < MKSCRIPT_CHECKPOINTS ? mkscript_checkpoint(track, k + 1) : track_table[track].end_path_point;
    float stretch = mktrack_path_distance(track, next) - mktrack_path_distance(track, mkscript_checkpoint(track, k));
    return static_cast<int>(std::ceil(stretch / MKSCRIPT_GOOD_SPEED)) + mkscript_checkpoint_spare(track);
}

const mkscript_weather_t mkscript_weather[MKSCRIPT_WEATHER_POINTS] = {
    {0, {0.1f, 0.5f, 0.3f, 0.1f, 1.0f}},
    {MKTRACK_PATH_VERTS / 2, {0.6f, 0.8f, 0.5f, 0.2f, 1.5f}},
    {MKTRACK_PATH_VERTS - 1, {0.2f, 0.6f, 0.3f, 0.1f, 1.0f}},
};

namespace
{
std::string checkpoint_text(int track)
{
    std::string text;
    for (int k = 0; k < MKSCRIPT_CHECKPOINTS; k++)
        text += pathpoint("#CHECK", mkscript_checkpoint(track, k), std::to_string(mkscript_checkpoint_bonus(track, k)), "");
    return text;
}

std::string weather_text()
{
    std::string text;
    for (const mkscript_weather_t &w : mkscript_weather) {
        char floats[80];
        std::snprintf(floats, sizeof floats, "%g %g %g %g %g", w.values[0], w.values[1], w.values[2], w.values[3],
                      w.values[4]);
        text += pathpoint("#WEATHER", w.point, "", floats);
    }
    return text;
}
} // namespace

std::string mkscript_pathpoint_text(int track)
{
    // Tracks 1 and 3 fade their skies into the fog: alpha = density x level x 255.
    const bool fogged_sky = track == 0 || track == 2;
    const std::string bg[3] = {fogged_sky ? "20.0" : "0.0", fogged_sky ? "30.0" : "0.5", fogged_sky ? "20.0" : "0.0"};
    return "; Path points of track " + std::to_string(track + 1) + ", numbered by racing path vertex.\n"
           "; Fog: frames, background fog; density, colour, background level.\n" +
           pathpoint("#FOG", 0, "60 0", "0.005 187 193 197 " + bg[0]) +
           pathpoint("#FOG", 2 * MKTRACK_PATH_VERTS / 5, "120 1", "0.02 150 160 180 " + bg[1]) +
           pathpoint("#FOG", 4 * MKTRACK_PATH_VERTS / 5, "90 0", "0.005 187 193 197 " + bg[2]) +
           "; Checkpoints: the bonus in seconds.\n" + checkpoint_text(track) +
           "; Weather: density, opacity, fall speed, drift speed, flake size.\n" + weather_text() +
           "; Headlights: intensity, range. None at the start, where a sled's light starts as\n"
           "; GAME_FORCE_HEADLIGHT_ON leaves it.\n" +
           pathpoint("#HEAD", 3 * MKTRACK_PATH_VERTS / 5, "", "1.0 150.0") +
           pathpoint("#HEAD", 4 * MKTRACK_PATH_VERTS / 5, "", "0.0 50.0");
}

// Snow thrown up behind a landing sled, in the sled's own frame: a row of puffs across it.
mkscene_geometry plume_shape(const std::string &n)
{
    mkscene_geometry g;
    g.name = n;
    for (int i = 0; i < MKSCRIPT_PLUME_PUFFS; i++) {
        float x = -1.25f + 0.5f * static_cast<float>(i), top = 1.0f + 0.4f * static_cast<float>(i % 2);
        int first = static_cast<int>(g.verts.size());
        g.verts.push_back({x - 0.45f, 0.0f, -1.0f, 0, 0, 0xF4F8FF, 0});
        g.verts.push_back({x + 0.45f, 0.0f, -1.0f, 256, 0, 0xF4F8FF, 0});
        g.verts.push_back({x, top, -2.2f, 128, 256, 0xF4F8FF, 0});
        g.polys.push_back({{first, first + 1, first + 2}, 0, 0, 0});
    }
    g.textures = {"wall_t0.vrk"};
    g.bvolume = GEOLIB_BVOLUME_BOX;
    return g;
}

mkscene_bytes mkscript_scenery(int track)
{
    std::string s = name("S%d", track);
    float length = mktrack_length(track), side = MKTRACK_HALF_WIDTH + 4, inside = MKTRACK_HALF_WIDTH - 4;
    mkscene_bytes file = mkscene_header();
    // The flag's two frames, each in two levels of detail: the far level is a shorter shape.
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "FLAG F1 L1", 0xFF2020, 4)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "FLAG F2 L1", 0x2020FF, 4)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "FLAG F1 L2", 0xFF2020, 3)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "FLAG F2 L2", 0x2020FF, 3)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(shape(s + "SIGN", 0xE0E020, 3)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY,
                      mkscene_geometry_chunk(locators(s + "LOCFLAG", track, {{-inside, 60}, {inside, 60}}, 0, true)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY,
                      mkscene_geometry_chunk(locators(s + "LOCSIGN", track, {{-side, length / 2}}, 0, true)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY,
                      mkscene_geometry_chunk(locators(s + "LOCLAMP", track,
                                                      {{side, 300}, {-side, 900}, {side, 1500}}, 6)));
    // The two pools on the start grid, either side of its middle.
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(locators(s + "LOCGLOW", track, {{-10, 30}}, 3)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(locators(s + "LOCFLASH", track, {{10, 30}}, 3)));
    add_mist_scenery(&file, track);
    add_behaviour_scenery(&file, track);
    add_snow_slide_scenery(&file, track);
    // Puffs listed from the right so that the plume sorts them on first use.
    mkscene_geometry plume = plume_shape(s + "PLUME");
    std::reverse(plume.polys.begin(), plume.polys.end());
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(plume));
    std::vector<std::pair<float, float>> grid;
    for (int e = 0; e < MKSCRIPT_PLUMES; e++)
        grid.push_back({-10.0f + 2.0f * static_cast<float>(e % 11), 20.0f + static_cast<float>(e)});
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(locators(s + "LOCPLUME", track, grid, 0, true)));
    return file;
}

bool mkscript_write_all(const std::string &game_folder)
{
    bool ok = write(game_folder, SNEAS_GLOBAL_SCRIPT, mkscript_global_text());
    for (int track = 0; track < MKTRACK_COUNT; track++) {
        ok = write(game_folder, name(SNEAS_TRACK_SCRIPT, track), mkscript_track_text(track)) && ok;
        ok = write(game_folder, name("easpt%d.txt", track), mkscript_pathpoint_text(track)) && ok;
        ok = mkbank_write_file(game_folder + "/" + name("SCN%d.MIF", track), mkscript_scenery(track)) && ok;
    }
    ok = mkbank_write_file(game_folder + "/" + WATER, flow_texture(0xA37C, 0xC9CF)) && ok;
    ok = mkbank_write_file(game_folder + "/" + LAVA, flow_texture(0xFE40, 0xFFA2)) && ok;
    ok = mkbank_write_file(game_folder + "/" + OIL, flow_texture(0xE111, 0xE445)) && ok;
    ok = mkbank_write_file(game_folder + "/" + MIST, mist_texture()) && ok;
    if (!ok)
        std::fprintf(stderr, "mkscript: could not write the scene scripts\n");
    return ok;
}
