/*
 * Maps type ids to names and make functions in one shared table, and creates loadable objects by
 * looking an id up in it. FactoryInitialize empties the table and fills it through Register, after
 * which Make and Name scan it from the front. Until it has run, they find just the types
 * registered directly.
 */
#include "gesture/gesture_factory.h"

#include <cstring>
#include <new>

namespace KZ::Tarvo {

TarvoVector<FactoryEntry>& Factory::LookupTable() {
  // Placement new into raw bytes keeps the destructor from running at exit, as it would for a
  // plain static object.
  alignas(TarvoVector<FactoryEntry>) static unsigned char storage[sizeof(TarvoVector<FactoryEntry>)];
  static TarvoVector<FactoryEntry>* table = new (storage) TarvoVector<FactoryEntry>();
  return *table;
}

int Factory::Register(FactoryType type, const char* name, FactoryFn fn) {
  TarvoVector<FactoryEntry>& table = LookupTable();
  for (const FactoryEntry& entry : table) {
    if (entry.type == type) {
      Platform()->PlatformAssert(false, "Duplicate typeid found.");
      return 0;
    }
  }
  // The entry starts zeroed and strncpy writes at most 63 of the 64 bytes, so a longer name is cut
  // but still ends in a NUL, and a null name reads as empty.
  FactoryEntry entry{};
  entry.type = type;
  if (name != nullptr) std::strncpy(entry.name, name, sizeof entry.name - 1);
  entry.fn = fn;
  table.push_back(entry);
  return table.good() ? 1 : 0;
}

void* Factory::Make(FactoryType type) {
  if (type == FT_NONE) return nullptr;
  for (const FactoryEntry& entry : LookupTable())
    if (entry.type == type) return entry.fn != nullptr ? entry.fn() : nullptr;
  return nullptr;
}

// The result points into the table entry, so don't keep it across a later Register or
// FactoryInitialize.
const char* Factory::Name(FactoryType type) {
  for (const FactoryEntry& entry : LookupTable())
    if (entry.type == type) return entry.name;
  return nullptr;
}

void FactoryInitialize() {
  static const FactoryEntry kTypes[] = {
      {FT_MACHINEDEFINITION, "MachineDefinition", MakeMachineDefinition},
      {FT_SEQUENCEDEFINITION, "SequenceDefinition", MakeSequenceDefinition},
      {FT_MAGNITUDEPEAK, "MagnitudePeak", MakeMagnitudePeak},
      {FT_MAGNITUDETHRESHOLD, "MagnitudeThreshold", MakeMagnitudeThreshold},
      {FT_ACCELEROMETERATREST, "AccelerometerAtRest", MakeAccelerometerAtRest},
      {FT_ACCELEROMETERORIENTATION, "AccelerometerOrientation", MakeAccelerometerOrientation},
      {FT_ATRESTRESETDELAY, "AtRestResetDelay", MakeAtRestResetDelay},
      {FT_DUALDEVICETRANSITION, "DualDeviceTransition", MakeDualDeviceTransition},
      {FT_ATRESTSETCRITERIA, "AtRestSetCriteria", MakeAtRestSetCriteria},
      {FT_ACCELEROMETERATRESTINPAST, "AccelerometerAtRestInPast", MakeAccelerometerAtRestInPast},
      {FT_BUTTONEDITOR, "ButtonEditor", MakeButtonEditorTransition},
  };
  TarvoVector<FactoryEntry>& table = Factory::LookupTable();
  table.clear();  // a second Initialize registers afresh
  table.reserve(20);
  for (const FactoryEntry& type : kTypes)
    Platform()->PlatformAssert(Factory::Register(type.type, type.name, type.fn) != 0,
                               "Couldn't register a class with the tarvo factory.");
}

}  // namespace KZ::Tarvo
