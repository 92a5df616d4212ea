// Every 3D triangle reaches Glide through here. Callers hand over pointers to screen vertices
// (transformed with the camera matrix); an on-screen triangle is drawn at once or collected
// into the open batch, anything else is clipped to the 640x480 screen and the near limit and
// drawn as a fan. Pointers to the caller's vertices go to Glide unchanged.
#pragma once
#include <cstdint>

#define TRIANGLE_BATCH_MAX 4096 // vertex pointers, 1365 triangles
#define TRIANGLE_SCREEN_WIDTH 640.0f
#define TRIANGLE_SCREEN_HEIGHT 480.0f
#define TRIANGLE_NEAR_Q 10.0f // q above this is nearer than the near limit

// Screen vertex: x, y in pixels, q = 1/W (larger is nearer), s/W and t/W, packed 0xAARRGGBB.
struct TriVertex {
    float x, y, q, s, t;
    uint32_t argb;
};

// The same without the colour word.
struct TriVertexTall {
    float x, y, q, s, t;
};

extern int g_bInBatch;
extern int g_nTriVertArrayCount;
// Raised around the deferred track pass: a clipped polygon inside a batch then flushes the
// batch first, so that it lands after the triangles collected before it.
extern int g_bDeferredPass;

void Triangle_StartBatch();
void Triangle_EndBatch();
// Appends a triangle to the open batch unclipped; a full batch is drawn first.
void Triangle_AddToBatch(const void *a, const void *b, const void *c);

void Triangle_DrawClipped(const TriVertex *a, const TriVertex *b, const TriVertex *c);
void Triangle_DrawClippedTall(const TriVertexTall *a, const TriVertexTall *b, const TriVertexTall *c);
void Triangle_DrawClippedTallNoBatch(const TriVertexTall *a, const TriVertexTall *b, const TriVertexTall *c);
// Constant colour from a's colour word, drawn at once without clipping.
void Triangle_DrawConstantColor(const TriVertex *a, const TriVertex *b, const TriVertex *c);

struct pexa_texture_t;
// Downloads level `lod` of a loaded texture again to its unit, from `texels` in the
// texture's format.
void Triangle_DownloadTextureLevel(const pexa_texture_t *texture, int lod, void *texels);
