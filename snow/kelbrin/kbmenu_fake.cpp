// The rest of what the plug-in takes from the diagnostics, doing nothing: the menu tests need
// only the menu functions (kbmenu_test.cpp).
#include "diag/diag.h"

diag_control_t diag_control;
diag_colors_t diag_colors;
diag_predicate_t get_enter;
std::atomic<uint32_t> disable_switch_messages;

extern "C" {
uint32_t get_game_adjustment(uint32_t, diag_game_t *) { return 0; }
uint32_t set_game_adjustment(uint32_t, uint32_t, diag_game_t *) { return 0; }
void diag_io_scan() {}
uint32_t read_player12_direct() { return 0xFFFF; }
uint32_t read_player34_direct() { return 0xFFFF; }
uint32_t read_coin_direct() { return 0xFFFF; }
uint32_t read_dip_direct() { return 0xFFFF; }
uint32_t get_player_49way_current() { return 0; }
uint32_t set_a2d_mask(uint32_t, uint16_t *, uint16_t *, uint32_t count) { return count; }
void adc_minmax_enable(uint16_t) {}
uint8_t io_write_wheel(uint8_t a, uint8_t, uint8_t) { return a; }
uint8_t io_write_lamp(int, uint8_t value) { return value; }
void io_selenoid_enable(int, int) {}
void io_selnoid_setup(int, uint8_t, uint8_t) {}
void io_shaker_duty(uint8_t) {}
}
