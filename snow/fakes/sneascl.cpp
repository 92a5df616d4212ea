// Recording stand-ins for the script lights: each call is logged, each closed block kept.
#include "sneascl.h"

#include "sneas.h"
#include "sneas_blocks.h"
#include "snfakes.h"

int32_t sneascl_kind(int32_t call, EASScriptBlock *block)
{
    snfakes_call("sneascl_kind(%d)", call);
    if (call == SNEAS_KIND_CLOSE)
        sneas_fake_blocks().push_back({"sneascl", *block});
    return 1;
}

void sneascl_init()
{
    snfakes_call("sneascl_init()");
}

void sneascl_kill()
{
    snfakes_call("sneascl_kill()");
}

void sneascl_patch_EASLights()
{
    snfakes_call("sneascl_patch_EASLights()");
}
