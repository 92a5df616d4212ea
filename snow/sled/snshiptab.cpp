// The sled tables shared with the kit writer, apart from the code that uses them so that the
// writer links without the game.
#include "snship.h"

const char *const snship_part_names[SNSHIP_PARTS] = {"root",     "right_suspension", "right_ski",
                                                     "left_suspension", "left_ski",  "body",
                                                     "windshield", "handle",     "tread"};

// Our own placements: skis ahead on their suspensions, the body over the root, windshield and
// handlebar on the body, the tread behind.
const snship_joint_place_t snship_joint_places[SNSHIP_PARTS] = {
    {"ROOT", {0.0f, 0.0f, 0.0f}, -1},
    {"right_suspension", {0.6f, 0.3f, 0.9f}, 0},
    {"right_ski", {0.0f, -0.3f, 0.2f}, 1},
    {"left_suspension", {-0.6f, 0.3f, 0.9f}, 0},
    {"left_ski", {0.0f, -0.3f, 0.2f}, 3},
    {"body", {0.0f, 0.5f, 0.0f}, 0},
    {"windshield", {0.0f, 0.5f, 0.6f}, 5},
    {"handle", {0.0f, 0.45f, 0.3f}, 5},
    {"tread", {0.0f, 0.2f, -0.8f}, 0},
};

const char *const snship_model_files[] = {"hogl1", "hogl2", "hogl3", "hogl4", "shog", "catl1", "catl2", "catl3",
                                          "catl4", "scat",  "spyl1", "spyl2", "spyl3", "spyl4", "sspy", "jaml1",
                                          "jaml2", "jaml3", "jaml4", "sjam",  "apel1", "apel2", "apel3", "apel4",
                                          "sape",  "cisl1", "cisl2", "cisl3", "cisl4", "scis",  nullptr};
