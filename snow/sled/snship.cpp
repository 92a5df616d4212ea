// The sled record and race set-up: the table of 12 sleds, the model files and their levels of
// detail, the skeletons, the set-up of every roster row and the creation of its processes.
#include "snship.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <strings.h>

#include "geolib.h"
#include "glide.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "snai.h"
#include "sngame.h"
#include "snremloc.h"
#include "snshield.h"
#include "snshipctl.h"
#include "snshippose.h"
#include "snsnd.h"
#include "snthrust.h"
#include "sntrick.h"

namespace
{

// One row per model number. The level names are keys into the loaded model sets, found through
// snship_find_model_set().
struct snship_model_t {
    const char *lods[MAX_LODS]; // the same list serves the local sled and the others
    const char *shadow;
    const char *taillight; // null: none
    uint32_t taillight_color;
};

// Rows 6 and 7 repeat the level names of row 1, so they find the same loaded sets and differ in
// having no tail light. Row order must match s_skeletons and the two attribute tables.
const snship_model_t SNSHIP_MODEL_TABLE[SNSHIP_MODELS] = {
    {{"hogl1", "hogl2", "hogl3", "hogl4"}, "shog", "tail_lite_di", 0xFCF800},
    {{"catl1", "catl2", "catl3", "catl4"}, "scat", "tail_lite_mi", 0xFC0000},
    {{"spyl1", "spyl2", "spyl3", "spyl4"}, "sspy", "tail_lite_a5", 0xFC0000},
    {{"jaml1", "jaml2", "jaml3", "jaml4"}, "sjam", "tail_lite_ja", 0xFC0000},
    {{"apel1", "apel2", "apel3", "apel4"}, "sape", nullptr, 0},
    {{"cisl1", "cisl2", "cisl3", "cisl4"}, "scis", "tail_lite_ca", 0xFCF800},
    {{"catl1", "catl2", "catl3", "catl4"}, "scat", nullptr, 0},
    {{"catl1", "catl2", "catl3", "catl4"}, "scat", nullptr, 0},
};
constexpr float SNSHIP_SHADOW_SCALE = 0.5f;

// Rider rows: four multipliers, two integers; sled rows: three multipliers, one integer.
const float RIDER_ATTRIBUTES[SNSHIP_MODELS][6] = {
    {1.2f, 1.2f, 1.3f, 1.2f, 90, 55}, {0.8f, 1.5f, 0.9f, 0.9f, 50, 75}, {1.0f, 1.0f, 1.0f, 0.5f, 60, 95},
    {1.0f, 1.6f, 1.2f, 1.0f, 75, 70}, {1.4f, 1.3f, 0.7f, 1.5f, 100, 65}, {0.9f, 1.8f, 0.8f, 0.7f, 60, 85},
    {1.0f, 1.0f, 1.0f, 1.0f, 0, 0},   {1.0f, 1.0f, 1.0f, 1.0f, 0, 0},
};
// The multipliers go to mult[4] to mult[6] and the integer to stat[2], behind the values of the
// rider row.
const float SLED_ATTRIBUTES[SNSHIP_MODELS][4] = {
    {0.8f, 0.75f, 0.6f, 55}, {1.1f, 0.9f, 0.85f, 100}, {1.0f, 0.75f, 0.65f, 75}, {0.9f, 0.8f, 0.7f, 90},
    {0.8f, 0.7f, 0.6f, 55},  {1.0f, 0.7f, 0.75f, 85},  {1.0f, 0.9f, 1.0f, 0},    {1.0f, 0.9f, 1.0f, 0},
};

constexpr float SNSHIP_IMPULSE_DECAY = 0.009f;
constexpr int32_t SNSHIP_POP_WINDOW = 60;
constexpr int32_t SNSHIP_CARVE_SOUND_START = 1000; // the first carve frame may sound

// Indexed by entity, with unused slots marked SNSHIP_NONE. Processes, draw objects and riders hold
// pointers into these records, so they must not move during a race.
snow_ship_t s_ships[MAX_ENTITIES];
// Joints come from snship_init_skeletons() and the part numbers from snship_load(). Each sled
// takes a copy in snship_setup().
snship_skeleton_t s_skeletons[SNSHIP_MODELS];
snship_model_set_t s_model_sets[SNSHIP_MODEL_SETS];
int32_t s_num_ships;
int32_t s_local_ship;
int32_t s_view_ship = -1;
// Templates filled once in snship_init(). Each sled draws with its own copies, so changing one
// sled's colour leaves the others alone.
GameDrawState *s_body_state;
GameDrawState *s_windshield_state;

// Callers follow this with their own way out and do not count on it to stop the program.
void fatal(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, "snship", line);
}

void copy_name(char *to, const char *from)
{
    // A null name becomes an empty one. strncpy writes no terminator when the source fills the
    // space, so the last byte is set by hand and a long name is cut.
    std::strncpy(to, from ? from : "", SNSHIP_NAME_SIZE - 1);
    to[SNSHIP_NAME_SIZE - 1] = 0;
}

bool valid_model(int32_t model) { return model >= 0 && model < SNSHIP_MODELS; }

// Which parts the object has, by the name after each piece's underscore.
bool map_parts(hobj_t *hobj, snship_skeleton_t *skeleton)
{
    for (int p = 0; p < SNSHIP_PARTS; p++) {
        // Stops at the first missing part and leaves the later entries as they were, so a false
        // result means the map must not be used.
        skeleton->part[p] = anim_find_obj_index(hobj, snship_part_names[p]);
        if (skeleton->part[p] < 0)
            return false;
    }
    return true;
}

void vertex_box(const GeolibObject *geometry, Vector corners[8])
{
    // Starts inside out, so that the first vertex sets both ends.
    Vector lo = {FLT_MAX, FLT_MAX, FLT_MAX}, hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; geometry && i < geometry->numVerts; i++) {
        const GeolibVertex &v = geometry->verts[i];
        lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
        hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
    // Without this, a missing or empty geometry would give a box with corners at plus and minus
    // FLT_MAX; it gets eight corners at the origin.
    if (!geometry || geometry->numVerts == 0)
        lo = hi = {0, 0, 0};
    // Bits 0, 1 and 2 of k choose the high side of x, y and z. Corner 5 is binary 101, so it takes
    // hi.x, lo.y and hi.z.
    for (int k = 0; k < 8; k++)
        corners[k] = {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
}

// Looks through the running processes by name, which lets start_control() keep to one engine sound
// process.
bool engine_sound_running()
{
    for (process_record_t *p = get_process_head(); p; p = p->next)
        if (std::strcmp(p->name, "engsnd") == 0)
            return true;
    return false;
}

// The sled's address travels as the integer argument, so the record must outlive the process. The
// shared class lets snship_remove() end them all with one killall.
void start(const char *name, process_entry_t entry, snow_ship_t *ship)
{
    qcreate(name, SNSHIP_PROCESS_CLASS, entry, reinterpret_cast<intptr_t>(ship), 0, 0, 0);
}

// The rest of the record as the Data model starts it.
void reset_motion(snow_ship_t *ship)
{
    ship->speed_scale = ship->distance_scale = 1.0f;
    ship->ride_height = 0.0f;
    ship->stuck_limit = 1000;
    std::memset(ship->motion_words, 0, sizeof ship->motion_words);
    // The identity quaternion, meaning no turn; snship_create() applies the heading after this
    // function.
    ship->rotation = {0, 0, 0, 1};
    ship->scale = {1, 1, 1};
    ship->offset = {0, 0, 0};
    ship->velocity = {0, 0, 0};
    ship->speed = ship->yaw_rate = ship->drive_speed = ship->boost_time = 0.0f;
    // Drones never carve; every sled falls and drags.
    bool carves = ship->type == SNSHIP_LOCAL || ship->type == SNSHIP_REMOTE;
    // Reads the sled's physics values, as gravity and drag do below, so snphysic_init_physics()
    // must have run before.
    ship->carve1 = carves ? ship->physics.carve1 : 0.0f;
    ship->carve2 = carves ? ship->physics.carve2 : 0.0f;
    ship->turn_boost = ship->low_speed_turn = 1.0f;
    ship->turn_activity = ship->carve_strength = ship->drive_timer = 0.0f;
    ship->carve_sound = SNSHIP_CARVE_SOUND_START;
    ship->air_gravity = ship->physics.air_gravity;
    ship->drag = ship->physics.drag;
    ship->tuning[0] = 0.04f;
    ship->tuning[1] = 0.1f;
    // Each slot starts with a zero vector but with its decay rate already in place.
    for (snphysic_impulse_t &impulse : ship->impulses)
        impulse = {SNPHYSIC_PUSH, 0, {0, 0, 0}, 0.0f, SNSHIP_IMPULSE_DECAY};
    std::memset(ship->spin_offsets, 0, sizeof ship->spin_offsets);
    ship->bounce_amplitude = ship->bounce_decay = ship->bounce_phase = ship->bounce_rate = 0.0f;
    ship->tread_speed = 0.0f;
    ship->lean_strength = ship->lean_step = ship->lean_time = ship->lean_constant = 0.0f;
    ship->pitch_amount = ship->pitch_step = ship->pitch_time = ship->pitch_roll = 0.0f;
    ship->pop_window = SNSHIP_POP_WINDOW;
    ship->controls = sncntrl_controls_t{};
    ship->power_boost = 0;
}

void attach_rider(snow_ship_t *ship)
{
    // A sled may have no player object. The pointer is then null, and snship_get_rider_state()
    // answers 0 for it.
    player_object *player = snplayer_get_player_object(ship->entity);
    ship->player = player;
    if (!player)
        return;
    if (ship->body_index < 0) {
        fatal("snship_init_ship(): Can't attach player to root of sled", "ship->body_index < 0", 601);
        return;
    }
    // Sled and rider both point at this entry of the sled's own object array, so the model must be
    // set up first.
    ship->body_object = &ship->hobj.objects[ship->body_index];
    player->sled_body = ship->body_object;
}

// Needs the shadow name from snship_setup(). The side and trail spews made here are deleted one by
// one in snship_remove(), so a new one needs its counterpart there.
void create_effects(snow_ship_t *ship)
{
    snshadow_create(ship->shadow_name, ship);
    snshield_create(ship);
    Spew_SideSpewCreate(&ship->side_spew[0]);
    Spew_SideSpewCreate(&ship->side_spew[1]);
    Spew_TrailSpewCreate(&ship->trail_spew, 32, 1.0f, 0);
    Spew_TrailSpewCreate(&ship->tread_spew[0], 24, 1.5f, 1);
    Spew_TrailSpewCreate(&ship->tread_spew[1], 24, 1.5f, 1);
    sntrail_create(&ship->trail, 0.25f, 0.0134f, 60, 1.0f, 1.0f);
    for (snsheet_t &sheet : ship->sheet)
        snsheet_create(&sheet, 0.25f, 0.05f, 0.075f, 0.035f, 0.05f, 10, 255.0f, 255.0f);
}

void store_objects(snow_ship_t *ship)
{
    // Capped to the size of the record's arrays; pieces beyond it get no stored geometry and no
    // box.
    ship->object_count = std::min(ship->hobj.num_objects, SNSHIP_MAX_OBJECTS);
    for (int i = 0; i < ship->object_count; i++) {
        ship->object_geometry[i] = ship->hobj.objects[i].object.geometry;
        vertex_box(ship->object_geometry[i], ship->object_box[i]);
    }
}

// The processes and flags of the sled's class; false for a class that has none.
bool start_control(snow_ship_t *ship)
{
    // Only the local sled and the drones run the trick process; remote and linked sleds get a
    // control process and a remote locator.
    switch (ship->type) {
    case SNSHIP_REMOTE:
        start("shipcntr", snship_remote_control_proc, ship);
        snremloc_create(ship->entity, &ship->position, 0, ship->entity);
        return true;
    case SNSHIP_DRONE:
    case SNSHIP_DRONE_B:
        start("shiptrick", sntrick_proc, ship);
        start("shipcntr", snship_drone_control_proc, ship);
        snremloc_create(ship->entity, &ship->position, 1, ship->entity);
        ship->flags |= SNSHIP_FLAG_DRONE;
        return true;
    case SNSHIP_LINKED_DRONE:
    case SNSHIP_LINKED_DRONE_B:
        start("shipcntr", snship_linked_drone_control_proc, ship);
        snremloc_create(ship->entity, &ship->position, 1, ship->entity);
        return true;
    case SNSHIP_LOCAL:
        start("shiptrick", sntrick_proc, ship);
        // Tells snship_get_local_ship() which entity is driven here.
        s_local_ship = ship->entity;
        start("shipcntr", snship_local_control_proc, ship);
        // Every sled process is of class 2000, so only the name tells the engine sound apart.
        if (!engine_sound_running())
            start("engsnd", snsnd_engine_proc, ship);
        // The local sled carries the drone flag as well, so that flag by itself does not mark a
        // drone.
        ship->flags |= SNSHIP_FLAG_LOCAL | SNSHIP_FLAG_DRONE;
        return true;
    // The false result makes snship_create() stop before the headlight and leave the sled out of
    // the count.
    default:
        fatal("snship_init_ship(): Bad ship->type", "ship->type", 707);
        return false;
    }
}

bool fill_lod_table(snow_ship_t *ship, const snship_model_t &model)
{
    int count = 0;
    // Ends at the first null or empty name, so the levels must be listed without gaps, finest
    // first.
    for (; count < MAX_LODS && model.lods[count] && model.lods[count][0]; count++) {
        // The entries point into the shared model sets, so snship_load() must have filled them.
        // One missing level refuses the whole sled.
        snship_model_set_t *set = snship_find_model_set(model.lods[count]);
        if (!set) {
            fatal(misc_format_message("snship_setup(): Couldn't find LOD %s for ship %s", model.lods[count], ship->name),
                  "!set", 486);
            return false;
        }
        ship->lod_table.entry[count].data = set;
        ship->hobj.lod_data[count] = &set->lod_data;
    }
    if (count == 0) {
        fatal(misc_format_message("snship_setup(): No level 0 LOD for ship %s", ship->name), "!lod[0]", 478);
        return false;
    }
    lod_set_exponential_distance(&ship->lod_table, count, 0.0f, 1.0f, 5.0f, 2.0f);
    return true;
}

} // namespace

// Entities 9 to 11 stand on the places of 6, 7 and 7.
const float snship_start_grid[MAX_ENTITIES][4] = {
    {5.0f, 500.0f, -15.0f, 180.0f},  {-5.0f, 500.0f, -15.0f, 180.0f}, {0.0f, 500.0f, -15.0f, 180.0f},
    {0.0f, 500.0f, -30.0f, 180.0f},  {-5.0f, 500.0f, -30.0f, 180.0f}, {5.0f, 500.0f, -30.0f, 180.0f},
    {0.0f, 500.0f, -45.0f, 180.0f},  {-5.0f, 500.0f, -45.0f, 180.0f}, {5.0f, 500.0f, -45.0f, 180.0f},
    {0.0f, 500.0f, -45.0f, 180.0f},  {-5.0f, 500.0f, -45.0f, 180.0f}, {-5.0f, 500.0f, -45.0f, 180.0f},
};

// The plan for a race: snship_init() builds sleds from it, snship_attribute_setup() takes the
// character from it, and snship_remove() walks it again. A row must therefore keep its type until
// the sleds are removed.
entity_roster_t entity_roster[MAX_ENTITIES];

void snship_set_roster_entry(int32_t entity, int32_t type, int32_t model, int32_t character)
{
    // A bad entity is reported and the roster stays as it was.
    if (entity < 0 || entity >= MAX_ENTITIES) {
        fatal("snship_set_roster_entry(): Bad entity", "(entity < 0) || (entity >= MAX_ENTITIES)", 120);
        return;
    }
    entity_roster[entity] = {type, model, character};
}

// Gives the slot's address whether or not a sled lives there; an empty slot shows by its type,
// SNSHIP_NONE. A number outside the table is reported and gives null, which callers must test.
snow_ship_t *snship_get_ship(int32_t entity)
{
    // The view sled stays -1 while no local sled exists, and callers pass it on.
    if (entity < 0 || entity >= MAX_ENTITIES) {
        fatal("snship_get_ship(): Bad entity number", "(entity < 0) || (entity >= MAX_ENTITIES)", 160);
        return nullptr;
    }
    return &s_ships[entity];
}

// Reset to 0 by snship_init() and not to -1, so 0 can mean entity 0 or that no local sled has been
// started.
int32_t snship_get_local_ship() { return s_local_ship; }
// Counts the sleds that snship_create() finished. Slots can be empty in between, so this is no
// upper bound for entity numbers.
int32_t snship_get_num_ships() { return s_num_ships; }
void snship_set_view_ship(int32_t entity) { s_view_ship = entity; }
int32_t snship_get_view_ship() { return s_view_ship; }

sncntrl_controls_t *snship_get_controls(snow_ship_t *ship) { return &ship->controls; }
float snship_get_auto_throttle(const snow_ship_t *ship) { return ship->auto_throttle; }
int32_t snship_get_rider_state(const snow_ship_t *ship) { return ship->player ? ship->player->state : 0; }

void snship_init_skeletons()
{
    for (snship_skeleton_t &s : s_skeletons) {
        // Wipes the child counts, so that a second run does not append the same children again. It
        // also wipes the part map, so it has to come before snship_load().
        s = snship_skeleton_t{};
        s.row.num_joints = SNSHIP_PARTS;
        s.row.root_joint = 0;
        for (int j = 0; j < SNSHIP_PARTS; j++) {
            const snship_joint_place_t &place = snship_joint_places[j];
            skeleton_joint &joint = s.row.joints[j];
            joint.name = place.name;
            std::memcpy(joint.offset, place.offset, sizeof joint.offset);
            if (place.parent >= 0) {
                skeleton_joint &parent = s.row.joints[place.parent];
                // Children are appended in table order. This touches just the parent's list, so a
                // parent may stand before or after its child in the table.
                parent.children[parent.num_children++] = j;
            }
        }
        // Runs after the loop, once every joint has its offset and its children.
        anim_offset_joint(s.row.joints, s.row.root_joint, 0.0f, 0.0f, 0.0f);
    }
}

// Ignores letter case and skips unfilled sets, whose name is null. The first match wins, and null
// means that no such level is loaded.
snship_model_set_t *snship_find_model_set(const char *name)
{
    for (snship_model_set_t &set : s_model_sets)
        if (set.name && strcasecmp(set.name, name) == 0)
            return &set;
    return nullptr;
}

void snship_load()
{
    // Emptied first, so that names from an earlier load cannot be found if this one stops halfway.
    for (snship_model_set_t &set : s_model_sets)
        set = snship_model_set_t{};
    for (int i = 0; snship_model_files[i]; i++) {
        if (Miff_LoadFile(snship_model_files[i]) != 0) {
            fatal(misc_format_message("snship_load(): MIFF %s failed to load", snship_model_files[i]), "miff", 287);
            return;
        }
        Miff_ProcessChunks();
    }
    // Runs once, after the chunks of all the files have been processed.
    Geolib_LoadTexturesList(0);
    for (int m = 0; m < SNSHIP_LOADED_MODELS; m++) {
        for (int lod = 0; lod < SNSHIP_FILE_LODS; lod++) {
            // The levels of one model lie side by side: level 0 of model m is at m *
            // SNSHIP_FILE_LODS, and the finer index is the level.
            snship_model_set_t &set = s_model_sets[m * SNSHIP_FILE_LODS + lod];
            set.name = SNSHIP_MODEL_TABLE[m].lods[lod];
            set.skeleton = &s_skeletons[m];
            // One work object serves every level in turn. It is cleared before each use, and what
            // must last is copied into the set before it is removed.
            static hobj_t scratch;
            scratch = hobj_t{};
            if (!hobj_setup_hobj(set.name, &scratch, &set.skeleton->row, lod == 0, 0, SNSHIP_DRAW_ORDER,
                                 SNSHIP_DRAW_ID)) {
                fatal(misc_format_message("snship_load(): hobj_setup_hobj() failed for LOD sled %s", set.name),
                      "hobj_setup_hobj", 312);
                return;
            }
            // All levels of a model write to the same skeleton, so the map of the last level
            // stands for them all and the files have to number their parts alike.
            if (!map_parts(&scratch, set.skeleton)) {
                fatal(misc_format_message("snship_load(): User mapping failure for %s", set.name), "part < 0", 322);
                hobj_remove_hobj(&scratch);
                return;
            }
            // Must come before the removal on the next line, which takes the work object down.
            hobj_setup_lod_data(&scratch, &set.lod_data);
            hobj_remove_hobj(&scratch);
        }
    }
    // Models 6 and 7 are model 1's files.
    s_skeletons[6] = s_skeletons[7] = s_skeletons[1];
}

void snship_setup_draw_states(GameDrawState *body, GameDrawState *windshield)
{
    // Texture times the sled's colour, which carries the flash and shield alpha.
    snship_textured_draw_state(body, GR_COMBINE_LOCAL_CONSTANT);
    body->words[GDS_BLEND_ALPHA_SRC] = GR_BLEND_ONE;
    body->words[GDS_BLEND_ALPHA_DST] = GR_BLEND_ZERO;
    // Alpha comes from the constant colour alone and not from the texture, so one value fades the
    // whole sled evenly.
    body->words[GDS_ALPHA_FUNCTION] = GR_COMBINE_FUNCTION_LOCAL;
    body->words[GDS_ALPHA_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    *windshield = *body;
}

// Starts from the default state and sets up texture times the source named by colour_local, so
// callers that want something else change words after this call.
void snship_textured_draw_state(GameDrawState *s, uint32_t colour_local)
{
    *s = g_sDefaultDrawState;
    s->words[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
    s->words[GDS_BLEND_RGB_DST] = GR_BLEND_ONE_MINUS_SRC_ALPHA;
    s->words[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    s->words[GDS_COLOR_FACTOR] = GR_COMBINE_FACTOR_LOCAL;
    s->words[GDS_COLOR_LOCAL] = colour_local;
    s->words[GDS_COLOR_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    // White at full alpha leaves the texture's colours as they are when the constant colour is the
    // multiplier.
    s->words[GDS_CONSTANT_COLOR] = 0xFFFFFFFF;
    s->words[GDS_CULL_MODE] = GR_CULL_NEGATIVE;
    s->words[GDS_FOG_MODE] = GR_FOG_WITH_TABLE_ON_Q;
    s->words[GDS_VERTEX_FORMAT] = 1;
}

// The pieces keep the two pointers, so both states must live as long as the model. snship_create()
// passes the copies inside the sled record.
void snship_assign_draw_states_to_ship_hobj(hobj_t *hobj, const GameDrawState *body, const GameDrawState *windshield)
{
    // A sled object's skeleton is the row of a sled skeleton, which leads with it.
    const auto *skeleton = reinterpret_cast<const snship_skeleton_t *>(hobj->skeleton);
    int glass = skeleton->part[SNSHIP_PART_WINDSHIELD];
    // Tested before any piece is changed, so a model without a windshield keeps the states it had.
    if (glass < 0) {
        fatal("snship_assign_draw_states_to_ship_hobj(): Can't find windshield object", "windshield < 0", 1060);
        return;
    }
    // The windshield gets the body state here too and is overridden below, so the order matters.
    for (hobj_subobj &piece : hobj->objects)
        piece.object.drawState = body;
    hobj->objects[glass].object.drawState = windshield;
    hobj->objects[glass].own_draw_state = 1;
}

int snship_setup_display_hobj(hobj_t *hobj, int32_t model)
{
    if (!valid_model(model)) {
        fatal("snship_setup_display_hobj(): Bad model", "(model < 0) || (model >= SNSHIP_MODELS)", 1090);
        return 0;
    }
    // Uses the level 1 model and points at the shared skeleton row, where a racing sled has its
    // own copy. The result is 0 on failure, as for a bad model above.
    return hobj_setup_hobj(SNSHIP_MODEL_TABLE[model].lods[1], hobj, &s_skeletons[model].row, 1, 0, SNSHIP_DRAW_ORDER,
                           SNSHIP_DRAW_ID);
}

// First half of making a sled: names, skeleton, model and levels of detail. It returns 0 on any
// failure, and snship_init() then marks the slot empty and does not call snship_create() for it.
int snship_setup(int32_t entity, int32_t type, int32_t model)
{
    snow_ship_t *ship = snship_get_ship(entity);
    if (!ship) {
        misc_error("snship_setup : Cannot find snow_ship_t object. Aborting\n");
        return 0;
    }
    // Remote rows come from link records: a model outside the tables would index past them.
    if (!valid_model(model)) {
        fatal("snship_setup(): Bad model", "(model < 0) || (model >= SNSHIP_MODELS)", 430);
        return 0;
    }
    const snship_model_t &m = SNSHIP_MODEL_TABLE[model];
    ship->entity = entity;
    ship->type = type;
    ship->model = model;
    // The sled's name is that of its level 0 model, and the same name loads the model below.
    copy_name(ship->name, m.lods[0]);
    copy_name(ship->shadow_name, m.shadow);
    // A model without a tail light has null here, which is stored as an empty name.
    copy_name(ship->taillight_name, m.taillight);
    ship->taillight_color = m.taillight_color;
    ship->shadow_scale = SNSHIP_SHADOW_SCALE;
    // A copy, so the model object below refers to a skeleton inside this sled's record.
    ship->skeleton = s_skeletons[model];
    if (!hobj_setup_hobj(ship->name, &ship->hobj, &ship->skeleton.row, 1, 0, SNSHIP_DRAW_ORDER, SNSHIP_DRAW_ID)) {
        fatal("snship_setup(): hobj_setup_hobj() failed", "hobj_setup_hobj", 462);
        return 0;
    }
    ship->hobj.flags |= HOBJ_FLAG_KEEP_GOING;
    // The model reads its place through this pointer, so writing the sled's matrix is enough to
    // move it.
    ship->hobj.placement = &ship->matrix;
    ship->body_index = ship->skeleton.part[SNSHIP_PART_BODY];
    // No real level equals -1, so the snship_set_lod() call below does its work and does not
    // return early as unchanged.
    ship->lod = -1;
    ship->base_lod = ship->lod_request = 0;
    // The table must be filled first, because snship_set_lod() takes the level's data from it.
    if (!fill_lod_table(ship, m))
        return 0;
    snship_set_lod(ship, 0);
    return 1;
}

// Second half of making a sled, after snship_setup() has given it a type and a model and
// snship_init() has made the draw state templates. It places the sled, resets its motion, builds
// rider and effects, and starts its processes.
void snship_create(int32_t entity, const Vector *place, float heading, int32_t)
{
    snow_ship_t *ship = snship_get_ship(entity);
    if (!ship) {
        fatal("snship_create(): NULL ship", "!ship", 540);
        return;
    }
    ship->ride_state = 0;
    ship->flags = 0;
    ship->surface_kind = 0;
    ship->trick_state = 0;
    ship->trick = -1;
    ship->matrix = math_identity_matrix;
    // The previous position starts equal to the place, so the first frame does not see a jump from
    // the origin.
    ship->position = ship->prev_position = *place;
    ship->heading = heading;
    ship->display_matrix = math_identity_matrix;
    // Comes before reset_motion(), which copies the carve, gravity and drag values out of it.
    snphysic_init_physics(&ship->physics, ship->entity, ship->type);
    reset_motion(ship);
    // Comes after reset_motion(), which has just set the rotation to identity and the velocity to
    // zero.
    snphysic_face_heading(ship); // the first frames drive along the heading
    Vector zero = {0, 0, 0};
    snphysic_init_state(&ship->ground, &zero);
    sncol_init_ship(ship);
    snai_init_ship_ai(ship, sngame_get_track_index());
    ship->camera_distance2 = ship->reference_distance2 = 0.0f;
    // Its sector from the start: the scene objects and the track drawing ask the camera's sled for
    // its sector list before its control process has first run.
    ship->sector = Pathlib_GetNearestSector(&ship->position);
    ship->track_progress = -1;
    ship->camera_sign = 1;
    attach_rider(ship);
    ship->ground_color = ship->draw_color = 0xFFFFFFFF;
    // Copied before they are assigned, so the pieces point at this sled's own states.
    ship->body_draw_state = *s_body_state;
    ship->windshield_draw_state = *s_windshield_state;
    snship_assign_draw_states_to_ship_hobj(&ship->hobj, &ship->body_draw_state, &ship->windshield_draw_state);
    create_effects(ship);
    store_objects(ship);
    start("skisproc", snship_skis_proc, ship);
    start("bodyproc", snship_body_proc, ship);
    start("treadproc", snship_tread_proc, ship);
    snthrust_create(ship);
    snship_attribute_setup(ship);
    // A sled of an unknown type ends here, without a headlight and uncounted.
    if (!start_control(ship))
        return;
    headlight_create(ship, ship->taillight_name, ship->taillight_color);
    s_num_ships++;
}

void snship_init()
{
    std::memset(static_cast<void *>(s_ships), 0, sizeof s_ships);
    s_num_ships = 0;
    s_local_ship = 0;
    s_view_ship = -1;
    snship_reset_controls();
    bool ready[MAX_ENTITIES] = {};
    // Setting up and creating are separate passes, so every accepted sled has its type and model
    // in the table before the first one is created and its processes start.
    for (int e = 0; e < MAX_ENTITIES; e++) {
        s_ships[e].type = SNSHIP_NONE;
        if (entity_roster[e].type == SNSHIP_NONE)
            continue;
        ready[e] = snship_setup(e, entity_roster[e].type, entity_roster[e].model) != 0;
        if (!ready[e]) // a refused row stays an empty slot
            s_ships[e].type = SNSHIP_NONE;
    }
    // Needed by the second pass, in which each sled copies both templates.
    s_body_state = GameDrawState_New();
    s_windshield_state = GameDrawState_New();
    if (s_body_state && s_windshield_state)
        snship_setup_draw_states(s_body_state, s_windshield_state);
    // Queued ahead of the processes that belong to single sleds.
    qcreate("shipmain", SNSHIP_PROCESS_CLASS, snship_main_proc, 0, 0, 0, 0);
    for (int e = 0; e < MAX_ENTITIES; e++) {
        if (!ready[e])
            continue;
        // The grid row is chosen by entity, not by the order of creation, so an empty slot leaves
        // its place free. The fourth value is the heading.
        Vector place = {snship_start_grid[e][0], snship_start_grid[e][1], snship_start_grid[e][2]};
        snship_create(e, &place, snship_start_grid[e][3], e);
    }
}

// Belongs to no single sled, but shares their class and so ends with them in snship_remove().
void snship_start_data_proc() { qcreate("shipdata", SNSHIP_PROCESS_CLASS, snship_data_proc, 0, 0, 0, 0); }

void snship_remove()
{
    for (int e = 0; e < MAX_ENTITIES; e++) {
        // Goes by the roster and not by the sled's type, so a row that snship_setup() refused is
        // cleaned up as well.
        if (entity_roster[e].type == SNSHIP_NONE)
            continue;
        snow_ship_t *ship = snship_get_ship(e);
        if (!ship) {
            fatal("snship_remove(): Can't get ship", "!ship", 820);
            continue;
        }
        hobj_remove_hobj(&ship->hobj);
        snai_free_ship_ai(ship);
        // Ends the processes of every sled, not just this one's, since they all share the class.
        killall(SNSHIP_PROCESS_CLASS, 0xFFFF);
        snshadow_remove();
        headlight_remove(ship);
        Spew_SideSpewDelete(&ship->side_spew[0]);
        Spew_SideSpewDelete(&ship->side_spew[1]);
        Spew_TrailSpewDelete(&ship->trail_spew);
        Spew_TrailSpewDelete(&ship->tread_spew[0]);
        Spew_TrailSpewDelete(&ship->tread_spew[1]);
    }
}

// Switches the model to another level and raises lod_changed. Needs a filled level table with data
// at level 0.
void snship_set_lod(snow_ship_t *ship, int32_t lod)
{
    if (!ship) {
        fatal("snship_set_lod(): NULL ship", "!ship", 900);
        return;
    }
    if (lod < 0 || lod >= MAX_LODS) {
        fatal("snship_set_lod(): Bad LOD number", "(lod < 0) || (lod >= MAX_LODS)", 904);
        return;
    }
    // Falls back to the nearest finer level that has data: with two levels loaded, a request for 3
    // becomes 1. Level 0 is the floor.
    while (lod > 0 && (lod >= ship->lod_table.count || !ship->lod_table.entry[lod].data))
        lod--;
    // Compared after the fallback, so repeated requests for a missing level do not raise
    // lod_changed each time.
    if (lod == ship->lod)
        return;
    // Kept for the remapping of callbacks at the end, which needs both levels. On the first call
    // it is -1.
    int32_t old = ship->lod;
    ship->lod = lod;
    ship->lod_changed = 1;
    auto *set = static_cast<snship_model_set_t *>(ship->lod_table.entry[lod].data);
    hobj_use_lod_data(&ship->hobj, &set->lod_data);
    hobj_remap_callbacks(&ship->hobj, old, lod);
}

// Fills the rider's share of the record, mult[0] to mult[3] and stat[0] and stat[1]. A bad index
// returns 0 and changes nothing.
int snattrib_get_rider_attributes(int32_t index, snship_attributes_t *attributes)
{
    if (index < 0 || index >= SNSHIP_MODELS)
        return 0;
    const float *row = RIDER_ATTRIBUTES[index];
    for (int i = 0; i < 4; i++)
        attributes->mult[i] = row[i];
    attributes->stat[0] = static_cast<int32_t>(row[4]);
    attributes->stat[1] = static_cast<int32_t>(row[5]);
    return 1;
}

// Fills the sled's share behind the rider's. For model 1, mult[4] to mult[6] become 1.1, 0.9 and
// 0.85, and stat[2] becomes 100.
int snattrib_get_sled_attributes(int32_t index, snship_attributes_t *attributes)
{
    if (index < 0 || index >= SNSHIP_MODELS)
        return 0;
    const float *row = SLED_ATTRIBUTES[index];
    for (int i = 0; i < 3; i++)
        attributes->mult[4 + i] = row[i];
    attributes->stat[2] = static_cast<int32_t>(row[3]);
    return 1;
}

void snship_attribute_setup(snow_ship_t *ship)
{
    // Set before the lookups, so a share that is refused below keeps neutral multipliers. The
    // integers are not reset here and stay 0 from snship_init().
    for (float &m : ship->attributes.mult)
        m = 1.0f;
    // The rider is made from the same roster row, so its character is the row's.
    if (!snattrib_get_rider_attributes(entity_roster[ship->entity].character, &ship->attributes))
        misc_error("snship_attribute_setup ERROR: player type cannot influence attributes. Setting to baseline\n");
    // Independent of the rider's lookup: if one fails, the other still applies.
    if (!snattrib_get_sled_attributes(ship->model, &ship->attributes))
        misc_error("snship_attribute_setup ERROR: sled type cannot influence attributes. Setting to baseline\n");
}
