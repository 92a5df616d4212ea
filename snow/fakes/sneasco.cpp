// Recording stand-ins for the script objects: each call is logged, each closed block kept.
#include "sneasco.h"

#include "sneas.h"
#include "sneas_blocks.h"
#include "snfakes.h"

int32_t sneasco_kind(int32_t call, EASScriptBlock *block)
{
    snfakes_call("sneasco_kind(%d)", call);
    if (call == SNEAS_KIND_CLOSE)
        sneas_fake_blocks().push_back({"sneasco", *block});
    return 1;
}

void sneasco_init()
{
    snfakes_call("sneasco_init()");
}

void sneasco_kill()
{
    snfakes_call("sneasco_kill()");
}

void sneas_patch_EASObjects()
{
    snfakes_call("sneas_patch_EASObjects()");
}

std::vector<SneasFakeBlock> &sneas_fake_blocks()
{
    static std::vector<SneasFakeBlock> blocks;
    return blocks;
}
