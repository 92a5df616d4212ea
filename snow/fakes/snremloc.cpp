/*
 * Logs the calls with entities and flag. The vector passed to snremloc_create is ignored, so tests
 * cannot check it here.
 */
#include "snremloc.h"
#include "snfakes.h"

void snremloc_create(int32_t entity, const Vector *, int32_t flag, int32_t entity2)
{
    snfakes_call("snremloc_create(%d, %d, %d)", entity, flag, entity2);
}

void snremloc_load_textures() { snfakes_call("snremloc_load_textures()"); }
void snremloc_start() { snfakes_call("snremloc_start()"); }
void snremloc_stop() { snfakes_call("snremloc_stop()"); }
