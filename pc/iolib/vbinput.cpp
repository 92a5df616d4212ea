#include "iolib/vbinput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

#ifdef VBINPUT_X11
#include <cstring>

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include "iolib/vboard.h"

namespace
{
constexpr int SW_VIEW = 5;
constexpr int SW_ATTACK = 7;
constexpr int SW_START = 32;
constexpr int SW_SERVICE_CREDIT = 36;
constexpr int SW_VOLUME_DOWN = 37;
constexpr int SW_VOLUME_UP = 38;
constexpr int SW_TEST = 39;
constexpr int SW_LEFT_COIN = 40;
constexpr int COIN_LEFT = 0;
constexpr double STEER_CENTRE = VBOARD_WHEEL_REST;
constexpr double FULL = 1020.0; // reading 255
constexpr double TURN = 128.0;  // a quarter lock: past the dead bands and least moves of the screens

struct key_map_t {
    SDL_Keycode key;
    int switch_number;
};
constexpr key_map_t KEYS[] = {
    {SDLK_1, SW_START}, {SDLK_SPACE, SW_ATTACK},      {SDLK_LCTRL, SW_ATTACK},
    {SDLK_v, SW_VIEW},  {SDLK_5, SW_LEFT_COIN},       {SDLK_9, SW_SERVICE_CREDIT},
    {SDLK_F2, SW_TEST}, {SDLK_MINUS, SW_VOLUME_DOWN}, {SDLK_EQUALS, SW_VOLUME_UP},
};
constexpr int BUTTONS[] = {SW_ATTACK, SW_VIEW, SW_START, SW_LEFT_COIN};
// The keys that act in a window besides the switches' keys: the arrows, and the keys the
// windows' own menus take.
constexpr SDL_Keycode WINDOW_KEYS[] = {SDLK_LEFT, SDLK_RIGHT,    SDLK_UP,    SDLK_DOWN,
                                       SDLK_RETURN, SDLK_KP_ENTER, SDLK_ESCAPE};

struct device_t {
    SDL_Joystick *joystick;
    SDL_Haptic *haptic;
    int effect; // -1 none
    int16_t level;
};
device_t devices[VBINPUT_MAX_DEVICES];

// All but the atomics below: the window's thread only (its events, polls, open and close).
bool subsystems_open;
bool key_held[std::size(KEYS)];
// The keys held since before the window had the keyboard: a press of one (its display's
// auto-repeat comes as one) acts nowhere until it has been let go.
SDL_Keycode held_before[std::size(KEYS) + std::size(WINDOW_KEYS)];
size_t held_before_count;
// Under X, from the window's focus (or its opening) until the display's key map comes with
// it: the key events between are the toolkit's guesses at the keyboard, not presses.
bool awaiting_key_map;
bool steer_left, steer_right;
// Read by the game's thread: the arrow presses, the presses of the throttle (Up, or a joystick's
// pedal pushed past half), whether either is held, and whether a joystick steers. The arrow
// presses keep their order, as the screens stop at their ends: one bit each (1 Right) under a
// leading 1, the oldest highest; a full word drops further presses.
constexpr uint64_t NO_PRESSES = 1;
constexpr int MOST_PRESSES = 63;
std::atomic<uint64_t> arrow_presses{NO_PRESSES};
std::atomic<int> throttle_presses;
std::atomic<bool> throttle_held, pedal_held;
std::atomic<bool> joystick_steers;
double steer = STEER_CENTRE, throttle = 0.0;
int flick;             // -1 Left, +1 Right: the last press, until its turn has been shown for a tap's time
double flick_ms = -1.0; // when that ends; -1 until a poll has shown it
double last_ms = -1.0;

void set_switch(int number, bool down)
{
    if (number == SW_LEFT_COIN && down)
        vboard_drop_coin(COIN_LEFT, false); // the key itself holds the coin switch
    if (down)
        vboard_press(number);
    else
        vboard_release(number);
}

// A switch two keys share (Space and Ctrl) stays closed while either is held.
void follow_keys(int number)
{
    bool held = false;
    for (size_t k = 0; k < std::size(KEYS); k++)
        held = held || (KEYS[k].switch_number == number && key_held[k]);
    if (held)
        vboard_press(number);
    else
        vboard_release(number);
}

void add_arrow_press(bool right)
{
    uint64_t held = arrow_presses;
    while (std::bit_width(held) <= MOST_PRESSES)
        if (arrow_presses.compare_exchange_weak(held, held << 1 | right))
            return;
}

// The oldest press (-1 Left, +1 Right, 0 none); the leading 1 moves down into its place.
int take_arrow_press()
{
    uint64_t held = arrow_presses;
    for (;;) {
        if (held == NO_PRESSES)
            return 0;
        const uint64_t oldest = uint64_t{1} << (std::bit_width(held) - 2);
        if (arrow_presses.compare_exchange_weak(held, (held & (oldest - 1)) | oldest))
            return held & oldest ? 1 : -1;
    }
}

// True when the key is one of the board's controls.
bool key(SDL_Keycode code, bool down, bool repeat)
{
    bool mapped = code == SDLK_LEFT || code == SDLK_RIGHT || code == SDLK_UP;
    if (!repeat && (code == SDLK_LEFT || code == SDLK_RIGHT) && down) {
        add_arrow_press(code == SDLK_RIGHT);
        flick = code == SDLK_LEFT ? -1 : 1;
        flick_ms = -1.0;
    }
    if (!repeat && code == SDLK_LEFT)
        steer_left = down;
    else if (!repeat && code == SDLK_RIGHT)
        steer_right = down;
    else if (!repeat && code == SDLK_UP)
        throttle_held = down;
    if (!repeat && code == SDLK_UP && down)
        throttle_presses++;
    for (size_t k = 0; k < std::size(KEYS); k++)
        if (KEYS[k].key == code) {
            mapped = true;
            if (repeat)
                continue;
            if (down && KEYS[k].switch_number == SW_LEFT_COIN)
                vboard_drop_coin(COIN_LEFT, false); // the key itself holds the coin switch
            key_held[k] = down;
            follow_keys(KEYS[k].switch_number);
        }
    return mapped;
}

// Lets go of every key's switch, steering and throttle: a window without the keyboard never
// hears the releases of the keys held, and a switch left closed by a window that is gone would
// stay closed for good.
void release_keys()
{
    std::fill(std::begin(key_held), std::end(key_held), false);
    for (const key_map_t &k : KEYS)
        follow_keys(k.switch_number);
    steer_left = steer_right = throttle_held = false;
}

// Calls `f` with each key that acts in a window.
template <typename F> void each_window_key(F f)
{
    for (const key_map_t &k : KEYS)
        f(k.key);
    for (SDL_Keycode k : WINDOW_KEYS)
        f(k);
}

bool is_held_before(SDL_Keycode code)
{
    return std::find(held_before, held_before + held_before_count, code) != held_before + held_before_count;
}

void hold_before(SDL_Keycode code)
{
    bool acts = false;
    each_window_key([&acts, code](SDL_Keycode k) { acts = acts || k == code; });
    if (acts && !is_held_before(code))
        held_before[held_before_count++] = code;
}

void let_go_before(SDL_Keycode code)
{
    held_before_count = std::remove(held_before, held_before + held_before_count, code) - held_before;
}

// The window has the keyboard, with `held` already down: those act only once pressed again.
void take_keyboard(const SDL_Keycode *held, size_t count)
{
    release_keys();
    held_before_count = 0;
    for (size_t i = 0; i < count; i++)
        hold_before(held[i]);
}

// The keys SDL takes as held (it learns of some, as Ctrl, when the window takes the keyboard)
// are held from before.
void hold_keys_sdl_holds()
{
    const Uint8 *state = SDL_GetKeyboardState(nullptr);
    each_window_key([state](SDL_Keycode k) {
        if (state[SDL_GetScancodeFromKey(k)])
            hold_before(k);
    });
}

#ifdef VBINPUT_X11
bool x11_video()
{
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver && !std::strcmp(driver, "x11");
}

KeySym x_keysym(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LCTRL: return XK_Control_L;
    case SDLK_F2: return XK_F2;
    case SDLK_LEFT: return XK_Left;
    case SDLK_RIGHT: return XK_Right;
    case SDLK_UP: return XK_Up;
    case SDLK_DOWN: return XK_Down;
    case SDLK_RETURN: return XK_Return;
    case SDLK_KP_ENTER: return XK_KP_Enter;
    case SDLK_ESCAPE: return XK_Escape;
    default: return static_cast<KeySym>(key); // a character's key: the same code in both
    }
}

KeyCode x_keycode(Display *display, SDL_Keycode key) { return XKeysymToKeycode(display, x_keysym(key)); }

// The window takes the keyboard as X's key map (a bit a key code) has it.
void take_x_key_map(Display *display, const char *keys)
{
    SDL_Keycode held[std::size(held_before)];
    size_t count = 0;
    each_window_key([&](SDL_Keycode k) {
        KeyCode code = x_keycode(display, k);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            held[count++] = k;
    });
    take_keyboard(held, count);
}

// A key held from before is let go as X lets it go. SDL drops the release of a key it never saw
// pressed: one that stopped repeating before the window took the keyboard (X repeats only the key
// pressed last, and F2 was pressed to end the game) would else stay held from before, and its
// next press be taken for its repeat. SDL asks X for repeats without releases.
void x_key_released(const XKeyEvent &e)
{
    each_window_key([&e](SDL_Keycode k) {
        if (x_keycode(e.display, k) == e.keycode)
            let_go_before(k);
    });
}

// X sends the key map right after each focus it gives: the keys held then are from before.
// (It sends one when the pointer enters the window too: the keys are the window's then.)
void x_event(const XEvent &e)
{
    if (e.type == FocusIn) {
        awaiting_key_map = true;
    } else if (e.type == KeymapNotify && awaiting_key_map) {
        awaiting_key_map = false;
        take_x_key_map(e.xkeymap.display, e.xkeymap.key_vector);
    } else if (e.type == KeyRelease && held_before_count > 0) {
        x_key_released(e.xkey);
    }
}

// The window opens: the display's events, its key maps among them, come as SDL's, and keys
// held now are from before. One with the keyboard already has seen its key map go by: it is
// asked for. One without waits for the key map its focus brings.
void open_x_keyboard()
{
    if (!x11_video())
        return;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window *window = SDL_GetKeyboardFocus();
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        char keys[32];
        XQueryKeymap(info.info.x11.display, keys);
        take_x_key_map(info.info.x11.display, keys);
    } else {
        awaiting_key_map = !window;
    }
}
#endif

// The window's hands at rest on the board: the wheel centred, the throttle closed. A window that
// opens starts there and one that closes leaves it there, whatever an earlier hand left.
void rest_hands()
{
    steer = STEER_CENTRE;
    throttle = 0.0;
    vboard_set_analog(0, static_cast<uint32_t>(STEER_CENTRE));
    vboard_set_analog(1, 0);
}

// Losing the keyboard lets go of every key; gaining it, the keys held are from before.
void window_event(const SDL_WindowEvent &event)
{
    if (event.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        release_keys();
        hold_keys_sdl_holds();
    } else if (event.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        take_keyboard(nullptr, 0);
    }
}

// A key event the window's keys do not act on.
bool ignored(const SDL_Event &event)
{
    return (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
           (awaiting_key_map || is_held_before(event.key.keysym.sym));
}

double approach(double value, double target, double step)
{
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// Moves a ramp and writes the channel only when it moved, so a joystick is not overwritten.
void ramp(int channel, double *value, double target, double step)
{
    double moved = approach(*value, target, step);
    if (moved != *value)
        vboard_set_analog(channel, static_cast<uint32_t>(std::lround(moved)));
    *value = moved;
}

// The keys' wheel is at its centre or at least a quarter lock off it. A press turns it that far at
// once and keeps it there for a tap's time, also one let go again before this poll, so a reader
// that takes the board once a frame sees a tap as a turn; let go, the wheel ramps back to there
// and springs home, so a reading that ignores small moves sees it centred again.
void steer_keys(double now_ms, double elapsed)
{
    if (flick != 0 && flick_ms < 0.0)
        flick_ms = now_ms + VBINPUT_TAP_MS;
    else if (flick != 0 && now_ms >= flick_ms)
        flick = 0;
    int held = (steer_right ? 1 : 0) - (steer_left ? 1 : 0);
    int way = held != 0 ? held : flick;
    double target = STEER_CENTRE + way * (held != 0 ? STEER_CENTRE : TURN);
    double moved = approach(steer, target, elapsed * VBINPUT_STEER_COUNTS_PER_MS);
    if (std::fabs(moved - STEER_CENTRE) < TURN)
        moved = STEER_CENTRE + way * TURN;
    if (moved != steer)
        vboard_set_analog(0, static_cast<uint32_t>(std::lround(moved)));
    steer = moved;
}

device_t *device_of(SDL_JoystickID id)
{
    for (device_t &d : devices)
        if (d.joystick && SDL_JoystickInstanceID(d.joystick) == id)
            return &d;
    return nullptr;
}

void open_device(int index)
{
    for (device_t &d : devices) {
        if (d.joystick)
            continue;
        d = {SDL_JoystickOpen(index), nullptr, -1, 0};
        if (!d.joystick)
            return;
        if (SDL_JoystickIsHaptic(d.joystick) == 1)
            d.haptic = SDL_HapticOpenFromJoystick(d.joystick);
        if (d.haptic && (SDL_HapticQuery(d.haptic) & SDL_HAPTIC_CONSTANT)) {
            SDL_HapticEffect effect;
            const uint8_t idle[IO_OUTPUT_BYTES] = {};
            vbinput_wheel_effect(idle, &effect);
            d.effect = SDL_HapticNewEffect(d.haptic, &effect);
        }
        return;
    }
}

void close_device(device_t *d)
{
    if (d->haptic)
        SDL_HapticClose(d->haptic);
    if (d->joystick)
        SDL_JoystickClose(d->joystick);
    *d = {nullptr, nullptr, -1, 0};
}

void axis(int number, int value)
{
    if (number == 0) {
        joystick_steers = true;
        vboard_set_analog(0, static_cast<uint32_t>((value + 32768) * FULL / 65535.0 + 0.5));
    } else if (number == 1) {
        // Pushed forward (negative) opens the throttle; past half it is a press, as Up is.
        uint32_t level = static_cast<uint32_t>(std::max(0, -value) * FULL / 32768.0 + 0.5);
        vboard_set_analog(1, level);
        bool past_half = level >= FULL / 2;
        if (past_half && !pedal_held)
            throttle_presses++;
        pedal_held = past_half;
    }
}

void drive_haptics()
{
    io_output_t out;
    vboard_outputs(&out);
    SDL_HapticEffect effect;
    vbinput_wheel_effect(out.bytes, &effect);
    for (device_t &d : devices) {
        if (d.effect < 0 || effect.constant.level == d.level)
            continue;
        d.level = effect.constant.level;
        if (out.bytes[4] == 0) {
            SDL_HapticStopEffect(d.haptic, d.effect);
            continue;
        }
        SDL_HapticUpdateEffect(d.haptic, d.effect, &effect);
        SDL_HapticRunEffect(d.haptic, d.effect, 1);
    }
}
} // namespace

void vbinput_wheel_effect(const uint8_t *outputs, SDL_HapticEffect *effect)
{
    double pull = (outputs[0] - 128.0) / 128.0 * (outputs[4] / 255.0);
    *effect = SDL_HapticEffect{};
    effect->type = SDL_HAPTIC_CONSTANT;
    // SDL names where a force comes from: from the west, a positive level turns the wheel east,
    // toward higher readings, the way the motor pulls the board's modelled wheel.
    effect->constant.direction.type = SDL_HAPTIC_POLAR;
    effect->constant.direction.dir[0] = 27000;
    effect->constant.length = SDL_HAPTIC_INFINITY;
    effect->constant.level = static_cast<int16_t>(std::clamp(pull, -1.0, 1.0) * 32767.0);
}

bool vbinput_open()
{
    // The player's hands hold the wheel: the motor's force goes only to a haptic wheel.
    vboard_hold_wheel(true);
    rest_hands();
    take_keyboard(nullptr, 0);
    if (SDL_GetKeyboardFocus())
        hold_keys_sdl_holds();
#ifdef VBINPUT_X11
    open_x_keyboard();
#endif
    if (subsystems_open)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "vbinput: no joysticks: %s\n", SDL_GetError());
        return false;
    }
    // Without force feedback a wheel is still a joystick.
    if (SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0)
        std::fprintf(stderr, "vbinput: no force feedback: %s\n", SDL_GetError());
    subsystems_open = true;
    return true;
}

bool vbinput_handle_event(const SDL_Event *event)
{
    if (ignored(*event)) {
        if (event->type == SDL_KEYUP)
            let_go_before(event->key.keysym.sym);
        return true;
    }
    switch (event->type) {
    case SDL_WINDOWEVENT:
        window_event(event->window);
        return false;
#ifdef VBINPUT_X11
    case SDL_SYSWMEVENT:
        if (event->syswm.msg->subsystem == SDL_SYSWM_X11)
            x_event(event->syswm.msg->msg.x11.event);
        return false;
#endif
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return key(event->key.keysym.sym, event->type == SDL_KEYDOWN, event->key.repeat);
    case SDL_JOYDEVICEADDED:
        open_device(event->jdevice.which);
        return true;
    case SDL_JOYDEVICEREMOVED:
        if (device_t *d = device_of(event->jdevice.which))
            close_device(d);
        return true;
    case SDL_JOYAXISMOTION:
        axis(event->jaxis.axis, event->jaxis.value);
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (event->jbutton.button < std::size(BUTTONS))
            set_switch(BUTTONS[event->jbutton.button], event->type == SDL_JOYBUTTONDOWN);
        return true;
    default:
        return false;
    }
}

void vbinput_poll(double now_ms)
{
    double elapsed = last_ms < 0.0 ? 0.0 : std::max(0.0, now_ms - last_ms);
    last_ms = now_ms;
    steer_keys(now_ms, elapsed);
    ramp(1, &throttle, throttle_held ? FULL : 0.0, elapsed * VBINPUT_THROTTLE_COUNTS_PER_MS);
    drive_haptics();
}

bool vbinput_take_step(int *step)
{
    *step = take_arrow_press();
    return !joystick_steers;
}

int vbinput_take_throttle_presses() { return throttle_presses.exchange(0); }

bool vbinput_throttle_key_down() { return throttle_held || pedal_held; }

bool vbinput_ignores(const SDL_Event *event) { return ignored(*event); }

void vbinput_take_keyboard(const int32_t *held, int count) { take_keyboard(held, count > 0 ? count : 0); }

void vbinput_close()
{
    take_keyboard(nullptr, 0);
    awaiting_key_map = false;
    rest_hands();
    vboard_hold_wheel(false);
    for (device_t &d : devices)
        close_device(&d);
    if (subsystems_open) {
        SDL_QuitSubSystem(SDL_INIT_HAPTIC | SDL_INIT_JOYSTICK);
        subsystems_open = false;
    }
    arrow_presses = NO_PRESSES;
    throttle_presses = 0;
    pedal_held = false;
    flick = 0;
    flick_ms = -1.0;
    joystick_steers = false;
    last_ms = -1.0;
}
