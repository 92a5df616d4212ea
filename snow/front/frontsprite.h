// Sprites of the front end's screens, made hidden at scale 1 in the game's texture context:
// each screen shows them when their turn comes.
#pragma once
#include "geolib.h"
#include "pexa/pexa.h"

inline pexa_sprite_t *front_hidden_sprite(sprite_image_t *image, float x, float y, float depth)
{
    pexa_sprite_t *s = pexa_create_sprite(image, x, y, depth, static_cast<int>(Geolib_GetTextureContext()));
    if (s) {
        s->x_scale = s->y_scale = 1.0f;
        pexa_hide_sprite(s);
        pexa_change_sprite(s);
    }
    return s;
}
