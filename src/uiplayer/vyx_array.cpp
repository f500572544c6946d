/*
 * Backs the script array with one block of counted value pointers taken from the plain pool. A
 * lookup by member name tries the method names first, then a whole number as a slot, then the
 * object's hash; a store uses the number that leads the name. Slots at or past the length stay
 * null, and growth, splice and teardown all rely on that. Native methods take their arguments from
 * the interpreter's stack, and their method objects are shared by the arrays until
 * CleanNativeFunctions releases them.
 */
#include "uiplayer/vyx_array.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

namespace {

// The values index both kNames and sMethods, so a new member needs the same position in the name
// table. kToString has to stay last because it bounds the search and sizes sMethods.
enum ArrayMember {
  kNoMember = 0, kLength, kConcat, kJoin, kPop, kPush, kShift, kUnshift, kReverse, kSort, kSplice, kSlice,
  kSortOn, kToString
};

ArrayMember ArrayMembersIndex(const KZStringC& name) {
  const int length = name.GetLength();
  // The shortest names have three letters ("pop") and the longest eight ("toString"), so other
  // lengths skip the string compares. A longer or shorter new name must widen this range.
  if (length < 3 || length > 8) return kNoMember;
  static const char* const kNames[] = {nullptr, "length", "concat", "join",   "pop",    "push",   "shift",
                                       "unshift", "reverse", "sort",  "splice", "slice", "sortOn", "toString"};
  for (int i = 1; i <= kToString; ++i) {
    if (name == kNames[i]) return static_cast<ArrayMember>(i);
  }
  return kNoMember;
}

// The shared method objects; toString shares join's.
VyxNativeFunction* sMethods[kToString + 1] = {};

// Names without an implementation still get a callable object, whose callback answers undefined,
// so script that calls them goes on running.
VyxNativeFunction* Method(ArrayMember member) {
  if (member == kToString) member = kJoin;
  VyxNativeCallback callback = VyxArray::sMethod_undefined;
  if (member == kPush) callback = VyxArray::sMethod_push;
  if (member == kSplice) callback = VyxArray::sMethod_splice;
  if (member == kSortOn) callback = VyxArray::sMethod_sortOn;
  return VyxGetMemberFunctionDispatch(&sMethods[member], callback);
}

// Leading decimal integer: white space, sign, digits. `complete` is set when
// nothing follows the digits and at least one digit was read.
long long LeadingInteger(const char* text, bool* complete) {
  const char* p = text;
  while (*p != 0 && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  bool digits = false;
  while (*p >= '0' && *p <= '9') {
    digits = true;
    // Digits past this bound are read but no longer added, which keeps the value far from
    // overflow. It is by then well above INT_MAX, so ClampIndex turns it into INT_MAX and the
    // array refuses it as an index.
    if (value < (1ll << 40)) value = value * 10 + (*p - '0');
    ++p;
  }
  if (complete != nullptr) *complete = digits && *p == 0;
  return negative ? -value : value;
}

int ClampIndex(long long v) {
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

VyxValue* Arg(int i) { return gVyxActionInterpreter.stackAt(i); }

}  // namespace

VyxArray::VyxArray() : VyxObject(8, VyxVFT_Array) {}

VyxArray* VyxArray::Create() { return VyxNewGC<VyxArray>(); }

VyxValue* VyxArray::get(int i) const {
  if (i < 0 || i >= mnLength || mpValues[i] == nullptr) return VyxGetUndefined();
  return mpValues[i];
}

// Capacity starts at 8 and doubles, so a request for 9 slots gives 16. On failure the old vector
// is untouched.
bool VyxArray::_reserve(int n) {
  if (n <= mnCapacity) return true;
  if (n > kMaxIndex + 1 || gpNonGCPoolManager == nullptr) return false;
  int capacity = 8;
  while (capacity < n) capacity <<= 1;
  auto* values = static_cast<VyxValue**>(gpNonGCPoolManager->Allocate(sizeof(VyxValue*) * capacity));
  if (values == nullptr) return false;
  // New slots must be null: SetAt releases whatever a slot holds, and get reads null as undefined.
  std::memset(values, 0, sizeof(VyxValue*) * capacity);
  if (mpValues != nullptr) {
    // The pointers move with the references they already own, so no count changes here.
    std::memcpy(values, mpValues, sizeof(VyxValue*) * mnCapacity);
    gpNonGCPoolManager->Deallocate(mpValues, sizeof(VyxValue*) * mnCapacity);
  }
  mpValues = values;
  mnCapacity = capacity;
  return true;
}

// Needs i to be inside the capacity; the callers reserve first. The new value is referenced before
// the old one is released, so storing the value a slot already holds can't destroy it.
void VyxArray::SetAt(int i, VyxValue* value) {
  VyxValue* old = mpValues[i];
  if (value != nullptr) value->AddRef();
  mpValues[i] = value;
  if (old != nullptr) old->Release();
}

bool VyxArray::set(int i, VyxValue* value) {
  if (i < 0 || i > kMaxIndex) return false;
  if (!_reserve(i + 1)) return false;
  SetAt(i, value);
  // Writing past the end leaves null slots in between: set(5, v) on an empty array gives length 6,
  // with slots 0 to 4 reading as undefined.
  if (mnLength < i + 1) mnLength = i + 1;
  return true;
}

void VyxArray::toString(KZStringC& text, const char* separator) const {
  // Arrays that hold each other would convert for ever: past this nesting an
  // array contributes nothing.
  static constexpr int kMaxNesting = 16;
  static int sNesting = 0;
  text.Clear();
  if (sNesting >= kMaxNesting) return;
  ++sNesting;
  KZStringC element;
  // A null slot adds no text but keeps its separator, so 1, null, 3 joined with "," gives "1,,3".
  for (int i = 0; i < mnLength; ++i) {
    if (mpValues[i] != nullptr) {
      mpValues[i]->toString(element);
      text += element;
    }
    if (i + 1 < mnLength) text += separator;
  }
  --sNesting;
}

VyxValue* VyxArray::objectMemberLookup(VyxValue*, const KZStringC* name) {
  if (name == nullptr) return nullptr;
  const ArrayMember member = ArrayMembersIndex(*name);
  if (member == kLength) {
    VyxInteger* length = VyxInteger::Create(mnLength);
    return length != nullptr ? static_cast<VyxValue*>(length) : VyxGetUndefined();
  }
  if (member != kNoMember) return Method(member);
  bool complete = false;
  const long long index = LeadingInteger(name->c_str(), &complete);
  // The whole name must be a number to count as an index: "12" reads slot 12, while "12a" goes on
  // to the hash. A number outside the array answers undefined without trying the hash.
  if (complete) return get(ClampIndex(index));
  return mHash.Lookup(name);
}

int VyxArray::objectMemberSet(VyxValue*, const KZStringC* name, VyxValue* value) {
  if (name == nullptr) return 0;
  const long long index = LeadingInteger(name->c_str(), nullptr);
  // LeadingInteger also gives 0 when it finds no digits, so the first character tells a real "0"
  // from a name such as "length", which is reported as not stored.
  if (index == 0 && (*name)[0] != '0') return 0;
  set(ClampIndex(index), value != nullptr ? value : VyxGetUndefined());
  return 1;
}

// The fields are emptied before the releases, so code that a release sets off finds an empty array
// and not a half-freed vector.
void VyxArray::DestroyGCPointers() {
  VyxObject::DestroyGCPointers();
  VyxValue** values = mpValues;
  const int capacity = mnCapacity;
  const int length = mnLength;
  mpValues = nullptr;
  mnCapacity = 0;
  mnLength = 0;
  if (values == nullptr) return;
  for (int i = 0; i < length; ++i) {
    if (values[i] != nullptr) values[i]->Release();
  }
  if (gpNonGCPoolManager != nullptr) gpNonGCPoolManager->Deallocate(values, sizeof(VyxValue*) * capacity);
}

void VyxArray::RegisterReferences() {
  VyxObject::RegisterReferences();
  for (int i = 0; i < mnLength; ++i) VyxGC::Mark(mpValues[i]);
}

VyxValue* VyxArray::sMethod_undefined(VyxValue*, int) { return VyxGetUndefined(); }

VyxValue* VyxArray::sMethod_push(VyxValue* self, int argumentCount) {
  if (self == nullptr || !self->isArray()) return VyxGetUndefined();
  VyxArray* array = self->c_array();
  // The length is read again for each argument because set has just raised it.
  for (int i = 0; i < argumentCount; ++i) array->set(array->mnLength, Arg(i));
  VyxInteger* length = VyxInteger::Create(array->mnLength);
  return length != nullptr ? static_cast<VyxValue*>(length) : VyxGetUndefined();
}

// Removes a run of slots, then opens a gap for the new values, in place. For a, b, c, d, e with
// start 1, count 2 and one new value X: b and c are released, d and e close up to slots 1 and 2,
// then move to 2 and 3, and X fills slot 1, giving a, X, d, e.
VyxValue* VyxArray::sMethod_splice(VyxValue* self, int argumentCount) {
  if (self == nullptr || !self->isArray() || argumentCount <= 0) return VyxGetUndefined();
  VyxArray* array = self->c_array();
  const int length = array->mnLength;
  // Starts and counts outside the vector are clamped to it.
  long long start = Arg(0)->toInteger();
  // A negative start counts from the end: -2 in an array of 5 becomes 3.
  if (start < 0) start += length;
  if (start < 0) start = 0;
  if (start > length) start = length;
  long long count = argumentCount >= 2 ? Arg(1)->toInteger() : length - start;
  if (count < 0) count = 0;
  if (count > length - start) count = length - start;
  const int inserted = argumentCount > 2 ? argumentCount - 2 : 0;
  const int s = static_cast<int>(start);
  const int d = static_cast<int>(count);
  // Room first, so a refused growth changes nothing.
  if (inserted > 0 && !array->_reserve(length - d + inserted)) return array;
  // Read after _reserve, which may have replaced the vector.
  VyxValue** values = array->mpValues;
  for (int i = s; i < s + d; ++i) {
    VyxValue* old = values[i];
    values[i] = nullptr;
    if (old != nullptr) old->Release();
  }
  if (d > 0) {
    std::memmove(values + s, values + s + d, sizeof(VyxValue*) * (length - s - d));
    // These slots still hold copies of pointers that moved down. They are cleared without a
    // release because the references moved too.
    for (int i = length - d; i < length; ++i) values[i] = nullptr;
  }
  array->mnLength = length - d;
  if (inserted > 0) {
    const int tail = array->mnLength - s;
    std::memmove(values + s + inserted, values + s, sizeof(VyxValue*) * tail);
    // The gap still holds copies of pointers that moved up; left there, SetAt would release values
    // the tail still owns.
    for (int i = s; i < s + inserted; ++i) values[i] = nullptr;
    array->mnLength += inserted;
    for (int i = 0; i < inserted; ++i) array->SetAt(s + i, Arg(2 + i));
  }
  return array;
}

namespace {

// The field to sort on. The comparison takes just two values, so sortOn passes the name through
// this variable and clears it afterwards.
KZStringC strFieldName;

// Compares as text, byte by byte, so "10" comes before "9". The bytes are taken as unsigned to
// give the same order whether or not char is signed.
int defaultSortCompareFunc(VyxValue* a, VyxValue* b) {
  KZStringC ta;
  KZStringC tb;
  a->toString(ta);
  b->toString(tb);
  const int n = ta.GetLength() < tb.GetLength() ? ta.GetLength() : tb.GetLength();
  for (int i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(ta[i]);
    const auto cb = static_cast<unsigned char>(tb[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// Objects are compared by the named hash field and arrays by the slot that the name gives as a
// number. A null value, a mixed pair or a missing field counts as equal.
int defaultSortOnCompareFunc(VyxValue* a, VyxValue* b) {
  if (a == nullptr || b == nullptr) return 0;
  if (a->isObject() && b->isObject()) {
    VyxValue* fa = a->c_object()->GetHash().Lookup(&strFieldName);
    VyxValue* fb = b->c_object()->GetHash().Lookup(&strFieldName);
    if (fa == nullptr || fb == nullptr) return 0;
    return defaultSortCompareFunc(fa, fb);
  }
  if (a->isArray() && b->isArray()) {
    const int index = ClampIndex(LeadingInteger(strFieldName.c_str(), nullptr));
    return defaultSortCompareFunc(a->c_array()->get(index), b->c_array()->get(index));
  }
  return 0;
}

// Stable merge sort over the slots; insertion sort when no buffer can be had.
void SortSlots(VyxValue** values, int n) {
  VyxValue** buffer = nullptr;
  if (n > 16 && gpNonGCPoolManager != nullptr) {
    buffer = static_cast<VyxValue**>(gpNonGCPoolManager->Allocate(sizeof(VyxValue*) * n));
  }
  if (buffer == nullptr) {
    for (int i = 1; i < n; ++i) {
      VyxValue* v = values[i];
      int j = i;
      for (; j > 0 && defaultSortOnCompareFunc(values[j - 1], v) > 0; --j) values[j] = values[j - 1];
      values[j] = v;
    }
    return;
  }
  for (int width = 1; width < n; width *= 2) {
    for (int lo = 0; lo < n; lo += 2 * width) {
      // Both bounds stop at n, so the last run may be short or have no right half: with n 20,
      // width 8 and lo 16, mid and hi are both 20. In the merge the right value goes first just
      // when it is strictly smaller, which keeps equal elements in order.
      const int mid = lo + width < n ? lo + width : n;
      const int hi = lo + 2 * width < n ? lo + 2 * width : n;
      int i = lo;
      int j = mid;
      int k = lo;
      while (i < mid && j < hi) buffer[k++] = defaultSortOnCompareFunc(values[j], values[i]) < 0 ? values[j++] : values[i++];
      while (i < mid) buffer[k++] = values[i++];
      while (j < hi) buffer[k++] = values[j++];
    }
    std::memcpy(values, buffer, sizeof(VyxValue*) * n);
  }
  gpNonGCPoolManager->Deallocate(buffer, sizeof(VyxValue*) * n);
}

}  // namespace

VyxValue* VyxArray::sMethod_sortOn(VyxValue* self, int argumentCount) {
  if (self == nullptr || !self->isArray() || argumentCount <= 0) return VyxGetUndefined();
  VyxArray* array = self->c_array();
  Arg(0)->toString(strFieldName);
  VyxPrepareName(&strFieldName);
  // The elements stay referenced by the array while they are compared.
  if (array->mpValues != nullptr) SortSlots(array->mpValues, array->mnLength);
  strFieldName.Clear();
  return VyxGetUndefined();
}

void VyxArray::CleanNativeFunctions() {
  // Join and toString share join's slot, so that object is released once. A slot is cleared before
  // its release so it can't be left pointing at a freed object.
  for (VyxNativeFunction*& method : sMethods) {
    VyxNativeFunction* function = method;
    method = nullptr;
    if (function != nullptr) function->Release();
  }
}

}  // namespace TULM::Vyx
