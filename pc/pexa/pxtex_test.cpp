#include "pxtest.h"
