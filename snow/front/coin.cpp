// Coins and credits in the game. The core services count the coins; the game reads the credit
// record and pricing, takes the price of a start under the coin lock, and shows and sounds what
// happened. Everything runs on the game thread.
#include "coin.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "control.h"
#include "lamp.h"
#include "mainlib.h"
#include "misc.h"
#include "misctext.h"
#include "os/osclock.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "snatt.h"
#include "sngame.h"
#include "snmain.h"
#include "snsnd.h"

// The snapshot and the pricing copy keep the outbound block's layout.
static_assert(sizeof(coin_credits_t) == 5 * 4);
static_assert(sizeof(pricing_values_t) == 37 * 4);
static_assert(offsetof(pricing_values_t, units_per_credit) == 20);
static_assert(offsetof(pricing_values_t, credits_to_start) == 32);
static_assert(offsetof(pricing_values_t, maximum_credits) == 40);
static_assert(offsetof(pricing_values_t, show_credit_fractions) == 48);
static_assert(offsetof(pricing_values_t, pricing_text) == 68);

const coin_service_t coin_vemko = {
    get_coin_credits,          get_coins_waiting,       get_pricing,       subtract_credits,
    withdraw_subtract_credits, get_credits_subtracting, service_credit,    get_service_credit,
    clear_all_units,           get_clear_all_units,     clear_bonus_units, get_clear_bonus_units,
    request_coin_lock,         ack_coin_lock,           coin_unlock,       check_coin_unlock};

namespace
{
constexpr int TEXT_ID_MESSAGE = 1205;
constexpr int TEXT_ID_VOLUME = 1207;
constexpr int FONT_MESSAGE = 6;
constexpr int FONT_LABEL = 5;
constexpr uint32_t TEXT_BG = 0xFFFF00FF;
constexpr uint32_t TEXT_YELLOW = 0xFFFFFF00;
constexpr uint32_t TEXT_GREEN = 0xFF00FF00;
constexpr uint32_t TEXT_DIM = 0xFF808000;
constexpr float MESSAGE_Y_FREE = 46.0f, MESSAGE_Y = 68.0f, CREDIT_Y = 46.0f, PRICING_Y = 26.0f;
constexpr int LIT_FRAMES = 60, DARK_FRAMES = 20, LIT_FRAMES_START = 56, DARK_FRAMES_START = 16;
constexpr int ADJ_FREE_PLAY = 0, ADJ_ATTRACT_VOLUME = 2, ADJ_GAME_VOLUME = 3;
constexpr int VOLUME_MAX = 255;
constexpr const char *COIN_BANK = "standfxw";

const coin_service_t *service = &coin_vemko;

coin_credits_t snapshot;
pricing_values_t pricing;
int32_t free_play, play_thru, pricing_mode, continue_message;
int32_t volume_timer, volume_selection, hold_sounds, pending_sounds;
pexa_string_t *message_string, *credit_string, *pricing_string;
pexa_string_t *volume_strings[3]; // game, attract, label
process_ptr volume_process;

void refresh() { service->get_coin_credits(&snapshot); }
int32_t total_credits() { return snapshot.credits + snapshot.service_credits; }
bool paid()
{
    return snapshot.units > 0 || snapshot.remainder_units > 0 || snapshot.credits > 0 || snapshot.service_credits > 0;
}
int32_t price()
{
    return pricing_mode == 1 ? pricing.credits_to_continue : pricing.credits_to_start;
}
bool in_attract() { return sngame_get_game_state() == SNGAME_OUT_ATTRACT || snatt_attract_game_running(); }
int half_width() { return static_cast<int>(screen_width) / 2; }

// Waits, 1 ms at a time, until `done` holds, at most `ms` of the clock: false when it does not.
bool wait_for(bool (*done)(), double ms)
{
    double since = os_clock_now_ms();
    while (!done()) {
        if (os_clock_now_ms() - since >= ms)
            return false;
        coin_wait_1ms();
    }
    return true;
}

// The coin lock as this side has it: asked for once the service is free, then acknowledged.
enum lock_t { LOCK_NONE, LOCK_ASKED, LOCK_HELD };
lock_t lock_state;
// A start the service was slow to serve (a loaded machine's core services storing coins or
// audits): it waits, and is taken at the pass its coins, its lock or its price come (or the
// store of its price ends), on whichever screen that is, rather than lost or paid for without a
// game.
enum start_wait_t { START_NONE, START_AWAITS_COINS, START_AWAITS_LOCK, START_AWAITS_PRICE, START_AWAITS_STORE };
start_wait_t start_wait;
double wait_since; // the clock when the start began waiting for its coins or its price

bool waited_out() { return os_clock_now_ms() - wait_since >= COIN_SERVICE_WAIT_MS; }

// One look at the lock, never waiting.
bool lock_held()
{
    if (lock_state == LOCK_NONE && service->check_coin_unlock()) {
        service->request_coin_lock();
        lock_state = LOCK_ASKED;
    }
    if (lock_state == LOCK_ASKED && service->ack_coin_lock())
        lock_state = LOCK_HELD;
    return lock_state == LOCK_HELD;
}

void let_lock_go()
{
    if (lock_state != LOCK_NONE)
        service->coin_unlock();
    lock_state = LOCK_NONE;
}

int32_t total_before_subtract;
// One look at the credits, never waiting: the total moved from before the subtraction.
bool price_taken()
{
    refresh();
    return total_credits() != total_before_subtract;
}

// A start leads to a race from here, paid or not.
bool start_offered() { return in_attract() && sngame_takes_start(); }
bool start_stands() { return start_offered() && coin_enough_credits(); }

void start()
{
    refresh();
    if (snapshot.credits < 0 || snapshot.service_credits < 0) {
        // Reported, not fatal: the player has paid for this start.
        misc_error("coin_start_handler(): ERROR in credits_to_start\n");
        misc_error("credits:%d service_credits:%d\n", snapshot.credits, snapshot.service_credits);
        misc_error("coin_start_handler(): Bad state\n");
    }
    sngame_start_pressed();
}

// The price is taken: the lock goes, the game starts.
void paid_start()
{
    start_wait = START_NONE;
    let_lock_go();
    start();
}

// With the lock held: asks for the price, and starts once the total has come down. Coins wait
// at the service while the lock is held, so a price still not taken after the wait keeps the
// lock and is looked for at each pass.
void take_start()
{
    refresh();
    total_before_subtract = total_credits();
    service->subtract_credits(static_cast<uint16_t>(price()));
    if (wait_for(price_taken, COIN_WAIT_MS))
        return paid_start();
    start_wait = START_AWAITS_PRICE;
    wait_since = os_clock_now_ms();
    misc_error("coin_start_handler(): the coin service is late taking the price, the start waits for it\n");
}

// A start that stands: free, or paid for under the lock.
void begin_start()
{
    start_wait = START_NONE;
    if (free_play || price() <= 0)
        return start();
    if (wait_for(lock_held, COIN_WAIT_MS))
        return take_start();
    start_wait = START_AWAITS_LOCK;
    misc_error("coin_start_handler(): the coin service is late, the start waits for it\n");
}

// Judges a start: it begins when it stands, and waits while coins the service has taken are
// still to be credited (a start pressed right after its coins on a loaded machine). The count
// is read before the credits, so a coin credited in between is in them.
void judge_start()
{
    bool counting = service->get_coins_waiting() != 0;
    if (start_stands())
        return begin_start();
    bool waiting = start_wait == START_AWAITS_COINS;
    if (waiting && counting && waited_out())
        misc_error("coin_start_handler(): ERROR the coins were not counted, no start\n");
    if (!counting || !start_offered() || (waiting && waited_out())) {
        start_wait = START_NONE; // no start: the coins bought too little, or attract was left
        return;
    }
    if (!waiting) {
        start_wait = START_AWAITS_COINS;
        wait_since = os_clock_now_ms();
        misc_error("coin_start_handler(): coins are still being counted, the start waits for them\n");
    }
}

// The lock came, or the start no longer stands and its request is withdrawn.
void lock_pass()
{
    if (!start_stands()) {
        start_wait = START_NONE;
        let_lock_go();
    } else if (lock_held()) {
        start_wait = START_NONE;
        take_start();
    }
}

void no_start()
{
    start_wait = START_NONE;
    let_lock_go();
    misc_error("coin_start_handler(): ERROR the coin service did not answer, no start\n");
}

// The service has taken the subtraction up: once it is stored or refused, the credits tell.
void store_pass()
{
    if (service->get_credits_subtracting())
        return;
    if (price_taken())
        return paid_start();
    no_start();
}

// The price came; or, once the wait has run out, the subtraction is withdrawn: no start. One the
// service has taken up by then is waited for as long as it stores it (a price taken after the
// start was given up was paid for without a game).
void price_pass()
{
    if (price_taken())
        return paid_start();
    if (!waited_out())
        return;
    if (service->withdraw_subtract_credits())
        return no_start();
    start_wait = START_AWAITS_STORE;
    if (service->get_credits_subtracting())
        misc_error("coin_start_handler(): the coin service is still storing the price, the start waits for it\n");
    store_pass();
}

// ---- Text settings and strings ----

void text_settings(int text_id, int string_id, uint32_t color)
{
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_id(text_id);
    if (string_id)
        pexa_set_string_id(string_id);
    pexa_set_text_font(FONT_MESSAGE);
    pexa_set_text_bg_color(TEXT_BG);
    pexa_set_text_color(color);
    pexa_set_text_flags(0);
}

pexa_string_t *empty_string(int x, int y)
{
    pexa_set_text_position(x, y, 1.0f);
    pexa_string_t *s = pexa_print_string(" ");
    if (s) {
        s->text[0] = 0;
        pexa_change_string(s);
    }
    return s;
}

void set_text(pexa_string_t *s, const char *text)
{
    if (!s)
        return;
    snprintf(s->text, sizeof s->text, "%s", text);
    pexa_change_string(s);
}

void forget_string(pexa_string_t **s)
{
    if (*s)
        pexa_delete_string(*s);
    *s = nullptr;
}

void move_x(pexa_string_t *s, float x)
{
    if (s)
        misc_move_string(s, x, s->y);
}

float message_x()
{
    return existp(COIN_CREDIT_PAGE_CLASS, 0xFFFF) ? COIN_OFF_SCREEN_X : screen_width * 0.5f;
}

// ---- Coin message ----

struct watch_t {
    int32_t continue_message, paid, enough;
};
watch_t watched()
{
    refresh();
    return {continue_message, paid(), coin_enough_credits()};
}

enum phase_end_t { PHASE_DONE, PHASE_RESTART, PHASE_END };

phase_end_t message_phase(int frames)
{
    for (int n = 0; n < frames; n++) {
        watch_t before = watched();
        sleep_me(1);
        if (!in_attract())
            return PHASE_END;
        watch_t now = watched();
        if (!free_play && (now.continue_message != before.continue_message || now.paid != before.paid ||
                           now.enough != before.enough))
            return PHASE_RESTART;
    }
    return PHASE_DONE;
}

// ---- Credit message ----

struct credit_view_t {
    int32_t total, fraction, units_per_credit;
};

void credit_text(const credit_view_t &v, char *text, size_t size)
{
    if (pricing.show_credit_fractions && v.fraction) {
        if (v.total == 0)
            snprintf(text, size, "%d/%d CREDIT", v.fraction, v.units_per_credit);
        else
            snprintf(text, size, "%d %d/%d CREDITS", v.total, v.fraction, v.units_per_credit);
    } else if (v.total == 1) {
        snprintf(text, size, "%d CREDIT", 1);
    } else if (v.total < pricing.maximum_credits || pricing.maximum_credits == 0) {
        snprintf(text, size, "%d CREDITS", v.total); // a maximum of 0 is no limit
    } else {
        snprintf(text, size, "%d CREDITS (MAX)", v.total);
    }
}

// ---- Volume display ----

int32_t *selected_volume() { return volume_selection ? &coin_attract_volume : &coin_volume_level; }

void store_volume()
{
    set_adjustment(volume_selection ? ADJ_ATTRACT_VOLUME : ADJ_GAME_VOLUME, *selected_volume());
}

void volume_lines_format()
{
    if (volume_strings[0])
        snprintf(volume_strings[0]->text, sizeof volume_strings[0]->text, "GAME VOLUME: %03d", coin_volume_level);
    if (volume_strings[1])
        snprintf(volume_strings[1]->text, sizeof volume_strings[1]->text, "ATTRACT VOLUME: %03d",
                 coin_attract_volume);
}

void volume_send_selected()
{
    if (snsnd_audio().SetMasterVolume(*selected_volume()) == 0)
        return;
    if (volume_selection)
        misc_error("coin_volume_proc(): ERROR sending attract volume %d\n", coin_attract_volume);
    else
        misc_error("coin_volume_proc(): ERROR sending master volume %d\n", coin_volume_level);
}

void volume_closed()
{
    for (pexa_string_t *s : volume_strings)
        set_text(s, "");
    if (!existp(COIN_CONTINUE_CLASS, 0xFFFF))
        snsnd_audio().SetMasterVolume(in_attract() ? coin_attract_volume : coin_volume_level);
}

// One frame of the open display; gives whether the lines changed.
bool volume_open_frame(bool attack_pressed)
{
    bool changed = attack_pressed;
    if (attack_pressed)
        volume_selection = !volume_selection;
    misc_set_string_color(volume_strings[0], volume_selection ? TEXT_DIM : TEXT_YELLOW);
    misc_set_string_color(volume_strings[1], volume_selection ? TEXT_YELLOW : TEXT_DIM);
    if (volume_timer == COIN_VOLUME_FRAMES) {
        set_text(volume_strings[2], "(USE ATTACK TO SELECT)");
        changed = true;
    }
    uint32_t door = get_dip_coin_current();
    bool down = (door & COIN_VOL_DOWN) != 0;
    int32_t *volume = selected_volume();
    if (door & COIN_VOL_UP) {
        volume_timer = COIN_VOLUME_FRAMES;
        if (*volume < VOLUME_MAX) {
            ++*volume;
            store_volume();
        }
        changed = true;
    }
    if (down) {
        volume_timer = COIN_VOLUME_FRAMES;
        int32_t floor = volume_selection ? 0 : coin_minimum_volume;
        if (*volume > floor) {
            --*volume;
            store_volume();
        }
        if (*volume < 0) {
            *volume = 0;
            store_volume();
        }
    }
    if (down || changed) {
        volume_lines_format();
        volume_send_selected();
    }
    return changed;
}

void play_coin_sound(int call, const char *error)
{
    if (snsnd_audio().SoundCall(COIN_BANK, static_cast<uint32_t>(call), 255, 127, 0) != 0)
        misc_error("%s", error);
}

} // namespace

void coin_set_service(const coin_service_t *replacement) { service = replacement ? replacement : &coin_vemko; }

void coin_wait_1ms()
{
    vemko_serve_coins();
    os_sleep_ticks(os_ms_to_ticks(1));
}

// ---- Start-up and the credit state ----

void coin_init()
{
    coin_read_play_thru();
    coin_read_free_play();
    coin_copy_pricing();
    coin_clear_units();
    volume_selection = 0;
    volume_process = nullptr;
    pricing_mode = 0;
    start_wait = START_NONE;
    wait_since = 0;
    lock_state = LOCK_NONE;
}

void coin_read_play_thru()
{
    int32_t coin = sngame_get_env_flag("COIN_PLAY_THRU"), global = sngame_get_env_flag("GLOBAL_PLAY_THRU");
    play_thru = coin != -1 && global != -1 && (coin == 1 || global == 1);
}

void coin_read_free_play()
{
    int32_t value = 0;
    free_play = (get_adjustment(ADJ_FREE_PLAY, &value) == 0 && value != 0) || sngame_get_env_flag("COIN_FREE_ONLY") == 1;
    pending_sounds = 0;
    hold_sounds = 0;
    volume_timer = 0;
    continue_message = 0;
}

void coin_copy_pricing() { service->get_pricing(&pricing); }

void coin_clear_units()
{
    service->clear_all_units();
    wait_for([] { return service->get_clear_all_units() == 0; }, COIN_CLEAR_WAIT_MS);
    refresh();
}

int32_t coin_is_free_play() { return free_play; }

int32_t coin_enough_credits()
{
    if (free_play)
        return 1;
    refresh();
    if (pricing_mode != 0 && pricing_mode != 1)
        return 0;
    return total_credits() >= price();
}

int32_t coin_any_credits()
{
    refresh();
    return paid();
}

int32_t coin_get_credit_total()
{
    refresh();
    return total_credits();
}

int32_t coin_get_units()
{
    refresh();
    return snapshot.units;
}

void coin_set_start_pricing() { pricing_mode = 0; }
void coin_set_continue_pricing() { pricing_mode = 1; }
void coin_set_continue_message(int32_t flag) { continue_message = flag; }
void coin_hold_sounds(int32_t hold) { hold_sounds = hold; }
int32_t coin_sounds_held() { return hold_sounds; }

void coin_end_of_game()
{
    service->clear_bonus_units();
    wait_for([] { return service->get_clear_bonus_units() == 0; }, COIN_CLEAR_WAIT_MS);
    if (!coin_any_credits())
        continue_message = 0;
}

// ---- Switch handlers ----

void coin_drop_handler(int state, int)
{
    if (state == 1)
        pending_sounds++;
}

void coin_service_credit_handler(int state, int)
{
    if (state != 1 || (get_dip_coin_current() & COIN_SERVICE_CREDIT_LOCKED))
        return;
    pending_sounds++;
    service->service_credit();
    // Taken is answered: its store may wait on the registry, and it is given once stored.
    if (!wait_for([] { return service->get_service_credit() != TVIO_SERVICE_CREDIT_ASKED; }, COIN_WAIT_MS))
        misc_error("coin_service_credit_handler(): ERROR the coin service did not answer\n");
}

void coin_volume_sw_handler(int state, int)
{
    if (state != 1)
        return;
    get_tsec();
    volume_timer = COIN_VOLUME_FRAMES;
}

void coin_start_handler(int state, int)
{
    if (state != 0 && start_wait == START_NONE)
        judge_start();
}

void coin_owed_start_pass()
{
    if (start_wait == START_AWAITS_COINS)
        judge_start();
    else if (start_wait == START_AWAITS_LOCK)
        lock_pass();
    else if (start_wait == START_AWAITS_PRICE)
        price_pass();
    else if (start_wait == START_AWAITS_STORE)
        store_pass();
}

// ---- Processes ----

void coin_message_proc(intptr_t *)
{
    coin_read_play_thru();
    if (play_thru)
        return;
    text_settings(TEXT_ID_MESSAGE, TEXT_ID_MESSAGE, TEXT_YELLOW);
    message_string = empty_string(half_width(), static_cast<int>(PRICING_Y));
    if (!in_attract() || !message_string)
        return;
    char start_text[32], continue_text[32];
    snprintf(start_text, sizeof start_text, "%d CREDITS TO START", pricing.credits_to_start);
    snprintf(continue_text, sizeof continue_text, "%d CREDITS TO CONTINUE", pricing.credits_to_continue);
    int toggle = 1, lamp = 0;
    for (;;) {
        const char *text;
        float y = MESSAGE_Y;
        int lit = LIT_FRAMES, dark = DARK_FRAMES;
        if (free_play) {
            y = MESSAGE_Y_FREE;
            text = toggle ? "FREE PLAY" : "PRESS START";
            toggle = !toggle;
            lamp = 1;
        } else if (coin_enough_credits()) {
            text = "PRESS START";
            lamp = 1;
            lit = LIT_FRAMES_START;
            dark = DARK_FRAMES_START;
        } else {
            text = !toggle ? "INSERT COINS" : pricing_mode == 1 ? continue_text : start_text;
            toggle = !toggle;
        }
        if (!pexa_text_busy()) {
            message_string->y = y;
            set_text(message_string, text);
        }
        if (lamp) {
            lamp_flash(LAMP_START);
        } else {
            lamp_stop_flash(LAMP_START);
            lamp_off(LAMP_START);
        }
        move_x(message_string, message_x());
        phase_end_t end = message_phase(lit);
        if (end == PHASE_END)
            return;
        if (end == PHASE_RESTART)
            continue;
        set_text(message_string, "");
        end = message_phase(dark);
        if (end == PHASE_END)
            return;
    }
}

void coin_credit_message_proc(intptr_t *)
{
    if (free_play)
        return;
    text_settings(TEXT_ID_MESSAGE, TEXT_ID_MESSAGE, TEXT_YELLOW);
    credit_string = empty_string(half_width(), static_cast<int>(CREDIT_Y));
    pricing_string = empty_string(half_width(), static_cast<int>(PRICING_Y));
    if (!in_attract())
        return;
    bool first_frame = true, computed = false;
    int32_t last_flag = continue_message;
    credit_view_t last{};
    for (;;) {
        bool rising = continue_message == 1 && (first_frame || last_flag == 0);
        last_flag = continue_message;
        first_frame = false;
        if (paid() || rising) {
            refresh();
            credit_view_t now = {total_credits(), snapshot.units + snapshot.remainder_units, pricing.units_per_credit};
            bool differs = !computed || now.total != last.total || now.fraction != last.fraction ||
                           now.units_per_credit != last.units_per_credit;
            if (!pexa_text_busy() && differs) {
                char text[PEXA_STRING_TEXT_SIZE];
                credit_text(now, text, sizeof text);
                if (credit_string) {
                    credit_string->x = screen_width * 0.5f;
                    credit_string->y = CREDIT_Y;
                }
                if (pricing_string) {
                    pricing_string->x = screen_width * 0.5f;
                    pricing_string->y = PRICING_Y;
                }
                set_text(credit_string, text);
                set_text(pricing_string, pricing.pricing_text);
            }
            last = now;
            computed = true;
        }
        move_x(credit_string, message_x());
        move_x(pricing_string, message_x());
        refresh();
        sleep_me(1);
        refresh();
        if (!in_attract())
            return;
    }
}

void coin_stop_messages()
{
    forget_string(&message_string);
    killall(COIN_MESSAGE_CLASS, 0xFFFF);
    forget_string(&credit_string);
    forget_string(&pricing_string);
    killall(COIN_CREDIT_MESSAGE_CLASS, 0xFFFF);
    coin_stop_volume_proc();
}

void coin_stop_volume_proc()
{
    if (!existp(COIN_VOLUME_CLASS, 0xFFFF) || !volume_process)
        return;
    for (pexa_string_t *&s : volume_strings)
        forget_string(&s);
    kill(volume_process, 1);
    volume_process = nullptr;
}

void coin_start_volume_proc()
{
    if (existp(COIN_VOLUME_CLASS, 0xFFFF) && volume_process)
        kill(volume_process, 1);
    volume_process = qcreate("volume", COIN_VOLUME_CLASS, coin_volume_proc, 0, 0, 0, 0);
}

void coin_volume_proc(intptr_t *)
{
    text_settings(TEXT_ID_VOLUME, 0, TEXT_YELLOW);
    pexa_set_text_position(320, 140, 1.0f);
    volume_strings[0] = pexa_printf_string("GAME VOLUME: %03d", coin_volume_level);
    pexa_set_text_position(320, 120, 1.0f);
    volume_strings[1] = pexa_printf_string("ATTRACT VOLUME: %03d", coin_attract_volume);
    pexa_set_text_font(FONT_LABEL);
    pexa_set_text_color(TEXT_GREEN);
    pexa_set_text_position(320, 102, 1.0f);
    volume_strings[2] = pexa_print_string("(USE ATTACK TO SELECT)");
    bool was_open = true; // the first frame counts as a closing
    bool attack_was_down = true;
    for (;;) {
        if (hold_sounds)
            volume_timer = 0;
        bool attack = (control_get_switches(0) & COIN_ATTACK) != 0;
        if (volume_timer <= 0) {
            if (was_open)
                volume_closed();
            was_open = false;
        } else {
            was_open = true;
            bool changed = volume_open_frame(attack && !attack_was_down);
            volume_timer--;
            if (changed)
                for (int i = 0; i < 2; i++)
                    if (volume_strings[i])
                        pexa_change_string(volume_strings[i]);
        }
        attack_was_down = attack;
        sleep_me(1);
    }
}

void coin_sound_proc(intptr_t *)
{
    int32_t paid_up = 0;
    for (;;) {
        if (!free_play && !coin_enough_credits())
            paid_up = 0;
        if (!hold_sounds && pending_sounds > 0) {
            if (coin_enough_credits() && !paid_up) {
                play_coin_sound(COIN_PAID_UP_CALL, "coin_sound_proc(): ERROR sending paidup sound.\n");
                paid_up = 1;
            } else {
                play_coin_sound(COIN_DROP_CALL, "coin_sound_proc(): ERROR sending coindrop sound.\n");
            }
            pending_sounds--;
            sleep_me(10);
        }
        sleep_me(1);
    }
}

void coin_clear_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}
