// The engine core's test device and counting memory functions, compiled into
// these tests too (actors are entities, whose frames live in the engine).
#include "../engine/core/test_device.cpp"
#include "../engine/core/test_memory.cpp"
