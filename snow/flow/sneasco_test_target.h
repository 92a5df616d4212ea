// For other modules' tests: one script object that every asking class hits, so a test sees who
// asked the objects (its hit kind and hitter). Made without scripts: a locator triangle at `at`
// added to the geometry library and a dummy block of class 1. The test sets its message to
// EAS_MSG_REMOVED when done, so later queries pass it by.
#pragma once
#include <string>
#include <vector>

#include <cstdio>

#include "geolib.h"
#include "miff.h"
#include "mkscene.h"
#include "sneasco.h"

inline EASObject *sneasco_test_target(const Vector &at, float radius)
{
    static std::vector<mkscene_bytes> chunks; // the geometry library keeps pointers into them
    mkscene_geometry g;
    g.name = "SNEASCO_TEST_LOC" + std::to_string(chunks.size());
    g.verts = {{at.x, at.y, at.z, 0, 0, 0, 0}, {at.x + 1, at.y, at.z, 0, 0, 0, 0}, {at.x, at.y, at.z - 1, 0, 0, 0, 0}};
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    chunks.push_back(mkscene_geometry_chunk(g));
    Geolib_MiffHandler(MIFF_MODE_ADD, chunks.back().data(), static_cast<int>(chunks.back().size()));
    static EASScriptBlock block;
    block = EASScriptBlock{};
    std::snprintf(block.locators, sizeof block.locators, "%s", g.name.c_str());
    block.dummy = 1;
    block.object_class = 1;
    block.reaction_radius = radius;
    block.reaction_life = -1;
    for (EASMotionSet &m : block.motion)
        m.flipbook_sequence[0] = -1;
    sneasco_kind(SNEAS_KIND_CLOSE, &block);
    return sneasco_get_object(sneasco_get_count() - 1);
}
