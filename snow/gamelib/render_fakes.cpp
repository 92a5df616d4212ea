/*
 * Stands in for the texture and draw-object layer and for the Glide calls, turning each call into
 * a line of text that tests can compare. Triangle and vertex-array calls also keep a copy of their
 * vertices beside the text. A test installs the fake table, fills the texture list if it needs
 * look-ups to succeed, runs the drawing code and reads the recorded calls back. The record, the
 * colour flag and the handle counter are globals that outlive a single test.
 */
#include "render_fakes.h"

#include "glide.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

PexaInterface *pexa_interface;
// Look-ups return pointers into this vector, so adding textures after a look-up can leave earlier
// results dangling.
std::vector<pexa_texture_t> fake_textures;

namespace
{

std::vector<RecCall> s_calls;
// Follows the last grVertexLayout call for the packed colour and decides whether vertices are read
// with one. rec_clear leaves it as it was.
bool s_colorOn;

// Formats into a fixed buffer, so text beyond 159 characters is cut. The new call starts with no
// vertices.
void record(const char *fmt, ...)
{
    char text[160];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    s_calls.push_back({text, {}});
}

// Appends to the latest call, so record must run first. Reads five floats, and a packed colour
// after them when the layout has it enabled; otherwise the colour stays 0. The source address is
// kept too, which lets a test tell which vertex was passed.
void record_vertex(const void *v)
{
    const float *f = static_cast<const float *>(v);
    RecVertex r = {v, f[0], f[1], f[2], f[3], f[4], 0};
    // The colour sits at byte 20, after five floats. Copying its bits avoids treating the packed
    // value as a float number.
    if (s_colorOn)
        std::memcpy(&r.argb, f + 5, 4);
    s_calls.back().verts.push_back(r);
}

PexaHandle fake_add_draw_object(const char *name, uint16_t id, int word, int order, void *, pexa_draw_func_t)
{
    record("pexa_add_draw_object(%s, %d, %d, %d)", name, id, word, order);
    // Counts on across tests and starts at 1, so the first handle is not null.
    static int handles;
    return reinterpret_cast<PexaHandle>((intptr_t)++handles);
}

void fake_delete_draw_object(PexaHandle) { record("pexa_delete_draw_object"); }
void fake_select_texture(uint32_t handle) { record("pexa_select_texture(%u)", handle); }
void fake_set_draw_state(int flags, int value) { record("pexa_set_draw_state(%d, %d)", flags, value); }

// Name and id must both match, and the first match wins. Null tells the caller that the texture is
// not there.
pexa_texture_t *fake_find_texture(const char *name, int id)
{
    for (pexa_texture_t &t : fake_textures)
        if (std::strcmp(t.name, name) == 0 && t.id == id)
            return &t;
    return nullptr;
}

} // namespace

// Hands out the live list, which later calls extend and rec_clear empties.
std::vector<RecCall> &rec_calls() { return s_calls; }

std::vector<std::string> rec_texts()
{
    std::vector<std::string> texts;
    for (const RecCall &c : s_calls)
        texts.push_back(c.text);
    return texts;
}

void rec_clear() { s_calls.clear(); }

void fake_pexa_install()
{
    // Static, because the global pointer goes on using the table after this function returns.
    static PexaInterface table;
    table.add_draw_object = fake_add_draw_object;
    table.delete_draw_object = fake_delete_draw_object;
    table.select_texture = fake_select_texture;
    table.find_texture = fake_find_texture;
    table.set_draw_state = fake_set_draw_state;
    pexa_interface = &table;
}

// ---- the recording Glide

void grDrawTriangle(const void *a, const void *b, const void *c)
{
    record("grDrawTriangle");
    record_vertex(a);
    record_vertex(b);
    record_vertex(c);
}

void grDrawVertexArray(FxU32 mode, FxU32 count, void *pointers)
{
    record("grDrawVertexArray(%u, %u)", mode, count);
    // The array holds pointers to vertices, not the vertices themselves.
    void **p = static_cast<void **>(pointers);
    for (FxU32 i = 0; i < count; i++)
        record_vertex(p[i]);
}

void grVertexLayout(FxU32 param, FxI32 offset, FxU32 mode)
{
    // Must be tracked as well as recorded, since it changes how many bytes later vertices are read
    // from.
    if (param == GR_PARAM_PARGB)
        s_colorOn = mode == GR_PARAM_ENABLE;
    record("grVertexLayout(0x%x, %d, %u)", param, offset, mode);
}

void grTexCombine(GrChipID_t tmu, GrCombineFunction_t a, GrCombineFactor_t b, GrCombineFunction_t c,
                  GrCombineFactor_t d, FxBool e, FxBool f)
{
    record("grTexCombine(%d, %d, %d, %d, %d, %d, %d)", tmu, a, b, c, d, e, f);
}

void grAlphaBlendFunction(GrAlphaBlendFnc_t a, GrAlphaBlendFnc_t b, GrAlphaBlendFnc_t c, GrAlphaBlendFnc_t d)
{
    record("grAlphaBlendFunction(%d, %d, %d, %d)", a, b, c, d);
}

void grAlphaCombine(GrCombineFunction_t a, GrCombineFactor_t b, GrCombineLocal_t c, GrCombineOther_t d, FxBool e)
{
    record("grAlphaCombine(%d, %d, %d, %d, %d)", a, b, c, d, e);
}

void grColorCombine(GrCombineFunction_t a, GrCombineFactor_t b, GrCombineLocal_t c, GrCombineOther_t d, FxBool e)
{
    record("grColorCombine(%d, %d, %d, %d, %d)", a, b, c, d, e);
}

void grAlphaTestFunction(GrCmpFnc_t f) { record("grAlphaTestFunction(%d)", f); }
void grAlphaTestReferenceValue(GrAlpha_t v) { record("grAlphaTestReferenceValue(%d)", v); }
void grChromakeyMode(GrChromakeyMode_t m) { record("grChromakeyMode(%d)", m); }
void grChromakeyValue(GrColor_t v) { record("grChromakeyValue(0x%08X)", v); }
void grConstantColorValue(GrColor_t v) { record("grConstantColorValue(0x%08X)", v); }
void grCullMode(GrCullMode_t m) { record("grCullMode(%d)", m); }
void grDepthBiasLevel(FxI32 l) { record("grDepthBiasLevel(%d)", l); }
void grDepthBufferFunction(GrCmpFnc_t f) { record("grDepthBufferFunction(%d)", f); }
void grDepthMask(FxBool m) { record("grDepthMask(%d)", m); }
void grFogMode(GrFogMode_t m) { record("grFogMode(%d)", m); }
