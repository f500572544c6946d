#pragma once
// Stop of an engine operation that is not part of this system (stream
// writers of read-only chunks): reports "code removed" with its source name
// and line, and stops the program.
[[noreturn]] void _zwCodeRemoved(const char* source, int line);
