#pragma once
// Script values: every datum movie scripts and native functions handle. The
// base holds one 32-bit word that packs the type tag, the reference count, the
// collector's root count and six flags; it is read and written with shifts and
// masks. A value made by a factory starts at count 0 and sits in the
// deferred-release vector until the end of the step, so it dies then unless
// something took a reference.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "uiplayer/kz_string.h"
#include "uiplayer/vyx_pools.h"

namespace TULM::Vyx {

enum VyxVirtualFunctionTable_Indices : int {
  VyxVFT_xxx = 0,
  VyxVFT_StringValue = 1,
  VyxVFT_Property = 2,
  VyxVFT_None = 3,
  VyxVFT_Register = 4,
  VyxVFT_Boolean = 5,
  VyxVFT_Float = 6,
  VyxVFT_Integer = 7,
  VyxVFT_Lookup = 8,
  VyxVFT_NativeFunction = 9,
  VyxVFT_UNUSED = 10,
  VyxVFT_Extern = 11,
  VyxVFT_CharacterShapeInst = 12,
  VyxVFT_CharacterSpriteInst = 13,
  VyxVFT_CharacterButtonInst = 14,
  VyxVFT_CharacterTextInst = 15,
  VyxVFT_CharacterStaticTextInst = 16,
  VyxVFT_CharacterMorphInst = 17,
  VyxVFT_CharacterAnimationInst = 18,
  VyxVFT_CharacterLevelInst = 19,
  VyxVFT_FrameStack = 20,
  VyxVFT_Sound = 21,
  VyxVFT_Array = 22,
  VyxVFT_Math = 23,
  VyxVFT_Key = 24,
  VyxVFT_Global = 25,
  VyxVFT_ScriptColour = 26,
  VyxVFT_Object = 27,
  VyxVFT_Prototype = 28,
  VyxVFT_Date = 29,
  VyxVFT_MovieClip = 30,
  VyxVFT_Mouse = 31,
  VyxVFT_XmlNode = 32,
  VyxVFT_Xml = 33,
  VyxVFT_XmlAttributes = 34,
  VyxVFT_LoadVars = 35,
  VyxVFT_TextFormat = 36,
  VyxVFT_Extension = 37,
  VyxVFT_GlobalExtension = 38,
  VyxVFT_Stage = 39,
  VyxVFT_RESERVED = 40,
  VyxVFT_Error = 41,
  VyxVFT_StringObject = 42,
  VyxVFT_ScriptFunction1 = 43,
  VyxVFT_ScriptFunction2 = 44,
  VyxVFT_ScriptFunctionByteCodeBlock = 45,
  VyxVFT_DisplayListHead = 46,
  VyxVFT_NumVFTs = 47,
};

class VyxNativeHash;
class VyxString;
class VyxArray;
class VyxObject;
class VyxPrototype;
class VyxNativeFunction;
class VyxValueVector;
class VyxLookup;
class VyxInteger;
class VyxRegister;
class VyxBoolean;
class VyxScriptColour;

// Allocation size of each tag's class on this host, 0 for tags without one.
extern const unsigned long VyxValueSizesByVType[VyxVFT_NumVFTs];

class VyxValue {
 public:
  // The value word, from the most significant bit down.
  static constexpr std::uint32_t kIsAllocated = 1u << 31;
  static constexpr std::uint32_t kGCMark = 1u << 30;
  static constexpr std::uint32_t kInDeferredVector = 1u << 29;
  static constexpr std::uint32_t kDestroyedGC = 1u << 28;
  static constexpr std::uint32_t kIsDefined = 1u << 27;
  static constexpr std::uint32_t kAllowsDelayedDeletion = 1u << 26;
  static constexpr int kRefCountShift = 14;
  static constexpr std::uint32_t kRefCountMask = 0xFFFu << kRefCountShift;
  static constexpr int kGCRootShift = 8;
  static constexpr std::uint32_t kGCRootMask = 0x3Fu << kGCRootShift;
  static constexpr std::uint32_t kMaxRefCountHit = 1u << 7;
  static constexpr std::uint32_t kTagMask = 0x7Fu;
  static constexpr unsigned kMaxRefCount = 4095;
  static constexpr unsigned kMaxGCRoot = 63;

  struct DisplayInstanceTag {};

  // Count 0, defined, delayed deletion allowed, queued for the end of the
  // step (except prototypes and script functions).
  explicit VyxValue(int tag);
  // Display instances: delayed deletion not allowed, never queued.
  VyxValue(int tag, DisplayInstanceTag);
  VyxValue(const VyxValue&) = delete;
  VyxValue& operator=(const VyxValue&) = delete;

  virtual void AddRef();
  virtual void Release();
  virtual void ForceDelete();
  virtual VyxNativeHash* GetNativeHashVirtual();
  virtual bool ContainsNativeHashVirtual() const;
  virtual bool getHasClass() const;
  virtual void setHasClass(int hasClass);
  virtual VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name);
  virtual int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value);
  virtual void DeleteThis() = 0;
  virtual void PreDestroy();
  virtual void DestroyGCPointers();
  virtual bool IsGarbageCollected() const = 0;
  virtual void RegisterReferences() = 0;
  virtual ~VyxValue();

  // Flag-word accessors.
  std::uint32_t GetValueWord() const { return mValueBitfield; }
  unsigned getRefCount() const { return (mValueBitfield & kRefCountMask) >> kRefCountShift; }
  void setRefCount(unsigned count) {
    if (count > kMaxRefCount) {
      count = kMaxRefCount;
      mValueBitfield |= kMaxRefCountHit;
    }
    mValueBitfield = (mValueBitfield & ~kRefCountMask) | (count << kRefCountShift);
  }
  // The 7-bit tag, sign-extended.
  int getVtblIndex() const {
    const int raw = static_cast<int>(mValueBitfield & kTagMask);
    return raw >= 64 ? raw - 128 : raw;
  }
  void setVtblIndex(int tag) {
    mValueBitfield = (mValueBitfield & ~kTagMask) | (static_cast<std::uint32_t>(tag) & kTagMask);
  }
  bool getGCMark() const { return (mValueBitfield & kGCMark) != 0; }
  void setGCMark(bool mark) { SetBit(kGCMark, mark); }
  unsigned getGCRoot() const { return (mValueBitfield & kGCRootMask) >> kGCRootShift; }
  void setGCRoot(unsigned count) {
    mValueBitfield = (mValueBitfield & ~kGCRootMask) | ((count & kMaxGCRoot) << kGCRootShift);
  }
  void incGCRoot() {
    if (getGCRoot() != kMaxGCRoot) setGCRoot(getGCRoot() + 1);
  }
  void decGCRoot() {
    if (getGCRoot() != 0) setGCRoot(getGCRoot() - 1);
  }
  bool getIsDefined() const { return (mValueBitfield & kIsDefined) != 0; }
  void setIsDefined(bool defined) { SetBit(kIsDefined, defined); }
  bool getIsInDeferredVector() const { return (mValueBitfield & kInDeferredVector) != 0; }
  void SetReleaseAtEnd() { mValueBitfield |= kInDeferredVector; }
  void ClearReleaseAtEnd() { mValueBitfield &= ~kInDeferredVector; }
  bool getMaxRefCountHit() const { return (mValueBitfield & kMaxRefCountHit) != 0; }
  void SetMaxRefCountHit(bool hit) { SetBit(kMaxRefCountHit, hit); }
  bool getAllowsDelayedDeletion() const { return (mValueBitfield & kAllowsDelayedDeletion) != 0; }
  void setAllowsDelayedDeletion(bool allows) { SetBit(kAllowsDelayedDeletion, allows); }
  bool getIsAllocated() const { return (mValueBitfield & kIsAllocated) != 0; }
  void SetAllocatedBit(bool allocated) { SetBit(kIsAllocated, allocated); }

  // Predicates: true only for defined values unless said.
  bool isNone() const { return getVtblIndex() == VyxVFT_None; }
  bool isUndefined() const { return !getIsDefined(); }
  bool isString() const { return Is(VyxVFT_StringValue) || Is(VyxVFT_StringObject); }
  bool isBoolean() const { return Is(VyxVFT_Boolean); }
  bool isInteger() const { return Is(VyxVFT_Integer); }
  bool isFloat() const { return Is(VyxVFT_Float); }
  bool isRegister() const { return Is(VyxVFT_Register); }
  bool isLookup() const { return Is(VyxVFT_Lookup); }
  bool isNativeFunction() const { return Is(VyxVFT_NativeFunction); }
  bool isScriptFunction() const {
    return getIsDefined() && getVtblIndex() >= VyxVFT_ScriptFunction1 &&
           getVtblIndex() <= VyxVFT_ScriptFunctionByteCodeBlock;
  }
  bool isExtern() const { return Is(VyxVFT_Extern); }
  bool isSound() const { return Is(VyxVFT_Sound); }
  bool isArray() const { return Is(VyxVFT_Array); }
  bool isKey() const { return Is(VyxVFT_Key); }
  bool isObject() const { return Is(VyxVFT_Object); }
  bool isPrototype() const { return Is(VyxVFT_Prototype); }
  bool isTextFormat() const { return Is(VyxVFT_TextFormat); }
  bool isCIH(bool includeUndefined) const {
    return (includeUndefined || getIsDefined()) && getVtblIndex() >= VyxVFT_CharacterShapeInst &&
           getVtblIndex() <= VyxVFT_CharacterLevelInst;
  }

  // Unchecked casts. c_string answers the wrapped string of a String object.
  VyxString* c_string();
  VyxLookup* c_lookup();
  VyxInteger* c_integer();
  VyxRegister* c_register();
  VyxBoolean* c_boolean();
  VyxScriptColour* c_scriptcolour();
  VyxArray* c_array();
  VyxObject* c_object();
  VyxPrototype* c_prototype();
  VyxNativeFunction* c_nativefunction();

  // Conversions; none fails.
  int toInteger() const;
  float toFloat() const;
  bool toBool() const;
  void toString(KZStringC& out) const;
  // Copies the text with its terminator, truncated to the capacity.
  void toString(char* buffer, std::size_t capacity) const;

  bool CanCreateScriptObject() const;
  void urlEncode(KZStringC& out) const;
  void urlEncodeCustomRender(KZStringC& out) const;
  bool isMCInParentChain();
  VyxValue* findChild(const KZStringC* name, VyxValue* start);

  // Set while a sweep runs: a collected value whose count reaches 0 is left
  // to the sweep.
  static bool sbSuspendRefcountDeletions;

 protected:
  bool Is(int tag) const { return getIsDefined() && getVtblIndex() == tag; }
  void SetBit(std::uint32_t bit, bool on) {
    if (on) {
      mValueBitfield |= bit;
    } else {
      mValueBitfield &= ~bit;
    }
  }
  // Flags a recycled value as new and queues it.
  inline void QueueAsNew();
  // A value destroyed while it is still queued leaves the queue first.
  void LeaveDeferredVector() {
    if (getIsInDeferredVector()) LeaveDeferredVectorSlow();
  }
  void LeaveDeferredVectorSlow();

  std::uint32_t mValueBitfield;
};

// Never collected; lives in the plain pool.
class VyxValueNoGC : public VyxValue {
 public:
  using VyxValue::VyxValue;
  static void* operator new(std::size_t) = delete;
  static void operator delete(void* block, std::size_t size) noexcept;
  void DeleteThis() override;
  bool IsGarbageCollected() const override { return false; }
  void RegisterReferences() override {}
};

// Collected; lives in the collected pool behind an item header.
class VyxValueGC : public VyxValue {
 public:
  using VyxValue::VyxValue;
  static void* operator new(std::size_t) = delete;
  static void operator delete(void* block, std::size_t size) noexcept;
  void DeleteThis() override;
  bool IsGarbageCollected() const override { return true; }
};

// A new collected value of class T, or null when the pool has no room.
template <class T, class... Args>
T* VyxNewGC(Args&&... args) {
  if (gpGCPoolManager == nullptr) return nullptr;
  void* block = gpGCPoolManager->AllocateVyxValueGC(sizeof(T));
  if (block == nullptr) return nullptr;
  T* value = ::new (block) T(std::forward<Args>(args)...);
  value->SetAllocatedBit(true);
  return value;
}

// A new plain value of class T, or null.
template <class T, class... Args>
T* VyxNewNoGC(Args&&... args) {
  if (gpNonGCPoolManager == nullptr) return nullptr;
  void* block = gpNonGCPoolManager->Allocate(sizeof(T));
  if (block == nullptr) return nullptr;
  return ::new (block) T(std::forward<Args>(args)...);
}

// Fixed objects that are not values but live in the plain pool.
struct VyxNonGCObject {
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size) noexcept;
};

class VyxValueVector : public VyxNonGCObject {
 public:
  // IsValid() is false when the pointer array could not be had.
  explicit VyxValueVector(int capacity);
  ~VyxValueVector();
  VyxValueVector(const VyxValueVector&) = delete;
  VyxValueVector& operator=(const VyxValueVector&) = delete;

  bool IsValid() const { return mpValues != nullptr || mCapacity == 0; }
  // Appends when there is room; when full only clears the value's queued flag.
  void PushValue(VyxValue* value) {
    if (value == nullptr) return;
    if (IsVectorFull()) {
      value->ClearReleaseAtEnd();
      return;
    }
    mpValues[mCurrentNum++] = value;
  }
  VyxValue* PopValue();
  int GetNumValues() const { return mCurrentNum; }
  int GetCapacity() const { return mCapacity; }
  bool IsVectorFull() const { return mCurrentNum >= mCapacity; }
  VyxValue* GetAt(int index) const { return index >= 0 && index < mCurrentNum ? mpValues[index] : nullptr; }
  void RemoveAt(int index);
  // Removes the value's entry, searching from the newest.
  void Remove(const VyxValue* value);
  // Pops every entry, last first: count 0 dies, anything else lives on.
  void ReleaseValues();

 private:
  int mCapacity;
  int mCurrentNum = 0;
  VyxValue** mpValues = nullptr;
};

extern VyxValueVector* gpValuesToRelease;

inline void VyxValue::QueueAsNew() {
  SetReleaseAtEnd();
  if (gpValuesToRelease != nullptr) {
    gpValuesToRelease->PushValue(this);
  } else {
    ClearReleaseAtEnd();
  }
}

// ---------------------------------------------------------------------------
// Scalars and strings, recycled through class-wide free lists.

class VyxBoolean : public VyxValueNoGC {
 public:
  explicit VyxBoolean(bool value) : VyxValueNoGC(VyxVFT_Boolean) { u.value = value; }
  static VyxBoolean* Create(bool value);
  static void ClearPool();
  static int GetFreeCount();
  bool GetBool() const { return u.value; }
  void ForceDelete() override;
  void DeleteThis() override;

 private:
  union {
    bool value;
    VyxBoolean* next;
  } u;
  static VyxBoolean* spFirstFree;
};

class VyxFloat : public VyxValueNoGC {
 public:
  explicit VyxFloat(float value) : VyxValueNoGC(VyxVFT_Float) { u.value = value; }
  static VyxFloat* Create(float value);
  static void ClearPool();
  static int GetFreeCount();
  float GetFloat() const { return u.value; }
  void ForceDelete() override;
  void DeleteThis() override;

 private:
  union {
    float value;
    VyxFloat* next;
  } u;
  static VyxFloat* spFirstFree;
};

class VyxInteger : public VyxValueNoGC {
 public:
  explicit VyxInteger(int value) : VyxValueNoGC(VyxVFT_Integer) { u.value = value; }
  static VyxInteger* Create(int value);
  static void ClearPool();
  static int GetFreeCount();
  int GetInt() const { return u.value; }
  void ForceDelete() override;
  void DeleteThis() override;

 private:
  union {
    int value;
    VyxInteger* next;
  } u;
  static VyxInteger* spFirstFree;
};

class VyxString : public VyxValueNoGC {
 public:
  // Recycled strings keep buffers of at most this many characters.
  static constexpr int kKeptBufferCapacity = 33;

  VyxString() : VyxValueNoGC(VyxVFT_StringValue) {}
  // Null when the value or its text cannot be had.
  static VyxString* Create(const char* text);
  static VyxString* Create();
  static int GetFreeCount();
  // Destroys every parked string (the string pool's temporary pool).
  static void ClearFreeList();

  KZStringC& GetString() { return mString; }
  const KZStringC& GetString() const { return mString; }
  // Replaces the text; false (text kept) when the block cannot be had.
  bool cpy(const char* text);
  VyxString* GetNext() const { return mpNext; }
  VyxString*& GetNextRef() { return mpNext; }
  void SetNext(VyxString* next) { mpNext = next; }

  void ForceDelete() override;
  void DeleteThis() override;
  VyxValue* objectMemberLookup(VyxValue* context, const KZStringC* name) override;
  static void CleanNativeFunctions();

 private:
  KZStringC mString;
  VyxString* mpNext = nullptr;
  static VyxString* spFirstFree;
};

class VyxRegister : public VyxValueNoGC {
 public:
  explicit VyxRegister(int number) : VyxValueNoGC(VyxVFT_Register), mnRegister(number) {}
  int GetRegister() const { return mnRegister; }

 private:
  int mnRegister;
};

class VyxLookup : public VyxValueNoGC {
 public:
  explicit VyxLookup(int index) : VyxValueNoGC(VyxVFT_Lookup), mnIndex(index) {}
  int GetIndex() const { return mnIndex; }

 private:
  int mnIndex;
};

// The undefined value: one instance, never counted, never freed by counting.
class VyxNone : public VyxValueNoGC {
 public:
  VyxNone();
  void AddRef() override {}
  void Release() override {}
};

// The extern object: stores go to the platform as text.
class VyxExtern : public VyxValueNoGC {
 public:
  VyxExtern();
  void AddRef() override {}
  void Release() override {}
  int objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) override;
};

// ---------------------------------------------------------------------------
// Shared values (created by VyxValueInitialize).

class VyxMathObj;
class VyxKey;
class VyxGlobal;
class VyxGlobalExtensionObject;

extern VyxNone* gpUndefinedValue;
extern VyxExtern* gpExternValue;
extern VyxMathObj* gpGlobalMathObject;
extern VyxKey* gpGlobalKeyObject;
extern VyxGlobal* gpGlobalGlobalObject;
extern VyxGlobalExtensionObject* gpGlobalExtensionObject;
extern VyxString* gpGlobalStringObject;
extern VyxPrototype* gpObjectPrototype;
extern VyxPrototype* gpGlobalObjectPrototype;
extern VyxPrototype* gpGlobalMovieclipPrototype;
extern VyxNativeFunction* gpObjRegistrationFunc;
extern VyxNativeHash* gpObjRegistrationHash;
extern VyxNativeFunction* gpCBsetInterval;
extern VyxNativeFunction* gpCBclearInterval;
extern VyxNativeFunction* gpCBisNaN;
extern VyxNativeFunction* gpCBunescape;
extern VyxNativeFunction* gpCBescape;
extern VyxNativeFunction* gpCBboolean;
extern VyxNativeFunction* gpASSetPropFlags;
extern VyxValueVector* gpValuesToRelease;

// gpUndefinedValue, or a static stand-in while it does not exist (before
// start-up, or when its memory could not be had), so natives never see null.
VyxValue* VyxGetUndefined();

// Start-up and shutdown of the value system (the pools, the string pool and
// the deferred vector exist before).
void VyxValueInitialize();
void VyxValueShutdown(int unused);
void VyxValueShutdownRemaining();

// Text to number as the standard decimal conversion reads it; the float form
// is narrowed to single precision.
double Vyx_atof(const char* text);
float Vyx_atoff(const char* text);

}  // namespace TULM::Vyx
