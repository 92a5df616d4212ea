/* Visible sectors of track 1, going forward (f) and back (b). */
#define SECTORM_EOL (-1)
#define SECTORM_TRACK1_CO