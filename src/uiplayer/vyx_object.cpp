/*
 * Implements the script object model: a hash table holds each object's members, and objects find
 * inherited ones by walking `__proto__` links from table to table. The table keeps `prototype` and
 * `__proto__` in fields of their own and holds one reference per stored value, which the collector
 * hooks mark or drop. Object kinds add names of their own through objectMemberLookup and
 * objectMemberSet. findChild resolves a script name in order: built-in names, the start object's
 * chain, the global extension object, then the global object. It reads `this` and `super` from the
 * interpreter's this and with stacks.
 */
#include "uiplayer/vyx_object.h"

#include <strings.h>

#include <cstring>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_script_function.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

namespace {

// Prototype chains are script data and may form a loop: walks stop here.
constexpr int kMaxChain = 256;

// A slot has three states: an invalid key was never used, a valid empty key was removed, and a
// valid non-empty key is occupied. Set stores nothing under an empty name, as such a key would
// read as removed.
bool IsOccupied(const VyxHashItem& item) { return item.Key.IsValid() && !item.Key.IsEmpty(); }
bool IsRemoved(const VyxHashItem& item) { return item.Key.IsValid() && item.Key.IsEmpty(); }

// The hash must already be computed, so callers run VyxPrepareName first. Comparing it before the
// text turns most other names away cheaply.
bool IsNamed(const KZStringC& name, std::uint16_t hash, const char* text) {
  return name.GetHashValue() == hash && name.EqualNoCase(text);
}

VyxNativeHash* HashOf(VyxValue* value) {
  return value != nullptr && value->ContainsNativeHashVirtual() ? value->GetNativeHashVirtual() : nullptr;
}

// Null both when the value has no hash and when its link is unset, so a chain walk ends the same
// way in either case.
VyxValue* ProtoOf(VyxValue* value) {
  VyxNativeHash* hash = HashOf(value);
  return hash != nullptr ? hash->Get__Proto__() : nullptr;
}

const KZStringC& Constant(StringCode code) { return StringPool::GetString(code); }

}  // namespace

// A hash of 0 counts as not yet computed. The const is cast away because the hash is cached inside
// the string, and the table code reads it from there without computing it.
void VyxPrepareName(const KZStringC* name) {
  if (name != nullptr && name->GetHashValue() == 0) const_cast<KZStringC*>(name)->CalculateHashValue();
}

// ---------------------------------------------------------------------------

VyxNativeHash::VyxNativeHash(int slots) {
  // Rounds up to a power of two, since home slots are found by masking with the size minus 1: 11
  // slots become 16, and 0 becomes 1. The table itself is allocated on the first Set.
  int size = 1;
  while (size < slots && size < (1 << 30)) size <<= 1;
  mnTotalSize = size;
}

// Frees the table but releases none of the values in it. ClearData and DestroyGCPointers are the
// calls that give the references back.
VyxNativeHash::~VyxNativeHash() {
  if (mpData != nullptr) FreeTable(mpData, mnTotalSize, false);
  mpData = nullptr;
}

// Gives the inclusive slot range in which a key may lie, kept inside the table without wrapping
// round. In the middle of a large table that is 8 slots either side: capacity 64 and home 20 give
// 12 to 28. Near an end the range shifts inward, and a small table is searched whole. Insert,
// lookup and Expand must all use this same range, or stored keys could not be found again.
void VyxNativeHash::Window(int capacity, int home, int* bottom, int* top) {
  if (capacity <= kWindow - 1) {
    *bottom = 0;
    *top = capacity - 1;
  } else if (home < 8) {
    *bottom = 0;
    *top = kWindow - 1;
  } else if (home + 8 <= capacity - 1) {
    *bottom = home - 8;
    *top = home + 8;
  } else {
    *bottom = capacity - kWindow < 0 ? 0 : capacity - kWindow;
    *top = capacity - 1;
  }
}

namespace {

// Null when there is no pool or it is exhausted. The pool hands out raw memory, so each slot is
// constructed in place with an invalid key, the mark of a never-used slot.
VyxHashItem* NewTable(int size) {
  if (gpNonGCPoolManager == nullptr) return nullptr;
  auto* table = static_cast<VyxHashItem*>(gpNonGCPoolManager->Allocate(sizeof(VyxHashItem) * size));
  if (table == nullptr) return nullptr;
  for (int i = 0; i < size; ++i) ::new (&table[i]) VyxHashItem{KZStringC(KZStringC::InvalidString), nullptr};
  return table;
}

// Places a key whose hash is computed, taking over the given reference;
// false when the window has no room.
bool Place(VyxHashItem* table, int size, VyxHashItem& moved) {
  const int home = moved.Key.GetHashValue() & (size - 1);
  int bottom = 0;
  int top = 0;
  VyxNativeHash::Window(size, home, &bottom, &top);
  auto take = [&](VyxHashItem& slot) {
    slot.Key = static_cast<KZStringC&&>(moved.Key);
    slot.mValue = moved.mValue;
  };
  // Upward from home first, then downward, the same order as HashFindKey. A key placed in another
  // order could lie behind a never-used slot, where lookup stops.
  for (int i = home; i <= top; ++i) {
    if (!table[i].Key.IsValid()) {
      take(table[i]);
      return true;
    }
  }
  for (int i = home - 1; i >= bottom; --i) {
    if (!table[i].Key.IsValid()) {
      take(table[i]);
      return true;
    }
  }
  return false;
}

}  // namespace

// The size must be the one the table was allocated with, as the pool is given it back. Expand
// passes false for releaseValues because the references have moved to the new table or still
// belong to the old one.
void VyxNativeHash::FreeTable(VyxHashItem* table, int size, bool releaseValues) {
  for (int i = 0; i < size; ++i) {
    VyxHashItem& item = table[i];
    if (!item.Key.IsValid()) continue;  // never used: nothing to release
    VyxValue* value = item.mValue;
    item.mValue = nullptr;
    if (releaseValues && value != nullptr) value->Release();
    item.Key.Invalidate();
  }
  if (gpNonGCPoolManager != nullptr) gpNonGCPoolManager->Deallocate(table, sizeof(VyxHashItem) * size);
}

bool VyxNativeHash::FirstAllocation() {
  mpData = NewTable(mnTotalSize);
  return mpData != nullptr;
}

bool VyxNativeHash::SameKey(const VyxHashItem& item, const KZStringC& name) {
  return IsOccupied(item) && item.Key.EqualNoCaseHash(name);
}

// Takes a new reference and overwrites the slot without releasing anything, so the slot must be
// never used or removed, where the value is null. The value itself must not be null; Set sends
// null to Unset instead.
void VyxNativeHash::Claim(VyxHashItem& item, const KZStringC& name, VyxValue* value) {
  item.Key.Validate(name);
  value->AddRef();
  item.mValue = value;
}

// Returns the slot, or -1. A never-used slot ends the search, because an insert would have taken
// it before going further. This holds since Unset leaves its slot valid: making it invalid again
// would cut off keys stored beyond it.
int VyxNativeHash::HashFindKey(const KZStringC* name) const {
  if (mpData == nullptr) return -1;
  const int home = name->GetHashValue() & (mnTotalSize - 1);
  if (!mpData[home].Key.IsValid()) return -1;
  if (SameKey(mpData[home], *name)) return home;
  int bottom = 0;
  int top = 0;
  Window(mnTotalSize, home, &bottom, &top);
  for (int i = home + 1; i <= top; ++i) {
    if (!mpData[i].Key.IsValid()) return -1;
    if (SameKey(mpData[i], *name)) return i;
  }
  for (int i = home - 1; i >= bottom; --i) {
    if (!mpData[i].Key.IsValid()) return -1;
    if (SameKey(mpData[i], *name)) return i;
  }
  return -1;
}

// Needs an allocated table and a computed hash. The loop starts again after Expand because the
// home slot depends on the size: hash 43 has home 3 in 8 slots but 11 in 16.
bool VyxNativeHash::HashSet(const KZStringC* name, VyxValue* value) {
  for (;;) {
    const int home = name->GetHashValue() & (mnTotalSize - 1);
    VyxHashItem& homeItem = mpData[home];
    if (!homeItem.Key.IsValid()) {
      Claim(homeItem, *name, value);
      return true;
    }
    if (SameKey(homeItem, *name)) {
      SetAt(home, value);
      return true;
    }
    // A removed slot is noted but not taken yet, as the key may still lie further along the
    // window. Taking it at once could store the same key twice.
    int firstFree = IsRemoved(homeItem) ? home : -1;
    int bottom = 0;
    int top = 0;
    Window(mnTotalSize, home, &bottom, &top);
    for (int pass = 0; pass < 2; ++pass) {
      const int step = pass == 0 ? 1 : -1;
      for (int i = home + step; i >= bottom && i <= top; i += step) {
        VyxHashItem& item = mpData[i];
        // A never-used slot proves the key is absent, so it is claimed here, even when a removed
        // slot was passed on the way.
        if (!item.Key.IsValid()) {
          Claim(item, *name, value);
          return true;
        }
        if (IsRemoved(item)) {
          if (firstFree < 0) firstFree = i;
        } else if (SameKey(item, *name)) {
          SetAt(i, value);
          return true;
        }
      }
    }
    // The whole window has now been searched without finding the key, so the first removed slot
    // can be reused. Only when there is none does the table grow.
    if (firstFree >= 0) {
      Claim(mpData[firstFree], *name, value);
      return true;
    }
    if (!Expand()) return false;
  }
}

// Doubles the table (more while the keys do not fit their windows); removed
// slots do not survive. The references move with their keys.
bool VyxNativeHash::Expand() {
  // From 8 slots it tries 16, then 32 and so on up to 1 << 24. Until one size takes all the keys
  // the old table stays in use, so a false return leaves the members as they were.
  for (int size = mnTotalSize * 2; size > 0 && size <= (1 << 24); size *= 2) {
    VyxHashItem* table = NewTable(size);
    if (table == nullptr) return false;
    bool fits = true;
    for (int i = 0; i < mnTotalSize && fits; ++i) {
      if (!IsOccupied(mpData[i])) continue;
      // The key is copied rather than moved out of the old table, so a size that does not fit can
      // be dropped and the next one tried. The value pointer goes along without a new reference.
      VyxHashItem moved{mpData[i].Key, mpData[i].mValue};
      fits = Place(table, size, moved);
    }
    if (!fits) {
      FreeTable(table, size, false);
      continue;
    }
    FreeTable(mpData, mnTotalSize, false);
    mpData = table;
    mnTotalSize = size;
    return true;
  }
  return false;
}

// A null value removes the name, and an empty name is accepted but stores nothing. The two link
// names go to their fields and never reach the table through here. False means a null name or a
// table that could not be allocated or grown.
bool VyxNativeHash::Set(const KZStringC* name, VyxValue* value) {
  if (name == nullptr) return false;
  if (value == nullptr) {
    Unset(name);
    return true;
  }
  if (name->GetLength() == 0) return true;
  VyxPrepareName(name);
  if (IsNamed(*name, kPrototypeHash, "prototype")) {
    SetPrototype(value);
    return true;
  }
  if (IsNamed(*name, k__proto__Hash, "__proto__")) {
    Set__Proto__(value);
    return true;
  }
  if (mpData == nullptr && !FirstAllocation()) return false;
  return HashSet(name, value);
}

// A name that already has a value keeps it, and the call still returns true. A slot whose value is
// null counts as not existing.
bool VyxNativeHash::SetIfNotExists(const KZStringC* name, VyxValue* value) {
  if (Lookup(name) != nullptr) return true;
  return Set(name, value);
}

void VyxNativeHash::Unset(const KZStringC* name) {
  if (name == nullptr || name->GetLength() == 0) return;
  VyxPrepareName(name);
  const int slot = HashFindKey(name);
  if (slot >= 0) {
    VyxHashItem& item = mpData[slot];
    // Clearing makes the key empty but still valid, which marks the slot as removed. The value is
    // detached before Release, so whatever Release sets off no longer finds it in the table.
    item.Key.Clear();
    VyxValue* old = item.mValue;
    item.mValue = nullptr;
    if (old != nullptr) old->Release();
    return;
  }
  if (IsNamed(*name, kPrototypeHash, "prototype")) {
    UnsetPrototype();
  } else if (IsNamed(*name, k__proto__Hash, "__proto__")) {
    Unset__Proto__();
  }
}

VyxValue* VyxNativeHash::Lookup(const KZStringC* name) const {
  if (name == nullptr || name->GetLength() == 0) return nullptr;
  VyxPrepareName(name);
  const int slot = HashFindKey(name);
  if (slot >= 0) return mpData[slot].mValue;
  if (IsNamed(*name, kPrototypeHash, "prototype")) return mpPrototype;
  if (IsNamed(*name, k__proto__Hash, "__proto__")) return mp__proto__;
  return nullptr;
}

// Ignores slots that are not occupied. The new value gains its reference before the old one loses
// its own, so storing the value already held cannot destroy it in between.
void VyxNativeHash::SetAt(int slot, VyxValue* value) {
  if (mpData == nullptr || slot < 0 || slot >= mnTotalSize || !IsOccupied(mpData[slot])) return;
  VyxValue* old = mpData[slot].mValue;
  if (value != nullptr) value->AddRef();
  mpData[slot].mValue = value;
  if (old != nullptr) old->Release();
}

void VyxNativeHash::Set__Proto__(VyxValue* value) {
  VyxValue* old = mp__proto__;
  if (value != nullptr) value->AddRef();
  mp__proto__ = value;
  if (old != nullptr) old->Release();
}

void VyxNativeHash::SetPrototype(VyxValue* value) {
  VyxValue* old = mpPrototype;
  if (value != nullptr) value->AddRef();
  mpPrototype = value;
  if (old != nullptr) old->Release();
}

VyxHashItem* VyxNativeHash::GetFirstItem() const {
  if (mpData == nullptr) return nullptr;
  for (int i = 0; i < mnTotalSize; ++i) {
    if (IsOccupied(mpData[i])) return &mpData[i];
  }
  return nullptr;
}

// The item must point into the current table, as its index comes from pointer subtraction. A Set
// that grows the table invalidates it; Unset leaves slots in place, so a walk can go on after one.
VyxHashItem* VyxNativeHash::GetNextItem(const VyxHashItem* item) const {
  if (mpData == nullptr || item == nullptr) return nullptr;
  for (int i = static_cast<int>(item - mpData) + 1; i < mnTotalSize; ++i) {
    if (IsOccupied(mpData[i])) return &mpData[i];
  }
  return nullptr;
}

// Every slot is passed on, so Mark also gets null for never-used and removed slots and for unset
// links.
void VyxNativeHash::RegisterReferences(VyxValue*) {
  VyxGC::Mark(mp__proto__);
  VyxGC::Mark(mpPrototype);
  if (mpData == nullptr) return;
  for (int i = 0; i < mnTotalSize; ++i) VyxGC::Mark(mpData[i].mValue);
}

// Drops the references but keeps the table and its keys, so slots stay occupied with a null value.
// GetFirstItem and GetNextItem still return such slots, while Lookup gives null for them.
void VyxNativeHash::DestroyGCPointers() {
  Unset__Proto__();
  UnsetPrototype();
  if (mpData != nullptr) {
    for (int i = 0; i < mnTotalSize; ++i) {
      VyxValue* value = mpData[i].mValue;
      mpData[i].mValue = nullptr;
      if (value != nullptr) value->Release();
    }
  }
  nEventHandlers = 0;
}

void VyxNativeHash::ClearData() {
  Unset__Proto__();
  UnsetPrototype();
  if (mpData != nullptr) {
    // The table is detached before its values are released, so code run by a Release sees a hash
    // without a table. The size is kept, and a later Set allocates that many slots again.
    VyxHashItem* table = mpData;
    mpData = nullptr;
    FreeTable(table, mnTotalSize, true);
  }
  nEventHandlers = 0;
}

std::uint32_t VyxEventHandlerBit(const KZStringC& name) {
  static const struct {
    const char* name;
    std::uint32_t bit;
  } kHandlers[] = {
      {"onLoad", 0x1},          {"onEnterFrame", 0x2},         {"onUnload", 0x4},     {"onMouseMove", 0x8},
      {"onMouseDown", 0x10},    {"onMouseUp", 0x20},           {"onKeyDown", 0x40},   {"onKeyUp", 0x80},
      {"onData", 0x100},        {"onPress", 0x400},            {"onRelease", 0x800},  {"onReleaseOutside", 0x1000},
      {"onRollOver", 0x2000},   {"onRollOut", 0x4000},         {"onDragOver", 0x8000}, {"onDragOut", 0x10000},
      {"onMouseWheel", 0x80000},
  };
  for (const auto& handler : kHandlers) {
    if (name.EqualNoCase(handler.name)) return handler.bit;
  }
  return 0;
}

// Set and Unset do not touch this mask, so their caller has to report handler names here. Adding
// onPress and onRelease gives 0x400 | 0x800 = 0xC00; removing onPress leaves 0x800. Names that are
// not handlers change nothing.
void VyxNativeHash::UpdateObjectMethods(VyxValue* owner, const KZStringC* name, int removing) {
  if (owner != nullptr && owner->isCIH(true)) return;  // instances keep their own event state
  if (name == nullptr) return;
  const std::uint32_t bit = VyxEventHandlerBit(*name);
  if (bit == 0) return;
  if (removing != 0) {
    nEventHandlers &= ~bit;
  } else {
    nEventHandlers |= bit;
  }
}

// ---------------------------------------------------------------------------

VyxValue* VyxObject::objectMemberLookup(VyxValue*, const KZStringC* name) {
  if (name != nullptr && name->EqualNoCase("registerClass")) return gpObjRegistrationFunc;
  return nullptr;
}

// The list is stored as an ordinary member, which also keeps it referenced. The count has to fit
// one byte, so 300 becomes 255 and a negative count becomes 0.
void VyxObject::SetImplementedObjects(VyxArray* interfaces, int count) {
  const KZStringC name("__INTERFACES__");
  mHash.Set(&name, interfaces);
  mnImplementedObjects = static_cast<std::uint8_t>(count < 0 ? 0 : count > 255 ? 255 : count);
}

VyxArray* VyxObject::GetImplementedObjects(int* count) {
  if (count != nullptr) *count = mnImplementedObjects;
  if (mnImplementedObjects == 0) return nullptr;
  const KZStringC name("__INTERFACES__");
  VyxValue* value = mHash.Lookup(&name);
  return value != nullptr && value->isArray() ? value->c_array() : nullptr;
}

// Looks for the candidate by identity, first among the prototypes above this object, then in this
// object's own interface list. Interface lists of the prototypes are not consulted.
bool VyxObject::DoesImplementObject(VyxValue* candidate) {
  VyxValue* link = this;
  for (int steps = 0; steps < kMaxChain; ++steps) {
    VyxNativeHash* hash = HashOf(link);
    if (hash == nullptr) break;
    link = hash->Get__Proto__();
    if (link == nullptr) break;
    if (link == candidate) return true;
  }
  int count = 0;
  VyxArray* interfaces = GetImplementedObjects(&count);
  if (interfaces == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    if (interfaces->get(i) == candidate) return true;
  }
  return false;
}

VyxPrototype::VyxPrototype() : VyxValueWithHash(VyxVFT_Prototype, 8) { setAllowsDelayedDeletion(false); }

VyxValue* VyxPrototype::objectMemberLookup(VyxValue*, const KZStringC* name) {
  if (name != nullptr && name->EqualNoCase("__constructor__")) return mp__constructor__;
  return nullptr;
}

// `__constructor__` lives in a field outside the hash, so a hash lookup does not find it. Returns
// 1 when the name was taken here; 0 means nothing was stored.
int VyxPrototype::objectMemberSet(VyxValue*, const KZStringC* name, VyxValue* value) {
  if (name == nullptr || !name->EqualNoCase("__constructor__")) return 0;
  VyxValue* old = mp__constructor__;
  if (value != nullptr) value->AddRef();
  mp__constructor__ = value;
  if (old != nullptr) old->Release();
  return 1;
}

// The constructor must be marked separately, since the hash does not know of it.
void VyxPrototype::RegisterReferences() {
  mHash.RegisterReferences(this);
  VyxGC::Mark(mp__constructor__);
}

void VyxPrototype::DestroyGCPointers() {
  VyxValue* old = mp__constructor__;
  mp__constructor__ = nullptr;
  if (old != nullptr) old->Release();
  mHash.DestroyGCPointers();
}

namespace {

// Callback -> stable number, in order of first use.
constexpr int kMaxFunctionIds = 1024;
VyxNativeCallback sFunctionIds[kMaxFunctionIds];
int sFunctionIdCount = 0;

// The number is the position plus 1, so the first callback gets 1 and 0 is left to mean that the
// table is full. Function objects made from the same callback share one number.
unsigned FunctionId(VyxNativeCallback callback) {
  for (int i = 0; i < sFunctionIdCount; ++i) {
    if (sFunctionIds[i] == callback) return static_cast<unsigned>(i + 1);
  }
  if (sFunctionIdCount == kMaxFunctionIds) return 0;
  sFunctionIds[sFunctionIdCount++] = callback;
  return static_cast<unsigned>(sFunctionIdCount);
}

}  // namespace

VyxNativeFunction::VyxNativeFunction(VyxNativeCallback callback)
    : VyxObject(8, VyxVFT_NativeFunction), pFunc(callback), mnFunctionId(FunctionId(callback)) {}

VyxNativeFunction* VyxNativeFunction::Create(VyxNativeCallback callback) {
  return VyxNewGC<VyxNativeFunction>(callback);
}

VyxGlobal::VyxGlobal() : VyxObject(11, VyxVFT_Global) { setGCRoot(1); }

// A defined value in the extension object hides a global of the same name; an undefined one lets
// the global's own value through.
VyxValue* VyxGlobal::objectMemberLookup(VyxValue*, const KZStringC* name) {
  if (gpGlobalExtensionObject != nullptr) {
    VyxValue* extension = gpGlobalExtensionObject->Lookup(name);
    if (extension != nullptr && extension->getIsDefined()) return extension;
  }
  return mHash.Lookup(name);
}

// A name the extension object holds cannot be set from here: the write is dropped, yet the result
// is still 1.
int VyxGlobal::objectMemberSet(VyxValue*, const KZStringC* name, VyxValue* value) {
  if (gpGlobalExtensionObject != nullptr && gpGlobalExtensionObject->Lookup(name) != nullptr) return 1;
  mHash.Set(name, value);
  return 1;
}

VyxGlobalExtensionObject::VyxGlobalExtensionObject() : VyxObject(8, VyxVFT_GlobalExtension) { setGCRoot(1); }

// ---------------------------------------------------------------------------

unsigned long VyxExtObject::gnLastEXTObjectAllocSize = sizeof(VyxExtObject);

// The object size is read from the static during construction, so the static must hold the right
// size before this constructor runs. It starts as the size of the base class.
VyxExtObject::VyxExtObject(int slots)
    : VyxValueGC(VyxVFT_Extension), mpNativeHash(new VyxNativeHash(slots)), mnObjectSize(gnLastEXTObjectAllocSize) {}

VyxExtObject::~VyxExtObject() { delete mpNativeHash; }

VyxValue* VyxExtObject::objectMemberLookup(VyxValue*, const KZStringC* name) {
  return mpNativeHash != nullptr ? mpNativeHash->Lookup(name) : nullptr;
}

// The first write wins: a name that already has a value keeps it, though the result is 1 either
// way. SetFunction goes through Set and does replace.
int VyxExtObject::objectMemberSet(VyxValue*, const KZStringC* name, VyxValue* value) {
  if (mpNativeHash != nullptr) mpNativeHash->SetIfNotExists(name, value);
  return 1;
}

void VyxExtObject::RegisterReferences() {
  if (mpNativeHash != nullptr) mpNativeHash->RegisterReferences(this);
}

void VyxExtObject::DestroyGCPointers() {
  if (mpNativeHash != nullptr) mpNativeHash->DestroyGCPointers();
}

bool VyxExtObject::SetFunction(const char* name, VyxNativeFunction* function) {
  if (mpNativeHash == nullptr || name == nullptr || function == nullptr) return false;
  const KZStringC key(name);
  // Set would report success for an empty name without storing anything, so it is refused here.
  if (key.GetLength() == 0) return false;
  return mpNativeHash->Set(&key, function);
}

// Undefined becomes null, so native code has a single test for a missing argument.
VyxValue* VyxExtObject::GetParam(int i) {
  VyxValue* value = gVyxActionInterpreter.stack.At(i);
  return value != nullptr && value->getIsDefined() ? value : nullptr;
}

VyxValue* VyxExtObject::GetUndefinedValue() { return VyxGetUndefined(); }

VyxObject* VyxExtObject::CreateNewVyxObject(int slots) { return VyxNewGC<VyxObject>(slots); }

VyxNativeFunction* VyxExtObject::CreateNewVyxFunction(VyxNativeCallback callback) {
  return VyxNativeFunction::Create(callback);
}

void VyxExtObject::SetVariable(VyxValue* object, const KZStringC* name, VyxValue* value) {
  gVyxActionInterpreter.setVariable(object, name, value);
}

// ---------------------------------------------------------------------------

VyxValue* VyxObjRegisterClass(VyxValue*, int argumentCount) {
  VyxValue* name = gVyxActionInterpreter.stackAt(0);
  // The class name is the first argument, at stack position 0, and the constructor the second, at
  // position 1. Any other argument count, or a name that is not a string, returns false and leaves
  // the registry alone.
  if (argumentCount != 2 || !name->isString()) return VyxBoolean::Create(false);
  if (gpObjRegistrationHash == nullptr) {
    gpObjRegistrationHash = new VyxNativeHash(8);
    if (gpObjRegistrationHash == nullptr) return VyxBoolean::Create(false);
  }
  KZStringC key;
  name->toString(key);
  VyxValue* constructor = gVyxActionInterpreter.stackAt(1);
  // A constructor of this type withdraws the registration instead of storing one.
  if (constructor->getVtblIndex() == VyxVFT_None) {
    gpObjRegistrationHash->Unset(&key);
  } else {
    gpObjRegistrationHash->Set(&key, constructor);
  }
  return VyxBoolean::Create(true);
}

void VyxValue::urlEncode(KZStringC& out) const {
  out.Clear();
  if (!getIsDefined()) return;
  VyxNativeHash* hash = HashOf(const_cast<VyxValue*>(this));
  if (hash == nullptr) return;
  KZStringC text;
  // Members come out in slot order, not in the order they were set. Each pair ends in "&", as in
  // "a=1&b=2&", and the last one is cut off after the loop.
  for (VyxHashItem* item = hash->GetFirstItem(); item != nullptr; item = hash->GetNextItem(item)) {
    if (item->Key.EqualNoCase("__proto__") || item->Key.EqualNoCase("prototype")) continue;
    item->mValue->toString(text);
    out += item->Key;
    out += "=";
    out += text;
    out += "&";
  }
  if (out.GetLength() > 0) out.Delete(out.GetLength() - 1, 1);
}

void VyxValue::urlEncodeCustomRender(KZStringC& out) const {
  out.Clear();
  if (!getIsDefined()) return;
  VyxNativeHash* hash = HashOf(const_cast<VyxValue*>(this));
  if (hash == nullptr) return;
  KZStringC text;
  for (VyxHashItem* item = hash->GetFirstItem(); item != nullptr; item = hash->GetNextItem(item)) {
    // Only names starting with an underscore are written, less the two below and native functions.
    // Members _a, b and _type, with _a holding 1, give "_a=1".
    if (item->Key[0] != '_') continue;
    if (item->Key.EqualNoCase("__proto__") || item->Key.EqualNoCase("_type")) continue;
    if (item->mValue->isNativeFunction()) continue;
    item->mValue->toString(text);
    out += item->Key;
    out += "=";
    out += text;
    out += "&";
  }
  if (out.GetLength() > 0) out.Delete(out.GetLength() - 1, 1);
}

// True for the MovieClip prototype itself and for values that inherit from it. Reaching the Object
// prototype ends the walk early, as does the step limit on a looped chain.
bool VyxValue::isMCInParentChain() {
  if (gpGlobalGlobalObject == nullptr) return false;
  VyxValue* clip = gpGlobalGlobalObject->Lookup(&Constant(SC_MovieClip));
  VyxValue* object = gpGlobalGlobalObject->Lookup(&Constant(SC_Object));
  VyxNativeHash* clipHash = HashOf(clip);
  VyxNativeHash* objectHash = HashOf(object);
  VyxValue* clipPrototype = clipHash != nullptr ? clipHash->GetPrototype() : nullptr;
  VyxValue* objectPrototype = objectHash != nullptr ? objectHash->GetPrototype() : nullptr;
  if (clipPrototype == nullptr) return false;
  if (this == clipPrototype) return true;
  VyxValue* link = ProtoOf(this);
  for (int steps = 0; link != nullptr && steps < kMaxChain; ++steps, link = ProtoOf(link)) {
    if (link == objectPrototype) return false;
    if (link == clipPrototype) return true;
  }
  return false;
}

namespace {

bool OnProtoChain(VyxValue* of, VyxValue* target) {
  VyxValue* link = ProtoOf(of);
  for (int steps = 0; link != nullptr && steps < kMaxChain; ++steps, link = ProtoOf(link)) {
    if (link == target) return true;
  }
  return false;
}

// The current `this` is the default, but an object that inherits from it is preferred: first the
// with object, then the receiver. If `this` is a prototype and the with object an instance below
// it, the instance is returned.
VyxValue* ResolveThis(VyxValue* receiver) {
  VyxValue* t = gVyxActionInterpreter.thisStack.At(0);
  if (receiver == t) return receiver;
  VyxValue* w = gVyxActionInterpreter.withStack.At(0);
  if (w != nullptr && w->getIsDefined()) {
    if (w == t) return t;
    if (t != nullptr && OnProtoChain(w, t)) return w;
  }
  if (t != nullptr && OnProtoChain(receiver, t)) return receiver;
  return t != nullptr ? t : VyxGetUndefined();
}

VyxValue* ProtoOrUndefined(VyxValue* value) {
  VyxValue* proto = ProtoOf(value);
  return proto != nullptr ? proto : VyxGetUndefined();
}

VyxValue* ResolveSuper(VyxValue* receiver) {
  VyxValue* t = gVyxActionInterpreter.thisStack.At(0);
  VyxValue* p = ProtoOf(t);
  // This also covers an empty this stack, since ProtoOf gives null for null; below this line t is
  // not null.
  if (p == nullptr) return VyxGetUndefined();
  VyxValue* w = gVyxActionInterpreter.withStack.At(0);
  // A display instance goes on to the class rules below.
  if (receiver != t && t->isMCInParentChain() && !t->isCIH(false)) {
    // A main instance goes one link further up, but only if that link exists; otherwise p is the
    // answer.
    if (t->isObject() && t->c_object()->getIsInMainInst() && ProtoOf(p) != nullptr) return ProtoOf(p);
    return p;
  }
  if (t->isPrototype()) return p;
  // Here p is a class prototype with a constructor. A display instance that is also the with
  // object gets p while its constructor runs and the prototype above p afterwards. Other objects
  // with a class, when they are the with object, skip p too.
  if (p->isPrototype() && p->c_prototype()->GetConstructor() != nullptr) {
    if (w == t && t->isCIH(false)) return static_cast<VyxCIH*>(t)->mbInCtor ? p : ProtoOrUndefined(p);
    if (w == t && t->isObject() && t->getHasClass()) return ProtoOrUndefined(p);
    return p;
  }
  return ProtoOrUndefined(p);
}

VyxValue* Topmost(VyxCIH* instance) {
  for (int steps = 0; instance->GetParent() != nullptr && steps < 4096; ++steps) instance = instance->GetParent();
  return instance;
}

// _root: the topmost ancestor of a display instance, else of the running
// function's movie, else the root of level 0.
VyxValue* ResolveRoot(VyxValue* start) {
  if (start->isCIH(false)) return Topmost(static_cast<VyxCIH*>(start));
  const VyxScriptFunctionBase* function = gVyxActionInterpreter.mpCurrentFunction;
  VyxValue* anim = function != nullptr ? function->GetParentAnim() : nullptr;
  if (anim != nullptr && anim->isCIH(true)) return Topmost(static_cast<VyxCIH*>(anim));
  return _VyxGetAnimationAtLevel(0);
}

// The built-in names, matched exactly.
enum BuiltinName { kNotBuiltin, kTarget, kThis, kRoot, kLevel, kParent, kKey, kMath, kString, kGlobal, kExtern,
                   kSuper, kMouse, kStage };

// Unlike member names, these are compared with case. The level is written only when kLevel is
// returned.
BuiltinName FindBuiltin(const char* name, int* level) {
  const std::size_t length = std::strlen(name);
  // The listed names run from 3 characters ("Key") to 8 ("_level24"), so other lengths skip the
  // comparisons.
  if (length < 3 || length > 8) return kNotBuiltin;
  static const struct {
    const char* name;
    BuiltinName which;
  } kNames[] = {{"_target", kTarget}, {"this", kThis},     {"_root", kRoot},     {"_parent", kParent},
                {"Key", kKey},        {"Math", kMath},     {"String", kString},  {"_global", kGlobal},
                {"extern", kExtern},  {"super", kSuper},   {"Mouse", kMouse},    {"Stage", kStage}};
  for (const auto& entry : kNames) {
    if (std::strcmp(name, entry.name) == 0) return entry.which;
  }
  // "_level0" to "_level24".
  if (std::strncmp(name, "_level", 6) == 0 && (length == 7 || length == 8)) {
    const char* digits = name + 6;
    if (digits[0] < '0' || digits[0] > '9') return kNotBuiltin;
    // A two-digit level may not start with 0, so "_level07" is an ordinary name. "_level12" gives
    // 1 * 10 + 2 = 12, while "_level25" is over the limit and is looked up as a member.
    if (length == 8 && (digits[0] == '0' || digits[1] < '0' || digits[1] > '9')) return kNotBuiltin;
    const int n = length == 7 ? digits[0] - '0' : (digits[0] - '0') * 10 + (digits[1] - '0');
    if (n > 24) return kNotBuiltin;
    *level = n;
    return kLevel;
  }
  return kNotBuiltin;
}

}  // namespace

// Built-in names come before members, so a member called "Stage" is not reached through here.
// `this` and `super` are resolved for the receiver, `_root` and `_parent` for the start object.
// Null means not found.
VyxValue* VyxValue::findChild(const KZStringC* name, VyxValue* start) {
  if (name == nullptr) return nullptr;
  if (start == nullptr) start = this;
  int level = 0;
  switch (FindBuiltin(name->c_str(), &level)) {
    case kTarget:
      return nullptr;
    case kThis:
      return ResolveThis(this);
    case kRoot:
      return ResolveRoot(start);
    case kLevel:
      return _VyxGetAnimationAtLevel(level);
    case kParent:
      return start->isCIH(false) ? static_cast<VyxCIH*>(start)->GetParent() : nullptr;
    case kKey:
      return gpGlobalKeyObject;
    case kMath:
      return gpGlobalMathObject;
    case kString:
      return gpGlobalStringObject;
    case kGlobal:
      return gpGlobalGlobalObject;
    case kExtern:
      return gpExternValue;
    case kSuper:
      return ResolveSuper(this);
    case kMouse:
    case kStage:
      return VyxGetUndefined();
    case kNotBuiltin:
      break;
  }
  // An undefined start ends the search here; the extension and global objects are not tried.
  if (!start->getIsDefined()) return nullptr;
  VyxValue* link = start;
  for (int steps = 0; link != nullptr && steps < kMaxChain; ++steps) {
    VyxNativeHash* hash = HashOf(link);
    if (hash == nullptr) break;
    // Null means absent, but an undefined value stored under the name is a hit and hides anything
    // further up the chain.
    if (VyxValue* found = hash->Lookup(name)) return found;
    link = hash->Get__Proto__();
  }
  if (gpGlobalExtensionObject != nullptr) {
    if (VyxValue* found = gpGlobalExtensionObject->Lookup(name)) return found;
  }
  if (gpGlobalGlobalObject != nullptr) return gpGlobalGlobalObject->Lookup(name);
  return nullptr;
}

}  // namespace TULM::Vyx
