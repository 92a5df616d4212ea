// One part of the quad path's span functions at one lane width: CMake writes a unit for each,
// which instantiates quad_part_spans for its part and width.
#pragma once

#include "grquad.h"

template <int N, int PART> const grraster::SpanFunction *grraster::quad_part_spans()
{
    static constexpr auto table = quad_part_table<N, PART>(std::make_index_sequence<QUAD_PART_KINDS>());
    return table.data();
}
