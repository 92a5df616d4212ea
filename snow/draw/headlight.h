// Headlights and tail lights.
#pragma once

void headlight_init();
