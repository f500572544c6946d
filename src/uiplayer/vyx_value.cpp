/*
 * Runs the life of script values and turns them into numbers, truth values and text. A value's
 * single word carries its tag, count and flags, and the conversions mostly switch on that tag.
 * Factory-made values start at count 0 in gpValuesToRelease, Release brings counted ones back
 * there, and ReleaseValues later destroys whatever still has no references. Scalars and strings
 * are parked on per-class free lists instead of being freed, and their Create functions take from
 * those lists first. The pool managers must exist before values are made and outlast them, because
 * the delete operators do nothing without them.
 */
#include "uiplayer/vyx_value.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

bool VyxValue::sbSuspendRefcountDeletions = false;

namespace {

// Builds the starting word with count 0, root count 0, and the defined and delayed-deletion flags
// set. Tag 7, for example, gives 0x0C000007. Recycled values get the same word, which wipes the
// flags left from their previous use.
constexpr std::uint32_t NewWord(int tag) {
  return VyxValue::kIsDefined | VyxValue::kAllowsDelayedDeletion |
         (static_cast<std::uint32_t>(tag) & VyxValue::kTagMask);
}

}  // namespace

VyxValue::VyxValue(int tag) : mValueBitfield(NewWord(tag)) {
  // These tags start at count 0 but outside the queue, so the end of the step does not destroy
  // them before something takes a reference. Delayed deletion is still allowed, so a later Release
  // down to 0 does queue them.
  if (tag == VyxVFT_Prototype || tag == VyxVFT_ScriptFunction1 || tag == VyxVFT_ScriptFunction2) return;
  QueueAsNew();
}

VyxValue::VyxValue(int tag, DisplayInstanceTag) : mValueBitfield(NewWord(tag) & ~kAllowsDelayedDeletion) {}

VyxValue::~VyxValue() = default;

void VyxValue::LeaveDeferredVectorSlow() {
  // The flag goes first and the search follows. A value already popped by ReleaseValues has its
  // flag cleared, so it skips this linear search altogether.
  ClearReleaseAtEnd();
  if (gpValuesToRelease != nullptr) gpValuesToRelease->Remove(this);
}

// At 4095 the next reference asks for 4096; setRefCount keeps 4095 and sets the max-hit flag,
// after which the count is no longer exact.
void VyxValue::AddRef() { setRefCount(getRefCount() + 1); }

void VyxValue::Release() {
  const unsigned count = getRefCount();
  setRefCount(count - 1);  // from 0 this pins the value at 4095
  // Only the step from 1 to 0 goes further. The count is already stored as 0 here, which is what
  // the sweep or ReleaseValues will look at.
  if (count != 1) return;
  if (sbSuspendRefcountDeletions && IsGarbageCollected()) return;
  // Once the count has saturated, reaching 0 proves nothing, as references beyond 4095 were not
  // counted. The value is pinned again instead of being destroyed under a remaining holder.
  if (getMaxRefCountHit()) {
    setRefCount(kMaxRefCount);
    return;
  }
  if (getAllowsDelayedDeletion()) {
    // An entry is already waiting, and a second one would leave a dangling pointer after the first
    // destroyed the value.
    if (getIsInDeferredVector()) return;
    // PushValue would drop the value when the vector is full, leaving it at count 0 with nobody to
    // destroy it, so it dies at once.
    if (gpValuesToRelease == nullptr || gpValuesToRelease->IsVectorFull()) {
      ForceDelete();
      return;
    }
    SetReleaseAtEnd();
    gpValuesToRelease->PushValue(this);
    return;
  }
  ForceDelete();
}

// The hooks run before DeleteThis because they are virtual: once the destructor has reached the
// base class, calls would no longer arrive at the derived overrides. Leaving the queue first keeps
// it from holding a pointer to a value being taken apart.
void VyxValue::ForceDelete() {
  LeaveDeferredVector();
  PreDestroy();
  DestroyGCPointers();
  DeleteThis();
}

VyxNativeHash* VyxValue::GetNativeHashVirtual() { return nullptr; }
bool VyxValue::ContainsNativeHashVirtual() const { return false; }
bool VyxValue::getHasClass() const { return false; }
void VyxValue::setHasClass(int) {}
VyxValue* VyxValue::objectMemberLookup(VyxValue*, const KZStringC*) { return nullptr; }
int VyxValue::objectMemberSet(VyxValue*, const KZStringC*, VyxValue*) { return 0; }
void VyxValue::PreDestroy() {}
void VyxValue::DestroyGCPointers() {}

// The virtual destructor makes size that of the complete object, matching the sizeof(T) that
// VyxNewNoGC asked the pool for.
void VyxValueNoGC::operator delete(void* block, std::size_t size) noexcept {
  if (block != nullptr && gpNonGCPoolManager != nullptr) gpNonGCPoolManager->Deallocate(block, size);
}
void VyxValueNoGC::DeleteThis() {
  // Repeated here for callers that reach DeleteThis without ForceDelete; after ForceDelete the
  // flag is normally clear and this costs one test.
  LeaveDeferredVector();
  delete this;
}

void VyxValueGC::operator delete(void* block, std::size_t size) noexcept {
  if (block != nullptr && gpGCPoolManager != nullptr) gpGCPoolManager->DeallocateVyxValueGC(block, size);
}
void VyxValueGC::DeleteThis() {
  LeaveDeferredVector();
  delete this;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, so callers must test the pointer.
void* VyxNonGCObject::operator new(std::size_t size) noexcept {
  return gpNonGCPoolManager != nullptr ? gpNonGCPoolManager->Allocate(size) : nullptr;
}
void VyxNonGCObject::operator delete(void* block, std::size_t size) noexcept {
  if (block != nullptr && gpNonGCPoolManager != nullptr) gpNonGCPoolManager->Deallocate(block, size);
}

// ---------------------------------------------------------------------------

VyxValueVector::VyxValueVector(int capacity) : mCapacity(capacity < 0 ? 0 : capacity) {
  if (mCapacity == 0 || gpNonGCPoolManager == nullptr) return;
  mpValues = static_cast<VyxValue**>(gpNonGCPoolManager->Allocate(sizeof(VyxValue*) * mCapacity));
  if (mpValues == nullptr) {
    mCapacity = 0;
    return;
  }
  std::memset(mpValues, 0, sizeof(VyxValue*) * mCapacity);
}

// Gives back the pointer array only. Entries hold no reference, so values still listed are neither
// released nor destroyed. The size is computed from mCapacity, which must therefore stay as it was
// at allocation.
VyxValueVector::~VyxValueVector() {
  if (mpValues != nullptr && gpNonGCPoolManager != nullptr) {
    gpNonGCPoolManager->Deallocate(mpValues, sizeof(VyxValue*) * mCapacity);
  }
}

void VyxValueVector::Remove(const VyxValue* value) {
  for (int i = mCurrentNum - 1; i >= 0; --i) {
    if (mpValues[i] == value) {
      RemoveAt(i);
      return;
    }
  }
}

VyxValue* VyxValueVector::PopValue() {
  if (mCurrentNum == 0) return nullptr;
  VyxValue* value = mpValues[--mCurrentNum];
  mpValues[mCurrentNum] = nullptr;
  return value;
}

void VyxValueVector::RemoveAt(int index) {
  if (index < 0 || index >= mCurrentNum) return;
  // Closes the gap and keeps the order: removing index 1 from a, b, c, d leaves a, c, d and a null
  // fourth slot.
  for (int i = index; i + 1 < mCurrentNum; ++i) mpValues[i] = mpValues[i + 1];
  mpValues[--mCurrentNum] = nullptr;
}

void VyxValueVector::ReleaseValues() {
  // The count is read again on each pass, because destroying one value can release others that are
  // pushed onto this same vector; they are handled before the loop ends.
  while (mCurrentNum > 0) {
    VyxValue* value = PopValue();
    // Must come before ForceDelete, which would otherwise search for an entry already popped. It
    // also lets a surviving value be queued again when its count later drops to 0.
    value->ClearReleaseAtEnd();
    if (value->getRefCount() == 0) value->ForceDelete();
  }
}

// ---------------------------------------------------------------------------
// Scalars. A parked value is linked through its value field.

#define VYX_SCALAR_POOL(Class, Type, Member)                          \
  Class* Class::spFirstFree = nullptr;                                \
  Class* Class::Create(Type value) {                                  \
    if (Class* recycled = spFirstFree) {                              \
      spFirstFree = recycled->u.next;                                 \
      recycled->mValueBitfield = NewWord(recycled->getVtblIndex());   \
      recycled->u.value = value;                                      \
      recycled->QueueAsNew();                                         \
      return recycled;                                                \
    }                                                                 \
    return VyxNewNoGC<Class>(value);                                  \
  }                                                                   \
  void Class::ForceDelete() { DeleteThis(); }                         \
  void Class::DeleteThis() {                                          \
    LeaveDeferredVector();                                            \
    u.next = spFirstFree;                                             \
    spFirstFree = this;                                               \
  }                                                                   \
  void Class::ClearPool() {                                           \
    while (Class* parked = spFirstFree) {                             \
      spFirstFree = parked->u.next;                                   \
      parked->DestroyGCPointers();                                    \
      delete parked;                                                  \
    }                                                                 \
  }                                                                   \
  int Class::GetFreeCount() {                                         \
    int n = 0;                                                        \
    for (Class* p = spFirstFree; p != nullptr; p = p->u.next) ++n;    \
    return n;                                                         \
  }

// Each line defines one class's free list. Create pops the most recently parked object and
// rebuilds its word, keeping the tag, or allocates a new one and may return null. ForceDelete
// skips the destroy hooks, and DeleteThis parks the object without running its destructor. Parking
// overwrites the value with the link, so a scalar must not be read after its last release.
// ClearPool is what really frees the objects.
VYX_SCALAR_POOL(VyxBoolean, bool, value)
VYX_SCALAR_POOL(VyxFloat, float, value)
VYX_SCALAR_POOL(VyxInteger, int, value)
#undef VYX_SCALAR_POOL

VyxString* VyxString::spFirstFree = nullptr;

VyxString* VyxString::Create(const char* text) {
  if (text == nullptr) text = "";
  const unsigned length = static_cast<unsigned>(std::strlen(text));
  if (VyxString* recycled = spFirstFree) {
    // The text is assigned while the string is still parked, so on failure it simply stays on the
    // free list.
    if (!recycled->mString.Assign(text, length)) return nullptr;
    spFirstFree = recycled->mpNext;
    recycled->mpNext = nullptr;
    recycled->mValueBitfield = NewWord(VyxVFT_StringValue);
    recycled->QueueAsNew();
    return recycled;
  }
  // The text first, so a failure leaves nothing queued.
  KZStringC string(text);
  // An empty copy of non-empty text means the copy failed, whereas an empty source is a valid
  // result.
  if (length != 0 && string.IsEmpty()) return nullptr;
  VyxString* value = VyxNewNoGC<VyxString>();
  if (value == nullptr) return nullptr;
  value->mString = static_cast<KZStringC&&>(string);
  return value;
}

VyxString* VyxString::Create() { return Create(""); }

bool VyxString::cpy(const char* text) {
  if (text == nullptr) text = "";
  return mString.Assign(text, static_cast<unsigned>(std::strlen(text)));
}

void VyxString::ForceDelete() { DeleteThis(); }

void VyxString::DeleteThis() {
  LeaveDeferredVector();
  // A parked string may keep a small buffer for its next use: capacity 33 stays, 34 is cleared.
  // This bounds what the free list holds on to.
  if (mString.GetCapacity() > kKeptBufferCapacity) mString.Clear();
  mpNext = spFirstFree;
  spFirstFree = this;
}

void VyxString::ClearFreeList() {
  while (VyxString* parked = spFirstFree) {
    // The link is read before the object is deleted, since it lives inside the object.
    spFirstFree = parked->mpNext;
    parked->DestroyGCPointers();
    delete parked;
  }
}

int VyxString::GetFreeCount() {
  int n = 0;
  for (VyxString* p = spFirstFree; p != nullptr; p = p->mpNext) ++n;
  return n;
}

// ---------------------------------------------------------------------------

VyxNone::VyxNone() : VyxValueNoGC(VyxVFT_None) {
  setIsDefined(false);
  // The base constructor has already queued this object; the non-zero count makes ReleaseValues
  // pop it without destroying it. The empty AddRef and Release then keep the count fixed.
  setRefCount(kMaxRefCount);
}

VyxExtern::VyxExtern() : VyxValueNoGC(VyxVFT_Extern) {
  setGCRoot(1);
  // As with VyxNone, the pinned count lets the object outlive the queue entry made by the base
  // constructor.
  setRefCount(kMaxRefCount);
}

int VyxExtern::objectMemberSet(VyxValue*, const KZStringC* name, VyxValue* value) {
  KZStringC text;
  if (value != nullptr) value->toString(text);
  if (gVyxFuncs.pfnSetExternVariable != nullptr && name != nullptr) {
    gVyxFuncs.pfnSetExternVariable(name->c_str(), text.c_str());
  }
  // Reports the store as handled even when there is no callback or name and nothing was sent.
  return 1;
}

// ---------------------------------------------------------------------------
// Casts.

VyxString* VyxValue::c_string() {
  // Any other tag is cast unchecked, so callers test isString first. The wrapped string may be
  // null, and the conversions below allow for that.
  if (getVtblIndex() == VyxVFT_StringObject) return static_cast<VyxStringObject*>(this)->GetWrapped();
  return static_cast<VyxString*>(this);
}
VyxLookup* VyxValue::c_lookup() { return static_cast<VyxLookup*>(this); }
VyxInteger* VyxValue::c_integer() { return static_cast<VyxInteger*>(this); }
VyxRegister* VyxValue::c_register() { return static_cast<VyxRegister*>(this); }
VyxBoolean* VyxValue::c_boolean() { return static_cast<VyxBoolean*>(this); }
VyxScriptColour* VyxValue::c_scriptcolour() { return static_cast<VyxScriptColour*>(this); }
VyxArray* VyxValue::c_array() { return static_cast<VyxArray*>(this); }
VyxObject* VyxValue::c_object() { return static_cast<VyxObject*>(this); }
VyxPrototype* VyxValue::c_prototype() { return static_cast<VyxPrototype*>(this); }
VyxNativeFunction* VyxValue::c_nativefunction() { return static_cast<VyxNativeFunction*>(this); }

// ---------------------------------------------------------------------------
// Conversions.

namespace {

// Float to int, truncating toward zero, saturating; NaN gives the minimum.
int SaturatingInt(double v) {
  // NaN fails both range comparisons and would reach the cast, which is undefined for it.
  // Otherwise -2.7 gives -2 and 3e9 gives 2147483647.
  if (std::isnan(v)) return INT_MIN;
  if (v >= 2147483648.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

int ClampLong(long v) {
  // Matters where long has 64 bits: the text "4294967296" becomes 2147483647, while a plain cast
  // would give 0.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Needs a digit place after the prefix and a lower-case x at the very start, so "0x", "0X1F" and
// "-0x10" are all treated as decimal and read as 0.
bool IsHexText(const char* text) { return std::strlen(text) >= 3 && text[0] == '0' && text[1] == 'x'; }

// The text of a string value or of a String object's wrapped string.
const char* StringText(const VyxValue* value) {
  VyxString* string = const_cast<VyxValue*>(value)->c_string();
  return string != nullptr ? string->GetString().c_str() : "";
}

}  // namespace

int VyxValue::toInteger() const {
  if (!getIsDefined()) return 0;
  switch (getVtblIndex()) {
    case VyxVFT_Integer:
      return static_cast<const VyxInteger*>(this)->GetInt();
    case VyxVFT_Float:
      return SaturatingInt(static_cast<const VyxFloat*>(this)->GetFloat());
    case VyxVFT_Boolean:
      return static_cast<const VyxBoolean*>(this)->GetBool() ? 1 : 0;
    case VyxVFT_StringValue:
    case VyxVFT_StringObject: {
      // "0x1F" gives 31, "12abc" gives 12 and "abc" gives 0. Base 10 is passed explicitly, so
      // "010" is 10 and not octal 8.
      const char* text = StringText(this);
      // atoi and the console's 32-bit strtol saturate rather than wrap.
      return ClampLong(std::strtol(text, nullptr, IsHexText(text) ? 16 : 10));
    }
    case VyxVFT_None:
      return 0;
    default:
      return 1;
  }
}

float VyxValue::toFloat() const {
  if (!getIsDefined()) return 0.0f;
  switch (getVtblIndex()) {
    case VyxVFT_Float:
      return static_cast<const VyxFloat*>(this)->GetFloat();
    case VyxVFT_Integer:
      return static_cast<float>(static_cast<const VyxInteger*>(this)->GetInt());
    case VyxVFT_Boolean:
      return static_cast<const VyxBoolean*>(this)->GetBool() ? 1.0f : 0.0f;
    case VyxVFT_StringValue:
    case VyxVFT_StringObject:
      // No hexadecimal branch here: "0x1F" is 0 as a float, though toInteger reads it as 31.
      return Vyx_atoff(StringText(this));
    case VyxVFT_None:
      return 0.0f;
    default:
      return 1.0f;
  }
}

bool VyxValue::toBool() const {
  switch (getVtblIndex()) {
    case VyxVFT_Float:
      return static_cast<const VyxFloat*>(this)->GetFloat() != 0.0f;
    case VyxVFT_Integer:
      return static_cast<const VyxInteger*>(this)->GetInt() != 0;
    case VyxVFT_Boolean:
      return static_cast<const VyxBoolean*>(this)->GetBool();
    case VyxVFT_StringValue:
    case VyxVFT_StringObject: {
      const char* text = StringText(this);
      // In version 7 any non-empty text is true, even "0" or "false". Other versions go by the
      // number, so "false" and "0" are false and "0.5" is true.
      if (VyxGetSwfVersion() == 7) return text[0] != 0;
      // Has to precede Vyx_atof, which stops at the x and would read "0x10" as 0.
      if (IsHexText(text)) return std::strtol(text, nullptr, 16) != 0;
      return Vyx_atof(text) != 0.0;
    }
    case VyxVFT_None:
      return false;
    default:
      return true;
  }
}

void VyxValue::toString(KZStringC& out) const {
  if (!getIsDefined()) {
    out.Clear();
    return;
  }
  const int tag = getVtblIndex();
  switch (tag) {
    case VyxVFT_StringValue:
    case VyxVFT_StringObject: {
      VyxString* string = const_cast<VyxValue*>(this)->c_string();
      if (string != nullptr) {
        out = string->GetString();
      } else {
        out.Clear();
      }
      return;
    }
    case VyxVFT_Boolean:
      out = StringPool::GetString(static_cast<const VyxBoolean*>(this)->GetBool() ? SC_true : SC_false);
      return;
    case VyxVFT_Integer:
      out.Format("%d", static_cast<const VyxInteger*>(this)->GetInt());
      return;
    case VyxVFT_Float: {
      const float v = static_cast<const VyxFloat*>(this)->GetFloat();
      // Whole numbers print without a fraction: 3.0 gives "3" and 2.5 gives "2.500000". For
      // infinities and NaN fmod returns NaN, so they take the %f form.
      if (std::fmod(static_cast<double>(v), 1.0) == 0.0) {
        out.Format("%d", SaturatingInt(v));
      } else {
        out.Format("%f", static_cast<double>(v));
      }
      return;
    }
    case VyxVFT_NativeFunction:
      out.Format("[native function 0x%08x]", static_cast<const VyxNativeFunction*>(this)->GetFunctionId());
      return;
    case VyxVFT_Register:
      out = "[Register]";
      return;
    case VyxVFT_Lookup:
      out = "[Lookup]";
      return;
    case VyxVFT_Extern:
      out = "[Extern]";
      return;
    case VyxVFT_CharacterSpriteInst:
    case VyxVFT_CharacterButtonInst:
    case VyxVFT_CharacterTextInst:
    case VyxVFT_CharacterAnimationInst:
    case VyxVFT_CharacterLevelInst:
      gVyxActionInterpreter.getName(this, out);
      return;
    case VyxVFT_FrameStack:
      out = "[FrameStack]";
      return;
    case VyxVFT_Sound:
      out = "[sound]";
      return;
    case VyxVFT_Array:
      static_cast<const VyxArray*>(this)->toString(out, ",");
      return;
    case VyxVFT_Math:
    case VyxVFT_Key:
    case VyxVFT_Global:
    case VyxVFT_ScriptColour:
    case VyxVFT_Object:
    case VyxVFT_Mouse:
    case VyxVFT_TextFormat:
    case VyxVFT_Stage:
    case VyxVFT_Date:  // the player has no date formatting
      out = "[object Object]";
      return;
    case VyxVFT_Prototype:
      out = "[object (prototype)]";
      return;
    case VyxVFT_MovieClip:
      out = "[MovieClip]";
      return;
    case VyxVFT_XmlNode:
    case VyxVFT_Xml:
    case VyxVFT_XmlAttributes:
      out = "[object]";
      return;
    case VyxVFT_Extension:
      out = "[Extension]";
      return;
    case VyxVFT_GlobalExtension:
      out = "[GlobalExtension]";
      return;
    case VyxVFT_Error:
      out = static_cast<const VyxError*>(this)->GetMessage();
      return;
    case VyxVFT_ScriptFunction1:
    case VyxVFT_ScriptFunction2:
    case VyxVFT_ScriptFunctionByteCodeBlock:
      out = "[function]";
      return;
    default:
      // Reached by tags without a case above, such as shape instances, whose tag 12 prints as
      // "[Type=0xC]".
      out.Format("[Type=0x%X]", static_cast<unsigned>(tag));
      return;
  }
}

void VyxValue::toString(char* buffer, std::size_t capacity) const {
  if (buffer == nullptr || capacity == 0) return;
  KZStringC text;
  toString(text);
  std::size_t n = static_cast<std::size_t>(text.GetLength());
  // Leaves room for the terminator: "hello" with capacity 4 becomes "hel".
  if (n >= capacity) n = capacity - 1;
  std::memcpy(buffer, text.c_str(), n);
  buffer[n] = 0;
}

bool VyxValue::CanCreateScriptObject() const {
  switch (getVtblIndex()) {
    case VyxVFT_StringValue:
    case VyxVFT_NativeFunction:
    case VyxVFT_Sound:
    case VyxVFT_Array:
    case VyxVFT_ScriptColour:
    case VyxVFT_Object:
    case VyxVFT_Date:
    case VyxVFT_MovieClip:
    case VyxVFT_Xml:
    case VyxVFT_TextFormat:
    case VyxVFT_Error:
    case VyxVFT_StringObject:
    case VyxVFT_ScriptFunction1:
    case VyxVFT_ScriptFunction2:
      return true;
    // The answer depends on the tag alone, so a new script-creatable type is refused until it is
    // listed above.
    default:
      return false;
  }
}

// The decimal form only (leading white space, sign, digits, fraction,
// exponent): hexadecimal, "inf" and "nan" texts read as far as their decimal
// prefix goes, as the console's conversion did.
double Vyx_atof(const char* text) {
  if (text == nullptr) return 0.0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // The number is copied out because strtod itself would accept hexadecimal, "inf" and "nan"; only
  // characters of the decimal form get in.
  char buffer[128];
  std::size_t n = 0;
  auto take = [&](char c) {
    // Keeps one byte for the terminator. Characters beyond 127 are still consumed from the text
    // but not stored.
    if (n + 1 < sizeof buffer) buffer[n++] = c;
  };
  auto digits = [&]() {
    std::size_t count = 0;
    while (*p >= '0' && *p <= '9') {
      take(*p++);
      ++count;
    }
    return count;
  };
  if (*p == '+' || *p == '-') take(*p++);
  std::size_t mantissa = digits();
  if (*p == '.') {
    take(*p++);
    mantissa += digits();
  }
  // Digits on either side of the point are enough, so "5." and ".5" are numbers, while "." and "+"
  // give 0.
  if (mantissa == 0) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const std::size_t mark = n;
    const char* back = p;
    take(*p++);
    if (*p == '+' || *p == '-') take(*p++);
    // An exponent without digits is undone by cutting the buffer back to the mark, so "3e" and
    // "3e+x" both read as 3.
    if (digits() == 0) {
      n = mark;
      p = back;
    }
  }
  buffer[n] = 0;
  return std::strtod(buffer, nullptr);
}

float Vyx_atoff(const char* text) { return static_cast<float>(Vyx_atof(text)); }

}  // namespace TULM::Vyx
