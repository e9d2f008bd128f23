// Placeholder until this command is built.
#include <cstdio>

#include "sysop_local.h"

int sysop_help(int, char**) { fputs("Not built yet.\n", stderr); return 2; }
