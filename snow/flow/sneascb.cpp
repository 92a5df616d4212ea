// The behaviour callback registry: the script's CALLBACK_MESSAGE names, in the table's order.
#include "sneascb.h"

#include <strings.h>

#include "misc.h"
#include "snavadrv.h"
#include "sncb_l1.h"
#include "sncb_l2.h"
#include "sncb_l4.h"
#include "sncb_l5.h"
#include "sncb_l7.h"
#include "sncb_l8.h"
#include "sncbmisc.h"
#include "snship.h"

// Turns a behaviour name from a script into the function that carries it out.
// sneascb_find_callback searches this constant table and hands back the function, which then takes
// a message number and the scenery object it acts on. Nothing here changes at run time, so lookups
// need no set-up and may come in any order. SNEASCB_COUNT has to grow with each added row: an
// extra row does not compile, while a missing one leaves a zeroed entry with a null callback at
// the end. A name has room for 31 characters and its terminator.
const EASCallbackEntry sneas_callback_table[SNEASCB_COUNT] = {
    {"CALLBACK_TEST", sneascb_callback_test},
    {"PLUME_CALLBACK", snship_plume_callback},
    {"SMOKE_CB", SMOKE_CB},
    {"HAZE_CB", HAZE_CB},
    {"BOUNCE_CB", BOUNCE_CB},
    {"LVL1_TRAIN_CB", LVL1_TRAIN_CB},
    {"LVL1_BENCH_CB", LVL1_BENCH_CB},
    {"LVL1_SIGN_CB", LVL1_SIGN_CB},
    {"LVL1_USDR_CB", LVL1_USDR_CB},
    {"LVL1_USWN_CB", LVL1_USWN_CB},
    {"LVL1_GATE_CB", LVL1_GATE_CB},
    {"LVL1_RAIL_CB", LVL1_RAIL_CB},
    {"LVL1_WHDR_CB", LVL1_WHDR_CB},
    {"LVL1_DOORS_CB", LVL1_DOORS_CB},
    {"LVL1_CHAIRS_CB", LVL1_CHAIRS_CB},
    {"LVL1_DESKS_CB", LVL1_DESKS_CB},
    {"LVL1_STOPPERS_CB", LVL1_STOPPERS_CB},
    {"LVL1_HORSES_CB", LVL1_HORSES_CB},
    {"LVL1_TRUCK_PLOW_CB", LVL1_TRUCK_PLOW_CB},
    {"LVL1_TRUCK_SMOKE_CB", LVL1_TRUCK_SMOKE_CB},
    {"LVL1_TRUCK_SALT_CB", LVL1_TRUCK_SALT_CB},
    {"LVL1_TRUCK_COLLISION_CB", LVL1_TRUCK_COLLISION_CB},
    {"LVL1_FIREWORK_RED_CB", LVL1_FIREWORK_RED_CB},
    {"LVL1_FIREWORK_WHITE_CB", LVL1_FIREWORK_WHITE_CB},
    {"LVL1_FIREWORK_BLUE_CB", LVL1_FIREWORK_BLUE_CB},
    {"LVL2_TREES_CB", LVL2_TREES_CB},
    {"LVL2_SCULPTURE_CB", LVL2_SCULPTURE_CB},
    {"LVL2_ICE_CB", LVL2_ICE_CB},
    {"LVL2_BELL_CB", LVL2_BELL_CB},
    {"LVL2_ICICLE_CB", LVL2_ICICLE_CB},
    {"LVL2_FURNICULAR_CB", LVL2_FURNICULAR_CB},
    {"LVL2_GONDOLA_CB", LVL2_GONDOLA_CB},
    {"LVL2_WATERFALL_CB", LVL2_WATERFALL_CB},
    {"LVL4_MELTMAIN_CB", LVL4_MELTMAIN_CB},
    {"LVL4_MELTMAIN_SPARKS_CB", LVL4_MELTMAIN_SPARKS_CB},
    {"LVL4_REACTOR_FOG_CB", LVL4_REACTOR_FOG_CB},
    {"LVL4_BLOB0_CB", LVL4_BLOB0_CB},
    {"LVL4_BLOB1_CB", LVL4_BLOB1_CB},
    {"LVL4_WINLEFT_CB", LVL4_WINLEFT_CB},
    {"LVL4_WINRIGHT_CB", LVL4_WINRIGHT_CB},
    {"LVL4_SUB_CB", LVL4_SUB_CB},
    {"LVL4_COPTER1_CB", LVL4_COPTER1_CB},
    {"LVL4_SPARKS_CB", LVL4_SPARKS_CB},
    {"LVL4_FENCE_CB", LVL4_FENCE_CB},
    {"LVL4_SMOKE_CB", LVL4_SMOKE_CB},
    {"LVL5_GUARDIAN_CB", LVL5_GUARDIAN_CB},
    {"LVL5_CRATE_CB", LVL5_CRATE_CB},
    {"LVL5_HUT_CB", LVL5_HUT_CB},
    {"LVL5_TEMPLEGOD_CB", LVL5_TEMPLEGOD_CB},
    {"LVL5_TEMPLEGODEYES_CB", LVL5_TEMPLEGODEYES_CB},
    {"LVL7_BASKET_CB", LVL7_BASKET_CB},
    {"LVL7_CART_CB", LVL7_CART_CB},
    {"LVL7_CRATE_CB", LVL7_CRATE_CB},
    {"LVL7_DRUM_CB", LVL7_DRUM_CB},
    {"LVL7_SHACK_CB", LVL7_SHACK_CB},
    {"LVL7_WOOD2_CB", LVL7_WOOD2_CB},
    {"LVL7_MINE_CB", LVL7_MINE_CB},
    {"LVL7_OIL_SPRAY_CB", LVL7_OIL_SPRAY_CB},
    {"LVL7_WATERSNDBEGIN_CB", LVL7_WATERSNDBEGIN_CB},
    {"LVL7_WATERSNDEND_CB", LVL7_WATERSNDEND_CB},
    {"LVL7_PUMP_CB", LVL7_PUMP_CB},
    {"LVL7_AVALANCHE1_CB", LVL7_AVALANCHE1_CB},
    {"LVL7_AVALANCHE2_CB", LVL7_AVALANCHE2_CB},
    {"LVL7_AVALANCHE3_CB", LVL7_AVALANCHE3_CB},
    {"LVL7_AVALANCHE4_CB", LVL7_AVALANCHE4_CB},
    {"LVL7_AVALANCHE5_CB", LVL7_AVALANCHE5_CB},
    {"LVL7_AVALANCHE6_CB", LVL7_AVALANCHE6_CB},
    {"LVL8_GATE_CB", LVL8_GATE_CB},
    {"LVL8_BAT_CB", LVL8_BAT_CB},
    {"LVL8_DRAW_CB", LVL8_DRAW_CB},
    {"LVL8_DOOR_CB", LVL8_DOOR_CB},
    {"LVL8_GOLEM_CB", LVL8_GOLEM_CB},
    {"LVL8_CBAR_CB", LVL8_CBAR_CB},
    {"LVL8_SPIDER_CB", LVL8_SPIDER_CB},
    {"LVL8_LIGHTCORE_CB", LVL8_LIGHTCORE_CB},
    {"LVL8_WINDOWA_CB", LVL8_WINDOWA_CB},
    {"LVL8_WINDOWB_CB", LVL8_WINDOWB_CB},
    {"LVL8_WINDOWC_CB", LVL8_WINDOWC_CB},
    {"LVL8_SPARK_CB", LVL8_SPARK_CB},
    {"LVL8_FLASH_CB", LVL8_FLASH_CB},
    {"LVL8_WHISPER_CB", LVL8_WHISPER_CB},
    {"LVL19_BLOB0_CB", LVL19_BLOB0_CB},
    {"LVL19_BLOB1_CB", LVL19_BLOB1_CB},
    {"LVL19_BLOB2_CB", LVL19_BLOB2_CB},
};

// Walks the table from the front and stops at the first match, so if two rows had names differing
// only in case, the later one could never be reached. The name must be a real terminated string,
// since it goes straight to strcasecmp.
EASCallback sneascb_find_callback(const char *name)
{
    // The whole string is compared, so a prefix such as LVL1_TRAIN does not find LVL1_TRAIN_CB,
    // while lvl1_train_cb does.
    for (const EASCallbackEntry &entry : sneas_callback_table)
        if (strcasecmp(entry.name, name) == 0)
            return entry.callback;
    // An unknown name is not reported here; the caller has to test for null before calling the
    // result.
    return nullptr;
}

// Shows which messages reach a scripted object by writing one debug line for each of four message
// numbers. The object is left unnamed and never read, so a null object is accepted.
void sneascb_callback_test(int32_t message, EASCallbackObject *)
{
    // Messages 1 and 4 fall to the default and stay silent; 1 is the normal frame message, which
    // would otherwise print a line in each frame. Numbers outside the known range are ignored the
    // same way.
    switch (message) {
    case 0:
        misc_debug("CB : INIT MESSAGE\n");
        break;
    case 2:
        misc_debug("CB : REACTION EDGE MESSAGE\n");
        break;
    case 3:
        misc_debug("CB : REACTION MESSAGE\n");
        break;
    case 5:
        misc_debug("CB : REACTION EXIT MESSAGE\n");
        break;
    default:
        break;
    }
}
