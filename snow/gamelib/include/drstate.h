// Draw states: named bundles of Glide render state. A state is made once, made current before
// drawing, and only the groups that differ from what Glide already has are sent.
#pragma once
#include <cstdint>

#define MAXDRAWSTATES 300
#define MAXDRAWSTATECONTEXTS 8 // at most 7 contexts nest
#define GAMEDRAWSTATE_WORDS 31

// Word numbers of a GameDrawState, in the order of the Glide calls they feed.
enum {
    GDS_BLEND_RGB_SRC = 0, // grAlphaBlendFunction, 4 words
    GDS_BLEND_RGB_DST,
    GDS_BLEND_ALPHA_SRC,
    GDS_BLEND_ALPHA_DST,
    GDS_ALPHA_FUNCTION = 4, // grAlphaCombine, 5 words
    GDS_ALPHA_FACTOR,
    GDS_ALPHA_LOCAL,
    GDS_ALPHA_OTHER,
    GDS_ALPHA_INVERT,
    GDS_ALPHA_TEST_FUNCTION = 9,
    GDS_ALPHA_TEST_REFERENCE = 10, // low 8 bits
    GDS_CHROMAKEY_MODE = 11,
    GDS_CHROMAKEY_VALUE = 12,
    GDS_COLOR_FUNCTION = 13, // grColorCombine, 5 words
    GDS_COLOR_FACTOR,
    GDS_COLOR_LOCAL,
    GDS_COLOR_OTHER,
    GDS_COLOR_INVERT,
    GDS_CONSTANT_COLOR = 18, // 0xAARRGGBB
    GDS_CULL_MODE = 19,
    GDS_DEPTH_BIAS = 20,
    GDS_DEPTH_FUNCTION = 21,
    GDS_DEPTH_MASK = 22,
    GDS_TEX_RGB_FUNCTION = 23, // grTexCombine, 6 words
    GDS_TEX_RGB_FACTOR,
    GDS_TEX_ALPHA_FUNCTION,
    GDS_TEX_ALPHA_FACTOR,
    GDS_TEX_RGB_INVERT,
    GDS_TEX_ALPHA_INVERT,
    GDS_FOG_MODE = 29,
    GDS_VERTEX_FORMAT = 30, // 0 x/y/q, 1 + s/t, 2 + s/t and packed colour, 3 + s/t and alpha
};

struct GameDrawState {
    uint32_t words[GAMEDRAWSTATE_WORDS];
};

struct pexa_texture_t;

// What every new state starts from.
extern const GameDrawState g_sDefaultDrawState;
extern int g_nDrawStatesUsed;
extern int g_nDrawStateContextCount;

void GameDrawState_Init(); // after the graphics-object library is loaded
void GameDrawState_Reset();
void GameDrawState_Shutdown();

// The next free state of the pool, filled with the defaults; null when the pool is full.
GameDrawState *GameDrawState_New();
// States go back to the pool with the context they were made in.
void GameDrawState_Delete(GameDrawState *state);
void GameDrawState_EnterContext();
void GameDrawState_ExitContext();

void GameDrawState_Set(const GameDrawState *state);
void GameDrawState_SetTexture(const pexa_texture_t *texture);
void GameDrawState_SetVertexLayout(uint32_t format);
void GameDrawState_SetConstantColor(uint32_t color);
void GameDrawState_ForceConstantColor(); // the next Set sends the constant colour again
void GameDrawState_ForceAll();           // the next Set sends everything
// The cull word and the vertex layout of the state Glide has now.
uint32_t GameDrawState_GetCullMode();
uint32_t GameDrawState_GetVertexLayout();

void GameDrawState_UnpackColor(uint32_t color, float rgb[3]);
uint32_t GameDrawState_PackColor(const float rgb[3]);

// The frame's draw-list hooks, added by Init: "DSPre" first in every frame, "DSPost" last.
void GameDrawState_PreDraw(void *data);
void GameDrawState_PostDraw(void *data);
