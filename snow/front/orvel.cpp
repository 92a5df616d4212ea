// The camera-path viewer of art-tool mode (header orvel.h).
#include "orvel.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio_thunk.h"
#include "camera.h"
#include "drstate.h"
#include "geolib.h"
#include "glide.h"
#include "grab.h"
#include "gridlib.h"
#include "light.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "miscperf.h"
#include "misctext.h"
#include "pexa/pexa.h"
#include "sndraw.h"
#include "snfog.h"
#include "snmain.h"
#include "tracklib.h"
#include "vemko/vemko.h"

namespace
{

constexpr const char *ORVEL_SOURCE = "orvel";
constexpr uint16_t DEBUG_OBJECT_ID = 1301;
constexpr uint16_t OBJECTS_ID = 1320;
constexpr uint32_t TRACK_TEXTURE_CONTEXT = 4660;
constexpr uint32_t BACKGROUND_GREY = 0x808080;
constexpr float PI = 3.1415927f;

// Key codes the mode handlers read.
constexpr int KEY_ENTER = 10, KEY_BACKSPACE = 8, KEY_SPACE = 32, KEY_BACKSLASH = 92;

// The key handlers change this state, and orvel_update_camera turns it into a camera pose once a
// frame.
orvel_view_t view;
// The axes drawing reads a matrix: the world's own axes at the origin.
Matrix axes_matrix;

// Both characters of the key count, with and without shift: ` and ~ here, + and = or - and _
// below, so the user need not hold shift.
bool is_backquote(int key) { return key == 96 || key == 126; }
bool is_plus(int key) { return key == 43 || key == 61; }
bool is_minus(int key) { return key == 45 || key == 95; }

void orvel_update_camera();

// The target and move set here are replaced by the next orvel_update_camera, which rebuilds move
// from yaw, pitch and rate. The yaw passed must therefore match the wanted view: 180 looks along
// -z, 0 along +z.
void set_view_pose(const Vector &position, float yaw)
{
    CameraInfo *cam = camera_get_camera();
    cam->target = {0, 0, 0};
    cam->position = position;
    view.yaw = yaw;
    view.pitch = 0;
    view.zoom = 1.0f;
    view.moveRate = 2.0f;
    view.move = {0, 0, 1};
}

void orvel_reset_view()
{
    camera_reset();
    CameraInfo *cam = camera_get_camera();
    cam->viewDistance = 1.6f;
    cam->distanceScale = 1.0f;
    set_view_pose({0, 10, 0}, 180.0f);
    orvel_update_camera();
}

void orvel_init()
{
    view = orvel_view_t{};
    view.mode = ORVEL_MODE_MOVE;
    view.lookat = 0;
    view.gamma[0] = view.gamma[1] = view.gamma[2] = 1.0f;
    orvel_reset_view();
    pexa_set_background_color(BACKGROUND_GREY);
    Miff_Init();
    Geolib_Init();
    Tracklib_Init();
    Gridlib_Init();
    Pathlib_Reset();
    Draw_InitDrawStates();
    Light_Init();
    snfog_start();
}

// One rate drives flying, strafing, orbiting and path steps. It has a lower bound here but no
// upper one.
void change_move_rate(float delta)
{
    view.moveRate += delta;
    if (view.moveRate < ORVEL_MIN_MOVE_RATE)
        view.moveRate = ORVEL_MIN_MOVE_RATE;
    misc_debug("speed %g\n", static_cast<double>(view.moveRate));
}

void orvel_update_camera()
{
    Matrix turn;
    math_matrix_rotate_x(&turn, &math_identity_matrix, math_degrees_to_radians(view.pitch));
    math_matrix_rotate_y(&turn, &turn, math_degrees_to_radians(view.yaw));
    // The rotation keeps the vector's length, so view.move is as long as the move rate in whatever
    // direction the camera looks.
    Vector ahead = {0, 0, view.moveRate};
    math_matrix_transform_direction(&view.move, &turn, &ahead);

    CameraInfo *cam = camera_get_camera();
    if (view.mode == ORVEL_MODE_ROTATE) {
        cam->target = {0, 0, 0};
    } else if (view.mode == ORVEL_MODE_PATH) {
        if (!view.autoMove) {
            Orvel_SetCameraToCurrentPathLocation();
        } else {
            // Zero means a loop point is not set, so the loop runs only with both marked and A
            // before B. It wraps either way: with A = 10 and B = 20, a position of 20.3 goes to 10
            // and one of 9.8 goes to 20, which serves backward travel. Without a loop the camera
            // stops at the path's end.
            if (view.loopA != 0.0f && view.loopB != 0.0f && view.loopA < view.loopB) {
                if (view.pathPosition < view.loopA)
                    view.pathPosition = view.loopB;
                else if (view.pathPosition > view.loopB)
                    view.pathPosition = view.loopA;
            }
            // A tenth of the rate is moved each frame, against the full rate for an arrow key: at
            // rate 2 the camera covers 0.2 a frame.
            Orvel_MoveCameraAlongPath(view.moveRate * 0.1f);
        }
    } else {
        math_vector_add(&cam->target, &cam->position, &view.move);
    }
    // The grid drawing finds the eye through the camera itself.
    cam->distanceScale = view.zoom;
    camera_compute_camera_matrix();
}

void orvel_orbit()
{
    view.orbit += view.moveRate;
    // One turn is 1800: wrapping keeps the float exact over a long run.
    view.orbit = std::fmod(view.orbit, 1800.0f);
    float angle = orvel_orbit_angle(view.orbit);
    CameraInfo *cam = camera_get_camera();
    // The radius is the horizontal distance, so the height does not change. The angle comes from
    // the accumulator and not from where the camera stands, so starting the rotation can jump it
    // to another point of the same circle.
    float r = std::hypot(cam->position.x, cam->position.z);
    cam->position.x = std::sin(angle) * r;
    cam->position.z = std::cos(angle) * r;
}

// ---- line input

// Reads a typed line into `line` (ORVEL_LINE_MAX + 1 bytes); gives its length. Sleeps a frame
// while no key waits, so that the frames and the board's script go on.
int read_line(char *line)
{
    std::fflush(stdout);
    int n = 0;
    // A full buffer ends the line as Enter does; the caller's buffer has one byte more for the
    // terminator.
    while (n < ORVEL_LINE_MAX) {
        int key = misc_get_key();
        if (key < 0) {
            sleep_me(1);
            continue;
        }
        if (key == KEY_ENTER)
            break;
        // Backspace echoes back, blank, back to wipe the character, and does nothing on an empty
        // line.
        if (key == KEY_BACKSPACE) {
            if (n > 0) {
                n--;
                misc_debug("\b \b");
            }
        } else if (key < 256 && std::isprint(key)) {
            misc_debug("%c", key);
            line[n++] = static_cast<char>(key);
        }
    }
    line[n] = 0;
    misc_debug("\n\n");
    return n;
}

int prompt(const char *text, char *line)
{
    misc_debug("%s", text);
    return read_line(line);
}

// ---- keys of the table

void gamma_key(int channel, float delta)
{
    // Orvel_SetGammaLevels divides by the gamma, so the lower bound has to stay above zero.
    float g = view.gamma[channel] + delta;
    view.gamma[channel] = g < ORVEL_GAMMA_MIN ? ORVEL_GAMMA_MIN : g > ORVEL_GAMMA_MAX ? ORVEL_GAMMA_MAX : g;
    Orvel_SetGammaLevels(view.gamma[0], view.gamma[1], view.gamma[2]);
}

float colour_component(float value) { return value < 0.0f ? 0.0f : value > 255.0f ? 255.0f : value; }

// An empty line leaves the colour alone, as do fewer than three words. Extra words are ignored,
// and atof gives 0 for a word that is no number: "300, -5 x" becomes 255, 0, 0.
void background_key()
{
    char line[ORVEL_LINE_MAX + 1];
    if (!prompt("enter R,G,B values (0-255): ", line))
        return;
    float rgb[3];
    int found = 0;
    for (char *word = std::strtok(line, " \t,"); word && found < 3; word = std::strtok(nullptr, " \t,"))
        rgb[found++] = colour_component(static_cast<float>(std::atof(word)));
    if (found < 3)
        return;
    uint32_t color = GameDrawState_PackColor(rgb);
    misc_debug("setting color to (%f, %f, %f) = %08x\n", static_cast<double>(rgb[0]), static_cast<double>(rgb[1]),
               static_cast<double>(rgb[2]), color);
    pexa_set_background_color(color);
}

void set_mode(int mode, const char *text)
{
    view.mode = mode;
    misc_debug("%s", text);
    misc_debug("\n");
}

void rotate_key()
{
    const Vector &p = camera_get_camera()->position;
    // The orbit's radius is this horizontal distance, so a camera near the vertical axis would do
    // little more than turn on the spot. Height does not count: the start pose at 0, 10, 0 is
    // refused.
    if (std::hypot(p.x, p.z) > 1.0f) {
        view.mode = ORVEL_MODE_ROTATE;
        misc_debug("autorotating camera\n");
    } else {
        misc_debug("can't autorotate camera - move away from the origin!\n");
    }
    misc_debug("\n");
}

void follow_path_key()
{
    int count = Pathlib_GetNumPaths();
    if (count == 0) {
        misc_debug("\nNo paths loaded - can't switch to path-following mode!\n");
        return;
    }
    // The first F returns to the path last chosen, and a further F in path mode moves to the next
    // one. With 3 paths, index 2 goes to 3, which wraps to 0.
    int index = view.mode == ORVEL_MODE_PATH ? view.pathIndex + 1 : view.pathIndex;
    if (index >= count)
        index = 0;
    PathInfo *path = Pathlib_GetNthPath(index);
    // A path that cannot be followed leaves the one followed before; the next F goes past it.
    view.pathIndex = index;
    if (!Orvel_JumpCameraToNearestPathPoint(path))
        return;
    misc_debug("Following path #%d: %s (%5d verts, seglength=%f)\n", index + 1, path->name, path->numVerts,
               static_cast<double>(path->seglength));
    Orvel_SetCameraToCurrentPathLocation();
    view.mode = ORVEL_MODE_PATH;
}

void help_key()
{
    static const char *const HELP[] = {
        "\n",
        "ORVEL HELP MENU\n",
        "c = Move camera mode\n",
        "    space = move cam forward     |   \\ = move camera backward\n",
        "    arrow keys = turn camera     |   ` = turn around\n",
        "    [ = reset view to object     |   ] = reset view to track\n",
        "    { = look at previous object  |   } = look at next object\n",
        "    + = increase move rate       |   - = decrease move rate\n",
        "\n",
        "f = Path-following camera mode (also switches between loaded paths)\n",
        "    space = start/stop auto-move camera along path\n",
        "    up arrow = move fwd on path  |   down arrow = move backward on path\n",
        "    + = increase move rate       |   - = decrease move rate\n",
        "    [ = mark start of loop (A)\t |   ] = mark end of loop(B)\n",
        "    \\ = reset loop points        |   ` = turn around\n",
        "\n",
        "s = Strafe camera mode (use arrows to move along camera plane)\n",
        "z = Zoom camera mode             |   g = grab screen to file grabxx.raw\n",
        "r = Rotate camera mode           |   b = change background color\n",
        "d = Sound preview mode\n",
        "l = Load a MIFF object file\n",
        "w = Load a collision grid file\n",
        "t = Load a track mesh file\n",
        "p = Load a path file\n",
        "\n",
    };
    for (const char *line : HELP)
        misc_debug("%s", line);
}

// ---- loaders

// A typed name too long for the store is a failed load, not the store's assertion.
bool load_scene_file(const char *name)
{
    if (!Miff_NameFits(name) || Miff_LoadFile(name) != 0)
        return false;
    Miff_ProcessChunks();
    return true;
}

void load_objects(const char *name)
{
    if (!load_scene_file(name)) {
        misc_debug("\nfile %s failed to load\n", name);
    } else {
        misc_debug("\nfile %s loaded OK\n", name);
        Geolib_LoadTexturesList(1);
        int count = 0;
        ObjlibObject *objects = Objlib_AddMultipleGeomObjects(sizeof(ObjlibObject), "objects", OBJECTS_ID, 100, "",
                                                              Draw_VertexColorObjectCallback, &count);
        for (int i = 0; i < count; i++)
            objects[i].drawState = draw_state_scenery;
        misc_show_texture_list();
    }
    misc_debug("\n");
}

void load_paths(const char *name)
{
    // Paths add up over several loads, so the old count marks where the new ones begin. With 2
    // loaded and 3 added, draw objects are made for 2, 3 and 4; starting at 0 would add the old
    // paths a second time.
    int before = Pathlib_GetNumPaths();
    if (!load_scene_file(name)) {
        misc_debug("\nfile %s failed to load\n", name);
    } else {
        misc_debug("\nfile %s loaded OK\n", name);
        Pathlib_ShowLists();
        for (int i = before; i < Pathlib_GetNumPaths(); i++)
            pexa_add_draw_object("path", DEBUG_OBJECT_ID, 0, 200, Pathlib_GetNthPath(i), Draw_PathLinesCallback);
    }
    misc_debug("\n");
}

void load_track(const char *name)
{
    if (!load_scene_file(name)) {
        misc_debug("\nfile %s failed to load\n", name);
    } else {
        misc_debug("\n");
        misc_debug("file %s loaded OK\n", name);
        Tracklib_LoadTextures(TRACK_TEXTURE_CONTEXT);
        Tracklib_ShowSectors();
        Tracklib_ShowTextures();
        misc_show_texture_list();
        Draw_InitTrackInfoCache();
        misc_debug("track mesh all OK\n");
        // One draw object stands for the whole track, so its draw state is set once and not in a
        // loop as in load_objects.
        if (ObjlibObject *track = Orvel_AllocDrawObj()) {
            track->drawState = draw_state_track;
            Objlib_AddObject(track, "track", DEBUG_OBJECT_ID, 200, nullptr, Draw_AllSectorsCallback);
        }
    }
    misc_debug("\n");
}

void load_grid(const char *name)
{
    if (!load_scene_file(name)) {
        misc_debug("file %s failed to load\n", name);
    } else {
        misc_debug("\nfile %s loaded OK\n", name);
        GridInfo *grid = Gridlib_GetInfoStructure(0);
        Gridlib_ShowStructure(0);
        // A file without a floor grid leaves nothing to draw.
        if (grid)
            pexa_add_draw_object("track", DEBUG_OBJECT_ID, 0, 200, grid, Draw_GridCallback);
    }
    misc_debug("\n");
}

// The typed name lives in this function's buffer and is valid only during the call, so a loader
// must not keep the pointer. An empty line cancels the load.
void load_key(const char *text, void (*load)(const char *))
{
    char line[ORVEL_LINE_MAX + 1];
    if (prompt(text, line))
        load(line);
}

// The keys of the table; gives nothing, the mode handler then sees every key.
void table_key(int key)
{
    switch (key) {
    case '1': gamma_key(0, -0.1f); break;
    case '2': gamma_key(1, -0.1f); break;
    case '3': gamma_key(2, -0.1f); break;
    case '4': gamma_key(0, 0.1f); break;
    case '5': gamma_key(1, 0.1f); break;
    case '6': gamma_key(2, 0.1f); break;
    case 'B': background_key(); break;
    case 'C': set_mode(ORVEL_MODE_MOVE, "use cursor keys to move camera\n"); break;
    case 'D': audio_thunk_Init(); break;
    case 'F': follow_path_key(); break;
    case 'G': grab_screen_to_next_file(); break;
    case 'H': help_key(); break;
    case 'L': load_key("enter file name: ", load_objects); break;
    case 'P': load_key("enter path file name: ", load_paths); break;
    case 'Q': snmain_quit(); break;
    case 'R': rotate_key(); break;
    case 'S': set_mode(ORVEL_MODE_STRAFE, "use cursor keys to \"strafe\" camera\n"); break;
    case 'T': load_key("enter track file name: ", load_track); break;
    case 'W': load_key("enter wall file name: ", load_grid); break;
    case 'Z': set_mode(ORVEL_MODE_ZOOM, "use cursor up/down keys to zoom camera\n"); break;
    default: break;
    }
}

// ---- the modes' keys

void move_mode_key(int key)
{
    // Turning only changes the angles; orvel_update_camera applies them later in the same frame.
    // Space and backslash use view.move as the last frame left it, so they follow the direction
    // now on the screen.
    CameraInfo *cam = camera_get_camera();
    if (key == MISC_KEY_UP)
        view.pitch -= 1.0f;
    else if (key == MISC_KEY_DOWN)
        view.pitch += 1.0f;
    else if (key == MISC_KEY_LEFT)
        view.yaw += 1.0f;
    else if (key == MISC_KEY_RIGHT)
        view.yaw -= 1.0f;
    else if (is_backquote(key))
        view.yaw += 180.0f;
    else if (key == KEY_SPACE)
        math_vector_add_to(&cam->position, &view.move);
    else if (key == KEY_BACKSLASH)
        math_vector_subtract_from(&cam->position, &view.move);
    else if (is_plus(key))
        change_move_rate(0.5f);
    else if (is_minus(key))
        change_move_rate(-0.5f);
    else if (key == '[')
        set_view_pose({0, 0, -10}, 0.0f);
    else if (key == ']')
        set_view_pose({0, 10, 0}, 180.0f);
    else if (key == '{')
        Orvel_LookatGeometry(-1);
    else if (key == '}')
        Orvel_LookatGeometry(1);
}

void strafe_mode_key(int key)
{
    CameraInfo *cam = camera_get_camera();
    // This length is the move rate, so strafing goes as fast as flying; the directions come from
    // the camera's own up and right vectors and follow its tilt.
    float step = math_vector_length(&view.move);
    if (key == MISC_KEY_UP)
        math_vector_add_scaled(&cam->position, camera_get_up_vector(), step);
    else if (key == MISC_KEY_DOWN)
        math_vector_add_scaled(&cam->position, camera_get_up_vector(), -step);
    else if (key == MISC_KEY_LEFT)
        math_vector_add_scaled(&cam->position, camera_get_right_vector(), -step);
    else if (key == MISC_KEY_RIGHT)
        math_vector_add_scaled(&cam->position, camera_get_right_vector(), step);
}

void zoom_mode_key(int key)
{
    if (key == MISC_KEY_UP)
        view.zoom -= 0.5f;
    else if (key == MISC_KEY_DOWN)
        view.zoom += 0.5f;
}

void rotate_mode_key(int key)
{
    if (is_plus(key))
        change_move_rate(0.5f);
    else if (is_minus(key))
        change_move_rate(-0.5f);
}

// Path mode is entered only after Orvel_JumpCameraToNearestPathPoint has stored a path, so the
// calls below have one to work on.
void path_mode_key(int key)
{
    if (is_backquote(key)) {
        // The flag reverses both the view and the travel, so the up arrow keeps moving the camera
        // the way it looks.
        view.backwards = !view.backwards;
        misc_debug("%s\n", view.backwards ? "moving backwards" : "moving forward");
    } else if (key == KEY_SPACE) {
        view.autoMove = !view.autoMove;
        if (!view.autoMove)
            misc_debug("stopped on path @%8.3f\n", static_cast<double>(view.pathPosition));
    } else if (key == MISC_KEY_UP) {
        Orvel_MoveCameraAlongPath(view.moveRate);
    } else if (key == MISC_KEY_DOWN) {
        Orvel_MoveCameraAlongPath(-view.moveRate);
    } else if (is_plus(key)) {
        change_move_rate(0.5f);
    } else if (is_minus(key)) {
        change_move_rate(-0.5f);
    } else if (key == '[') {
        view.loopA = view.pathPosition;
        misc_debug("loop A @%8.3f\n", static_cast<double>(view.loopA));
    } else if (key == ']') {
        view.loopB = view.pathPosition;
        misc_debug("loop B @%8.3f\n", static_cast<double>(view.loopB));
    } else if (key == KEY_BACKSLASH) {
        view.loopA = view.loopB = 0.0f;
        misc_debug("A-B loop cleared\n");
    }
    Orvel_SetCameraToCurrentPathLocation();
}


void orvel_handle_key(int key)
{
    if (key < 0)
        return;
    // toupper is defined only for unsigned char values and EOF, so larger key codes pass
    // unchanged.
    if (key < 255)
        key = std::toupper(key);
    table_key(key);
    // The mode is read after table_key, so a key that switches modes also goes to the new mode's
    // handler. The handlers test no letters, so the switch itself moves nothing; a letter bound in
    // a handler would act on such a switch too.
    switch (view.mode) {
    case ORVEL_MODE_MOVE: move_mode_key(key); break;
    case ORVEL_MODE_STRAFE: strafe_mode_key(key); break;
    case ORVEL_MODE_ZOOM: zoom_mode_key(key); break;
    case ORVEL_MODE_ROTATE: rotate_mode_key(key); break;
    case ORVEL_MODE_PATH: path_mode_key(key); break;
    default: break;
    }
    view.yaw = math_wrap_degrees_closed(view.yaw);
    view.pitch = math_wrap_degrees_closed(view.pitch);
}

} // namespace

const orvel_view_t *orvel_get_view() { return &view; }

float orvel_orbit_angle(float accumulator)
{
    // Five units make one degree and the result starts at -PI: 0 gives -PI, 900 gives 0, and 1799
    // gives 179 degrees. The camera thus turns in whole degrees, every second or third frame at
    // rate 2.
    int step = static_cast<int>(accumulator) / 5 % 360;
    return static_cast<float>(step) * (PI / 180.0f) - PI;
}

void Orvel_SetCameraToCurrentPathLocation()
{
    const PathInfo *path = view.path;
    if (!path) {
        misc_assert_failed("Orvel_SetCameraToCurrentPathLocation(): NULL path", "!path", ORVEL_SOURCE, 1142);
        return;
    }
    int i = static_cast<int>(view.pathPosition);
    if (i < 1)
        i = 1;
    // Together with the check above this keeps i between 1 and numVerts - 2, so verts[i + 1]
    // exists. With 10 vertices a position of 9 is drawn back to vertex 8, while 3.25 lies a
    // quarter of the way from vertex 3 to 4.
    if (i > path->numVerts - 2)
        i = path->numVerts - 2;
    float t = view.pathPosition - std::floor(view.pathPosition);
    const PathVert &a = path->verts[i], &b = path->verts[i + 1];
    Vector from = {a.x, a.y, a.z}, to = {b.x, b.y, b.z}, direction;
    math_vector_subtract(&direction, &to, &from);
    CameraInfo *cam = camera_get_camera();
    cam->position = from;
    // The direction is still the full segment here, which is why t can scale it; normalizing first
    // would place the camera less than one unit along.
    math_vector_add_scaled(&cam->position, &direction, t);
    math_vector_normalize(&direction);
    if (view.backwards)
        math_vector_scale(&direction, -1.0f);
    math_vector_scale_copy(&view.move, &direction, view.moveRate);
    math_vector_add(&cam->target, &cam->position, &view.move);
}

void Orvel_MoveCameraAlongPath(float step)
{
    const PathInfo *path = view.path;
    if (!path) {
        misc_assert_failed("Orvel_MoveCameraAlongPath(): NULL path", "!path", ORVEL_SOURCE, 1163);
        return;
    }
    // A path of no segment length has nowhere to go.
    if (path->seglength > 0.0f) {
        // Distance becomes a count of vertices: a step of 2 on segments of length 4 moves the
        // position by 0.5.
        float along = step / path->seglength;
        view.pathPosition += view.backwards ? -along : along;
    }
    // Both ends hold the camera instead of wrapping: 10 vertices allow positions 1 to 8.
    // Orvel_SetCameraToCurrentPathLocation limits its vertex index in the same way.
    float last = static_cast<float>(path->numVerts - 2);
    if (view.pathPosition < 1.0f)
        view.pathPosition = 1.0f;
    if (view.pathPosition > last)
        view.pathPosition = last;
    Orvel_SetCameraToCurrentPathLocation();
}

int Orvel_JumpCameraToNearestPathPoint(PathInfo *path)
{
    // These checks once went to the reporter, which ends the program: a typed file can fail them.
    if (!path) {
        misc_error("Orvel_JumpCameraToNearestPathPoint(): NULL path\n");
        return 0;
    }
    // Travel runs from 1 to numVerts - 2, so four vertices are the fewest that leave a segment to
    // move along.
    if (path->numVerts < 4) {
        misc_error("Orvel_JumpCameraToNearestPathPoint(): empty path\n");
        return 0;
    }
    const Vector &eye = camera_get_camera()->position;
    int nearest = 0;
    float best = FLT_MAX;
    for (int i = 0; i < path->numVerts; i++) {
        Vector v = {path->verts[i].x, path->verts[i].y, path->verts[i].z};
        // Squared distances are enough for finding the smallest; on a tie the earlier vertex
        // stays.
        float d = math_vector_distance2(&v, &eye);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    // Path and position are stored together and only after the checks, so a refused path leaves
    // the old pair in use.
    view.path = path;
    view.pathPosition = static_cast<float>(nearest);
    return 1;
}

void Orvel_LookatGeometry(int delta)
{
    int count = Geolib_GetCount();
    if (count == 0) {
        misc_debug("No objects loaded to look at! Use L to load an object\n");
        return;
    }
    // Stepping wraps at both ends: with 4 objects, 3 goes on to 0 and 0 goes back to 3.
    view.lookat += delta;
    if (view.lookat < 0)
        view.lookat = count - 1;
    else if (view.lookat >= count)
        view.lookat = 0;
    const GeolibObject *geom = Geolib_GetNth(view.lookat);
    if (!geom) {
        misc_assert_failed("Orvel_LookatGeometry(): NULL geometry", "!geom", ORVEL_SOURCE, 1105);
        return;
    }
    misc_debug("Looking at \"%s\"\n", geom->name);
    DrawSphere sphere;
    if (!Draw_GenerateBoundingSphere(geom->numVerts, &geom->verts->x, sizeof(GeolibVertex) / sizeof(float),
                                     &sphere)) {
        misc_debug("Couldn't get info on geometry to look at it!\n");
        return;
    }
    CameraInfo *cam = camera_get_camera();
    // Stands back from the sphere's centre by its diameter and 10 more: a radius of 5 puts the
    // camera 20 before it on z. Yaw and pitch go to zero below so that orvel_update_camera goes on
    // looking along +z.
    cam->position = {sphere.x, sphere.y, sphere.z - 2.0f * sphere.radius - 10.0f};
    cam->target = {cam->position.x, cam->position.y, cam->position.z + 10.0f};
    view.zoom = 1.0f;
    view.moveRate = 2.0f;
    view.yaw = 0;
    view.pitch = 0;
    view.move = {0, 0, 1};
}

ObjlibObject *Orvel_AllocDrawObj()
{
    // The nothrow form of new gives null when memory runs out, which is what the check needs; a
    // plain new would throw instead. The caller receives the object and has to hand it on or free
    // it.
    ObjlibObject *obj = new (std::nothrow) ObjlibObject;
    if (!obj) {
        misc_assert_failed("Orvel_AllocDrawObj(): Out of memory!", "!obj", ORVEL_SOURCE, 1062);
        return nullptr;
    }
    Objlib_InitObject(obj);
    return obj;
}

void Orvel_SetGammaLevels(float red, float green, float blue)
{
    FxI32 entries = 0;
    grGet(GR_GAMMA_TABLE_ENTRIES, sizeof entries, &entries);
    // More entries than ORVEL_GAMMA_ENTRIES would overrun the tables, and a ramp needs at least
    // its two ends.
    if (entries > ORVEL_GAMMA_ENTRIES || entries < 2) {
        misc_assert_failed("Orvel_SetGammaLevels(): Bad table size", "max > NUMGAMMAENTRIES", ORVEL_SOURCE, 1205);
        return;
    }
    misc_debug("gamma %4.2f %4.2f %4.2f (%d entries)\n", static_cast<double>(red), static_cast<double>(green),
               static_cast<double>(blue), entries);
    static FxU32 tables[3][ORVEL_GAMMA_ENTRIES];
    const float gamma[3] = {red, green, blue};
    for (int c = 0; c < 3; c++) {
        tables[c][0] = 0;
        // The 0.5 rounds to the nearest whole level. With 256 entries, gamma 1 maps entry 128 to
        // 128, while gamma 2 lifts it to 181; the last entry is 255 whatever the gamma.
        for (int i = 1; i < entries; i++)
            tables[c][i] = static_cast<FxU32>(
                std::pow(static_cast<double>(i) / (entries - 1), 1.0 / gamma[c]) * 255.0 + 0.5);
    }
    grLoadGammaTable(static_cast<FxU32>(entries), tables[0], tables[1], tables[2]);
}

void orvel_viewer_proc(intptr_t *)
{
    misc_debug("\n");
    misc_debug("Orvel camera-path viewer: scene files, cameras and paths\n");
    misc_debug("press H for help\n");
    misc_debug("\n");
    orvel_init();
    axes_matrix = math_identity_matrix;
    pexa_add_draw_object("axes", DEBUG_OBJECT_ID, 0, 700, &axes_matrix, Draw_AxesCallback);
    for (;;) {
        // Key, orbit, camera is the order that lets a key show in the same frame. A prompt holds
        // this loop inside orvel_handle_key, so the view stands still until the line is typed.
        orvel_handle_key(misc_get_key());
        if (view.mode == ORVEL_MODE_ROTATE)
            orvel_orbit();
        orvel_update_camera();
        sleep_me(1);
    }
}

void Orvel_StartViewer() { qcreate("orvel", ORVEL_CLASS, orvel_viewer_proc, 0, 0, 0, 0); }
