/*
 * Manages what a script function needs around a call: its activation object, its closure scopes
 * and its registers. SetupBeforeExecution parks the caller's frame stack in the state, SetArgument
 * then fills registers or named locals, and CleanupAfterExecution drops the callee's frame and
 * brings the caller's back. The running frame and the register window are static and shared by all
 * functions, so calls must unwind in strict reverse order. Frames are created only when a named
 * argument or a nested function needs one.
 */
#include "uiplayer/vyx_script_function.h"

#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

VyxFrameStack* VyxScriptFunctionBase::spFrameStack = nullptr;
VyxValue** VyxScriptFunctionBase::spRegBlockBase = nullptr;
// Usable registers; the array itself has one slot more.
int VyxScriptFunctionBase::snRegisterBlockSize = 0;
// An index into the register array, not a pointer: register n of the running window is at this
// base plus n.
int VyxScriptFunctionBase::spRegBlockCurrentFrameBase = 0;
int VyxScriptFunctionBase::snRegBlockCurrentFrameCount = 0;

namespace {

std::int32_t Signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// The field is cleared before Release, so code that runs during destruction finds null there
// instead of a dying object.
template <class T>
void Drop(T*& field) {
  T* value = field;
  field = nullptr;
  if (value != nullptr) value->Release();
}

// An owner that is not a CIH, or no owner, falls back to the animation at level 0.
VyxValue* RootOf(VyxValue* owner) {
  if (owner != nullptr && owner->isCIH(false)) return static_cast<VyxCIH*>(owner)->GetRoot();
  return _VyxGetAnimationAtLevel(0);
}

VyxValue* Defined(VyxValue* value) { return value != nullptr ? value : VyxGetUndefined(); }

}  // namespace

// The counted reference to the parent keeps outer scopes alive after the calls that made them have
// returned.
VyxFrameStack::VyxFrameStack(VyxFrameStack* parent, int slots)
    : VyxValueWithHash(VyxVFT_FrameStack, slots), mpParentScope(parent) {
  if (mpParentScope != nullptr) mpParentScope->AddRef();
}

void VyxFrameStack::RegisterReferences() {
  mHash.RegisterReferences(this);
  VyxGC::Mark(mpParentScope);
}

void VyxFrameStack::DestroyGCPointers() {
  mHash.DestroyGCPointers();
  Drop(mpParentScope);
}

// ---------------------------------------------------------------------------

VyxScriptFunctionBase::VyxScriptFunctionBase(int tag, VyxScriptFunctionBase* creator, VyxValue* owner,
                                             bool withPrototype)
    : VyxObject(8, tag), mpCIH(owner) {
  // The creator's frame must exist before it is captured. Frames are lazy, so without this call a
  // closure could capture null and miss locals its creator sets later.
  if (creator != nullptr) {
    creator->CreatingNestedFunction();
    mpCreatorScope = spFrameStack;
    if (mpCreatorScope != nullptr) mpCreatorScope->AddRef();
  }
  mpParentAnim = RootOf(owner);
  if (mpCIH != nullptr) mpCIH->AddRef();
  HoldParentAnim();
  if (withPrototype) {
    VyxPrototype* prototype = VyxNewGC<VyxPrototype>();
    if (prototype != nullptr) {
      mHash.SetPrototype(prototype);
      prototype->GetHash().Set__Proto__(gpGlobalObjectPrototype);
    }
  }
}

// The copy shares the source's creator scope and prototype object instead of making new ones. Only
// the owner and the parent animation derived from it differ, and the frame size hint starts again
// at 0.
VyxScriptFunctionBase::VyxScriptFunctionBase(int tag, const VyxScriptFunctionBase& source, VyxValue* newOwner)
    : VyxObject(8, tag), mpCIH(newOwner), mpCreatorScope(source.mpCreatorScope) {
  if (mpCreatorScope != nullptr) mpCreatorScope->AddRef();
  mpParentAnim = RootOf(newOwner);
  if (mpCIH != nullptr) mpCIH->AddRef();
  HoldParentAnim();
  VyxNativeHash* from = const_cast<VyxScriptFunctionBase&>(source).GetNativeHashVirtual();
  mHash.SetPrototype(from->GetPrototype());
  mHash.Set__Proto__(from->Get__Proto__());
}

// The new owner is referenced before the old one is released, so passing the current owner again
// cannot destroy it. The parent animation stays the one chosen at construction.
void VyxScriptFunctionBase::SetOwner(VyxValue* owner) {
  if (owner != nullptr) owner->AddRef();
  VyxValue* old = mpCIH;
  mpCIH = owner;
  if (old != nullptr) old->Release();
}

void VyxScriptFunctionBase::DestroyGCPointers() {
  VyxObject::DestroyGCPointers();
  Drop(mpCreatorScope);
  Drop(mpCIH);
  // The parent animation's zombie count goes with the reference.
  VyxValue* anim = mpParentAnim;
  // The count is lowered while this function's reference still holds the animation; after the Drop
  // the pointer could be dead.
  if (anim != nullptr && anim->isCIH(true)) static_cast<VyxCIH*>(anim)->decZombieCount();
  Drop(mpParentAnim);
}

void VyxScriptFunctionBase::HoldParentAnim() {
  if (mpParentAnim == nullptr) return;
  mpParentAnim->AddRef();
  if (mpParentAnim->isCIH(true)) static_cast<VyxCIH*>(mpParentAnim)->incZombieCount();
}

void VyxScriptFunctionBase::RegisterReferences() {
  VyxObject::RegisterReferences();
  VyxGC::Mark(mpCreatorScope);
  VyxGC::Mark(mpCIH);
  VyxGC::Mark(mpParentAnim);
}

// The new frame's parent is the scope captured at creation, which is what makes closures work. Its
// table is sized by what the previous call ended with, or 4 at first. Call it only while
// spFrameStack is null, because the old pointer is overwritten without a release. A failed
// allocation leaves the static unchanged.
void VyxScriptFunctionBase::CreateFrameStack() {
  VyxFrameStack* frame = VyxNewGC<VyxFrameStack>(mpCreatorScope, mnFrameStackReserve != 0 ? mnFrameStackReserve : 4);
  if (frame == nullptr) return;
  frame->AddRef();
  spFrameStack = frame;
}

void VyxScriptFunctionBase::CreatingNestedFunction() {
  if (spFrameStack == nullptr) CreateFrameStack();
}

// Searches from the innermost scope outwards, so the nearest definition wins. While the running
// call has no frame yet, the search starts at the creator scope, which would be that frame's
// parent anyway. The cap of 256 steps bounds the walk.
VyxValue* VyxScriptFunctionBase::GetInScopeChain(const KZStringC& name) {
  VyxFrameStack* scope = spFrameStack != nullptr ? spFrameStack : mpCreatorScope;
  for (int steps = 0; scope != nullptr && steps < 256; ++steps, scope = scope->mpParentScope) {
    if (VyxValue* found = scope->GetHash().Lookup(&name)) return found;
  }
  return nullptr;
}

// Overwrites the nearest existing definition and creates nothing. False tells the caller that no
// scope has the name.
bool VyxScriptFunctionBase::SetWhereExistsInScopeChain(const KZStringC& name, VyxValue* value) {
  VyxFrameStack* scope = spFrameStack != nullptr ? spFrameStack : mpCreatorScope;
  for (int steps = 0; scope != nullptr && steps < 256; ++steps, scope = scope->mpParentScope) {
    if (scope->GetHash().Lookup(&name) != nullptr) {
      scope->GetHash().Set(&name, value);
      return true;
    }
  }
  return false;
}

// Tests just the scope where GetInScopeChain would begin, without walking to its parents.
bool VyxScriptFunctionBase::ExistsInLocalScope(const KZStringC& name) {
  VyxFrameStack* scope = spFrameStack != nullptr ? spFrameStack : mpCreatorScope;
  return scope != nullptr && scope->GetHash().Lookup(&name) != nullptr;
}

void VyxScriptFunctionBase::SetupBeforeExecution(_VyxScriptFunctionState* state, VyxValue*) {
  // The caller's frame moves into the state together with its reference, so no count changes. The
  // null left behind marks the new call as having no frame yet.
  state->mpFrameStack = spFrameStack;
  spFrameStack = nullptr;
}

void VyxScriptFunctionBase::CleanupAfterExecution(_VyxScriptFunctionState* state) {
  if (spFrameStack != nullptr) {
    const int size = spFrameStack->GetHash().GetTotalSize();
    // Remembered as the table size for this function's next frame, capped to the 16-bit field:
    // 70000 would be stored as 65535.
    mnFrameStackReserve = static_cast<std::uint16_t>(size > 0xFFFF ? 0xFFFF : size);
    // Only the call's own reference goes; closures created during the call hold theirs and keep
    // the frame alive.
    Drop(spFrameStack);
  }
  spFrameStack = state->mpFrameStack;
}

// ---------------------------------------------------------------------------
// The register file.

bool VyxScriptFunctionBase::InitializeStaticData(const VyxInitParmsT& parms) {
  snRegisterBlockSize = parms.iRegArraySize > 0 ? parms.iRegArraySize : 0;
  // The extra slot keeps the base index inside the array even when a window starts exactly at the
  // end.
  spRegBlockBase = new VyxValue*[static_cast<std::size_t>(snRegisterBlockSize) + 1];
  // No slot may be null, since SetRegisterValue and PopStaticData release the old content without
  // a check.
  for (int i = 0; i <= snRegisterBlockSize; ++i) spRegBlockBase[i] = VyxGetUndefined();
  spRegBlockCurrentFrameBase = 0;
  snRegBlockCurrentFrameCount = 0;
  return true;
}

// With the base pointer null, register reads give undefined and writes are ignored. The values in
// the slots are not released here, so windows should be popped first.
void VyxScriptFunctionBase::ShutdownStaticData() {
  delete[] spRegBlockBase;
  spRegBlockBase = nullptr;
  snRegisterBlockSize = 0;
  spRegBlockCurrentFrameBase = 0;
  snRegBlockCurrentFrameCount = 0;
}

// Opens an empty window just behind the registers in use and returns the old base as the token for
// PopStaticData. With base 10 and 4 registers in use, the new base is 14, the count 0 and the
// token 10.
int VyxScriptFunctionBase::PushStaticData() {
  const int token = spRegBlockCurrentFrameBase;
  int base = spRegBlockCurrentFrameBase + snRegBlockCurrentFrameCount;
  if (base > snRegisterBlockSize) base = snRegisterBlockSize;
  spRegBlockCurrentFrameBase = base;
  snRegBlockCurrentFrameCount = 0;
  return token;
}

// Releases the registers written in this window, then rebuilds the previous one from the token
// alone. From base 14 with token 10, the base returns to 10 and the count to 14 - 10 = 4. A token
// that is negative or above the base is treated as 0.
void VyxScriptFunctionBase::PopStaticData(int token) {
  if (spRegBlockBase != nullptr) {
    for (int i = 0; i < snRegBlockCurrentFrameCount; ++i) {
      VyxValue*& slot = spRegBlockBase[spRegBlockCurrentFrameBase + i];
      VyxValue* old = slot;
      // Refilled before the old value is released, so the slot does not point at a destroyed
      // object.
      slot = VyxGetUndefined();
      old->Release();
    }
  }
  if (token < 0 || token > spRegBlockCurrentFrameBase) token = 0;
  snRegBlockCurrentFrameCount = spRegBlockCurrentFrameBase - token;
  spRegBlockCurrentFrameBase = token;
}

// The limit shrinks as windows slide: with 256 registers and a base of 250, only 0 to 5 are valid.
// Anything else reads as undefined.
VyxValue* VyxScriptFunctionBase::GetRegisterValue(int n) {
  if (spRegBlockBase == nullptr || n < 0 || n >= snRegisterBlockSize - spRegBlockCurrentFrameBase) {
    return VyxGetUndefined();
  }
  return spRegBlockBase[spRegBlockCurrentFrameBase + n];
}

void VyxScriptFunctionBase::SetRegisterValue(int n, VyxValue* value) {
  if (spRegBlockBase == nullptr || value == nullptr || n < 0 ||
      n >= snRegisterBlockSize - spRegBlockCurrentFrameBase) {
    return;
  }
  // The count covers the highest register written, so writing register 3 first makes it 4.
  // PushStaticData places the next window behind it and PopStaticData releases only what it
  // covers.
  if (snRegBlockCurrentFrameCount < n + 1) snRegBlockCurrentFrameCount = n + 1;
  VyxValue*& slot = spRegBlockBase[spRegBlockCurrentFrameBase + n];
  // Taken before the old value is released, in case both are the same object.
  value->AddRef();
  VyxValue* old = slot;
  slot = value;
  old->Release();
}

// ---------------------------------------------------------------------------

VyxScriptFunctionRecord::VyxScriptFunctionRecord(bool two, VyxScriptFunctionBase* creator,
                                                 const unsigned char* record, VyxValue* owner)
    : VyxScriptFunctionBase(two ? VyxVFT_ScriptFunction2 : VyxVFT_ScriptFunction1, creator, owner, true),
      mpFunction(record) {}

// Takes the kind from the source and shares its record pointer, so the image holding the record
// must outlive the copy as well.
VyxScriptFunctionRecord::VyxScriptFunctionRecord(const VyxScriptFunctionRecord& source, VyxValue* newOwner)
    : VyxScriptFunctionBase(source.getVtblIndex(), source, newOwner), mpFunction(source.mpFunction) {}

VyxScriptFunctionBase* VyxScriptFunctionRecord::Duplicate(VyxValue* newOwner) {
  return VyxNewGC<VyxScriptFunctionRecord>(*this, newOwner);
}

const char* VyxScriptFunctionRecord::GetName() const {
  const char* name = VyxRefText(mpFunction);
  return name != nullptr ? name : "";
}

// A negative count in the record reads as 0, which makes SetArgument reject each index.
int VyxScriptFunctionRecord::GetNumArguments() const {
  const int n = Signed(VyxRead32(mpFunction + 4));
  return n > 0 ? n : 0;
}

// The code directly follows the fixed-size record header, whose length depends on the kind.
const unsigned char* VyxScriptFunctionRecord::GetByteCodeBase() const {
  return mpFunction + (IsKind2() ? kVyxDefineFunction2Size : kVyxDefineFunctionSize);
}

// Kind 2 has an additional word before its parameter field, so each later field sits 4 bytes
// further on than in kind 1.
int VyxScriptFunctionRecord::GetByteCodeSize() const {
  return Signed(VyxRead32(mpFunction + (IsKind2() ? 16 : 12)));
}

VyxDictionary VyxScriptFunctionRecord::GetConstantPool() const {
  return VyxGetRecordPool(mpFunction + (IsKind2() ? 20 : 16));
}

void VyxScriptFunctionRecord::SetupBeforeExecution(_VyxScriptFunctionState* state, VyxValue* thisObject) {
  VyxScriptFunctionBase::SetupBeforeExecution(state, thisObject);
  if (!IsKind2()) return;
  // The window must be open before the first SetRegisterValue below, which would otherwise
  // overwrite the caller's registers.
  state->mpRegBlockPreviousFrameBase = PushStaticData();
  const unsigned flags = VyxRead16(mpFunction + 10);
  VyxValue* owner = Defined(mpCIH);
  // Preloads take registers from 1 upwards in the fixed order of the tests below, and an unset
  // flag takes none. With only this and _root requested they land in 1 and 2. A requested value
  // that is not found still uses up its register, as undefined.
  int reg = 1;
  auto member = [&](VyxValue* of, const char* name) -> VyxValue* {
    const KZStringC key(name);
    return of->getIsDefined() ? of->findChild(&key, nullptr) : nullptr;
  };
  if ((flags & kVyxPreloadThis) != 0) SetRegisterValue(reg++, Defined(member(owner, "this")));
  if ((flags & kVyxPreloadArguments) != 0) SetRegisterValue(reg++, VyxGetUndefined());
  if ((flags & kVyxPreloadSuper) != 0) {
    // The called object's super has priority; the owner's is used when that is missing or
    // undefined.
    VyxValue* super = thisObject != nullptr ? member(thisObject, "super") : nullptr;
    if (super == nullptr || !super->getIsDefined()) super = member(owner, "super");
    SetRegisterValue(reg++, Defined(super));
  }
  if ((flags & kVyxPreloadRoot) != 0) SetRegisterValue(reg++, Defined(member(owner, "_root")));
  if ((flags & kVyxPreloadParent) != 0) SetRegisterValue(reg++, Defined(member(owner, "_parent")));
  if ((flags & kVyxPreloadGlobal) != 0) SetRegisterValue(reg++, Defined(gpGlobalGlobalObject));
}

// Needs SetupBeforeExecution first, so that the value reaches the callee's window or frame.
// Indexes outside the declared arguments are ignored.
void VyxScriptFunctionRecord::SetArgument(VyxValue* value, int index) {
  if (index < 0 || index >= GetNumArguments()) return;
  const unsigned char* params = VyxRef(mpFunction + (IsKind2() ? 12 : 8));
  const char* name;
  if (IsKind2()) {
    const unsigned char* entry = params + index * kVyxRegisterParamSize;
    const int reg = Signed(VyxRead32(entry));
    // Register 0 means the parameter has no register and is passed by name in the frame instead.
    if (reg != 0) {
      SetRegisterValue(reg, value);
      return;
    }
    name = VyxRefText(entry + 4);
  } else {
    name = VyxRefText(params + index * 4);
  }
  if (name == nullptr) return;
  // The first named argument creates the frame; a call whose arguments all go to registers gets by
  // without one.
  if (spFrameStack == nullptr) CreateFrameStack();
  if (spFrameStack == nullptr) return;
  const KZStringC key(name);
  spFrameStack->GetHash().Set(&key, value);
}

void VyxScriptFunctionRecord::CleanupAfterExecution(_VyxScriptFunctionState* state) {
  VyxScriptFunctionBase::CleanupAfterExecution(state);
  // The same kind test as in SetupBeforeExecution, so the token is used only when a window was
  // really pushed.
  if (IsKind2()) PopStaticData(state->mpRegBlockPreviousFrameBase);
}

// Gets no prototype object. Code and name are kept as bare pointers, so both buffers must outlive
// the function.
VyxScriptFunctionByteCodeBlock::VyxScriptFunctionByteCodeBlock(const unsigned char* code, int size,
                                                               VyxDictionary pool, const char* name, VyxValue* owner,
                                                               VyxScriptFunctionBase* creator)
    : VyxScriptFunctionBase(VyxVFT_ScriptFunctionByteCodeBlock, creator, owner, false),
      mpByteCodeBase(code),
      mnByteCodeSize(size),
      mpName(name != nullptr ? name : ""),
      mConstantPool(pool) {}

// ---------------------------------------------------------------------------

void VyxSetRecordPool(unsigned char* poolField, const VyxDictionary& pool) {
  VyxWrite32(poolField, static_cast<std::uint32_t>(pool.nItems));
  const std::uint32_t slot = VyxRead32(poolField + 4);
  // A record that already owns a live slot has it overwritten, so repeated definitions do not use
  // up slots. Set fails for number 0 or a stale one, and then a new slot is added and its number
  // stored in the record.
  if (!gVyxDictionarySlots.Set(slot, pool)) VyxWrite32(poolField + 4, gVyxDictionarySlots.Add(pool));
}

VyxDictionary VyxGetRecordPool(const unsigned char* poolField) {
  VyxDictionary pool = gVyxDictionarySlots.Get(VyxRead32(poolField + 4));
  // The count comes from the record, but is forced to 0 without items so that nobody indexes a
  // null table.
  pool.nItems = pool.apItems != nullptr ? Signed(VyxRead32(poolField)) : 0;
  return pool;
}

}  // namespace TULM::Vyx
