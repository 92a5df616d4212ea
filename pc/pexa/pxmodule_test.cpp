// pexa.so loaded by name and ordinal, as the game's start-up loads it.
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<int> drawn;
// The data pointer carries a small integer in its own bits, not an address, so it is cast back and
// never dereferenced.
void note(void *data) { drawn.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data))); }

TEST(PexaModule, LoadsByNameAndServesItsTable)
{
    void *module = nullptr;
    pexa_interface = pexa_load_library("pexa.dll", &module);
    // The calls below go through this table, so a null one has to end the test here.
    ASSERT_NE(pexa_interface, nullptr);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(pexa_interface->get_version(), PEXA_VERSION);
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);  // empty again when the test runs twice
    vemko_set_step_mode(true);
    // The vector is global: values left from an earlier run in the same process would break the
    // comparison below.
    drawn.clear();

    // Added in reverse: "b" has order 20 and "a" order 10, so each frame must note 1 then 2, where
    // order of creation would give 2, 1.
    pexa_add_draw_object("b", 1, 0, 20, reinterpret_cast<void *>(2), note);
    pexa_add_draw_object("a", 1, 0, 10, reinterpret_cast<void *>(1), note);
    ASSERT_NE(pexa_load_font(&pexa_font_HT14, 5), nullptr);
    pexa_set_text_font(5);
    EXPECT_NE(pexa_print_string("HELLO"), nullptr);
    pexa_interface->run_frames(3);
    EXPECT_EQ(drawn, (std::vector<int>{1, 2, 1, 2, 1, 2}));
    EXPECT_EQ(pexa_interface->frame_count(), 3u);

    testing::internal::CaptureStderr();
    EXPECT_EQ(pexa_load_texture("nothere.vrk", 1, 0, 0, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pexa_load_texture: texture file nothere.vrk not found\n");

    // Opened again, Glide's texture memory is new: nothing from before is kept.
    pexa_interface->open(&options);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_DRAW_OBJECTS), nullptr);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_FONTS), nullptr);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_STRINGS), nullptr);
    // Back from the 3 counted above.
    EXPECT_EQ(pexa_interface->frame_count(), 0u);
}

TEST(PexaModule, MissingLibraryOrOrdinalIsReportedInTheSystemsWords)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(pexa_load_library("nosuch.dll", nullptr), nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    // The first line is 24 characters with its newline, so the search below starts right after it.
    // That search allows other text around the loader's message, such as a path before the name.
    EXPECT_EQ(said.substr(0, 24), "Can not load nosuch.dll\n");
    EXPECT_NE(said.find("nosuch.so: cannot open shared object file: No such file or directory\n", 24), std::string::npos)
        << "the loader's reason is missing: " << said;
    // A library without ordinal 5: the maths library.
    const char *libm = "/lib/x86_64-linux-gnu/libm.so.6";
    testing::internal::CaptureStderr();
    // This path must exist on the machine, or the load itself fails and the message differs.
    EXPECT_EQ(pexa_load_library(libm, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Could not get ordinal function 5 for ") + libm + "\n");
}

}  // namespace
