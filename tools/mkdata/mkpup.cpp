// Power-up models are small double pyramids, one texture colour band per kind; the shield's
// shells are spheres whose striped, translucent textures show their scroll.
#include "mkpup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "miff.h"
#include "mkbank.h"
#include "mktrack.h"
#include "mkvrk.h"
#include "snpup.h"

namespace
{

constexpr float SPAN = 256.0f; // one texture repeat, in texels
constexpr int KIND_MODELS = 6; // TRICK3 and TRICK4 share "pup_ta"
constexpr float LOCATOR_STEP = 160.0f;
constexpr float FIRST_LOCATOR = 260.0f;
constexpr int SPECIAL_LOCATORS = 4;
// The run-in to the finish: rows this far before it, shields against the pack's snowballs and
// swings amid the boosts, one after another to the line (the last lasts past it), as the pack
// rides closest there and a boosted leader is its target.
constexpr struct {
    float back;
    int kind;
} FINISH_ROWS[] = {{1400.0f, PUP_POWER_BOOST}, {1100.0f, PUP_SHIELD},      {1050.0f, PUP_POWER_BOOST},
                   {800.0f, PUP_SHIELD},       {700.0f, PUP_POWER_BOOST},  {525.0f, PUP_SHIELD},
                   {350.0f, PUP_POWER_BOOST}};

const char *const KIND_PREFIXES[KIND_MODELS] = {"pup_b", "pup_sp", "pup_as", "pup_sh", "pup_h", "pup_ta"};

void tri(mkscene_geometry *g, int a, int b, int c) { g->polys.push_back({{a, b, c}, 0, 0, 0}); }

// Level 0 a double pyramid of six sides, level 1 of three; the texture band of the kind.
mkscene_geometry kind_model(int kind, int lod)
{
    mkscene_geometry g;
    g.name = std::string(KIND_PREFIXES[kind]) + (lod ? "_l1" : "_l0");
    g.textures = {MKPUP_TEXTURE};
    g.bvolume = GEOLIB_BVOLUME_SPHERE;
    const int sides = lod ? 3 : 6;
    const float r = 1.2f, h = 1.6f;
    const float t = (static_cast<float>(kind) + 0.5f) * SPAN / KIND_MODELS;
    for (int i = 0; i < sides; i++) {
        float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
        g.verts.push_back(
            {r * std::cos(a), 0.0f, r * std::sin(a), SPAN * static_cast<float>(i) / sides, t, 0xFFFFFF, 0});
    }
    g.verts.push_back({0.0f, h, 0.0f, SPAN * 0.5f, t, 0xFFFFFF, 0});
    g.verts.push_back({0.0f, -h, 0.0f, SPAN * 0.5f, t, 0xFFFFFF, 0});
    for (int i = 0; i < sides; i++) {
        int j = (i + 1) % sides;
        tri(&g, i, sides, j);
        tri(&g, i, j, sides + 1);
    }
    return g;
}

// A sphere of rings and segments, texture wrapped once round and once over.
mkscene_geometry sphere(const std::string &name, float radius, float y, int rings, int segments,
                        const char *texture = MKPUP_SHIELD_TEXTURE)
{
    mkscene_geometry g;
    g.name = name;
    g.textures = {texture};
    g.bvolume = GEOLIB_BVOLUME_SPHERE;
    for (int r = 0; r <= rings; r++) {
        float phi = 3.1415927f * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segments; s++) {
            float theta = 6.2831853f * static_cast<float>(s) / static_cast<float>(segments);
            g.verts.push_back({radius * std::sin(phi) * std::cos(theta), y + radius * std::cos(phi),
                               radius * std::sin(phi) * std::sin(theta), SPAN * static_cast<float>(s) / segments,
                               SPAN * static_cast<float>(r) / rings, 0xFFFFFF, 0});
        }
    }
    for (int r = 0; r < rings; r++)
        for (int s = 0; s < segments; s++) {
            int a = r * (segments + 1) + s, b = a + segments + 1;
            tri(&g, a, b, a + 1);
            tri(&g, a + 1, b, b + 1);
        }
    return g;
}

// A jagged wall of light leaning in round the origin, radius 1, drawn scaled by the ring's radius; each
// frame's jags differ so the ring flickers as the frames cycle.
mkscene_geometry ring_frame(int frame)
{
    mkscene_geometry g;
    g.name = "satak_f" + std::to_string(frame + 1);
    g.textures = {MKPUP_ATOMSB_TEXTURE};
    constexpr int SEGMENTS = 24;
    for (int i = 0; i <= SEGMENTS; i++) {
        float a = 6.2831853f * static_cast<float>(i) / SEGMENTS;
        float top = 0.3f + 0.1f * static_cast<float>((i * 7 + frame * 3) % 5) / 4.0f;
        float u = SPAN * static_cast<float>(i) / SEGMENTS * 4.0f;
        g.verts.push_back({std::cos(a), -0.02f, std::sin(a), u, SPAN, 0xFFFFFF, 0});
        g.verts.push_back({std::cos(a) * 0.9f, top, std::sin(a) * 0.9f, u, 0.0f, 0xFFFFFF, 0});
    }
    for (int i = 0; i < SEGMENTS; i++) {
        int a = 2 * i;
        tri(&g, a, a + 1, a + 2);
        tri(&g, a + 1, a + 3, a + 2);
    }
    return g;
}

// An explosion piece: a small lopsided tetrahedron, one shape per number.
mkscene_geometry ball_piece(int n)
{
    mkscene_geometry g;
    g.name = "asbbit" + std::to_string(n + 1);
    g.textures = {MKPUP_ATOMSB_TEXTURE};
    g.bvolume = GEOLIB_BVOLUME_SPHERE;
    float s = 0.25f + 0.08f * static_cast<float>(n);
    g.verts = {{-s, 0.0f, -s, 0, 0, 0xFFFFFF, 0},
               {s, 0.0f, -s * 0.5f, SPAN, 0, 0xFFFFFF, 0},
               {0.0f, 0.0f, s, SPAN * 0.5f, SPAN, 0xFFFFFF, 0},
               {0.0f, s * 1.5f, 0.0f, SPAN * 0.5f, SPAN * 0.5f, 0xFFFFFF, 0}};
    tri(&g, 0, 2, 1);
    tri(&g, 0, 1, 3);
    tri(&g, 1, 2, 3);
    tri(&g, 2, 0, 3);
    return g;
}

// Hot white at the middle through yellow to orange, in rings; alpha falls outward.
std::vector<uint8_t> atomsb_texture()
{
    return mkvrk_image(64, 64, 0xC /* 16-bit 4-4-4-4 */, [](int x, int y) {
        int dx = x - 32, dy = y - 32;
        int r = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
        int a = std::max(15 - r / 3, 6);
        int g = std::max(15 - r / 4, 6), b = std::max(14 - r / 2, 2);
        return static_cast<uint16_t>(a << 12 | 15 << 8 | g << 4 | b);
    });
}

// A band of colour per kind down the texture, brighter at its middle.
std::vector<uint8_t> kind_texture()
{
    static const uint16_t colours[KIND_MODELS] = {0xFC00, 0xF81F, 0x07FF, 0x041F, 0x07E0, 0xFFE0}; // 5-6-5
    return mkvrk_image(64, 64, 0xA /* 16-bit 5-6-5 */, [](int x, int y) {
        int band = y * KIND_MODELS / 64;
        return (x / 8 + y / 4) % 2 ? colours[band] : static_cast<uint16_t>(0xFFFF);
    });
}

// Diagonal stripes in 4-4-4-4, half of them nearly clear, so the scroll shows.
std::vector<uint8_t> shield_texture()
{
    return mkvrk_image(64, 64, 0xC /* 16-bit 4-4-4-4 */, [](int x, int y) {
        bool stripe = ((x + y) / 8) % 2 == 0;
        return static_cast<uint16_t>(stripe ? 0xCAEF : 0x28CF);
    });
}

Vector across_dir(int track, float along)
{
    Vector a = mktrack_point(track, -1.0f, along, 0.0f), b = mktrack_point(track, 1.0f, along, 0.0f);
    Vector d = {b.x - a.x, 0.0f, b.z - a.z};
    float l = std::sqrt(d.x * d.x + d.z * d.z);
    return l > 0.0f ? Vector{d.x / l, 0.0f, d.z / l} : Vector{1.0f, 0.0f, 0.0f};
}

} // namespace

mkscene_geometry mkpup_locator_geometry(const std::string &name, const std::vector<mkpup_locator> &locators)
{
    mkscene_geometry g;
    g.name = name;
    for (const mkpup_locator &l : locators) {
        int first = static_cast<int>(g.verts.size());
        const Vector &p = l.at, &d = l.direction;
        g.verts.push_back({p.x, p.y, p.z, 0, 0, 0, 0});
        g.verts.push_back({p.x - d.x, p.y + 1.0f, p.z - d.z, 0, 0, 0, 0});
        g.verts.push_back({p.x + d.x, p.y + 1.0f, p.z + d.z, 0, 0, 0, 0});
        g.polys.push_back({{first, first + 1, first + 2}, l.flags, 0, 0});
    }
    return g;
}

mkscene_bytes mkpup_geometry_file()
{
    mkscene_bytes file = mkscene_header();
    for (int kind = 0; kind < KIND_MODELS; kind++)
        for (int lod = 0; lod < 2; lod++)
            mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(kind_model(kind, lod)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(sphere("shield_1", 2.4f, 0.6f, 6, 10)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(sphere("shield_2", 2.2f, 0.6f, 5, 8)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(sphere("subshield_1", 1.5f, 0.6f, 4, 6)));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY,
                      mkscene_geometry_chunk(sphere("atomicsb_geom", 0.9f, 0.0f, 4, 8, MKPUP_ATOMSB_TEXTURE)));
    for (int i = 0; i < MKPUP_ATOMSB_PIECES; i++)
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(ball_piece(i)));
    for (int i = 0; i < MKPUP_RING_FRAMES; i++)
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(ring_frame(i)));
    return file;
}

namespace
{

// A row of locators across the whole track, `kind_at` the kind of the k-th from the left.
template <typename KindAt>
void add_row(std::vector<mkpup_locator> *kinds, int track, float along, KindAt kind_at)
{
    for (int k = 0; k * MKPUP_ROW_SPACING <= 2.0f * 20.0f; k++)
        kinds[kind_at(k)].push_back(
            {mktrack_point(track, -20.0f + k * MKPUP_ROW_SPACING, along, 0.0f), across_dir(track, along)});
}

} // namespace

// Locators of the kinds in turn along the track, alternating sides; the row across it after the
// start (atomic snowballs on the middle line, so a sled driven straight can throw them); the rows
// of the run-in, which no sled can miss and drones do not take, so a player who keeps up with
// the pack can pass it at the end; the first locator of the shields stands as drawn (bit 29),
// lifted by hand.
mkscene_bytes mkpup_layout_file(int track)
{
    std::vector<mkpup_locator> kinds[SNPUP_KINDS];
    int n = 0;
    for (float along = FIRST_LOCATOR; along < mktrack_length(track) - 100.0f; along += LOCATOR_STEP, n++) {
        float across = (n % 3 - 1) * 9.0f;
        kinds[n % SNPUP_KINDS].push_back({mktrack_point(track, across, along, 0.0f), across_dir(track, along)});
    }
    add_row(kinds, track, MKPUP_ROW_ALONG, [](int k) {
        return k % 2 ? PUP_SHIELD : k % 4 == 0 ? PUP_ATOMIC_SNOWBALL : PUP_POWER_BOOST;
    });
    for (const auto &row : FINISH_ROWS)
        add_row(kinds, track, mktrack_length(track) - row.back, [&row](int) { return row.kind; });
    kinds[PUP_SHIELD].push_back({mktrack_point(track, 0.0f, FIRST_LOCATOR / 2.0f, SNPUP_LIFT),
                                 across_dir(track, FIRST_LOCATOR / 2.0f), SNPUP_NO_PROBE});
    std::vector<mkpup_locator> specials;
    for (int i = 1; i <= SPECIAL_LOCATORS; i++) {
        float along = mktrack_length(track) * static_cast<float>(i) / (SPECIAL_LOCATORS + 1);
        specials.push_back({mktrack_point(track, 0.0f, along, 0.0f), across_dir(track, along)});
    }
    mkscene_bytes file = mkscene_header();
    for (int k = 0; k < SNPUP_KINDS; k++)
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY,
                          mkscene_geometry_chunk(mkpup_locator_geometry(SNPUP_LOCATORS[k], kinds[k])));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY,
                      mkscene_geometry_chunk(mkpup_locator_geometry(SNPUP_SPECIAL_LOCATOR, specials)));
    return file;
}

bool mkpup_write_all(const std::string &game_folder)
{
    bool ok = mkbank_write_file(game_folder + "/PUPGEOM.MIF", mkpup_geometry_file());
    ok = mkbank_write_file(game_folder + "/" MKPUP_TEXTURE, kind_texture()) && ok;
    ok = mkbank_write_file(game_folder + "/" MKPUP_SHIELD_TEXTURE, shield_texture()) && ok;
    ok = mkbank_write_file(game_folder + "/" MKPUP_ATOMSB_TEXTURE, atomsb_texture()) && ok;
    for (int track = 0; track < SNPUP_LAYOUT_TRACKS; track++)
        ok = mkbank_write_file(game_folder + "/PUP_LVL" + std::to_string(track + 1) + ".MIF",
                               mkpup_layout_file(track)) &&
             ok;
    if (!ok)
        std::fprintf(stderr, "mkpup: could not write the power-ups\n");
    return ok;
}
