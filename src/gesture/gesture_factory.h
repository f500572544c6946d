#pragma once
// The type factory: every loadable object is made by its type id.
#include "gesture/gesture.h"
#include "gesture/tarvo_vector.h"

namespace KZ::Tarvo {

// Makes a new object of one type with the platform's storage, or null.
using FactoryFn = void* (*)();

struct FactoryEntry {
  FactoryType type;
  char name[64];
  FactoryFn fn;
};

class Factory {
 public:
  // Adds a type; a type already registered is reported ("Duplicate typeid
  // found.") and refused with 0. Otherwise returns the table's mGood.
  static int Register(FactoryType type, const char* name, FactoryFn fn);
  // A new object of the type, or null for FT_NONE, an unregistered type or
  // a failed allocation. T must be the class registered under `type`.
  template <typename T>
  static void MakeObject(T** out, FactoryType type) {
    *out = static_cast<T*>(Make(type));
  }
  static void* Make(FactoryType type);
  // The registered name of a type, or null.
  static const char* Name(FactoryType type);
  // The table of registered types (never destroyed: the platform that
  // holds its storage may go first at exit).
  static TarvoVector<FactoryEntry>& LookupTable();
};

// Reserves 20 entries and registers the eleven loadable types in id order.
void FactoryInitialize();

// The make functions of the loadable types, in type-id order.
void* MakeMachineDefinition();
void* MakeSequenceDefinition();
void* MakeMagnitudePeak();
void* MakeMagnitudeThreshold();
void* MakeAccelerometerAtRest();
void* MakeAccelerometerOrientation();
void* MakeAtRestResetDelay();
void* MakeDualDeviceTransition();
void* MakeAtRestSetCriteria();
void* MakeAccelerometerAtRestInPast();
void* MakeButtonEditorTransition();

}  // namespace KZ::Tarvo
