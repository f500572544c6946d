// The engine core's test device and counting memory functions, compiled into
// these tests too (custom controls draw their models through the engine).
#include "../../engine/core/test_device.cpp"
#include "../../engine/core/test_memory.cpp"
