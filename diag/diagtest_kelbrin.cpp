// A plug-in of the tests' own, loaded from a game's folder as "kelbrin.dll": its ordinals bind to
// the diagnostics' exports as the game's plug-in does. Built once whole and once without
// ordinal 5 (KELBRIN_WITHOUT_DIPTEST).
#include "diag/diag.h"
#include "os/osdll.h"

extern "C" {

OSDLL_EXPORT int kelbrin_calibrate(void *) { return 0; }
OSDLL_EXPORT int kelbrin_link_test(void *) { return 0; }

OSDLL_EXPORT int osdll_ordinal_1(diag_menu_t *main_menu)
{
    return add_menu_item(main_menu, kelbrin_calibrate, "Calibrate Feedback", nullptr, "Calibrate Controller Feedback");
}

OSDLL_EXPORT int osdll_ordinal_2(diag_menu_t *diagnostics)
{
    return add_menu_item(diagnostics, kelbrin_link_test, "Linking Test", nullptr, "Run Link Test");
}

OSDLL_EXPORT int osdll_ordinal_3(const char **bank, int32_t *number, int32_t *game_volume, int32_t *attract_volume)
{
    *bank = "ttest.bnk";
    *number = 0;
    *game_volume = 3;
    *attract_volume = 2;
    return 1;
}

OSDLL_EXPORT int osdll_ordinal_4(void *) { return 0; }

#ifndef KELBRIN_WITHOUT_DIPTEST
OSDLL_EXPORT int osdll_ordinal_5(void *) { return 0; }
#endif
}
