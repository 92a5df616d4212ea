// The one camera of the game: the description record the camera processes move every frame,
// and the matrices and vectors that all drawing reads, rebuilt by camera_compute_camera_matrix.
// Every accessor gives a pointer into module data that stays valid for the whole run.
#pragma once
#include "gamelib_types.h"

#define CAMERA_DEFAULT_VIEW_DISTANCE 1.2f
#define CAMERA_SCREEN_CENTER_X 320.0f
#define CAMERA_SCREEN_CENTER_Y 240.0f
#define CAMERA_PIXELS_PER_UNIT 320.0f // in both axes: square pixels on the 4:3 screen
#define CAMERA_VIEW_PLANES 5

struct CameraInfo {
    Vector position;     // the eye before the distance scale
    Vector prevPosition; // kept for the camera processes
    Vector target;       // look-at point
    Vector up;
    float upScale;
    float angle[3];      // radians; wrapped into (-pi, pi] at every computation
    Vector offset;       // kept for the camera processes
    float distanceScale; // the eye is target + (position - target) x distanceScale
    float viewDistance;  // W = -depth / viewDistance
};

// A plane of the view volume: a point on it and the unit normal pointing into the volume.
struct CameraPlane {
    Vector point;
    Vector normal;
};

// The corners lie one unit along side and up at the view distance: the screen spans +-1
// across but only +-0.75 up and down, so the volume reaches past its top and bottom edges.
// Corners are ordered top-left, top-right, bottom-right, bottom-left as the screen shows them;
// sideNormal[i] belongs to the plane through the eye and corners i and i + 1.
// planes[0] is the near plane through the eye, planes[1..4] the side planes.
struct CameraViewVolume {
    Vector corner[4];
    Vector beyond[4];
    Vector sideNormal[4];
    CameraPlane planes[CAMERA_VIEW_PLANES];
};

CameraInfo *camera_get_camera();
void camera_reset();
void camera_compute_camera_matrix();
// The camera position mirrored through point: 2 point - position.
void camera_reflect_position(Vector *dst, const Vector *point);

// World to screen: (X, Y, Z, W) with x = X / W, y = Y / W, W = depth / view distance, Z = 1.
Matrix *camera_get_camera_matrix();
// Screen back to world: times (x, y, q, 1) it gives the world point times q.
// The identity while the camera matrix is singular (no view direction).
Matrix *camera_get_inverse_camera_matrix();
Matrix *camera_get_orientation_matrix(); // columns side, up, view: turns an x-y quad to face the eye
Vector *camera_get_up_vector();
Vector *camera_get_right_vector();
Vector *camera_get_view_vector(); // points from the target back to the eye
Vector *camera_get_eye_position();
CameraViewVolume *camera_get_view_volume();
