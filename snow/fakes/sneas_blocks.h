// The blocks the scene scripts closed with the recording object and light kinds, in order,
// for the reader's tests. Tests clear the list themselves.
#pragma once
#include <string>
#include <vector>

#include "sneas.h"

struct SneasFakeBlock {
    std::string kind; // "sneasco" or "sneascl"
    EASScriptBlock block;
};
std::vector<SneasFakeBlock> &sneas_fake_blocks();
