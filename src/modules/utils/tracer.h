#pragma once
// The bullet tracers' effect type, registered with the effects library
// while the global services are built.
#include "effects/types/tracer.h"
