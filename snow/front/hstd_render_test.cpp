// The entry screen and the table page as drawn, with the sample images and the game's fonts,
// compared with golden frames (RENDER_GOLDEN_UPDATE=1 rewrites them), over their backdrops.
#include "hstd_test_support.h"
#include "render_golden.h"
#include "test_paths.h"

namespace
{
// Passes without drawing, then drawn frames (the fades move with drawn frames only).
struct HstdFrames : HstdTest {
    static void frames(int n) { pexa_interface->run_frames(n); }
    static void turn(int letters)
    {
        for (int n = 0; n < letters; n++) {
            controls(0.5f);
            step();
            controls(0.0f);
            step();
        }
    }
    static void confirm()
    {
        controls(0.0f, 0.0f, 0x80);
        step();
        controls(0.0f);
        step();
    }
};
} // namespace

// Two letters taken ("HK" in place, the cursor on the third), "S" in the window; then the page
// after the entry with the new row (7) shown in its blink.
TEST_F(HstdFrames, EntryScreenAndPage)
{
    start_step(100000, 2);
    step(3);
    turn(7);
    confirm();
    turn(3);
    confirm();
    turn(8);
    frames(20);
    render_expect_golden(test_golden_dir, "hstd_entry");

    confirm();
    for (int n = 0; n < 400 && !existp(HSTDPAGE_CLASS, 0xFFFF); n++)
        step();
    ASSERT_TRUE(existp(HSTDPAGE_CLASS, 0xFFFF));
    step(172);
    frames(20);
    render_expect_golden(test_golden_dir, "hstd_page");
    EXPECT_STREQ(hstd_get_table(2)[7].initials, "HKS");
}
