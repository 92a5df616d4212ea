// The render goldens compare pixels, so the fake library's calls are not recorded.
#include "render_fakes.h"

void rec_call(const char *, ...) {}
