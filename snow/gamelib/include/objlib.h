// Display objects: a geometry object with a draw state and a matrix, put on the screen by an
// entry of the graphics-object library's draw list whose callback draws it. The records belong
// to their callers (often inside larger records); the library keeps a registry of the records
// it has on the draw list, so that walks of the list never take another user's entry for one.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "gamelib_types.h"
#include "geolib.h"
#include "pexa/pexa.h"

#define OBJLIB_MAGIC_LIVE 0x38921FACu
#define OBJLIB_MAGIC_FREED 0x9812A831u
// As many as the draw list holds.
#define OBJLIB_MAX_OBJECTS PEXA_MAX_DRAW_OBJECTS

struct ObjlibObject {
    uint32_t magic;                 // OBJLIB_MAGIC_LIVE or OBJLIB_MAGIC_FREED
    PexaHandle drawObject;          // the draw-list entry; null until added
    GeolibObject *geometry;
    const GameDrawState *drawState; // the default state after Objlib_InitObject
    uint32_t color;                 // packed colour, alpha in the top byte; 0 after Objlib_InitObject
    Matrix *matrix;                 // what the draw callback uses; &ownMatrix after Objlib_InitObject
    Matrix ownMatrix;
};

// Clears the record and makes it live with the default draw state and an identity matrix. A
// record that still had a draw-list entry (initialised again without a removal) loses it.
void Objlib_InitObject(ObjlibObject *object);
// Adds the object's draw-list entry (pexa_add_draw_object(name, id, 0, drawOrder, object,
// drawFunc)); an object that already has one gets a new one in its place. The record must stay
// where it is until it is removed.
void Objlib_AddObject(ObjlibObject *object, const char *name, int id, int drawOrder, GeolibObject *geometry,
                      pexa_draw_func_t drawFunc);
// The geometry of that name, added as by Objlib_AddObject; null (nothing added) when there is none.
GeolibObject *Objlib_AddGeomObject(ObjlibObject *object, const char *name, int id, int drawOrder,
                                   const char *geometryName, pexa_draw_func_t drawFunc);
// One display object for every geometry whose name begins with `prefix`, in an array of records of
// `recordSize` bytes each (at least sizeof(ObjlibObject), a multiple of its alignment; the
// caller's own fields may follow each object). The caller frees the array with free(). Null
// when nothing matches or the array cannot be made; `outCount` (may be null) gets the count.
ObjlibObject *Objlib_AddMultipleGeomObjects(int recordSize, const char *name, int id, int drawOrder,
                                            const char *prefix, pexa_draw_func_t drawFunc, int *outCount);

// Deletes the object's draw-list entry when it has one, clears the record and marks it freed.
// Removing twice does nothing more. Gives 0.
int Objlib_RemoveObject(ObjlibObject *object);
// Removes every display object whose draw-list entry has this 16-bit id; other users' entries
// stay.
void Objlib_RemoveObjectsById(int id);
void Objlib_RemoveAll();

// The display object of the first of our draw-list entries with that name (ignoring case) or
// id, or null.
ObjlibObject *Objlib_FindObjectByName(const char *name);
ObjlibObject *Objlib_FindObjectById(int id);

// Null points the object back at its own matrix.
void Objlib_SetMatrix(ObjlibObject *object, Matrix *matrix);
// Set / clear the hidden bit of the object's draw-list entry; give the entry (null when none).
pexa_draw_object_t *Objlib_HideObject(ObjlibObject *object);
pexa_draw_object_t *Objlib_ShowObject(ObjlibObject *object);
// Keep a word of the caller's in the object's draw-list entry; give the entry (null when none).
pexa_draw_object_t *Objlib_SetEntryWord9(ObjlibObject *object, uint32_t value);
pexa_draw_object_t *Objlib_SetEntryWord8(ObjlibObject *object, uint32_t value);
ObjlibObject *Objlib_ReturnObject(ObjlibObject *object);
