// The engine core's test device and counting memory functions, compiled into
// these tests too (placed entities make engine frames).
#include "../engine/core/test_device.cpp"
#include "../engine/core/test_memory.cpp"
