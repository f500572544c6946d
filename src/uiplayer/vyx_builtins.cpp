#include "uiplayer/vyx_builtins.h"

#include "uiplayer/vyx_gc.h"

namespace TULM::Vyx {

VyxError::VyxError(const char* message)
    : VyxObject(8, VyxVFT_Error), msMessage(message != nullptr ? message : "Error"), msName("Error") {}

void VyxScriptColour::SetSprite(VyxValue* sprite) {
  VyxValue* old = pSprite;
  if (sprite != nullptr) sprite->AddRef();
  pSprite = sprite;
  if (old != nullptr) old->Release();
}

void VyxScriptColour::RegisterReferences() {
  VyxObject::RegisterReferences();
  VyxGC::Mark(pSprite);
}

void VyxScriptColour::DestroyGCPointers() {
  SetSprite(nullptr);
  VyxObject::DestroyGCPointers();
}

VyxStringObject::VyxStringObject(VyxString* wrapped) : VyxObject(8, VyxVFT_StringObject), mpString(wrapped) {
  if (mpString != nullptr) mpString->AddRef();
}

void VyxStringObject::DestroyGCPointers() {
  VyxString* old = mpString;
  mpString = nullptr;
  if (old != nullptr) old->Release();
  VyxObject::DestroyGCPointers();
}

}  // namespace TULM::Vyx
