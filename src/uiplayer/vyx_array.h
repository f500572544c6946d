#pragma once
// The script Array: a collected object holding a dense, growable vector of
// counted values (null slots read as undefined), with numeric member names
// mapped onto the vector. Only length, push, splice and sortOn do work; the
// other standard method names answer undefined.
#include "uiplayer/vyx_object.h"

namespace TULM::Vyx {

class VyxArray : public VyxObject {
 public:
  // Indices above this are refused (nothing changes).
  static constexpr int kMaxIndex = 1 << 20;

  VyxArray();
  static VyxArray* Create();

  VyxValue* get(int i) const;
  // False when nothing was stored: a negative or too large index, or no room.
  bool set(int i, VyxValue* value);
  int GetLength() const { return mnLength; }
  int GetCapacity() const { return mnCapacity; }
  using VyxValue::toString;
  void toString(KZStringC& text, const char* separator) const;

  VyxValue* objectMemberLookup(VyxValue* self, const KZStringC* name) override;
  int objectMemberSet(VyxValue* self, const KZStringC* name, VyxValue* value) override;
  void DestroyGCPointers() override;
  void RegisterReferences() override;

  static VyxValue* sMethod_push(VyxValue* self, int argumentCount);
  static VyxValue* sMethod_splice(VyxValue* self, int argumentCount);
  static VyxValue* sMethod_sortOn(VyxValue* self, int argumentCount);
  static VyxValue* sMethod_undefined(VyxValue* self, int argumentCount);
  static void CleanNativeFunctions();

 private:
  bool _reserve(int n);
  void SetAt(int i, VyxValue* value);

  VyxValue** mpValues = nullptr;
  int mnCapacity = 0;
  int mnLength = 0;
};

}  // namespace TULM::Vyx
