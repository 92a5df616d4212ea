// The rider tables: characters, skeleton joints and the files, shared with the kit writer.
#include "snplayer.h"

// Holds the riders' fixed data, tied together by position and by name. A character's library
// number indexes snplayer_library_files, and its model names match snplayer_model_files when case
// is ignored, as with "mrfl2" and "mrfL2". Characters 1 and 7 share library 1, so eight characters
// need only seven libraries. In the joint table each parent stands before its children, so new
// joints must keep that order and leave the existing indices alone.
const snplayer_character_t snplayer_characters[SNPLAYER_CHARACTERS] = {
    {{"dirL1", "dirL2", "dirL3", "dirL4", "dirL5"}, {"dirL1", "dirL2", "dirL3", "dirL4", "dirL5"}, 0, 22, 0},
    {{"maiL1", "maiL2", "maiL3", "maiL4", "maiL5"}, {"maiL1", "maiL2", "maiL3", "maiL4", "maiL5"}, 1, 25, 0},
    {{"ag5L1", "ag5l2", "ag5l3", "ag5l4", "ag5l5"}, {"ag5L1", "ag5l2", "ag5l3", "ag5l4", "ag5l5"}, 2, 26, 1},
    {{"quiL1", "quiL2", "quiL3", "quiL4", "quiL5"}, {"quiL1", "quiL2", "quiL3", "quiL4", "quiL5"}, 3, 25, 1},
    {{"ponL1", "ponL2", "ponL3", "ponL4", "ponL5"}, {"ponL1", "ponL2", "ponL3", "ponL4", "ponL5"}, 4, 23, 1},
    {{"canL1", "canl2", "canl3", "canl4", "canl5"}, {"canL1", "canl2", "canl3", "canl4", "canl5"}, 5, 24, 0},
    {{"mrfL1", "mrfL2", "mrfL3", "mrfL4", "mrfL5"}, {"mrfL1", "mrfl2", "mrfl3", "mrfl4", "mrfl5"}, 6, 22, 1},
    {{"maiL1", "maiL2", "maiL3", "maiL4", "maiL5"}, {"maiL1", "maiL2", "maiL3", "maiL4", "maiL5"}, 1, 25, 0},
};

// The body below "sledbone": a seated rider, the pelvis over the sled's seat.
const snplayer_joint_place_t snplayer_joint_places[SNPLAYER_BODY_JOINTS] = {
    {"pelvis", {0.0f, 0.35f, -0.25f}, -1},     {"spine1", {0.0f, 0.15f, 0.0f}, 0},
    {"spine2", {0.0f, 0.15f, 0.02f}, 1},       {"neck", {0.0f, 0.2f, 0.0f}, 2},
    {"head", {0.0f, 0.12f, 0.02f}, 3},         {"l_clavicle", {-0.1f, 0.15f, 0.0f}, 2},
    {"l_upperarm", {-0.12f, 0.0f, 0.0f}, 5},   {"l_forearm", {-0.04f, -0.14f, 0.18f}, 6},
    {"l_hand", {0.0f, -0.02f, 0.2f}, 7},       {"r_clavicle", {0.1f, 0.15f, 0.0f}, 2},
    {"r_upperarm", {0.12f, 0.0f, 0.0f}, 9},    {"r_forearm", {0.04f, -0.14f, 0.18f}, 10},
    {"r_hand", {0.0f, -0.02f, 0.2f}, 11},      {"l_thigh", {-0.13f, -0.02f, 0.05f}, 0},
    {"l_calf", {0.0f, -0.04f, 0.38f}, 13},     {"l_foot", {0.0f, -0.32f, 0.04f}, 14},
    {"r_thigh", {0.13f, -0.02f, 0.05f}, 0},    {"r_calf", {0.0f, -0.04f, 0.38f}, 16},
    {"r_foot", {0.0f, -0.32f, 0.04f}, 17},     {"l_toe", {0.0f, -0.04f, 0.12f}, 15},
    {"r_toe", {0.0f, -0.04f, 0.12f}, 18},      {"hat", {0.0f, 0.14f, 0.0f}, 4},
    {"l_fingers", {0.0f, 0.0f, 0.07f}, 8},     {"r_fingers", {0.0f, 0.0f, 0.07f}, 12},
    {"pack", {0.0f, 0.04f, -0.14f}, 2},
};

// Five levels for each library, in library order, so a file sits at library * 5 + level: library 2
// at level 3 is entry 13, "ag5l4". The extra "pshd" comes last, at 35, and does not shift the
// others.
const char *const snplayer_model_files[SNPLAYER_MODEL_SETS + 1] = {
    "dirL1", "dirL2", "dirL3", "dirL4", "dirL5", "maiL1", "maiL2", "maiL3", "maiL4", "maiL5", "ag5L1", "ag5l2",
    "ag5l3", "ag5l4", "ag5l5", "quiL1", "quiL2", "quiL3", "quiL4", "quiL5", "ponL1", "ponL2", "ponL3", "ponL4",
    "ponL5", "canL1", "canl2", "canl3", "canl4", "canl5", "mrfL1", "mrfL2", "mrfL3", "mrfL4", "mrfL5", "pshd",
};

const char *const snplayer_library_files[SNPLAYER_LIBRARIES] = {"dir.sal", "mai.sal", "ag5.sal", "qui.sal",
                                                                 "pon.sal", "cdy.sal", "flk.sal"};

// The character must be 0..7, as nothing is checked here. The count includes the "sledbone" where
// there is one: character 2 has 25 body joints and that bone, 26.
int32_t snplayer_joint_count(int32_t character) { return snplayer_characters[character].joints; }
// Non-zero for characters 2, 3, 4 and 6, whose tricks can move the sled.
int32_t snplayer_sledbone_root(int32_t character) { return snplayer_characters[character].sledbone_root; }

