/*
 * Builds, animates and takes down the screen shown while a race loads. Set-up loads the backdrop
 * and map files, which also fixes the camera, and then builds hidden rider-and-sled models around
 * the camera's target. Start prints the texts, reveals the models and launches a process that
 * rewrites the model and map matrices each frame and projects the locator sprites, while the
 * caller sleeps through the fade. Stop ends that process and drops texts and sprites but keeps the
 * models and files, which unload frees. These steps hand their state on through one static record;
 * the locator slots sit outside it and also work with no screen up.
 */
#include "snload.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "anim.h"
#include "camera.h"
#include "drstate.h"
#include "geolib.h"
#include "glide.h"
#include "hobj.h"
#include "mainlib.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "net.h"
#include "objlib.h"
#include "os/osrand.h"
#include "snatt.h"
#include "sndraw.h"
#include "snfog.h"
#include "snplayer.h"
#include "snselect.h"
#include "snselsld.h"
#include "snseltrk.h"
#include "snship.h"
#include "snsnd.h"

// One page number picks the row here, in snload_pup_title_color and in snload_pup_model_name, so
// the three tables must keep the same row order. A " " fills an unused line, since print_tip
// prints every line of the row.
const char *const snload_pup_tip_text[SNLOAD_TIP_PAGES][SNLOAD_TIP_LINES] = {
    {"SUPER ATTACK POWER UP:", "COLLECT TO DESTROY NEARBY", "OPPONENTS (USE ATTACK BUTTON)"},
    {"ATOMIC SNOWBALL POWER UP:", "Collect to fire at", "OPPONENTS (USE ATTACK BUTTON)"},
    {"HEALTH POWER UP:", "COLLECT TO RESTORE HEALTH", " "},
    {"SHIELD POWER UP:", "COLLECT TO PROTECT AGAINST", "ANY ATTACK"},
    {"BOOST POWER UP:", "COLLECT FOR IMMEDIATE BURST", "OF SPEED"},
    {"TRICK POWER UP:", "COLLECT TO DO A TRICK AND", "GET MORE POWER UPS"},
    {"SUPER ATTACK POWER UP:", "COLLECT MULTIPLE TO INCREASE", "THE BLAST AREA"},
};
const uint32_t snload_pup_title_color[SNLOAD_TIP_PAGES] = {0xFFFF00FF, 0xFFFFFF00, 0xFFFF0000, 0xFF0000FF,
                                                           0xFF00FF00, 0xFFFF00FF, 0xFFFF00FF};
const char *const snload_pup_model_name[SNLOAD_TIP_PAGES] = {"pup_sp1", "pup_as1", "pup_h1", "pup_sh1",
                                                             "pup_b1",  "pup_ta1", "pup_sp1"};
const char *const snload_game_tip_text[SNLOAD_TIP_PAGES][SNLOAD_TIP_LINES] = {
    {"FLASHING RED ARROWS WILL HELP GUIDE", "YOU THROUGH THE LEVELS", " "},
    {"PRESSING ATTACK DURING DRIVER SELECT", "WILL CHANGE THE SLEDS", " "},
    {"PRESSING ATTACK DURING TRACK SELECT", "WILL ENABLE SPECIAL PLAY MODES", " "},
    {"YOU MUST REACH THE CHECKPOINTS WITHIN", "THE ALLOWED TIME TO CONTINUE THE RACE", " "},
    {"LOOK FOR SHORTCUTS AND HIDDEN POWER UPS", " ", " "},
    {"USE ATTACK BUTTON TO PUNCH OR KICK YOUR", "OPPONENTS OFF THEIR SLEDS", " "},
    {"CHARACTERS FLASH WHEN THEIR HEALTH IS", "LOW. LOOK FOR THE HEALTH POWER UP TO", "RESTORE"},
};

snload_locator_t snload_locators[SNLOAD_LOCATORS];

namespace
{
constexpr int32_t SHOWN_TIP_PAGES = 6;
constexpr int32_t TEXT_OPAQUE_BG = 0xFFFF00FF;
constexpr uint32_t WHITE = 0xFFFFFFFF, YELLOW = 0xFFFFFF00;
constexpr int32_t OBJECT_ORDER = 100, PUP_ORDER = 502;
constexpr float PI = 3.14159265f;
constexpr float FADE_FOG = 0.88f;
constexpr uint32_t LOADING_SOUND = 184;
constexpr int LOADING_VOLUME = 150;
constexpr uint32_t LOADING_FLAGS = 0x8080;
constexpr float LOCATOR_SCALE = 0.8f;
// The smallest size of w that place_locator divides by.
constexpr float MIN_W = 0.00001f;

// A rider on a sled, posed by one root matrix and animated by its own "sel_animate".
struct snload_model_record {
    hobj_t sled, rider;
    // Allocated by new_root and pointed to by both placements, so one write moves sled and rider
    // together. Null means that no model is built.
    Matrix *root;
    anim_lib_t *lib;
    anim_control_t control;
    process_ptr anim;
    int32_t used;
};

// The strings of the screen.
enum { TIP_LINE_1, TIP_LINE_2, TIP_LINE_3, TIP_HEADING, CHARACTER_NAME, TRACK_NAME, PLAYERS_LINE, MODE_LINE, STRINGS };

struct Screen {
    ObjlibObject *backdrop, *map; // arrays from Objlib_AddMultipleGeomObjects, or null
    int32_t backdrop_count, map_count;
    int32_t backdrop_entry = SNLOAD_BACKDROP_ENTRY;
    int32_t scene = -1; // whose map file is loaded; -1 none
    // The texture context in force before set-up. Locator sprites are created with it rather than
    // with the loading screen's own context.
    uint32_t saved_context;
    int32_t character, track; // as the set-up was given them
    snload_model_record player;
    snload_model_record models[SNLOAD_MODELS];
    GameDrawState body, windshield; // shared by every sled shown
    // The locators hold pointers into this array, and snload_update refreshes the points behind
    // them.
    Vector locator_positions[SNLOAD_LOCATORS];
    pexa_string_t *strings[STRINGS];
    ObjlibObject pup;
    GameDrawState pup_state; // the power-up model's own: the shared default stays as it is
    bool pup_live;
    process_ptr process;
};
// Static storage starts with null pointers and zero counts, which the tests in the clean-up code
// take to mean that there is nothing to free.
Screen s;

// The line is a fixed number given by the caller, and the tests compare it, so it must not follow
// edits to this file. The call can return, which is why range checks return after it.
void fail(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, "snload", line);
}

bool linked() { return snselect_get_linked_race() == 1; }

Vector camera_target() { return camera_get_camera()->target; }

Vector offset(const Vector &v, float x, float y, float z) { return {v.x + x, v.y + y, v.z + z}; }

// ---- scene

ObjlibObject *load_objects(const char *file, const char *prefix, int32_t *count)
{
    // Zero means success here. On failure the search below still runs and may find no objects, and
    // the screen goes on without them.
    if (Miff_LoadFile(file) == 0) {
        Miff_ProcessChunks();
        Geolib_LoadTexturesList(0);
    } else {
        misc_error("snload_load_scene(): file %s failed to load\n", file);
    }
    // Starts at zero so that the loop and the count hold even if the search finds nothing.
    int n = 0;
    ObjlibObject *objects = Objlib_AddMultipleGeomObjects(sizeof(ObjlibObject), "objects", SNLOAD_OBJECT_ID,
                                                          OBJECT_ORDER, prefix, Draw_VertexColorObjectCallback, &n);
    // One object per prefix is expected. If the assertion returns, the extra ones still get the
    // scenery state and stay in the array, so remove_objects takes them away too.
    if (n > 1)
        fail("snava assert \n", "!(count <= 1)", 802);
    for (int i = 0; i < n; i++)
        objects[i].drawState = draw_state_scenery;
    *count = objects ? n : 0;
    return objects;
}

// Every object of the array goes (a refused second one too), then the array.
void remove_objects(ObjlibObject **objects, int32_t *count)
{
    // The display list refers to objects inside the array, so they are removed before it is freed.
    // With a null array the count is 0 and the loop never touches it.
    for (int32_t i = 0; i < *count; i++)
        Objlib_RemoveObject(&(*objects)[i]);
    std::free(*objects);
    *objects = nullptr;
    *count = 0;
}

// ---- models

Matrix *new_root(const Vector &place)
{
    // Released with std::free in free_model, so the two must stay a matching pair.
    auto *root = static_cast<Matrix *>(std::malloc(sizeof(Matrix)));
    *root = math_identity_matrix;
    math_matrix_set_translation(root, &place);
    return root;
}

// Has to run inside a process because it sleeps for one pass. Each model therefore adds a pass to
// the set-up. The record must stay where it is afterwards, as the animation process keeps pointers
// into it.
void build_model(snload_model_record *r, int32_t sled_model, int32_t character, const Vector &place)
{
    r->root = new_root(place);
    snship_setup_display_hobj(&r->sled, sled_model);
    // Takes the addresses of the shared states, which the set-up has to fill before the first
    // model is built.
    snship_assign_draw_states_to_ship_hobj(&r->sled, &s.body, &s.windshield);
    hobj_copy_joint_trans_to_hobj(&r->sled);
    snplayer_setup_display_hobj(&r->rider, character, &r->lib);
    r->control.lib = r->lib;
    r->sled.placement = r->rider.placement = r->root;
    anim_map_bones_to_joints(r->lib, r->rider.skeleton);
    r->anim = iqcreate("sel_animate", SNLOAD_ANIMATE_CLASS, anim_animate_proc, reinterpret_cast<intptr_t>(&r->control),
                       reinterpret_cast<intptr_t>(&r->rider), reinterpret_cast<intptr_t>(r->rider.skeleton), 0);
    // Gives the new process its first pass. Channel settings made before this would be lost when
    // it resets the control record.
    sleep_me(1);
    // The process has reset its control record: the library and the looping first animation.
    r->control.lib = r->lib;
    anim_map_bones_to_joints(r->lib, r->rider.skeleton);
    // Channels 1 to 3 get no weight, which leaves channel 0 and its looping animation 0 to pose
    // the rider.
    anim_set_chan1_weight(&r->control, 0.0f);
    anim_set_chan2_weight(&r->control, 0.0f);
    anim_set_chan3_weight(&r->control, 0.0f);
    anim_set_chan0_anim(&r->control, 0);
    anim_set_chan0_frame(&r->control, 0);
    anim_play_chan0(&r->control);
    anim_loop_chan0(&r->control);
    hobj_disable(&r->sled);
    hobj_disable(&r->rider);
}

// A null root marks a model never built or already freed, so a repeated call does nothing. The
// animation process is killed first because it works on the control record and the skeleton, and
// the matrix goes last because sled and rider use it as their placement.
void free_model(snload_model_record *r)
{
    if (!r->root)
        return;
    kill(r->anim, 1);
    hobj_remove_hobj(&r->sled);
    hobj_remove_hobj(&r->rider);
    std::free(r->root);
    r->root = nullptr;
    r->anim = nullptr;
}

void show_model(snload_model_record *r, bool shown)
{
    if (shown) {
        hobj_enable(&r->sled);
        hobj_enable(&r->rider);
    } else {
        hobj_disable(&r->sled);
        hobj_disable(&r->rider);
    }
}

// Every other cabinet that has chosen: its sled and rider from its roster row, and a locator.
void linked_sleds(const Vector &place)
{
    // Slots are filled without gaps while the node number still chooses the roster row and the
    // texture. With node 0 local and nodes 2, 5 and 7 chosen, slots 0, 1 and 2 hold them in that
    // order.
    int32_t k = 0, local = Net_GetLocalNode();
    for (int32_t node = 0; node < SNLOAD_MODELS; node++) {
        // Only filled in for the call: the return value decides, and model and character come from
        // the roster.
        int32_t record[7];
        if (node == local || !snselect_node_has_selected(record, node))
            continue;
        snload_model_record *r = &s.models[k];
        build_model(r, entity_roster[node].model, entity_roster[node].character, place);
        r->used = 1;
        // The position is handed over by address and gets its value later, in the first
        // snload_update.
        snload_remloc_create(k, &s.locator_positions[k], node);
        k++;
    }
}

// ---- screen

pexa_string_t *print(const char *text, int font, uint32_t color, int justify, int x, int y)
{
    // The text settings are current state in pexa rather than arguments of the print call, so all
    // of them are set anew before each string.
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(TEXT_OPAQUE_BG);
    pexa_set_text_id(SNLOAD_TEXT_ID);
    pexa_set_string_id(SNLOAD_TEXT_ID);
    pexa_set_text_justify(justify);
    pexa_set_text_font(font);
    pexa_set_text_color(color);
    pexa_set_text_position(x, y, 1.0f);
    return pexa_print_string(text);
}

// Screen y grows upwards: the heading stands at 90 and the three lines below it at 70, 50 and 30.
// Only the first line takes the title colour.
void print_tip(const char *const lines[SNLOAD_TIP_LINES], uint32_t heading_color, uint32_t title_color)
{
    s.strings[TIP_HEADING] = print("VINTRA GAME TIP", 4, heading_color, PEXA_JUSTIFY_LEFT, 20, 90);
    for (int i = 0; i < SNLOAD_TIP_LINES; i++)
        s.strings[TIP_LINE_1 + i] =
            print(lines[i], 6, i == 0 ? title_color : WHITE, PEXA_JUSTIFY_LEFT, 20, 70 - 20 * i);
}

// Drawn blended over the scene and cut out where its alpha is low.
void show_pup_model(int32_t page)
{
    // Without loaded geometry of that name the tip stays text only, and pup_live stays false so
    // that stop removes nothing.
    GeolibObject *geometry = Geolib_FindObject(snload_pup_model_name[page], 0);
    if (!geometry)
        return;
    Objlib_InitObject(&s.pup);
    // The copy must come after Objlib_InitObject, which sets drawState, and before the pointer is
    // turned to pup_state below.
    s.pup_state = *s.pup.drawState;
    uint32_t *w = s.pup_state.words;
    w[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
    w[GDS_BLEND_RGB_DST] = GR_BLEND_ONE_MINUS_SRC_ALPHA;
    w[GDS_BLEND_ALPHA_SRC] = GR_BLEND_ONE;
    w[GDS_BLEND_ALPHA_DST] = GR_BLEND_ZERO;
    const uint32_t alpha_combine[] = {3, 8, 1, 1, 0};
    // Writes five consecutive words, so it depends on the alpha combine settings lying together
    // from GDS_ALPHA_FUNCTION on.
    for (int i = 0; i < 5; i++)
        w[GDS_ALPHA_FUNCTION + i] = alpha_combine[i];
    w[GDS_CHROMAKEY_MODE] = GR_CHROMAKEY_DISABLE;
    // A pixel passes only with an alpha above 10; at exactly 10 it is dropped.
    w[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_GREATER;
    w[GDS_ALPHA_TEST_REFERENCE] = 10;
    s.pup.drawState = &s.pup_state;
    Objlib_AddObject(&s.pup, "loadpup", SNLOAD_PUP_ID, PUP_ORDER, geometry, Draw_ObjectCallback);
    Matrix &m = s.pup.ownMatrix;
    // Only the diagonal is written, giving an even scale of 0.16. The rest of the matrix is as
    // Objlib_InitObject left it, apart from the translation set below.
    m.m[0] = m.m[5] = m.m[10] = 0.16f;
    Vector at = offset(camera_target(), 2.0f, -2.04f, -2.0f);
    math_matrix_set_translation(&m, &at);
    s.pup_live = true;
}

// The character name is right-justified, so 450 or 552 is its right edge, while the track name
// starts at its x. The track number is used here, not the scene derived from it.
void print_names(bool link)
{
    s.strings[CHARACTER_NAME] =
        print(snselsld_get_character_name(s.character), 6, YELLOW, PEXA_JUSTIFY_RIGHT, link ? 450 : 552, 156);
    s.strings[TRACK_NAME] = print(snseltrk_get_name(s.track), 8, YELLOW, PEXA_JUSTIFY_LEFT, link ? 20 : 88, 373);
}

void print_link_lines(bool link)
{
    if (!link) {
        s.strings[PLAYERS_LINE] = print(" ", 4, WHITE, PEXA_JUSTIFY_LEFT, 490, 400);
        return;
    }
    int players = 0;
    // Each comparison adds 0 or 1, so drones and empty rows do not count: one local, three remote
    // and one drone give "4 LINKED PLAYERS".
    for (int32_t n = 0; n < SNLOAD_MODELS; n++)
        players += entity_roster[n].type == SNSHIP_LOCAL || entity_roster[n].type == SNSHIP_REMOTE;
    char text[32];
    std::snprintf(text, sizeof text, "%1d LINKED PLAYERS", players);
    s.strings[PLAYERS_LINE] = print(text, 4, WHITE, PEXA_JUSTIFY_LEFT, 490, 400);
    // Printed blank first; the text is then overwritten in place and pexa told of the change. With
    // neither special mode on, the blank string stays.
    pexa_string_t *mode = print(" ", 4, WHITE, PEXA_JUSTIFY_LEFT, static_cast<int>(screen_width * 0.5f), 108);
    s.strings[MODE_LINE] = mode;
    bool expert = snselect_get_expert_mode() == 1, no_drones = snselect_get_no_drones() == 1;
    const char *special = expert && no_drones ? "NO DRONES | EXPERT MODE\n"
                          : expert            ? "EXPERT MODE\n"
                          : no_drones         ? "NO DRONES\n"
                                              : nullptr;
    if (mode && special) {
        std::snprintf(mode->text, sizeof mode->text, "%s", special);
        pexa_change_string(mode);
    }
}

// Fades in from white through the fog; the loading sound after the first frame.
void fade_in()
{
    // The level runs from 30/30 down to 0/30 and drives the brightness in every frame. Fog stays
    // full until i reaches 9, where it becomes 9/30 x 0.88 = 0.264, and then falls to 0. The loop
    // sleeps once per frame, so start returns only after 31 frames.
    snfog_set_fog(1.0f);
    for (int i = SNLOAD_FADE_FRAMES - 1; i >= 0; i--) {
        float level = static_cast<float>(i) / static_cast<float>(SNLOAD_FADE_FRAMES - 1);
        if (i < 10)
            snfog_set_fog(level * FADE_FOG);
        pexa_set_brightness(level, 1.0f);
        sleep_me(1);
        if (i == SNLOAD_FADE_FRAMES - 1)
            snsnd_effect_call(LOADING_SOUND, LOADING_VOLUME, LOADING_FLAGS);
    }
}

// ---- per frame

Matrix pose()
{
    Matrix y, z, m;
    math_matrix_rotate_y(&y, &math_identity_matrix, PI / 2.0f);
    math_matrix_rotate_z(&z, &math_identity_matrix, PI / 8.0f);
    math_matrix_multiply(&m, &y, &z);
    return m;
}

// One row of the row-major 4x4 matrix times the point (x, y, z, 1). Row 3 gives w, and rows 0 and
// 1 divided by it give screen x and y.
float row_times(const Matrix *v, int row, const Vector &q)
{
    const float *m = v->m + 4 * row;
    return m[0] * q.x + m[1] * q.y + m[2] * q.z + m[3];
}

// The locator over the sled at p, where it shows on the screen.
void place_locator(snload_locator_t *l, const Vector &p)
{
    pexa_sprite_t *sprite = l->sprite;
    if (!sprite)
        return;
    // An earlier frame may have hidden the sprite, so it is shown again before the edge test
    // decides anew.
    pexa_unhide_sprite(sprite);
    sprite->x_scale = sprite->y_scale = LOCATOR_SCALE;
    const Matrix *v = camera_get_camera_matrix();
    Vector q = offset(p, -2.0f, 0.0f, 0.0f);
    float w = row_times(v, 3, q);
    // Keeps the sign while avoiding a division by zero: a w of -0.000001 becomes -0.00001.
    if (std::abs(w) < MIN_W)
        w = w < 0.0f ? -MIN_W : MIN_W;
    float sx = row_times(v, 0, q) / w;
    // Both edges themselves count as on screen. A hidden sprite keeps the x and y of its last
    // visible frame.
    if (sx < 0.0f || sx > screen_width) {
        pexa_hide_sprite(sprite);
        return;
    }
    sprite->x = sx;
    sprite->y = row_times(v, 1, q) / w;
    pexa_change_sprite(sprite);
}

// Every matrix is written afresh from the camera's target, so moving the camera carries the whole
// arrangement along and no error builds up between frames.
void snload_update()
{
    Vector target = camera_target();
    bool link = linked();
    Matrix m = pose();
    if (s.player.root) {
        *s.player.root = m;
        Vector at = offset(target, link ? 0.4f : 1.3f, 0.0f, -3.0f);
        // Must follow the assignment of m, which would overwrite the translation.
        math_matrix_set_translation(s.player.root, &at);
    }
    int32_t k = 0;
    for (int32_t r = 0; r < SNLOAD_MODELS; r++) {
        snload_model_record *model = &s.models[r];
        if (!model->used)
            continue;
        // Counted before use, so the first sled stands at 5 - 2 = 3 above the target, the second
        // at 1 and the third at -1.
        k++;
        Vector p = offset(target, 7.0f, 5.0f - 2.0f * static_cast<float>(k), -9.0f);
        *model->root = m;
        math_matrix_set_translation(model->root, &p);
        s.locator_positions[r] = p;
        place_locator(&snload_locators[r], p);
    }
    if (s.map_count > 0) {
        // Only the first map object is moved. Its matrix is rebuilt from identity, so the quarter
        // turn that stands the map up does not accumulate.
        Matrix &map = *s.map[0].matrix;
        math_matrix_rotate_x(&map, &math_identity_matrix, PI / 2.0f);
        Vector at = offset(target, link ? -3.2f : -1.8f, 0.3f, -3.3f);
        math_matrix_set_translation(&map, &at);
    }
}
} // namespace

// The result indexes the map tables, which hold only six entries: track 4 gives scene 3,
// "map_l5.mif". Track 1 reaches its scene through the default, as do tracks 2 and 5 and any number
// out of range.
int32_t snload_scene_for_track(int32_t track)
{
    switch (track) {
    case 0:
        return 0;
    case 3:
        return 2;
    case 4:
        return 3;
    case 6:
        return 4;
    case 7:
        return 5;
    default:
        return 1;
    }
}

void snload_setup_scene(int32_t character, int32_t sled_model, int32_t track)
{
    if (snatt_attract_game_running())
        return;
    s.character = character;
    s.track = track;
    s.saved_context = Geolib_GetTextureContext();
    // Covers only the scene load, so its textures belong to a context of their own. The former one
    // is back before the models are built.
    Geolib_SetTextureContext(SNLOAD_TEXTURE_CONTEXT);
    snload_load_scene(snload_scene_for_track(track));
    Geolib_SetTextureContext(s.saved_context);
    // Read after the scene load, which moves the camera. The place is temporary, since
    // snload_update rewrites each root matrix.
    Vector place = offset(camera_target(), 0.0f, 4.0f, 0.0f);
    s.body = s.windshield = g_sDefaultDrawState;
    snship_setup_draw_states(&s.body, &s.windshield);
    build_model(&s.player, sled_model, character, place);
    if (linked())
        linked_sleds(place);
}

void snload_load_scene(int32_t scene)
{
    // A bad number leaves s.scene as it was, so unload does not index the file tables with it.
    if (!(scene >= 0 && scene < SNLOAD_TRACK_CNT)) {
        fail("snava assert \n", "!((track >= 0)&&(track < 6 ))", 746);
        return;
    }
    // Recorded before loading, so that unload releases both files by name even if only one of them
    // loaded.
    s.scene = scene;
    s.backdrop_entry = SNLOAD_BACKDROP_ENTRY;
    const snload_backdrop_t &backdrop = snload_cher_obj_name[s.backdrop_entry];
    s.backdrop = load_objects(snload_scene_file_name[s.backdrop_entry], backdrop.prefix, &s.backdrop_count);
    s.map = load_objects(snload_map_file_name[scene], snload_map_obj_name[scene], &s.map_count);
    // No camera object: at the origin, looking along -z. The scales and view distance are the
    // defaults whatever the camera was last used for (a scene set-up resets the camera).
    GeolibObject *camera_object = Geolib_GetIndexedObjWithPrefix(backdrop.camera, 0);
    Vector at = {0.0f, 0.0f, 0.0f};
    // The object's first vertex serves as the camera position; its other vertices are not read.
    if (camera_object && camera_object->numVerts > 0)
        at = {camera_object->verts[0].x, camera_object->verts[0].y, camera_object->verts[0].z};
    camera_reset();
    CameraInfo *camera = camera_get_camera();
    camera->position = at;
    camera->target = offset(at, 0.0f, 0.0f, -1.0f);
    // The matrix comes from position and target, so both have to be set first.
    camera_compute_camera_matrix();
}

void snload_start_loading_screen()
{
    if (snatt_attract_game_running())
        return;
    // The page is drawn before the kind of tip. The tests repeat the two draws in this order from
    // the same seed, so swapping them changes which tip a seed gives. One draw in three on average
    // is a game tip.
    int32_t page = os_rand() % SHOWN_TIP_PAGES;
    bool game_tip = os_rand() % 3 == 0;
    if (game_tip) {
        print_tip(snload_game_tip_text[page], YELLOW, WHITE);
    } else {
        print_tip(snload_pup_tip_text[page], WHITE, snload_pup_title_color[page]);
        show_pup_model(page);
    }
    bool link = linked();
    print_names(link);
    print_link_lines(link);
    show_model(&s.player, true);
    // Runs alongside the fade below, so the sleds and locators are already being placed while the
    // picture appears.
    s.process = qcreate("snload_proc", SNLOAD_PROCESS_CLASS, snload_proc, 0, 0, 0, 0);
    for (snload_model_record &r : s.models)
        if (r.used)
            show_model(&r, true);
    fade_in();
}

// Never returns; stop ends it with kill.
void snload_proc(intptr_t *)
{
    for (;;) {
        snload_update();
        sleep_me(1);
    }
}

void snload_stop_loading_screen()
{
    if (snatt_attract_game_running())
        return;
    // From here on nothing rewrites the model and map matrices, which stay allocated until unload.
    kill(s.process, 1);
    s.process = nullptr;
    snload_remloc_free_all();
    show_model(&s.player, false);
    for (snload_model_record &r : s.models)
        if (r.used)
            show_model(&r, false);
    // Iterates by reference so that the null lands in the array itself. Slots not printed this
    // time, such as the mode line of a single race, are skipped, and a second stop finds none
    // left.
    for (pexa_string_t *&string : s.strings)
        if (string) {
            pexa_delete_string(string);
            string = nullptr;
        }
    if (s.pup_live) {
        Objlib_RemoveObject(&s.pup);
        s.pup_live = false;
    }
}

void snload_unload_scene()
{
    if (snatt_attract_game_running())
        return;
    free_model(&s.player);
    for (snload_model_record &r : s.models) {
        if (r.used)
            free_model(&r);
        // Cleared so that the next set-up starts with free slots and snload_update skips this one.
        r.used = 0;
    }
    // A failed load leaves no arrays; a second unload finds nothing left to free.
    remove_objects(&s.backdrop, &s.backdrop_count);
    remove_objects(&s.map, &s.map_count);
    if (s.scene >= 0) {
        // Freed after the objects built from these files are gone, and under the same entry and
        // scene numbers that loaded them. The -1 below keeps a second unload from freeing them
        // again.
        Miff_FreeFile(snload_scene_file_name[s.backdrop_entry]);
        Miff_FreeFile(snload_map_file_name[s.scene]);
        s.scene = -1;
    }
    // Sprites carry a texture context as their id. The locators were created with the saved
    // context, and stop is what frees them.
    pexa_delete_sprites_by_id(SNLOAD_TEXTURE_CONTEXT, -1);
}

// Puts the texture for ord into slot num. The position is kept as a pointer, so the caller's
// vector must outlive its use in the slot.
void snload_remloc_create(int32_t num, const Vector *position, int32_t ord)
{
    if (!(num >= 0 && num < SNLOAD_LOCATORS)) {
        fail("snava assert \n", "!((num >= 0)&&(num < 8))", 902);
        return;
    }
    if (!(ord >= 0 && ord < SNLOAD_LOCATORS)) {
        fail("snava assert \n", "!((ord >= 0)&&(ord < 8))", 903);
        return;
    }
    snload_locator_t &l = snload_locators[num];
    // Both parts are needed, because ord survives the freeing of a sprite and cannot alone show
    // that one exists. A match leaves the slot untouched, including its old position pointer.
    if (l.sprite && l.ord == ord)
        return;
    if (l.sprite)
        pexa_delete_sprite(l.sprite);
    l.ord = ord;
    l.image = {snload_remloc_file_name[ord], 32.0f, 32.0f, 16.0f, -16.0f, 0.0f, 1.0f, 0.0f, 1.0f};
    l.position = position;
    // Starts in the middle of the screen until place_locator or snload_remloc_set moves it.
    l.sprite = pexa_create_sprite(&l.image, screen_width * 0.5f, screen_height * 0.5f, 1.0f,
                                  static_cast<int>(s.saved_context));
    if (!l.sprite)
        fail("snload_remloc_create(): Couldn't allocate sprite\n", "!snload_locators[num].sprite", 936);
}

// Takes screen coordinates directly, without projection. A slot without a sprite is quietly
// ignored, while an index outside 0 to 7 is an assertion.
void snload_remloc_set(int32_t idx, int32_t x, int32_t y, float scale)
{
    if (!(idx >= 0 && idx < SNLOAD_LOCATORS)) {
        fail("snava assert \n", "!((idx >= 0)&&(idx < 8))", 966);
        return;
    }
    pexa_sprite_t *sprite = snload_locators[idx].sprite;
    if (!sprite)
        return;
    sprite->x = static_cast<float>(x);
    sprite->y = static_cast<float>(y);
    sprite->x_scale = sprite->y_scale = scale;
    pexa_change_sprite(sprite);
}

void snload_remloc_free_all()
{
    for (snload_locator_t &l : snload_locators)
        if (l.sprite) {
            pexa_delete_sprite(l.sprite);
            // Nulling the pointer marks the slot as empty for the other locator calls and makes a
            // repeated call harmless.
            l.sprite = nullptr;
        }
}
