// The engine core's test device and counting memory functions, compiled into
// these tests too (the explosion's props live in an engine world).
#include "../engine/core/test_device.cpp"
#include "../engine/core/test_memory.cpp"
