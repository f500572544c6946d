#include "uiplayer/vyx_interpreter.h"

#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

VyxActionInterpreter gVyxActionInterpreter;

bool VyxActionInterpreter::initialize(const VyxInitParmsT& parms) {
  mbShutDown = false;
  mpThrownValue = nullptr;
  mnStackFrameBase = 0;
  bool ok = stack.Allocate(parms.iStackSize);
  ok = withStack.Allocate(parms.iCallStackDepth) && ok;
  ok = setTargetStack.Allocate(parms.iCallStackDepth) && ok;
  ok = thisStack.Allocate(parms.iCallStackDepth) && ok;
  return ok;
}

void VyxActionInterpreter::EmptyStacks() {
  stack.Pop(stack.GetCount());
  withStack.Pop(withStack.GetCount());
  setTargetStack.Pop(setTargetStack.GetCount());
  thisStack.Pop(thisStack.GetCount());
  ClearRegisters();
  mpThrownValue = nullptr;
  mnStackFrameBase = 0;
}

void VyxActionInterpreter::shutdown() {
  stack.Free();
  withStack.Free();
  setTargetStack.Free();
  thisStack.Free();
}

VyxValue* VyxActionInterpreter::stackAt(int i) const {
  VyxValue* value = stack.At(i);
  return value != nullptr ? value : VyxGetUndefined();
}

void VyxActionInterpreter::getName(const VyxValue*, KZStringC& out) const { out.Clear(); }

bool VyxActionInterpreter::setVariable(VyxValue* object, const KZStringC* name, VyxValue* value) {
  if (object == nullptr || name == nullptr || !object->getIsDefined()) return false;
  if (object->objectMemberSet(object, name, value) != 0) return true;
  VyxNativeHash* hash = object->ContainsNativeHashVirtual() ? object->GetNativeHashVirtual() : nullptr;
  if (hash == nullptr) return false;
  const bool stored = hash->Set(name, value);
  hash->UpdateObjectMethods(object, name, value == nullptr ? 1 : 0);
  return stored;
}

void VyxActionInterpreter::ClearRegisters() {
  for (VyxValue*& slot : apRegisters) {
    VyxValue* value = slot;
    slot = nullptr;
    if (value != nullptr) value->Release();
  }
}

void VyxActionInterpreter::RegisterReferences() const {
  stack.RegisterReferences();
  withStack.RegisterReferences();
  setTargetStack.RegisterReferences();
  thisStack.RegisterReferences();
  for (VyxValue* value : apRegisters) VyxGC::Mark(value);
}

VyxValue* VyxCB_setInterval(VyxValue*, int) { return VyxGetUndefined(); }
VyxValue* VyxCB_clearInterval(VyxValue*, int) { return VyxGetUndefined(); }
VyxValue* VyxCB_isNaN(VyxValue*, int) { return VyxGetUndefined(); }
VyxValue* VyxCB_unescape(VyxValue*, int) { return VyxGetUndefined(); }
VyxValue* VyxCB_escape(VyxValue*, int) { return VyxGetUndefined(); }
VyxValue* VyxCB_boolean(VyxValue*, int) { return VyxGetUndefined(); }
VyxValue* VyxAS_SetPropFlags(VyxValue*, int) { return VyxGetUndefined(); }

}  // namespace TULM::Vyx
