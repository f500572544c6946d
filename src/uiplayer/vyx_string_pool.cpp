/*
 * Interns strings for the player and implements the members that scripts see on a string value.
 * The pool is a hash table whose buckets chain strings through their own next pointers;
 * GetFromPool and RemoveFromPool count users through the string's GC root count. Initialize must
 * run before the pool is used, and Teardown releases whatever is still in it. The String methods
 * take their arguments from the interpreter stack and build new values, while objectMemberLookup
 * maps a member name to a cached native function object.
 */
#include "uiplayer/vyx_string_pool.h"

#include <cstring>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_player.h"

namespace TULM::Vyx {

namespace {

// Indexed by string code, so the order must match the StringCode values exactly; inserting a name
// shifts all codes behind it.
const char* const kConstantNames[SC_LAST] = {
    "__proto__", "_alpha", "_currentframe", "_down", "_droptarget", "_focusrect", "_framesloaded", "_global",
    "_height", "_highquality", "_left", "_name", "_quality", "_right", "_rotation", "_soundbuftime",
    "_target", "_totalframes", "_type", "_up", "_url", "_visible", "_width", "_x", "_xmouse", "_xscale", "_y",
    "_ymouse", "_yscale", "aa", "ab", "abs", "acos", "Array", "asin", "atan", "atan2", "ba", "bb", "boolean",
    "ceil", "center", "charAt", "charCodeAt", "Color", "concat", "contentType", "controller", "cos", "Date",
    "Error", "exp", "false", "floor", "fromCharCode", "function", "fXAxisValue", "fYAxisValue", "ga", "gb",
    "getBytesLoaded", "getBytesTotal", "getDate", "getDay", "getFullYear", "getHours", "getMilliseconds",
    "getMinutes", "getMonth", "getRGB", "getSeconds", "getTime", "getTimezoneOffset", "getTransform",
    "getUTCDate", "getUTCDay", "getUTCFullYear", "getUTCHours", "getUTCMilliseconds", "getUTCMinutes",
    "getUTCMonth", "getUTCSeconds", "getYear", "indexOf", "join", "lastIndexOf", "left", "length", "load",
    "loaded", "LoadVars", "log", "max", "min", "movieclip", "NodeName", "NodeValue", "none", "null", "number",
    "object", "onData", "onDragOut", "onDragOver", "onEnterFrame", "onKeyDown", "onKeyUp", "onLoad",
    "onMouseDown", "onMouseMove", "onMouseUp", "onMouseWheel", "onPress", "onRelease", "onReleaseOutside",
    "onRollOut", "onRollOver", "onUnload", "pop", "pow", "prototype", "push", "ra", "random", "rb", "reverse",
    "right", "round", "send", "sendAndLoad", "setDate", "setFullYear", "setHours", "setMilliseconds",
    "setMinutes", "setMonth", "setRGB", "setSeconds", "setTime", "setTransform", "setUTCDate",
    "setUTCFullYear", "setUTCHours", "setUTCMilliseconds", "setUTCMinutes", "setUTCMonth", "setUTCSeconds",
    "setYear", "shift", "sin", "slice", "sort", "sortOn", "Sound", "splice", "split", "sqrt", "string",
    "substr", "substring", "super", "tan", "target", "TextFormat", "this", "toLowerCase", "toString",
    "toUpperCase", "true", "undefined", "undefKey", "unshift", "UTC", "xMax", "xMin", "XML", "yMax", "yMin",
};

}  // namespace

KZStringC StringPool::saConstant[SC_LAST];
// Bucket heads. The pool holds one reference to each string in a chain.
VyxString** StringPool::spPool = nullptr;
int StringPool::spPoolSize = 0;

// The constants are filled before the pool is attempted, so they are usable even when this returns
// false. That happens for a size of 0 or less, without the pool manager, or when the allocation
// fails.
bool StringPool::Initialize(int poolSize) {
  for (int i = 0; i < SC_LAST; ++i) {
    saConstant[i].Validate();
    saConstant[i] = kConstantNames[i];
    // Computed up front so that the constants carry their hash before anyone compares with them.
    saConstant[i].CalculateHashValue();
  }
  spPool = nullptr;
  spPoolSize = 0;
  if (poolSize <= 0 || gpNonGCPoolManager == nullptr) return false;
  spPool = static_cast<VyxString**>(gpNonGCPoolManager->Allocate(sizeof(VyxString*) * poolSize));
  if (spPool == nullptr) return false;
  // A null head marks an empty bucket, which the chain walks rely on.
  std::memset(spPool, 0, sizeof(VyxString*) * poolSize);
  spPoolSize = poolSize;
  return true;
}

void StringPool::Teardown() {
  if (spPool != nullptr) {
    for (int bucket = 0; bucket < spPoolSize; ++bucket) {
      if (spPool[bucket] == nullptr) continue;
      while (VyxString* string = spPool[bucket]) {
        // The head moves on before the release, because the string may be destroyed by it and its
        // next pointer lost.
        spPool[bucket] = string->GetNext();
        string->SetNext(nullptr);
        string->Release();
      }
      // Runs after the bucket is fully unlinked, so no string still in that chain is affected.
      if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
    }
    // The size must equal the one allocated in Initialize, which is why spPoolSize is reset only
    // afterwards.
    if (gpNonGCPoolManager != nullptr) gpNonGCPoolManager->Deallocate(spPool, sizeof(VyxString*) * spPoolSize);
  }
  spPool = nullptr;
  spPoolSize = 0;
  for (KZStringC& constant : saConstant) constant.Clear();
}

// Returns the one shared string for a text and adds a GC root for the caller, who gives it back
// through RemoveFromPool. The result is null without a pool, for null text, or when the string
// cannot be created.
VyxString* StringPool::GetFromPool(const char* text) {
  if (spPool == nullptr || text == nullptr) return nullptr;
  const std::uint16_t hash = KZStringC::CalculateHashValue(text);
  // A reference to the bucket head, so that assigning to it below links the new string in. With
  // 256 buckets, hash 1000 goes to bucket 232.
  VyxString*& head = spPool[hash % spPoolSize];
  for (VyxString* string = head; string != nullptr; string = string->GetNext()) {
    // The cheap hash comparison skips most text comparisons; the text still decides, since
    // different texts can share a hash.
    if (string->GetString().GetHashValue() == hash && string->GetString() == text) {
      string->incGCRoot();
      return string;
    }
  }
  VyxString* string = VyxString::Create(text);
  if (string == nullptr) return nullptr;
  // The hash has to be stored in the string: later searches compare it and RemoveFromPool finds
  // the bucket by it.
  string->GetString().CalculateHashValue();
  string->SetNext(head);
  head = string;
  // This is the pool's own reference, separate from the root count of its users.
  string->AddRef();
  string->setGCRoot(1);
  return string;
}

// Gives back one root from GetFromPool. The string leaves the pool only with its last root; after
// that the same text is interned anew.
void StringPool::RemoveFromPool(VyxString* string) {
  if (string == nullptr || spPool == nullptr) return;
  const unsigned roots = string->getGCRoot();
  if (roots == VyxValue::kMaxGCRoot) return;  // saturated: kept for good
  string->decGCRoot();
  // The count was read before the decrement, so 1 means that the last user has just gone.
  if (roots != 1) return;
  // Walks the links rather than the strings, so removing the head and removing a later entry are
  // the same assignment.
  VyxString** link = &spPool[string->GetString().GetHashValue() % spPoolSize];
  while (*link != nullptr && *link != string) link = &(*link)->GetNextRef();
  if (*link == nullptr) return;  // not interned
  *link = string->GetNext();
  string->SetNext(nullptr);
  // Drops the pool's reference, which may destroy the string, so it comes after the unlinking.
  string->Release();
}

void StringPool::ClearTemporaryPool() { VyxString::ClearFreeList(); }

const KZStringC& StringPool::GetString(StringCode code) {
  // Static, so the reference returned for an invalid code stays valid after the call.
  static const KZStringC kEmpty;
  return code >= 0 && code < SC_LAST ? saConstant[code] : kEmpty;
}

// Reads the literal table directly, so it works before Initialize and after Teardown.
const char* StringPool::GetConstantText(int code) { return code >= 0 && code < SC_LAST ? kConstantNames[code] : ""; }

// ---------------------------------------------------------------------------
// The script String class.

namespace {

// One cached function object per method, shared by all strings. objectMemberLookup hands out the
// slot's address and CleanNativeFunctions empties it.
VyxNativeFunction* psMethod_charAt = nullptr;
VyxNativeFunction* psMethod_charCodeAt = nullptr;
VyxNativeFunction* psMethod_concat = nullptr;
VyxNativeFunction* psMethod_fromCharCode = nullptr;
VyxNativeFunction* psMethod_indexOf = nullptr;
VyxNativeFunction* psMethod_lastIndexOf = nullptr;
VyxNativeFunction* psMethod_slice = nullptr;
VyxNativeFunction* psMethod_split = nullptr;
VyxNativeFunction* psMethod_substr = nullptr;
VyxNativeFunction* psMethod_substring = nullptr;
VyxNativeFunction* psMethod_toLowerCase = nullptr;
VyxNativeFunction* psMethod_toUpperCase = nullptr;

// Has to list each slot above: CleanNativeFunctions walks this table, and a slot left out would
// keep its function past the cleanup.
VyxNativeFunction** const kMethodSlots[] = {
    &psMethod_charAt,    &psMethod_charCodeAt, &psMethod_concat, &psMethod_fromCharCode,
    &psMethod_indexOf,   &psMethod_lastIndexOf, &psMethod_slice, &psMethod_split,
    &psMethod_substr,    &psMethod_substring,  &psMethod_toLowerCase, &psMethod_toUpperCase,
};

// Index 0 is the first argument. The count is not checked here, so optional arguments must be
// tested by the caller.
VyxValue* Arg(int i) { return gVyxActionInterpreter.stackAt(i); }
int IntArg(int i) { return Arg(i)->toInteger(); }

VyxValue* Undefined() { return VyxGetUndefined(); }

// A failed allocation yields undefined, so the methods do not return null to the interpreter.
VyxValue* NewText(const KZStringC& text) {
  VyxString* value = VyxString::Create(text.c_str());
  return value != nullptr ? static_cast<VyxValue*>(value) : Undefined();
}

VyxValue* NewText(const char* text) {
  VyxString* value = VyxString::Create(text);
  return value != nullptr ? static_cast<VyxValue*>(value) : Undefined();
}

// Returns a separate text, empty for null, which the callers may change without touching the
// value.
KZStringC TextOf(VyxValue* value) {
  KZStringC text;
  if (value != nullptr) value->toString(text);
  return text;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Characters [start, end) of a text.
KZStringC Characters(const KZStringC& text, int start, int end) {
  if (end <= start) return KZStringC();
  return text.UTF8_Mid(start, end - start);
}

}  // namespace

namespace VyxStringMethods {

VyxValue* sMethod_charAt(VyxValue* self, int) {
  const KZStringC text = TextOf(self);
  const int i = IntArg(0);
  const int n = text.UTF8_Size();
  if (i < 0 || i > n) return Undefined();
  // The position just past the end gives an empty text and only positions beyond it give
  // undefined. For "abc", index 3 returns "" and index 4 undefined.
  if (i == n) return NewText("");
  return NewText(text.UTF8_Mid(i, 1));
}

VyxValue* sMethod_charCodeAt(VyxValue* self, int) {
  const KZStringC text = TextOf(self);
  const int i = IntArg(0);
  const int n = text.UTF8_Size();
  if (i < 0 || i > n) return Undefined();
  KZStringC code;
  // The code is returned as decimal text, not as an integer: "A" at index 0 gives "65". The
  // position just past the end gives "0".
  code.Format("%d", i == n ? 0 : KZStringC::UTF8_GetCharacter(text.UTF8_GetBuffer(i)));
  return NewText(code);
}

VyxValue* sMethod_concat(VyxValue* self, int argumentCount) {
  KZStringC text = TextOf(self);
  for (int i = 0; i < argumentCount; ++i) text += TextOf(Arg(i));
  return NewText(text);
}

VyxValue* sMethod_fromCharCode(VyxValue*, int argumentCount) {
  KZStringC text;
  for (int i = 0; i < argumentCount; ++i) {
    // Room for the four bytes of the longest UTF-8 sequence and a terminator; only the n bytes
    // written are appended.
    char bytes[5] = {};
    const int n = KZStringC::UTF8_SetCharacter(bytes, IntArg(i));
    text.Append(bytes, static_cast<unsigned>(n));
  }
  return NewText(text);
}

VyxValue* sMethod_indexOf(VyxValue* self, int argumentCount) {
  if (argumentCount <= 0) return Undefined();
  const KZStringC text = TextOf(self);
  const KZStringC wanted = TextOf(Arg(0));
  // A start position counts only when there are exactly two arguments, and a negative one becomes
  // 0.
  int from = argumentCount == 2 ? IntArg(1) : 0;
  if (from < 0) from = 0;
  VyxInteger* result = nullptr;
  // A start at or behind the end finds nothing, so "abc" searched from 3 gives -1. Searching for
  // an empty text from 0 is let through, as the text itself may be empty.
  if (from >= text.UTF8_Size() && !(from == 0 && wanted.GetLength() == 0)) {
    result = VyxInteger::Create(-1);
  } else {
    result = VyxInteger::Create(text.UTF8_Find(wanted.c_str(), from));
  }
  return result != nullptr ? static_cast<VyxValue*>(result) : Undefined();
}

VyxValue* sMethod_lastIndexOf(VyxValue*, int) { return Undefined(); }

// Negative positions count from the end. For "hello", slice(-3, -1) becomes 2 and 4 and returns
// "ll". If the start is not before the end once both are clamped, the result is empty.
VyxValue* sMethod_slice(VyxValue* self, int argumentCount) {
  if (argumentCount <= 0) return Undefined();
  const KZStringC text = TextOf(self);
  const int n = text.UTF8_Size();
  int start = IntArg(0);
  // Larger than any expected text; the clamp below turns it into the text's end.
  int end = argumentCount >= 2 ? IntArg(1) : 9999999;
  if (start < 0) start += n;
  if (end < 0) end += n;
  start = Clamp(start, 0, n);
  end = Clamp(end, 0, n);
  return NewText(Characters(text, start, end));
}

VyxValue* sMethod_split(VyxValue* self, int argumentCount) {
  VyxArray* array = VyxArray::Create();
  if (array == nullptr) return Undefined();
  if (argumentCount <= 0) {
    // Without a separator the array holds the value itself, not a copy of its text.
    array->set(0, self);
    return array;
  }
  const KZStringC text = TextOf(self);
  const KZStringC separator = TextOf(Arg(0));
  const int limit = argumentCount >= 2 ? IntArg(1) : 999999;
  if (limit <= 0) return array;
  int count = 0;
  // An empty separator splits into single characters. It needs its own loop, since the search
  // below would not advance by a separator of length 0.
  if (separator.GetLength() == 0) {
    const int n = text.UTF8_Size();
    for (int i = 0; i < n && count < limit; ++i) {
      VyxString* piece = VyxString::Create(text.UTF8_Mid(i, 1).c_str());
      if (piece == nullptr) break;
      array->set(count++, piece);
    }
    return array;
  }
  int position = 0;
  // Positions here are those of Find, Mid and GetLength and must not be mixed with the character
  // indexes of the UTF8_ calls. Splitting "a,b," at "," gives "a", "b" and a final empty piece,
  // because the rest after the last hit is added too. A limit of 1 stops after "a".
  while (count < limit) {
    const int hit = text.Find(separator.c_str(), position);
    const KZStringC piece = hit < 0 ? text.Mid(position) : text.Mid(position, hit - position);
    VyxString* value = VyxString::Create(piece.c_str());
    // If a piece cannot be created, the pieces collected so far are returned.
    if (value == nullptr) break;
    array->set(count++, value);
    if (hit < 0) break;
    position = hit + separator.GetLength();
  }
  return array;
}

// The second argument is a length here, unlike in slice and substring. For "hello", substr(-3, 2)
// starts at -3 + 5 = 2 and returns "ll".
VyxValue* sMethod_substr(VyxValue* self, int argumentCount) {
  if (argumentCount <= 0) return Undefined();
  const KZStringC text = TextOf(self);
  int start = IntArg(0);
  int count = argumentCount >= 2 ? IntArg(1) : 9999999;
  if (start < 0) start += text.UTF8_Size();
  if (start < 0) {
    count -= start;
    start = 0;
  }
  return NewText(text.UTF8_Mid(start, count));
}

// Takes two positions in either order, and negative ones become 0 instead of counting from the
// end. For "hello", substring(3, 1) returns "el", and substring(3, -1) becomes 0 and 3 and returns
// "hel".
VyxValue* sMethod_substring(VyxValue* self, int argumentCount) {
  if (argumentCount <= 0) return Undefined();
  const KZStringC text = TextOf(self);
  int start = IntArg(0);
  int end = argumentCount >= 2 ? IntArg(1) : 9999999;
  if (end < start) std::swap(start, end);
  if (start < 0) start = 0;
  if (end < 0) end = 0;
  if (end < start) std::swap(start, end);
  const int n = text.UTF8_Size();
  return NewText(Characters(text, Clamp(start, 0, n), Clamp(end, 0, n)));
}

VyxValue* sMethod_toLowerCase(VyxValue* self, int) {
  // The case change works on the text made by TextOf, so the original string keeps its own.
  KZStringC text = TextOf(self);
  text.UTF8_MakeLower();
  return NewText(text);
}

VyxValue* sMethod_toUpperCase(VyxValue* self, int) {
  KZStringC text = TextOf(self);
  text.UTF8_MakeUpper();
  return NewText(text);
}

}  // namespace VyxStringMethods

// Resolves a member name on a string value: length is computed at once, method names yield their
// cached function object. Null means the name is not a string member.
VyxValue* VyxString::objectMemberLookup(VyxValue* context, const KZStringC* name) {
  if (context == nullptr || name == nullptr) return nullptr;
  const int length = name->GetLength();
  // Rejects most names without comparing text. The bounds are the shortest and longest names
  // handled, "slice" with 5 characters and "fromCharCode" with 12, so adding a name outside them
  // means changing this test.
  if (length < 5 || length > 12) return nullptr;
  if (*name == "length") {
    // Counts characters, not bytes, in line with the indexes charAt and slice accept.
    VyxInteger* count = VyxInteger::Create(TextOf(this).UTF8_Size());
    return count != nullptr ? static_cast<VyxValue*>(count) : Undefined();
  }
  using namespace VyxStringMethods;
  static const struct {
    const char* name;
    VyxNativeFunction** slot;
    VyxNativeCallback callback;
  } kMethods[] = {
      {"charAt", &psMethod_charAt, sMethod_charAt},
      {"charCodeAt", &psMethod_charCodeAt, sMethod_charCodeAt},
      {"concat", &psMethod_concat, sMethod_concat},
      {"fromCharCode", &psMethod_fromCharCode, sMethod_fromCharCode},
      {"indexOf", &psMethod_indexOf, sMethod_indexOf},
      {"lastIndexOf", &psMethod_lastIndexOf, sMethod_lastIndexOf},
      {"slice", &psMethod_slice, sMethod_slice},
      {"split", &psMethod_split, sMethod_split},
      {"substr", &psMethod_substr, sMethod_substr},
      {"substring", &psMethod_substring, sMethod_substring},
      {"toLowerCase", &psMethod_toLowerCase, sMethod_toLowerCase},
      {"toUpperCase", &psMethod_toUpperCase, sMethod_toUpperCase},
  };
  for (const auto& method : kMethods) {
    // The slot goes along with the callback, so each method keeps its own cached object.
    if (*name == method.name) return VyxGetMemberFunctionDispatch(method.slot, method.callback);
  }
  return nullptr;
}

// Each slot is cleared before its function is released, so a lookup in between cannot pick up a
// dying object. Empty slots are skipped, which makes a second call harmless.
void VyxString::CleanNativeFunctions() {
  for (VyxNativeFunction** slot : kMethodSlots) {
    VyxNativeFunction* function = *slot;
    *slot = nullptr;
    if (function != nullptr) function->Release();
  }
}

}  // namespace TULM::Vyx
