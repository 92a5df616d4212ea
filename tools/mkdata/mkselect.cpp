#include "mkselect.h"

#include <cmath>

#include "glide.h"
#include "miff.h"
#include "mkbank.h"
#include "mkshade.h"
#include "mkvrk.h"
#include "sninterp.h"

namespace
{
constexpr float PI = 3.14159265f;
const char *const WHITE_TEXTURE = "sdwhite.vrk"; // the vertex colours carry the scenes
constexpr int WHITE_SIZE = 8;
constexpr float SLED_YAW = -0.35f;  // the sleds point down the slope, their noses turned to +x
constexpr float MARK_LENGTH = 2.5f; // from the sled back to the point the camera looks at

// The sled scene: the slope, the mountains behind it, the sky, the clouds overhead.
constexpr float SLOPE_HALF = 240.0f, SLOPE_NEAR = 90.0f, SLOPE_FAR = -260.0f;
constexpr int SLOPE_ROWS = 20, SLOPE_COLUMNS = 24;
constexpr float VALLEY_Y = MKSELECT_SLOPE * -120.0f;
constexpr float CREST_Z = 0.8f; // behind the sleds the ground is level, well under the camera
constexpr float FAR_Z = -220.0f, SKY_Z = -300.0f, SKY_HALF = 520.0f, SKY_TOP = 340.0f;
constexpr int FAR_PEAKS = 16, NEAR_PEAKS = 7;
constexpr float CLOUD_HEIGHT = -5.0f, CLOUD_RADIUS = 150.0f, CLOUD_SIZE = 26.0f;
constexpr int CLOUDS = 12;

// The track scene: a picture per key and its frame.
constexpr float PICTURE_HALF_W = 1.6f, PICTURE_HALF_H = 1.15f, FRAME = 0.22f;

const Rgb SNOW = {196, 208, 234}, SNOW_FAR = {170, 186, 222}, ROCK = {92, 106, 138}, CAP = {244, 247, 255};

float slope_y(float z) { return MKSELECT_SLOPE * z; }

mkscene_geometry object(const char *name)
{
    mkscene_geometry g;
    g.name = name;
    g.textures = {WHITE_TEXTURE};
    return g;
}

// A peak facing +z: a rock quad under a snow cap.
void add_peak(mkscene_geometry *g, float x, float z, float base, float width, float height)
{
    int32_t l = mkshade_vert(g, x - width, base, z, ROCK), r = mkshade_vert(g, x + width, base, z, ROCK);
    int32_t cl = mkshade_vert(g, x - width * 0.3f, base + height * 0.7f, z, CAP);
    int32_t cr = mkshade_vert(g, x + width * 0.3f, base + height * 0.7f, z, CAP);
    int32_t top = mkshade_vert(g, x, base + height, z, CAP);
    mkshade_quad(g, l, r, cr, cl);
    g->polys.push_back({{cl, cr, top}, 0, 0, 0});
}

mkscene_geometry sky()
{
    mkscene_geometry g = object(sninterp_sled_groups[0]);
    const Rgb top = {36, 70, 160}, horizon = {210, 224, 246};
    mkshade_quad(&g, mkshade_vert(&g, -SKY_HALF, -60.0f, SKY_Z, horizon), mkshade_vert(&g, SKY_HALF, -60.0f, SKY_Z, horizon),
                 mkshade_vert(&g, SKY_HALF, SKY_TOP, SKY_Z, top), mkshade_vert(&g, -SKY_HALF, SKY_TOP, SKY_Z, top));
    return g;
}

mkscene_geometry far_mountains()
{
    mkscene_geometry g = object(sninterp_sled_groups[1]);
    float step = 2.0f * SKY_HALF / FAR_PEAKS;
    for (int p = 0; p < FAR_PEAKS; p++)
        add_peak(&g, -SKY_HALF + step * (p + 0.5f), FAR_Z - 20.0f * std::fabs(std::sin(p * 2.3f)), VALLEY_Y - 10.0f,
                 step * 0.8f, 30.0f + 20.0f * std::fabs(std::sin(p * 1.7f)));
    return g;
}

// The slope the sleds stand on: a plane rising with x through the marks, with drifts further off.
mkscene_geometry slope()
{
    mkscene_geometry g = object(sninterp_sled_groups[2]);
    for (int r = 0; r <= SLOPE_ROWS; r++)
        for (int c = 0; c <= SLOPE_COLUMNS; c++) {
            float t = static_cast<float>(r) / SLOPE_ROWS;
            float x = -SLOPE_HALF + 2.0f * SLOPE_HALF * c / SLOPE_COLUMNS;
            float z = SLOPE_NEAR + (SLOPE_FAR - SLOPE_NEAR) * t;
            float drift = std::fabs(x) > 14.0f || z < -8.0f || z > 10.0f ? 1.2f * std::sin(0.3f * x + 1.1f * r) : 0.0f;
            float y = std::max(slope_y(std::min(z, CREST_Z)), VALLEY_Y);
            Rgb shade = mkshade_mix(SNOW, SNOW_FAR, t);
            if ((r + c) % 2)
                shade = mkshade_mix(shade, {150, 168, 210}, 0.3f);
            mkshade_vert(&g, x, y - 0.05f + drift, z, shade);
        }
    for (int r = 0; r < SLOPE_ROWS; r++)
        for (int c = 0; c < SLOPE_COLUMNS; c++) {
            int32_t a = r * (SLOPE_COLUMNS + 1) + c;
            mkshade_quad(&g, a, a + 1, a + SLOPE_COLUMNS + 2, a + SLOPE_COLUMNS + 1);
        }
    return g;
}

mkscene_geometry near_mountains()
{
    mkscene_geometry g = object(sninterp_sled_groups[3]);
    for (int p = 0; p < NEAR_PEAKS; p++) {
        float x = -90.0f + 30.0f * p + 8.0f * std::sin(p * 1.3f);
        add_peak(&g, x, -140.0f - 15.0f * (p % 3), VALLEY_Y - 2.0f, 24.0f, 26.0f + 8.0f * (p % 2));
    }
    return g;
}

// A ring of flat cloud patches round the origin, low over the valley.
mkscene_geometry clouds()
{
    mkscene_geometry g = object(sninterp_sled_groups[4]);
    const Rgb light = {252, 252, 255}, shade = {214, 222, 238};
    for (int i = 0; i < CLOUDS; i++) {
        float a = 2.0f * PI * i / CLOUDS, x = CLOUD_RADIUS * std::sin(a), z = CLOUD_RADIUS * std::cos(a);
        float h = CLOUD_HEIGHT + 6.0f * (i % 3), s = CLOUD_SIZE * (0.8f + 0.3f * (i % 2));
        int32_t a0 = mkshade_vert(&g, x - s, h, z - s * 0.5f, shade), b0 = mkshade_vert(&g, x + s, h, z - s * 0.5f, light);
        int32_t c0 = mkshade_vert(&g, x + s, h, z + s * 0.5f, light), d0 = mkshade_vert(&g, x - s, h, z + s * 0.5f, shade);
        mkshade_quad(&g, a0, b0, c0, d0); // seen from above and from below
        mkshade_quad(&g, a0, d0, c0, b0);
    }
    return g;
}

// Sled mark: the apex (the second corner) at the sled's place, the other two uphill behind it;
// the first of them, where the camera looks, straight behind the sled, so that the camera (over
// it and pulled back along z) has the sled in the middle and its rider's head under the title
// bars. Wound so that the normal points up out of the slope.
mkscene_geometry sled_mark(int key)
{
    Vector c = mkselect_sled_place(key);
    float bx = std::sin(SLED_YAW), bz = std::cos(SLED_YAW); // back, uphill
    auto on_slope = [](float x, float z) { return GeolibVertex{x, slope_y(z), z, 0, 0, 0xFFFFFF, 0}; };
    float mx = c.x + bx * MARK_LENGTH, mz = c.z + bz * MARK_LENGTH;
    float half = -bx * MARK_LENGTH / bz; // across the sled's line: the first corner at the sled's x
    mkscene_geometry g = object(sninterp_sled_marks[key]);
    g.verts = {on_slope(mx + bz * half, mz - bx * half), on_slope(c.x, c.z), on_slope(mx - bz * half, mz + bx * half)};
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    return g;
}

// Track pictures, in key order: sky, snow and a ridge in the track's own colours.
struct picture_t {
    Rgb sky, ground, ridge;
};
const picture_t PICTURES[SNINTERP_KEYS] = {
    {{250, 150, 90}, {240, 230, 220}, {120, 70, 90}},  {{90, 150, 230}, {235, 245, 255}, {60, 80, 120}},
    {{120, 200, 240}, {250, 252, 255}, {70, 110, 80}}, {{40, 40, 90}, {180, 190, 230}, {30, 30, 60}},
    {{160, 220, 200}, {230, 250, 245}, {40, 120, 110}}, {{200, 90, 160}, {245, 225, 240}, {90, 40, 90}},
};

float picture_x(int key) { return -(key - 2.5f) * MKSELECT_KEY_SPACING; } // the camera looks along +z

// Faces -z, towards the camera marks: wound the other way round from the sled scene's walls.
void add_panel(mkscene_geometry *g, float x0, float y0, float x1, float y1, float z, Rgb low, Rgb high)
{
    mkshade_quad(g, mkshade_vert(g, x1, y0, z, low), mkshade_vert(g, x0, y0, z, low), mkshade_vert(g, x0, y1, z, high),
                 mkshade_vert(g, x1, y1, z, high));
}

mkscene_geometry picture(int key)
{
    const int groups[SNINTERP_KEYS] = {0, 2, 3, 4, 5, 6};
    mkscene_geometry g = object(sninterp_track_groups[groups[key]]);
    const picture_t &p = PICTURES[key];
    float x = picture_x(key), z = MKSELECT_PICTURE_Z;
    add_panel(&g, x - PICTURE_HALF_W, 0.0f, x + PICTURE_HALF_W, PICTURE_HALF_H, z, mkshade_mix(p.sky, SNOW, 0.6f), p.sky);
    add_panel(&g, x - PICTURE_HALF_W, -PICTURE_HALF_H, x + PICTURE_HALF_W, 0.0f, z, p.ground, mkshade_mix(p.ground, p.ridge, 0.2f));
    // The ridge, in front of the sky.
    float zr = z - 0.01f, w = PICTURE_HALF_W;
    int32_t a = mkshade_vert(&g, x + w, 0.0f, zr, p.ridge), b = mkshade_vert(&g, x - w, 0.0f, zr, p.ridge);
    int32_t top = mkshade_vert(&g, x + 0.3f * w * (key % 3 - 1), PICTURE_HALF_H * 0.75f, zr, mkshade_mix(p.ridge, CAP, 0.7f));
    g.polys.push_back({{a, b, top}, 0, 0, 0});
    return g;
}

// Four bars round a picture, a little before it.
mkscene_geometry frame(int key)
{
    std::string name = std::string(sninterp_track_groups[1]) + std::to_string(key + 1);
    mkscene_geometry g = object(name.c_str());
    const Rgb wood = {150, 100, 40}, light = {225, 180, 90};
    float x = picture_x(key), z = MKSELECT_PICTURE_Z - 0.02f, w = PICTURE_HALF_W, h = PICTURE_HALF_H, f = FRAME;
    add_panel(&g, x - w - f, h, x + w + f, h + f, z, wood, light);
    add_panel(&g, x - w - f, -h - f, x + w + f, -h, z, light, wood);
    add_panel(&g, x - w - f, -h, x - w, h, z, wood, light);
    add_panel(&g, x + w, -h, x + w + f, h, z, wood, light);
    return g;
}

// Track mark: a tall, thin triangle whose apex is its first vertex.
mkscene_geometry track_mark(int key)
{
    mkscene_geometry g = object(sninterp_track_marks[key]);
    float x = picture_x(key);
    g.verts = {{x, 0.0f, 0.0f, 0, 0, 0xFFFFFF, 0}, {x - 0.1f, -0.5f, 0.0f, 0, 0, 0xFFFFFF, 0},
               {x + 0.1f, -0.5f, 0.0f, 0, 0, 0xFFFFFF, 0}};
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    return g;
}
} // namespace

Vector mkselect_sled_place(int key)
{
    return {(key - 2.5f) * MKSELECT_KEY_SPACING, 0.0f, 0.0f};
}

mkscene_geometry mkselect_mark(const std::string &name, const Vector &point)
{
    mkscene_geometry g = object(name.c_str());
    g.verts = {{point.x, point.y, point.z, 0, 0, 0xFFFFFF, 0},
               {point.x + 0.1f, point.y, point.z, 0, 0, 0xFFFFFF, 0},
               {point.x, point.y + 0.1f, point.z, 0, 0, 0xFFFFFF, 0}};
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    return g;
}

mkscene_bytes mkselect_file(const std::vector<mkscene_geometry> &objects)
{
    mkscene_bytes file = mkscene_header();
    for (const mkscene_geometry &g : objects)
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    return file;
}

std::vector<mkscene_geometry> mkselect_sled_objects()
{
    std::vector<mkscene_geometry> objects = {sky(), far_mountains(), slope(), near_mountains(), clouds(),
                                             mkselect_mark(sninterp_root_marks[0], MKSELECT_START),
                                             mkselect_mark(sninterp_root_marks[1], MKSELECT_LOGO),
                                             mkselect_mark(sninterp_root_marks[2], MKSELECT_SKY)};
    for (int key = 0; key < SNINTERP_KEYS; key++)
        objects.push_back(sled_mark(key));
    return objects;
}

std::vector<mkscene_geometry> mkselect_track_objects()
{
    // The gallery's wall behind the pictures goes with the frames.
    mkscene_geometry wall = object((std::string(sninterp_track_groups[1]) + "_wall").c_str());
    float half = 3.5f * MKSELECT_KEY_SPACING;
    add_panel(&wall, -half, -6.0f, half, 6.0f, MKSELECT_PICTURE_Z + 0.4f, {30, 36, 70}, {70, 80, 130});
    std::vector<mkscene_geometry> objects = {wall};
    for (int key = 0; key < SNINTERP_KEYS; key++) {
        objects.push_back(picture(key));
        objects.push_back(frame(key));
        objects.push_back(track_mark(key));
    }
    return objects;
}

bool mkselect_write_all(const std::string &game_folder)
{
    const std::string dir = game_folder + "/";
    bool ok = mkbank_write_file(dir + "SD.MIF", mkselect_file(mkselect_sled_objects()));
    ok = mkbank_write_file(dir + "ST.MIF", mkselect_file(mkselect_track_objects())) && ok;
    return mkbank_write_file(dir + WHITE_TEXTURE, mkvrk_image(WHITE_SIZE, WHITE_SIZE, GR_TEXFMT_RGB_565,
                                                              [](int, int) { return uint16_t{0xFFFF}; })) &&
           ok;
}
