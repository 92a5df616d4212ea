// With the rasterizer there is no recording: the fake library's calls go nowhere.
#include "render_fakes.h"

void rec_call(const char *, ...) {}
