// Private seams between the kit's policy (kit.cpp) and its Linux parts.
#pragma once

#include "kit.h"

// The real backend: the transport chosen by kit_start.
const KitBackend& kit_linux_backend();
// Appends one line to the sysop log (with a time stamp); never to the caller.
void kit_log_write(const char* line);
