// Script lights: the CREATE_LIGHT blocks of the scene scripts.
#pragma once
#include <cstdint>

struct EASScriptBlock;
int32_t sneascl_kind(int32_t call, EASScriptBlock *block); // the CREATE_LIGHT kind
void sneascl_init();
void sneascl_kill();
void sneascl_patch_EASLights(); // binds each light to its carrier object
