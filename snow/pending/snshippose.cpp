// Until the sled part poses module replaces them, the processes live and do nothing but keep
// the body's last step: the pieces stand on their joints.
#include "snshippose.h"

#include "hobj.h"
#include "pc/vemko/vemko.h"
#include "snship.h"

void snship_skis_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_body_proc(intptr_t *args)
{
    auto *ship = reinterpret_cast<snow_ship_t *>(args[0]);
    for (;;) {
        hobj_copy_joint_trans_to_hobj(&ship->hobj);
        sleep_me(1);
    }
}

void snship_tread_proc(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

void snship_explode(snow_ship_t *) {}
