// The select scenes' names, apart from the module so that the data writer can take them alone.
#include "sninterp.h"

const char *const sninterp_scene_files[2] = {"sd.mif", "st.mif"};
const char *const sninterp_sled_groups[SNINTERP_SLED_GROUPS] = {"sd_sky", "mountan", "sd_sled_mountian",
                                                                "sd_3d_mountians", "sd_clouds"};
// One group per track in the order of the track-select screen's keys, with the frame second.
const char *const sninterp_track_groups[SNINTERP_TRACK_GROUPS] = {"st_lvl5", "FG_frame", "st_lvl4", "st_lvl1",
                                                                  "st_lvl2", "st_lvl8",  "st_lvl7"};
const char *const sninterp_root_marks[3] = {"camera_root_start", "camera_root_target_logo", "camera_root_sky"};
const char *const sninterp_sled_marks[SNINTERP_KEYS] = {"Sled1", "Sled2", "Sled3", "Sled4", "Sled5", "Sled6"};
const char *const sninterp_track_marks[SNINTERP_KEYS] = {"camera_st_01", "camera_st_02", "camera_st_03",
                                                         "camera_st_04", "camera_st_05", "camera_st_06"};
