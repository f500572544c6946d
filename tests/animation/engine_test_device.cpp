// The engine test device and memory counters for this suite's engine fixtures.
#include "../engine/core/test_device.cpp"
#include "../engine/core/test_memory.cpp"
