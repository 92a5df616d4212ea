// The game-OS library as the game calls it: cooperative processes on the game thread,
// operator adjustments, audits and battery-backed records, cabinet switches and outputs,
// whole-file reads and the remote console.
#pragma once
#include <cstdint>
#include <cstdio>

// ---- Start-up ---------------------------------------------------------------------------

void set_olii(const int32_t *record);  // five words: width, height, refresh, and two of ours
int vemko_init(void *module, const char *ini_name, int flags);
void process_data_area_protect(int on);
void set_dio_frame_time_limit(float limit);
// 0 while a race loads (the real-time pacing does not try to catch up), 1 after it.
void dio_mode(int mode);
// Five words: passes run, process time of the last pass in ms and in microseconds,
// processes alive, passes per second.
void get_timing_info(uint32_t *info);
uint32_t get_tsec();  // whole seconds since vemko_init

// ---- Processes --------------------------------------------------------------------------

constexpr int PROCESS_NAME_SIZE = 16;
constexpr int PROCESS_STACK_MIN = 64 * 1024;

// A handle is a slot and a generation, never an address: a stale one is harmless.
struct vemko_process;
typedef vemko_process *process_ptr;

// Every process entry takes a pointer to its four argument words, which live as long as it.
typedef void (*process_entry_t)(intptr_t *args);

// The records of the live processes in run order, for debug lists.
struct process_record_t {
    process_record_t *next;
    char name[PROCESS_NAME_SIZE];
    uint16_t class_id;
    uint16_t sleep_time;  // passes left to sleep
    process_ptr handle;
};

process_ptr create_process(const char *name, uint16_t class_id, const intptr_t *args, process_entry_t entry,
                           int stack_size);
// First runs in the next pass.
process_ptr qcreate(const char *name, uint16_t class_id, process_entry_t entry, intptr_t a1, intptr_t a2,
                    intptr_t a3, intptr_t a4);
// Runs at once, up to its first sleep_me, before this returns.
process_ptr iqcreate(const char *name, uint16_t class_id, process_entry_t entry, intptr_t a1, intptr_t a2,
                     intptr_t a3, intptr_t a4);
void sleep_me(uint16_t ticks);
void kill(process_ptr process, int flag);  // kill of the caller does not return
void killall(uint16_t class_id, uint16_t mask);
int existp(uint16_t class_id, uint16_t mask);
process_ptr get_process_pointer();  // 0 outside a process
process_record_t *get_process_head();

typedef void (*proc_func_t)();
typedef void (*process_hook_t)(int phase, process_record_t *process);
void pre_proc_func(proc_func_t func);   // adds to the list run before every pass (once)
void post_proc_func(proc_func_t func);  // the one run after every pass
// Called around every process run: (0, 0) and (0, process) before it, (1, 0) after it.
void set_process_hook(process_hook_t hook);
void set_ploop_frequency(int passes_per_second);

// ---- Adjustments, audits and CMOS records -----------------------------------------------

struct adjustment_def_t {
    int32_t number;
    int32_t min;
    int32_t max;
    int32_t default_value;
};

constexpr int CMOS_LAYOUT_WORDS = 39;
constexpr int CMOS_MAX_RECORD_KINDS = 16;

// What the game keeps in CMOS. The layout block: a word of flags, the image size, the audit
// slots (twice), the adjustment slots (twice), the number of record kinds, then one
// {count, size in bytes} pair per kind.
struct cmos_setup_t {
    void (*audit_writer)(FILE *file);
    int (*adjust_writer)(FILE *file);
    void (*reset)();
    const uint32_t *layout;
    const adjustment_def_t *adjustment_defs;
    int32_t adjustment_count;
    int32_t audit_count;
};

// What setup_cmos did: done; no record or a layout that does not fit (no CMOS at all); or the
// image is in force in memory but the description files (the last ones stay), or the image,
// could not be written (it is written again until it can be); or a description file could not
// be written and there is none.
enum {
    CMOS_SETUP_DONE,
    CMOS_SETUP_NO_RECORD,
    CMOS_SETUP_BAD_LAYOUT,
    CMOS_SETUP_FILES_UNWRITTEN,
    CMOS_SETUP_IMAGE_UNWRITTEN,
    CMOS_SETUP_FILES_MISSING
};
int setup_cmos(const cmos_setup_t *setup);
int get_adjustment(int number, int32_t *value);
int set_adjustment(int number, int32_t value);
int get_audit(int number, uint32_t *value);
int set_audit(int number, uint32_t value, uint32_t added);  // `added` is the caller's note of the change
int increment_audit(int number);
int get_generic_record(int kind, int index, void *buffer);
int set_generic_record(int kind, int index, const void *buffer);
int force_cmos_update();  // 0 once the image on disk holds every change

// ---- Cabinet switches, analog channels and outputs ---------------------------------------

typedef void (*switch_handler_t)(int state, int switch_number);  // state 1 closed, 0 open

uint32_t get_player_sw_current();  // 1 = closed
uint32_t get_dip_coin_current();   // 1 = closed; DIP switches in the high half
switch_handler_t set_dcsw_handler(int switch_number, switch_handler_t handler);  // the previous one
// Keeps channels of `mask` (below `count`, at most 4) current in the two buffers, every pass.
int set_a2d_mask(uint32_t mask, uint16_t *current, uint16_t *second, uint32_t count);
uint8_t io_write_wheel(uint8_t a, uint8_t b, uint8_t c);  // safe from any thread
uint8_t io_write_lamp(int lamp, uint8_t value);
void io_selenoid_enable(int solenoid, int on);
void io_selnoid_setup(int solenoid, uint8_t first, uint8_t second);
void io_shaker_duty(uint8_t duty);

// ---- Coins and credits ----------------------------------------------------------------------
// Served by the core services program when it runs, else by the same service in this program.

struct coin_credits_t;    // credits, service credits, units, bonus units, remainder units
struct pricing_values_t;  // the 37-word pricing record
void get_coin_credits(coin_credits_t *record);
// Coins the service has taken from the board and not yet credited; read it before the credits.
uint32_t get_coins_waiting();
void get_pricing(pricing_values_t *record);
int subtract_credits(uint16_t count);  // non-zero once asked; served only while the coin lock is held
// The subtraction taken back: non-zero when it was, so it is never served; 0 when the service has
// taken it up (it is then stored, refused, or being stored: get_credits_subtracting).
int withdraw_subtract_credits();
uint32_t get_credits_subtracting();  // non-zero while the service stores the subtraction it took up
int service_credit();
uint32_t get_service_credit();  // non-zero until given: TVIO_SERVICE_CREDIT_ASKED, then _TAKEN
int clear_all_units();
uint32_t get_clear_all_units();
int clear_bonus_units();
uint32_t get_clear_bonus_units();
void request_coin_lock();
int ack_coin_lock();  // true once granted
void coin_unlock();
int check_coin_unlock();  // true once released

// ---- Files and remote console ------------------------------------------------------------

// Reads the whole file, looked up in the game's folder without regard to case, into the
// buffer `*buffer` of `count` bytes. Gives the bytes read, or -1 when the file is missing,
// unreadable or larger than the buffer.
long dioReadFile(const char *name, void **buffer, long count);

int RedirectorServerKbhit();
int RedirectorServerGetchar();
