// The camera-path viewer that art-tool mode runs instead of the game: scene files loaded by typed
// names, a camera flown by keys, following a path with an A-B loop or orbiting the origin,
// gamma and background colour, screen grabs. Keys through misc_get_key; output on stdout.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "objlib.h"
#include "pathlib.h"

constexpr uint16_t ORVEL_CLASS = 32768;
constexpr int ORVEL_LINE_MAX = 79; // characters of a typed line
constexpr int ORVEL_GAMMA_ENTRIES = 256;
constexpr float ORVEL_GAMMA_MIN = 1.0f, ORVEL_GAMMA_MAX = 2.5f;
constexpr float ORVEL_MIN_MOVE_RATE = 0.5f;

enum { ORVEL_MODE_MOVE, ORVEL_MODE_STRAFE, ORVEL_MODE_ZOOM, ORVEL_MODE_ROTATE, ORVEL_MODE_PATH };

struct orvel_view_t {
    int mode;
    float yaw, pitch; // degrees, 0..360
    Vector move;      // the camera's step
    float moveRate;
    float zoom;
    float orbit; // accumulator of the orbit
    PathInfo *path;
    int pathIndex;
    float pathPosition; // in vertices
    int backwards;
    int autoMove;
    float loopA, loopB; // 0: unset
    int lookat;
    float gamma[3];
};

void Orvel_StartViewer(); // "orvel"
void orvel_viewer_proc(intptr_t *args);
const orvel_view_t *orvel_get_view(); // for the tests

void Orvel_SetCameraToCurrentPathLocation();
void Orvel_MoveCameraAlongPath(float step);
// 1 when the camera went to the path's nearest vertex; 0 when the path cannot be followed.
int Orvel_JumpCameraToNearestPathPoint(PathInfo *path);
void Orvel_LookatGeometry(int delta);
ObjlibObject *Orvel_AllocDrawObj();
void Orvel_SetGammaLevels(float red, float green, float blue);

// The orbit's angle in radians for an accumulator value: one turn every 1800.
float orvel_orbit_angle(float accumulator);
