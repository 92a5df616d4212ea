// The select screens' tests see the carousel through this recording stand-in, linked ahead of
// the real one: the orbit state and keys are answered under the functions' names.
#include "sninterp.h"

#include "sntest.h"

void sninterp_load_scene(int32_t mode) { sntest_call("sninterp_load_scene(%d)", mode); }
void sninterp_unload_scene() { sntest_call("sninterp_unload_scene()"); }
void sninterp_init(int32_t mode) { sntest_call("sninterp_init(%d)", mode); }
void sninterp_free_orbit() { sntest_call("sninterp_free_orbit()"); }
int32_t sninterp_get_orbit_state() { return sntest_int("sninterp_get_orbit_state"); }
int32_t sninterp_next_key() { return sntest_int("sninterp_next_key"); }
void sninterp_request_rotate(int32_t request)
{
    if (request)
        sntest_call("sninterp_request_rotate(1)");
}
void sninterp_set_key(float key) { sntest_call("sninterp_set_key(%.1f)", key); }
int32_t sninterp_get_rotation() { return sntest_int("sninterp_get_rotation"); }
void sninterp_set_select_enable(int32_t on) { sntest_call("sninterp_set_select_enable(%d)", on); }
