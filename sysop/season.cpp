// Placeholder until this command is built.
#include <cstdio>

#include "sysop_local.h"

int sysop_new_season(int, char**) { fputs("Not built yet.\n", stderr); return 2; }
