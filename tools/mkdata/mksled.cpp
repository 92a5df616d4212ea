// Sled pieces are elliptic prisms along z, placed at the absolute positions of their joints.
#include "mksled.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "miff.h"
#include "mkbank.h"
#include "mkrider.h"
#include "mkvrk.h"
#include "snship.h"

namespace
{

// Generates the sled models, their shadows, flames and effect textures as files in a game folder.
// mksled_write_all drives it: for each loaded model it builds the parts at each level of detail
// with piece, wraps them with file_of and writes them under the upper-cased name from
// snship_model_files. Geometry refers to its textures by name alone, so the images written
// afterwards have to carry the same names. The image builders hand mkvrk_image a function that
// returns the 16-bit value of one texel.
constexpr float TEXTURE_SPAN = 256.0f;
// Stride of snship_model_files: model m's names start at m times this, and its shadow's name sits
// SNSHIP_FILE_LODS entries later.
constexpr int MODEL_FILES_PER_MODEL = SNSHIP_FILE_LODS + 1; // the LOD files, then the shadow
const int PRISM_SIDES[SNSHIP_FILE_LODS] = {11, 7, 3, 0};    // 0: a single triangle

// rx and ry are measured from the centre, but length is the whole extent, so piece halves it to
// reach either end.
struct piece_shape_t {
    float rx, ry, length;
};
// Row i belongs to part i, the same index that picks the part's name and its joint, so the three
// tables must keep one order.
const piece_shape_t SHAPES[SNSHIP_PARTS] = {
    {0.2f, 0.2f, 0.4f},   {0.05f, 0.15f, 0.3f}, {0.12f, 0.05f, 1.6f}, {0.05f, 0.15f, 0.3f}, {0.12f, 0.05f, 1.6f},
    {0.5f, 0.3f, 1.8f},   {0.4f, 0.2f, 0.1f},   {0.35f, 0.05f, 0.1f}, {0.35f, 0.2f, 1.2f},
};
constexpr uint32_t WHITE = 0xFFFFFF;

Vector joint_position(int joint)
{
    Vector p = {0, 0, 0};
    // Each offset is relative to the parent, so the place is the sum up the chain. The walk stops
    // at a negative parent; a cycle in the table would never end.
    for (int j = joint; j >= 0; j = snship_joint_places[j].parent) {
        p.x += snship_joint_places[j].offset[0];
        p.y += snship_joint_places[j].offset[1];
        p.z += snship_joint_places[j].offset[2];
    }
    return p;
}

std::string upper(std::string s)
{
    // The unsigned char cast is needed because toupper is undefined for negative values other than
    // EOF, which a plain char can hold.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void add_tri(mkscene_geometry *g, int a, int b, int c, uint32_t flags)
{
    g->polys.push_back({{a, b, c}, flags, 0, 0});
}

// Ring k at z = +-length/2; sides wound so their normals point out, caps likewise.
mkscene_geometry piece(const std::string &stem, int part, int lod, uint32_t color)
{
    mkscene_geometry g;
    g.name = stem + "_" + snship_part_names[part];
    // mksled_write_all writes this paint from the same mkrider_suit value. The vertices are white,
    // so the suit colour is carried by the texture alone.
    g.textures = {mkrider_paint(color)};
    g.bvolume = GEOLIB_BVOLUME_BOX;
    const piece_shape_t &shape = SHAPES[part];
    Vector at = joint_position(part);
    uint32_t flags = part == SNSHIP_PART_TREAD ? MKSLED_TREAD_FLAG : 0;
    int sides = PRISM_SIDES[lod];
    if (sides == 0) {
        g.verts = {{at.x - shape.rx, at.y, at.z - shape.length / 2, 0, 0, WHITE, 0},
                   {at.x + shape.rx, at.y, at.z - shape.length / 2, TEXTURE_SPAN, 0, WHITE, 0},
                   {at.x, at.y + shape.ry, at.z + shape.length / 2, TEXTURE_SPAN / 2, TEXTURE_SPAN, WHITE, 0}};
        // The order 0, 2, 1 turns the normal up and toward -z; 0, 1, 2 would face down.
        add_tri(&g, 0, 2, 1, flags);
        return g;
    }
    // Ring 0, at the -z end, takes indices 0 to sides - 1 and ring 1 starts at sides, so sides + k
    // lies straight across from k. The triangles below count on this.
    for (int ring = 0; ring < 2; ring++) {
        float z = at.z + (ring ? shape.length / 2 : -shape.length / 2);
        for (int k = 0; k < sides; k++) {
            float a = 2.0f * static_cast<float>(M_PI) * k / sides;
            g.verts.push_back({at.x + shape.rx * std::cos(a), at.y + shape.ry * std::sin(a), z,
                               TEXTURE_SPAN * k / sides, ring * TEXTURE_SPAN, WHITE, 0});
        }
    }
    for (int k = 0; k < sides; k++) {
        // Wraps the last face back to the first vertex: with 7 sides, k = 6 joins 0.
        int n = (k + 1) % sides;
        add_tri(&g, k, n, sides + n, flags);
        add_tri(&g, k, sides + n, sides + k, flags);
    }
    // Each cap is a fan from its ring's first vertex, sides - 2 triangles: 11 sides give 9 per
    // cap, and with 22 for the walls 40 in all.
    for (int k = 1; k + 1 < sides; k++) {
        add_tri(&g, 0, k + 1, k, flags);
        add_tri(&g, sides, sides + k, sides + k + 1, flags);
    }
    return g;
}

mkscene_bytes file_of(const std::vector<mkscene_geometry> &objects)
{
    mkscene_bytes file = mkscene_header();
    for (const mkscene_geometry &g : objects)
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    return file;
}

} // namespace

// Has to mirror piece, where walls and caps share the vertices of two rings: levels 0 to 3 hold
// 22, 14, 6 and 3.
int mksled_piece_verts(int lod) { return PRISM_SIDES[lod] ? 2 * PRISM_SIDES[lod] : 3; }

mkscene_bytes mksled_model_file(int model, int lod)
{
    // lod must stay below SNSHIP_FILE_LODS, since the next entry is the shadow's name. The stem
    // enters the object names as it stands; only the file name is upper-cased.
    std::string stem = snship_model_files[model * MODEL_FILES_PER_MODEL + lod];
    std::vector<mkscene_geometry> pieces;
    for (int part = 0; part < SNSHIP_PARTS; part++)
        pieces.push_back(piece(stem, part, lod, mkrider_suit(model)));
    return file_of(pieces);
}

// A flat quad on the ground, half-width w and half-length l, carrying the whole blob texture.
mkscene_geometry shadow_quad(const std::string &name, float w, float l)
{
    mkscene_geometry g;
    g.name = name;
    g.textures = {MKSLED_SHADOW_TEXTURE};
    // Going along +z first and then across +x makes both triangles face up.
    g.verts = {{-w, 0, -l, 0, 0, 0, 0},
               {-w, 0, l, 0, TEXTURE_SPAN, 0, 0},
               {w, 0, l, TEXTURE_SPAN, TEXTURE_SPAN, 0, 0},
               {w, 0, -l, TEXTURE_SPAN, 0, 0, 0}};
    add_tri(&g, 0, 1, 2, 0);
    add_tri(&g, 0, 2, 3, 0);
    return g;
}

// The thrusters' flames: name prefix, texture, hot (core) and cool (edge) colours 0xRRGGBB.
struct flame_kind_t {
    const char *name, *texture;
    uint32_t hot, cool;
};
const flame_kind_t FLAMES[] = {{"boost_flame1", "bflame.vrk", 0xFFF0A0, 0xFF5010},
                               {"boost_blue1", "bblue.vrk", 0xC0E0FF, 0x2040FF},
                               {"boost_red1", "bred.vrk", 0xFFC0A0, 0xE01010}};

mkscene_bytes mksled_shadow_file(int model)
{
    std::vector<mkscene_geometry> objects = {
        shadow_quad(snship_model_files[model * MODEL_FILES_PER_MODEL + SNSHIP_FILE_LODS], 0.8f, 1.3f)};
    // The flames are added to model 0's shadow file alone, so they are written once instead of
    // once per model.
    if (model == 0)
        for (const flame_kind_t &f : FLAMES)
            objects.push_back(mksled_flame(f.name, f.texture));
    return file_of(objects);
}

mkscene_geometry mksled_flame(const std::string &name, const std::string &texture)
{
    mkscene_geometry g;
    g.name = name;
    g.textures = {texture};
    const float h = 0.5f, s = TEXTURE_SPAN;
    // Two crossed quads, vertices 0-3 flat and 4-7 upright, each 1 wide and running from the
    // nozzle at z = 0 to the tip at z = -1.
    g.verts = {{-h, 0, 0, 0, 0, 0xFFFFFF, 0}, {h, 0, 0, s, 0, 0xFFFFFF, 0}, {h, 0, -1, s, s, 0xFFFFFF, 0},
               {-h, 0, -1, 0, s, 0xFFFFFF, 0}, {0, -h, 0, 0, 0, 0xFFFFFF, 0}, {0, h, 0, s, 0, 0xFFFFFF, 0},
               {0, h, -1, s, s, 0xFFFFFF, 0},  {0, -h, -1, 0, s, 0xFFFFFF, 0}};
    // Both faces of each quad, so that one of them passes the cull from any side.
    for (int q = 0; q < 8; q += 4) {
        add_tri(&g, q, q + 1, q + 2, 0);
        add_tri(&g, q, q + 2, q + 3, 0);
        add_tri(&g, q, q + 2, q + 1, 0);
        add_tri(&g, q, q + 3, q + 2, 0);
    }
    return g;
}

// Drawn added to the picture: the colour is the light, black adds nothing. Hot along the middle
// at the nozzle (t 0), cooling toward the edges and the tip.
std::vector<uint8_t> mksled_flame_texture(uint32_t hot, uint32_t cool)
{
    return mkvrk_image(32, 32, 0xA /* 16-bit 5-6-5 */, [hot, cool](int x, int y) {
        // The half-texel shift centres the flame between columns 15 and 16, so both get 1/32.
        const float across = std::fabs((static_cast<float>(x) + 0.5f) / 16.0f - 1.0f);
        const float along = (static_cast<float>(y) + 0.5f) / 32.0f;
        // The flame's half-width shrinks from about 0.99 in the first row to 0.31 in the last.
        // along stays below 1, so the divisor cannot reach zero.
        const float body = std::clamp(1.0f - across / (1.0f - 0.7f * along), 0.0f, 1.0f);
        const float light = body * (1.0f - along);
        // Heat saturates near the nozzle: at column 16, row 0, body is about 0.97 and 1.5 times
        // that less 0.016 clamps to 1, the pure hot colour.
        const float heat = std::clamp(body * 1.5f - along, 0.0f, 1.0f);
        auto channel = [&](int shift) {
            const float h = static_cast<float>(hot >> shift & 0xFF), c = static_cast<float>(cool >> shift & 0xFF);
            return std::clamp((c + (h - c) * heat) * light / 255.0f, 0.0f, 1.0f);
        };
        // Scaling by 31, 63 and 31 fits each clamped channel to its 5, 6 or 5 bits, so none spills
        // into the next.
        return static_cast<uint16_t>(static_cast<int>(channel(16) * 31.0f) << 11 |
                                     static_cast<int>(channel(8) * 63.0f) << 5 | static_cast<int>(channel(0) * 31.0f));
    });
}

mkscene_bytes mksled_rider_shadow_file() { return file_of({shadow_quad(MKSLED_RIDER_SHADOW, 0.45f, 0.45f)}); }

// Black in 4-4-4-4, opaque in the middle and fading to nothing at the rim of the inscribed
// ellipse.
std::vector<uint8_t> mksled_shadow_texture()
{
    return mkvrk_image(32, 32, 0xC /* 16-bit 4-4-4-4 */, [](int x, int y) {
        float dx = (static_cast<float>(x) - 15.5f) / 16.0f, dy = (static_cast<float>(y) - 15.5f) / 16.0f;
        float r = std::sqrt(dx * dx + dy * dy);
        // Full opacity holds out to r = 0.6; at r = 0.8 alpha is 0.5, stored as 7 of 15. The round
        // blob becomes an ellipse when the sled's longer quad stretches it.
        float a = std::clamp((1.0f - r) * 2.5f, 0.0f, 1.0f);
        return static_cast<uint16_t>(static_cast<int>(a * 15.0f) << 12);
    });
}

mkscene_bytes mksled_taillight_file()
{
    mkscene_geometry g;
    g.name = MKSLED_TAILLIGHT;
    g.textures = {MKSLED_TEXTURE};
    // A small upright square at the back of the sled, facing backwards.
    const float x = 0.12f, y0 = 0.35f, y1 = 0.5f, z = -1.25f;
    g.verts = {{-x, y0, z, 0, 0, 0xFF2010, 0},
               {x, y0, z, TEXTURE_SPAN, 0, 0xFF2010, 0},
               {x, y1, z, TEXTURE_SPAN, TEXTURE_SPAN, 0xFF2010, 0},
               {-x, y1, z, 0, TEXTURE_SPAN, 0xFF2010, 0}};
    // Taking the upper corner before the right one turns the normal toward -z.
    add_tri(&g, 0, 2, 1, 0);
    add_tri(&g, 0, 3, 2, 0);
    return file_of({g});
}

// A soft cone in 4-4-4-4: along t from the sled (row 13 of 64) outwards, across s centred.
std::vector<uint8_t> mksled_wash_texture()
{
    return mkvrk_image(64, 64, 0xC /* 16-bit 4-4-4-4 */, [](int x, int y) {
        float along = (static_cast<float>(y) - 12.9f) / 51.1f;
        // The max holds the half-width at 3 before row 13; without it row 0 would get about -3.6.
        // By row 63 it has grown to about 28.5.
        float half = 3.0f + 26.0f * std::max(along, 0.0f);
        float across = std::fabs(static_cast<float>(x) - 31.5f) / half;
        float a = along < 0.0f ? 1.0f + along * 6.0f : 1.0f - along * 0.6f;
        a *= 1.0f - across;
        int level = static_cast<int>(std::clamp(a, 0.0f, 1.0f) * 15.0f);
        // The colour bits are white throughout, so only the alpha shapes the cone.
        return static_cast<uint16_t>(level << 12 | 0xFFF);
    });
}

bool mksled_write_all(const std::string &game_folder)
{
    bool ok = true;
    for (int m = 0; m < SNSHIP_LOADED_MODELS; m++) {
        for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++) {
            std::string stem = snship_model_files[m * MODEL_FILES_PER_MODEL + lod];
            // The write stands before && ok so that it still runs after an earlier failure; the
            // other way round, one failure would skip the remaining files.
            ok = mkbank_write_file(game_folder + "/" + upper(stem) + ".MIF", mksled_model_file(m, lod)) && ok;
        }
        std::string shadow = snship_model_files[m * MODEL_FILES_PER_MODEL + SNSHIP_FILE_LODS];
        ok = mkbank_write_file(game_folder + "/" + upper(shadow) + ".MIF", mksled_shadow_file(m)) && ok;
    }
    // Squares of 8 texels, 8 to a side; the even count lets the pattern repeat without a seam.
    std::vector<uint8_t> texture = mkvrk_image(64, 64, 0xA /* 16-bit 5-6-5 */, [](int x, int y) {
        return static_cast<uint16_t>(((x / 8 + y / 8) & 1) ? 0xFFFF : 0xBDF7);
    });
    ok = mkbank_write_file(game_folder + "/" + MKSLED_TEXTURE, texture) && ok;
    for (int m = 0; m < SNSHIP_LOADED_MODELS; m++)
        ok = mkrider_write_paint(game_folder, mkrider_suit(m)) && ok;
    ok = mkbank_write_file(game_folder + "/TAILLITE.MIF", mksled_taillight_file()) && ok;
    ok = mkbank_write_file(game_folder + "/" + MKSLED_WASH_TEXTURE, mksled_wash_texture()) && ok;
    ok = mkbank_write_file(game_folder + "/PSHD.MIF", mksled_rider_shadow_file()) && ok;
    ok = mkbank_write_file(game_folder + "/" + MKSLED_SHADOW_TEXTURE, mksled_shadow_texture()) && ok;
    for (const flame_kind_t &f : FLAMES)
        ok = mkbank_write_file(game_folder + "/" + f.texture, mksled_flame_texture(f.hot, f.cool)) && ok;
    // One message covers the whole run, whichever file failed, and the files that did succeed stay
    // in place.
    if (!ok)
        std::fprintf(stderr, "mksled: could not write the sled kit\n");
    return ok;
}
