/* Visible sectors of track 1, going forward (f) and back (b). */
#define SECTORM_EOL (-1)
#define SECTORM_TRACK1_COUNT 37

int t1msf0[] =
    0 1 2 3 4 5
    SECTORM_EOL;

int t1msf1[] = { 0, 1, 2, 3, 4, 5, 6, SECTORM_EOL };

int t1msf2[] = { 1, 2, 3, 4, 5, 6, 7, SECTORM_EOL };

int t1msf3[] =
    2 3 4 5 6 7 8
    SECTORM_EOL;

int t1msf4[] = { 3, 4, 5, 6, 7, 8, 9, SECTORM_EOL };

int t1msf5[] = { 4, 5, 6, 7, 8, 9, 10, SECTORM_EOL };

int t1msf6[] =
    5 6 7 8 9 10 11
    SECTORM_EOL;

int t1msf7[] = { 6, 7, 8, 9, 10, 11, 12, SECTORM_EOL };

int t1msf8[] = { 7, 8, 9, 10, 11, 12, 13, SECTORM_EOL };

int t1msf9[] =
    8 9 10 11 12 13 14
    SECTORM_EOL;

int t1msf10[] = { 9, 10, 11, 12, 13, 14, 15, SECTORM_EOL };

int t1msf11[] = { 10, 11, 12, 13, 14, 15, 16, SECTORM_EOL };

int t1msf12[] =
    11 12 13 14 15 16 17
    SECTORM_EOL;

int t1msf13[] = { 12, 13, 14, 15, 16, 17, 18, SECTORM_EOL };

int t1msf14[] = { 13, 14, 15, 16, 17, 18, 19, SECTORM_EOL };

int t1msf15[] =
    14 15 16 17 18 19 20
    SECTORM_EOL;

int t1msf16[] = { 15, 16, 17, 18, 19, 20, 21, SECTORM_EOL };

int t1msf17[] = { 16, 17, 18, 19, 20, 21, 22, SECTORM_EOL };

int t1msf18[] =
    17 18 19 20 21 22 23
    SECTORM_EOL;

int t1msf19[] = { 18, 19, 20, 21, 22, 23, 24, SECTORM_EOL };

int t1msf20[] = { 19, 20, 21, 22, 23, 24, 25, SECTORM_EOL };

int t1msf21[] =
    20 21 22 23 24 25 26
    SECTORM_EOL;

int t1msf22[] = { 21, 22, 23, 24, 25, 26, 27, SECTORM_EOL };

int t1msf23[] = { 22, 23, 24, 25, 26, 27, 28, SECTORM_EOL };

int t1msf24[] =
    23 24 25 26 27 28 29
    SECTORM_EOL;

int t1msf25[] = { 24, 25, 26, 27, 28, 29, 30, SECTORM_EOL };

int t1msf26[] = { 25, 26, 27, 28, 29, 30, 31, SECTORM_EOL };

int t1msf27[] =
    26 27 28 29 30 31 32
    SECTORM_EOL;

int t1msf28[] = { 27, 28, 29, 30, 31, 32, 33, SECTORM_EOL };

int t1msf29[] = { 28, 29, 30, 31, 32, 33, 34, SECTORM_EOL };

int t1msf30[] =
    29 30 31 32 33 34 35
    SECTORM_EOL;

int t1msf31[] = { 30, 31, 32, 33, 34, 35, 36, SECTORM_EOL };

int t1msf32[] = { 31, 32, 33, 34, 35, 36, SECTORM_EOL };

int t1msf33[] =
    32 33 34 35 36
    SECTORM_EOL;

int t1msf34[] = { 33, 34, 35, 36, SECTORM_EOL };

int t1msf35[] = { 34, 35, 3