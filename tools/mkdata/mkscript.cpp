// The sample scene scripts and their scenery, written with the reader's own keywords.
#include "mkscript.h"

#include <cstdio>

#include "miff.h"
#include "mkbank.h"
#include "mktrack.h"
#include "sneas.h"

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
mkscene_geometry shape(const std::string &n, uint32_t color, float height)
{
    mkscene_geometry g;
    g.name = n;
    g.verts = {{-1, 0, 0, 0, 0, color, 0}, {1, 0, 0, 256, 0, color, 0}, {0, height, 0, 128, 256, color, 0}};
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

} // namespace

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
           "SCRIPT " + name("easpt%d.txt", track) + "\n";
}

int mkscript_checkpoint(int track, int k)
{
    (void)track;
    return (k + 1) * MKTRACK_PATH_VERTS / 3;
}

int mkscript_checkpoint_bonus(int track) { return 20 + 5 * (track % 3); }

std::string mkscript_pathpoint_text(int track)
{
    std::string bonus = std::to_string(mkscript_checkpoint_bonus(track));
    int last = MKTRACK_PATH_VERTS - 1;
    // Tracks 1 and 3 fade their skies into the fog: alpha = density x level x 255.
    const bool fogged_sky = track == 0 || track == 2;
    const std::string bg[3] = {fogged_sky ? "20.0" : "0.0", fogged_sky ? "30.0" : "0.5", fogged_sky ? "20.0" : "0.0"};
    return "; Path points of track " + std::to_string(track + 1) + ", numbered by racing path vertex.\n"
           "; Fog: frames, background fog; density, colour, background level.\n" +
           pathpoint("#FOG", 0, "60 0", "0.005 187 193 197 " + bg[0]) +
           pathpoint("#FOG", 2 * MKTRACK_PATH_VERTS / 5, "120 1", "0.02 150 160 180 " + bg[1]) +
           pathpoint("#FOG", 4 * MKTRACK_PATH_VERTS / 5, "90 0", "0.005 187 193 197 " + bg[2]) +
           "; Checkpoints: the bonus in seconds.\n" +
           pathpoint("#CHECK", mkscript_checkpoint(track, 0), bonus, "") +
           pathpoint("#CHECK", mkscript_checkpoint(track, 1), bonus, "") +
           "; Weather: density, opacity, fall speed, drift speed, flake size.\n" +
           pathpoint("#WEATHER", 0, "", "0.1 0.5 0.3 0.1 1.0") +
           pathpoint("#WEATHER", MKTRACK_PATH_VERTS / 2, "", "0.6 0.8 0.5 0.2 1.5") +
           pathpoint("#WEATHER", last, "", "0.2 0.6 0.3 0.1 1.0") +
           "; Headlights: intensity, range.\n" +
           pathpoint("#HEAD", 1, "", "0.0 50.0") +
           pathpoint("#HEAD", 3 * MKTRACK_PATH_VERTS / 5, "", "1.0 150.0") +
           pathpoint("#HEAD", 4 * MKTRACK_PATH_VERTS / 5, "", "0.0 50.0");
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
    if (!ok)
        std::fprintf(stderr, "mkscript: could not write the scene scripts\n");
    return ok;
}
