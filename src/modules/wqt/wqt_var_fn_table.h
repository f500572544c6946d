#pragma once
// The table of animation variable functions that the character-control
// runtime evaluates; nothing to register until the runtime arrives.
namespace TULM::Modules {

inline void WQTVarFnTable_Open() {}

}  // namespace TULM::Modules
