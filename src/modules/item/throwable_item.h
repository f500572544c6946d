#pragma once
// Thrown items. For now only their message registration, which has nothing
// to register yet.
namespace TULM::Modules {

class ThrowableItem {
 public:
  static void RegisterThrowableItemMessages() {}
};

}  // namespace TULM::Modules
