#pragma once
// Registration of every class that data can create by name: one table lists
// the 213 classes in registration order with where each creation function
// takes its memory, and each class's own creation function and size.
#include <cstdint>
#include <span>

#include "framework/core/attribute_handler.h"
#include "framework/core/base.h"
#include "framework/core/class_factory.h"

namespace TULM {

// Where a creation function takes the object's memory.
enum class EntityMemory : std::uint8_t {
  kEntityAllocator,  // the framework's allocation policy (the common form)
  kHeapAligned16,    // the general heap, aligned to 16 bytes
  kHeap,             // the general heap
};

// Registers every placed class with the class factory (id = name hash of the
// class name). Once at start-up; a second call registers nothing new.
void RegisterEntityClasses();

// One line of the registration table.
struct EntityClass {
  const char* name;
  // The subsystem whose code holds the class.
  std::uint8_t subsystem;
  EntityMemory memory;
  // The class's own creation function and size.
  PXD::CClassFactory::MakeNewFunc makeNew;
  std::uint32_t size;
};

// The table, in registration order.
std::span<const EntityClass> GetEntityClasses();


namespace Modules {

// The debug HUD's placed settings: an attribute handler without data of its
// own that copies its section's crosshair effect GUID into the debug HUD.
class DebugHUDAttrs : public PXD::CAttributeHandler, public Framework::BaseAllocationPolicy {
 public:
  explicit DebugHUDAttrs(const PXD::CAttributePacket& packet);

  // Null when the allocation failed.
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
};

}  // namespace Modules

}  // namespace TULM
