// The engine core's test device and counting memory functions, compiled into
// these tests too (the render poll draws through real engine cameras).
#include "../../engine/core/test_device.cpp"
#include "../../engine/core/test_memory.cpp"
