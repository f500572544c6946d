// The engine core's test device and counting memory functions, compiled into
// these tests too (entities that bones are read from live in the engine).
#include "../engine/core/test_device.cpp"
#include "../engine/core/test_memory.cpp"
