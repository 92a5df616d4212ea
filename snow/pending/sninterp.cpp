// Bodies until the select scenes (sninterp) replace them: the carousel without its 3D scene.
// It follows the wheel from key to key (or cycles at random while unattended), counts the sled
// rotations and tells the select HUD its key, as the carousel does.
#include "sninterp.h"

#include <algorithm>
#include <cmath>

#include "feedback.h"
#include "os/osrand.h"
#include "sngame.h"
#include "snfback.h"
#include "snselect.h"
#include "snsldhud.h"
#include "snsnd.h"

namespace
{
constexpr int32_t KEYS = 6, FOLLOWING = 2;
constexpr uint32_t FOLLOW_SPEECH = 1003, ROTATE_EFFECT = 101;

bool orbit, following;
int32_t mode, cam_target, select_enable, rotation, rotate_request;

int32_t wheel_key()
{
    if (feedback_enabled.load())
        return std::clamp(feedback_get_notch(), 0, KEYS - 1);
    const float place = (snselect_get_steering() + 1.0f) * 0.5f / (1.0f / KEYS) + 0.05f;
    return std::clamp(static_cast<int32_t>(std::floor(place)), 0, KEYS - 1);
}

void rotate()
{
    rotation++;
    snsnd_effect_call(ROTATE_EFFECT, 200, 0x8080);
}

bool unattended() { return sngame_get_cycle_mode() && !select_enable; }

// The carousel's process would enter its following state on its first frame, after the
// screen's set-up has started the HUD.
void follow()
{
    if (!orbit || following)
        return;
    following = true;
    cam_target = wheel_key();
    snsldhud_set_active(1);
    if (mode == 0)
        snsnd_speech_call(FOLLOW_SPEECH, 180, 384);
    else
        feedback_set_notching(KEYS);
}
} // namespace

void sninterp_load_scene(int32_t) {}
void sninterp_unload_scene() {}

void sninterp_init(int32_t m)
{
    mode = m;
    select_enable = rotation = rotate_request = 0;
    orbit = true;
    following = false;
}

void sninterp_free_orbit() { orbit = false; }

int32_t sninterp_get_orbit_state()
{
    follow();
    return orbit ? FOLLOWING : 0;
}

int32_t sninterp_next_key()
{
    if (!orbit)
        return -1;
    follow();
    if (mode == 0 && !select_enable && rotate_request) {
        rotate_request = 0;
        rotate();
    }
    if (unattended()) {
        const int r = os_rand();
        cam_target = r % KEYS;
        if (mode == 0 && (r & 1))
            rotate();
    } else if (!select_enable) {
        cam_target = wheel_key();
    }
    snsldhud_set_highlight(cam_target, select_enable);
    return cam_target;
}

void sninterp_request_rotate(int32_t request) { rotate_request = request; }

void sninterp_set_key(float key)
{
    cam_target = static_cast<int32_t>(key);
    snsldhud_set_highlight(cam_target, select_enable);
}

int32_t sninterp_get_rotation() { return rotation; }

void sninterp_set_select_enable(int32_t on)
{
    if (feedback_enabled.load() && on && !select_enable) {
        snfback_set_strength(0.0f, 0.025f);
        feedback_set_notching(0);
    }
    select_enable = on;
}
