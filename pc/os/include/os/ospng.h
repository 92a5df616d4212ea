// PNG frames: 8-bit RGB images written and read through libpng. Several programs dump frames,
// and the tests compare against PNG files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes width x height RGB triples to `path` through a temporary file renamed over it, so a
// reader never sees half a file. False (with a message on stderr) on failure.
bool os_png_write(const std::string &path, const uint8_t *rgb, int width, int height);

// Reads an 8-bit RGB or RGBA PNG (alpha dropped) into `rgb`. False, with a message on stderr,
// when the file is missing, not a PNG, or of another kind.
bool os_png_read(const std::string &path, std::vector<uint8_t> *rgb, int *width, int *height);
