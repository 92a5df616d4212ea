// A graphics-object library's draw list for tests and benchmarks that run the draws themselves:
// entries in draw order (a new one after those of its order), each entry's handle the entry.
#pragma once
#include <list>

#include "pexa/pexa.h"

PexaHandle pexa_list_add(const char *name, uint16_t id, int word, int order, void *data, pexa_draw_func_t func);
void pexa_list_delete(PexaHandle handle);
void pexa_list_delete_by_id(int id, int mask); // every entry whose id matches under the mask
void pexa_list_delete_first(int id);           // the first entry of that id
void *pexa_list_get(int kind);                 // the first entry of the draw-object list, or null
void pexa_list_clear();
const std::list<pexa_draw_object_t> &pexa_list_entries();
