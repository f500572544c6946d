#pragma once
// Thrown items. None is thrown yet, so no body carries the thrown mark
// (property 0x2004) that impulses look for; their message registration has
// nothing to register.
namespace TULM::Modules {

class ThrowableItem {
 public:
  static void RegisterThrowableItemMessages() {}
};

}  // namespace TULM::Modules
