#pragma once
// The bullet tracers' effect type. Effect types are not built yet, so
// opening registers nothing.
namespace TULM::Tracer {

inline void Open() {}

}  // namespace TULM::Tracer
