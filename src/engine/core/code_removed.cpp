/*
 * Passes the caller's source name and line to OSPanic, which halts.
 */
#include "engine/core/code_removed.h"

#include "console/os.h"

void _zwCodeRemoved(const char* source, int line) { OSPanic(source, line, "code removed"); }
