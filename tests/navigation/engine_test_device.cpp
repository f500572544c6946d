// The engine core's test device and counting memory functions, compiled into
// these tests too (graph clients draw the engine's random numbers).
#include "../engine/core/test_device.cpp"
#include "../engine/core/test_memory.cpp"
