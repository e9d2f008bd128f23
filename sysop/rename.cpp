// Placeholder until this command is built.
#include <cstdio>

#include "sysop_local.h"

int sysop_rename(int, char**) { fputs("Not built yet.\n", stderr); return 2; }
int sysop_delete(int, char**) { fputs("Not built yet.\n", stderr); return 2; }
