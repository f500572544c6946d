#pragma once
// Registration of every class that data can create by name: one table lists
// the 213 classes in registration order with where each creation function
// takes its memory; classes that are in the program register their own
// creation function and size, the others a placeholder (placeholder_entity.h)
// until their code arrives and takes over the table entry.
#include <cstdint>
#include <span>

#include "framework/core/attribute_handler.h"
#include "framework/core/base.h"
#include "framework/core/class_factory.h"
#include "main/placeholder_entity.h"

namespace TULM {

// Registers every placed class with the class factory (id = name hash of the
// class name). Once at start-up; a second call registers nothing new.
void RegisterEntityClasses();

// One line of the registration table.
struct EntityClass {
  const char* name;
  // The subsystem whose code holds the class.
  std::uint8_t subsystem;
  EntityMemory memory;
  // The class's own creation function and size; null while a placeholder
  // stands in for it.
  PXD::CClassFactory::MakeNewFunc makeNew = nullptr;
  std::uint32_t size = 0;
};

// The table, in registration order.
std::span<const EntityClass> GetEntityClasses();

// What is registered for an entry: its own creation function, or the
// placeholder of its memory kind.
PXD::CClassFactory::MakeNewFunc EntityClassMakeNew(const EntityClass& entry);
std::uint32_t EntityClassSize(const EntityClass& entry);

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
