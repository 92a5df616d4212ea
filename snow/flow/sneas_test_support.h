// For the scene-script tests: processes in step mode, and the graphics library's own draw list
// under the scene tests' texture stand-in, so that display objects are made, found and hidden.
#pragma once
#include "objlib.h"
#include "pc/pexa/pexa.h"
#include "pc/vemko/vemko_host.h"

PexaInterface *pexa_table();
void pexa_reset();

// After SceneTest::SetUp.
inline void sneas_test_start()
{
    vemko_reset();
    vemko_set_step_mode(true);
    pexa_reset();
    PexaInterface *real = pexa_table();
    pexa_host_options_t options{1, 0, 1};
    real->open(&options);
    pexa_interface->add_draw_object = real->add_draw_object;
    pexa_interface->delete_draw_object = real->delete_draw_object;
    pexa_interface->get_list = real->get_list;
}

// Before SceneTest::TearDown; the objects' own removal has run.
inline void sneas_test_stop()
{
    pexa_reset();
    Objlib_RemoveAll();
    vemko_reset();
}
