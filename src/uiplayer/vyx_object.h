#pragma once
// Script objects and their member tables. A VyxNativeHash maps member names
// (compared without case, by the cached 16-bit hash first) to counted values
// in an open-addressed table of power-of-two size whose probes stay within a
// window of 17 slots; "__proto__" and "prototype" live in two slots of their
// own and never take a table slot.
#include <cstdint>

#include "uiplayer/kz_string.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

struct VyxHashItem {
  KZStringC Key;  // invalid: never used; valid and empty: removed; else occupied
  VyxValue* mValue;
};

class VyxNativeHash : public VyxNonGCObject {
 public:
  static constexpr std::uint16_t kPrototypeHash = 1689;
  static constexpr std::uint16_t k__proto__Hash = 27581;
  static constexpr int kWindow = 17;

  explicit VyxNativeHash(int slots);
  ~VyxNativeHash();
  VyxNativeHash(const VyxNativeHash&) = delete;
  VyxNativeHash& operator=(const VyxNativeHash&) = delete;

  // A null value unsets. False when the table could not be had (store lost).
  bool Set(const KZStringC* name, VyxValue* value);
  bool SetIfNotExists(const KZStringC* name, VyxValue* value);
  void Unset(const KZStringC* name);
  VyxValue* Lookup(const KZStringC* name) const;
  void SetAt(int slot, VyxValue* value);

  void Set__Proto__(VyxValue* value);
  void SetPrototype(VyxValue* value);
  void Unset__Proto__() { Set__Proto__(nullptr); }
  void UnsetPrototype() { SetPrototype(nullptr); }
  VyxValue* Get__Proto__() const { return mp__proto__; }
  VyxValue* GetPrototype() const { return mpPrototype; }

  VyxHashItem* GetFirstItem() const;
  VyxHashItem* GetNextItem(const VyxHashItem* item) const;

  void RegisterReferences(VyxValue* owner);
  void DestroyGCPointers();
  void ClearData();
  void UpdateObjectMethods(VyxValue* owner, const KZStringC* name, int removing);

  int GetTotalSize() const { return mnTotalSize; }
  bool HasTable() const { return mpData != nullptr; }
  // Slot index of a name, -1 when absent (tests and iteration helpers).
  int FindSlot(const KZStringC* name) const { return HashFindKey(name); }
  const VyxHashItem* GetSlot(int slot) const { return mpData != nullptr ? &mpData[slot] : nullptr; }
  std::uint32_t GetEventHandlers() const { return nEventHandlers; }
  void SetEventHandlers(std::uint32_t bits) { nEventHandlers = bits; }

  // The probe window of a home slot: [bottom, top].
  static void Window(int capacity, int home, int* bottom, int* top);

 private:
  bool FirstAllocation();
  bool Expand();
  bool HashSet(const KZStringC* name, VyxValue* value);
  int HashFindKey(const KZStringC* name) const;
  static bool SameKey(const VyxHashItem& item, const KZStringC& name);
  static void Claim(VyxHashItem& item, const KZStringC& name, VyxValue* value);
  void FreeTable(VyxHashItem* table, int size, bool releaseValues);

  int mnTotalSize;
  VyxHashItem* mpData = nullptr;
  VyxValue* mp__proto__ = nullptr;
  VyxValue* mpPrototype = nullptr;
  std::uint32_t nEventHandlers = 0;
};

// Names are hashed before they are compared; this computes a name's hash when
// it is not cached yet.
void VyxPrepareName(const KZStringC* name);

class VyxValueWithHash : public VyxValueGC {
 public:
  VyxValueWithHash(int tag, int slots) : VyxValueGC(tag), mHash(slots) {}
  VyxNativeHash* GetNativeHashVirtual() override { return &mHash; }
  bool ContainsNativeHashVirtual() const override { return true; }
  void RegisterReferences() override { mHash.RegisterReferences(this); }
  void DestroyGCPointers() override { mHash.DestroyGCPointers(); }
  VyxNativeHash& GetHash() { return mHash; }

 protected:
  VyxNativeHash mHash;
};

class VyxObject : public VyxValueWithHash {
 public:
  explicit VyxObject(int slots, int tag = VyxVFT_Object) : VyxValueWithHash(tag, slots) {}
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  bool getHasClass() const override { return mbHasClass; }
  void setHasClass(int hasClass) override { mbHasClass = hasClass != 0; }
  bool getIsInMainInst() const { return mbIsInMainInst; }
  void setIsInMainInst(bool inMain) { mbIsInMainInst = inMain; }

  void SetImplementedObjects(VyxArray* interfaces, int count);
  VyxArray* GetImplementedObjects(int* count);
  bool DoesImplementObject(VyxValue* candidate);

 private:
  std::uint8_t mnImplementedObjects = 0;
  bool mbHasClass = false;
  bool mbIsInMainInst = false;
};

class VyxPrototype : public VyxValueWithHash {
 public:
  VyxPrototype();
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) override;
  void RegisterReferences() override;
  void DestroyGCPointers() override;
  VyxValue* GetConstructor() const { return mp__constructor__; }

 private:
  VyxValue* mp__constructor__ = nullptr;
};

// Native callback: (the value it is called on, the number of arguments on the
// interpreter's stack) -> result.
using VyxNativeCallback = VyxValue* (*)(VyxValue* self, int argumentCount);

class VyxNativeFunction : public VyxObject {
 public:
  explicit VyxNativeFunction(VyxNativeCallback callback);
  static VyxNativeFunction* Create(VyxNativeCallback callback);
  VyxNativeCallback pFunc;
  // A stable number for the callback, printed where an address would be.
  unsigned GetFunctionId() const { return mnFunctionId; }

 private:
  unsigned mnFunctionId;
};

class VyxGlobal : public VyxObject {
 public:
  VyxGlobal();
  bool Set(const KZStringC* name, VyxValue* value) { return mHash.Set(name, value); }
  VyxValue* Lookup(const KZStringC* name) const { return mHash.Lookup(name); }
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) override;
};

class VyxGlobalExtensionObject : public VyxObject {
 public:
  VyxGlobalExtensionObject();
  bool Set(const KZStringC* name, VyxValue* value) { return mHash.Set(name, value); }
  VyxValue* Lookup(const KZStringC* name) const { return mHash.Lookup(name); }
};

// What the game derives its script-visible native objects from. The creator
// records the full object size in gnLastEXTObjectAllocSize right before it
// allocates (Create<T> does both).
class VyxExtObject : public VyxValueGC {
 public:
  explicit VyxExtObject(int slots);
  ~VyxExtObject() override;

  template <class T, class... Args>
  static T* Create(Args&&... args) {
    gnLastEXTObjectAllocSize = sizeof(T);
    return VyxNewGC<T>(std::forward<Args>(args)...);
  }

  virtual const char* GetName() = 0;
  virtual void Initialize() = 0;

  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) override;
  VyxNativeHash* GetNativeHashVirtual() override { return mpNativeHash; }
  bool ContainsNativeHashVirtual() const override { return true; }
  void RegisterReferences() override;
  void DestroyGCPointers() override;

  bool SetFunction(const char* name, VyxNativeFunction* function);
  static VyxValue* GetParam(int i);
  static VyxValue* GetUndefinedValue();
  static VyxObject* CreateNewVyxObject(int slots);
  static VyxNativeFunction* CreateNewVyxFunction(VyxNativeCallback callback);
  static void SetVariable(VyxValue* object, const KZStringC* name, VyxValue* value);

  unsigned long GetObjectSize() const { return mnObjectSize; }
  static unsigned long gnLastEXTObjectAllocSize;

 private:
  VyxNativeHash* mpNativeHash;
  unsigned long mnObjectSize;
};

// The native function behind registerClass.
VyxValue* VyxObjRegisterClass(VyxValue* self, int argumentCount);

// Event-handler bit of a member name, 0 when it has none.
std::uint32_t VyxEventHandlerBit(const KZStringC& name);

}  // namespace TULM::Vyx
