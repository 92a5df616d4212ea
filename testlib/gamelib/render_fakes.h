// Test doubles for the render modules: a Glide that records every call it gets, and a
// graphics-object library table with just the calls the draw states make.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pexa/pexa.h"

struct RecVertex {
    const void *ptr;
    float x, y, q, s, t;
    uint32_t argb; // the sixth word (packed colour, or a float alpha's bits), read while the layout has it
};

struct RecCall {
    std::string text; // "grCullMode(1)"; draws: "grDrawVertexArray(5, 4)", "grDrawTriangle"
    std::vector<RecVertex> verts;
    std::vector<uint8_t> data; // "grFogTable(64)": the table's entries
};

// The recording Glide (glide_record.cpp): every call in order. The fake library's calls are
// recorded too when it is linked, and dropped otherwise.
void rec_call(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::vector<RecCall> &rec_calls();
std::vector<std::string> rec_texts(); // the calls' texts
void rec_clear();
// What grGet(GR_FOG_TABLE_ENTRIES) answers (64 until set); the tables sent are that long.
void rec_set_fog_table_entries(int entries);

// Textures the fake library knows: find_texture looks them up by name.
extern std::vector<pexa_texture_t> fake_textures;
void fake_pexa_install();
