/*
 * Keeps the first error reported: ZwErrorSet drops later ones, and ZwErrorGet copies the record
 * without clearing it. CurrentRecord chooses between the record inside the engine instance, while
 * the module is open, and a static one otherwise, so callers need not know the engine's state.
 */
#include "engine/core/error.h"

#include "engine/core/engine.h"

namespace {

ZwModuleInfo errorModule;

// Where errors go while the error module is not open (before the engine
// starts and after it stops).
ZwErrorRecord staticErrorRecord = {0, E_ZW_NOERROR};

ZwErrorRecord* CurrentRecord() {
  if (errorModule.numInstances > 0) return static_cast<ZwErrorRecord*>(_zwModuleGlobals(errorModule));
  return &staticErrorRecord;
}

}  // namespace

std::uint32_t _zwerror(std::uint32_t code, ...) { return code; }

void ZwErrorSet(const ZwErrorRecord* error) {
  ZwErrorRecord* record = CurrentRecord();
  if (record->pluginValue != 0 || record->code != E_ZW_NOERROR) return;
  record->code = error->code;
  // Bit 31 marks a core code, so 0x80000013 is stored with plug-in value 0 whatever was passed,
  // while code 12 with value 1 keeps the 1.
  record->pluginValue = (error->code & 0x80000000u) != 0 ? 0 : error->pluginValue;
}

ZwErrorRecord* ZwErrorGet(ZwErrorRecord* out) {
  *out = *CurrentRecord();
  return out;
}

void _zwErrorRecord(std::int32_t pluginValue, std::uint32_t code) {
  const ZwErrorRecord e = {pluginValue, code};
  ZwErrorSet(&e);
}

void _zwErrorResetStatic() { staticErrorRecord = {0, E_ZW_NOERROR}; }

void* _zwErrorOpen(void* instance, std::int32_t offset, std::int32_t) {
  errorModule.globalsOffset = offset;
  ++errorModule.numInstances;
  auto* record = reinterpret_cast<ZwErrorRecord*>(static_cast<char*>(instance) + offset);
  record->pluginValue = 0;
  record->code = E_ZW_NOERROR;
  return instance;
}

void* _zwErrorClose(void* instance, std::int32_t, std::int32_t) {
  --errorModule.numInstances;
  return instance;
}
