// Vertex-coloured scenery for the sample scene files: colours, mixes, vertices and quads.
#pragma once
#include <algorithm>
#include <cstdint>

#include "mkscene.h"

// Collects coloured triangles in an mkscene_geometry: callers append vertices, keep the indices
// returned and join them into quads, with colours held as floats until packed.
struct Rgb {
    float r, g, b;
};

inline uint32_t mkshade_pack(Rgb c)
{
    // The cast drops the fraction, so 127.9 becomes 127. Clamping first keeps a channel out of its
    // neighbour's bits.
    auto byte = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f)); };
    return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

inline Rgb mkshade_mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

inline int32_t mkshade_vert(mkscene_geometry *g, float x, float y, float z, Rgb color)
{
    g->verts.push_back({x, y, z, 0.0f, 0.0f, mkshade_pack(color), 0});
    return static_cast<int32_t>(g->verts.size() - 1);
}

inline void mkshade_quad(mkscene_geometry *g, int32_t a, int32_t b, int32_t c, int32_t d)
{
    g->polys.push_back({{a, b, c}, 0, 0, 0});
    g->polys.push_back({{a, c, d}, 0, 0, 0});
}
