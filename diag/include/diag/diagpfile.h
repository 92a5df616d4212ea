// The pricing-table file of the ready-made and the operator's own tables: 22 lines in a fixed
// order, the 19 values of the registry's pricing record as "key value", then its three texts as
// "key \"text\"". Position alone decides which setting a line fills.
#pragma once
#include <cstdio>

#include "services/tvreg.h"

constexpr int PRICING_FILE_ENTRIES = 22, PRICING_FILE_VALUES = 19;
// A line: 255 characters, its line end and a NUL.
constexpr int PRICING_LINE_SIZE = 257;
extern const char *const pricing_file_keys[PRICING_FILE_ENTRIES];

// One line into `buffer` (PRICING_LINE_SIZE): CR or LF outside double quotes ends it and stays
// in it. 0 at the end of the file before the first byte, for a line too long or a NUL byte.
int read_pricing_line(FILE *file, char *buffer, int size);
// The record's 19 values and three texts from the file (its pointer words left as they are);
// 1 on success. A table that the registry would refuse fails too, so none ever reaches it.
int read_pricing_stream(FILE *file, pricing_table_t *record, const char *name);
// The same from a cabinet path ("\Tavren Games\...").
int read_pricing_file(const char *path, pricing_table_t *record);
// The record as a file at the host path, written beside and renamed into place: a failure
// leaves the old file and no partial one. 1 on success.
int write_pricing_host_file(const char *host, const pricing_table_t *record);
