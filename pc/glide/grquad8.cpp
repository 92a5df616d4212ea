// The quad path eight pixels a step: this file alone is built for AVX2.
#include "grquad.h"

const grraster::SpanFunction *grraster::quad8_spans() { return quad_spans<8>.data(); }
