// Script objects: the CREATE_OBJECT blocks of the scene scripts.
#pragma once
#include <cstdint>

struct EASScriptBlock;
int32_t sneasco_kind(int32_t call, EASScriptBlock *block); // the CREATE_OBJECT kind
void sneasco_init();
void sneasco_kill();
void sneas_patch_EASObjects(); // links each object to its parent, once both scripts are read
