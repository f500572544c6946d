// Object construction, enumeration, duplication and variables loading of
// the interpreter, and its seven global script functions.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_text_field.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_script_function.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

// One array serves every interval timer. A script knows a timer by its index here, so entries stay
// in place while they are valid, and a cleared entry is handed out again by a later setInterval.
// The first count is of valid entries, the second of the array's length.
VyxIntervalTimer* gaIntervalTimers = nullptr;
int gnIntervalTimers = 0;
int gnIntervalTimerSlots = 0;

namespace {

// Null stands for three cases at once: no value, an undefined value, and a value that carries no
// member hash. Callers therefore need only one test.
VyxNativeHash* HashOf(VyxValue* value) {
  return value != nullptr && value->getIsDefined() && value->ContainsNativeHashVirtual()
             ? value->GetNativeHashVirtual()
             : nullptr;
}

// The bound matters because the operand stack goes on below the arguments: reading past count
// would pick up values that belong to the calling code, not the undefined value an absent argument
// must give.
VyxValue* Arg(int i, int count) { return i < count ? gVyxActionInterpreter.stackAt(i) : VyxGetUndefined(); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction.

VyxValue* VyxActionInterpreter::_createObject(VyxValue* context, VyxValue* with, const KZStringC& className,
                                              int nArgs, bool callConstructor) {
  if (nArgs < 0) nArgs = 0;
  // The class name must first resolve to something constructible in scope. Only then do the
  // branches below choose the native kind by name, ignoring case; a name that matches none of them
  // gets a plain object, whose behaviour comes from the constructor's prototype.
  VyxValue* constructor = getVariable(context, with, className, 1, 1, 0);
  if (constructor == nullptr || !constructor->getIsDefined() || !constructor->CanCreateScriptObject()) {
    // The arguments are consumed on failure too, so that the stack is level for the next
    // instruction. The count test keeps a wrong nArgs from popping more than there is.
    if (nArgs <= stack.GetCount()) stack.Pop(nArgs);
    return nullptr;
  }
  // Held to the end of the method, because the script run by callFunction may drop the last other
  // reference to the constructor.
  constructor->AddRef();
  VyxObject* object = nullptr;
  VyxValue* made = nullptr;
  if (className.EqualNoCase("Array")) {
    VyxArray* array = VyxArray::Create();
    if (array != nullptr) {
      VyxValue* first = stackAt(0);
      // One whole number is a length, not an element: Array(5) stores undefined at index 4, while
      // Array(2.5) or Array("5") stores its argument at index 0. With two or more arguments each
      // becomes an element, the first on top of the stack at index 0.
      const bool sized = nArgs == 1 && ((first->isInteger() && first->toInteger() >= 0) ||
                                        (first->isFloat() && std::fmod(first->toFloat(), 1.0f) == 0.0f));
      if (sized) {
        const int n = first->toInteger();
        if (n > 0) array->set(n - 1, VyxGetUndefined());
      } else {
        for (int i = 0; i < nArgs; ++i) array->set(i, stackAt(i));
      }
    }
    made = object = array;
  } else if (className.EqualNoCase("String")) {
    KZStringC text;
    if (nArgs == 1) stackAt(0)->toString(text);
    VyxString* wrapped = VyxString::Create(text.c_str());
    if (wrapped != nullptr) made = object = VyxNewGC<VyxStringObject>(wrapped);
    // The global object's own String entry takes over as constructor, so prototype and constructor
    // call below use it even if a nearer scope answered the lookup. The new reference is taken
    // before the old one is released, as both may be the same object.
    if (gpGlobalGlobalObject != nullptr) {
      if (VyxValue* replacement = gpGlobalGlobalObject->Lookup(&StringPool::GetString(SC_String))) {
        replacement->AddRef();
        constructor->Release();
        constructor = replacement;
      }
    }
  } else if (className.EqualNoCase("Date")) {
    made = object = VyxNewGC<VyxTypedObject>(VyxVFT_Date);
  } else if (className.EqualNoCase("MovieClip")) {
    made = object = VyxNewGC<VyxTypedObject>(VyxVFT_MovieClip);
  } else if (className.EqualNoCase("XML")) {
    made = object = VyxNewGC<VyxXml>();
  } else if (className.EqualNoCase("Error")) {
    KZStringC message;
    if (nArgs == 1) stackAt(0)->toString(message);
    made = object = VyxNewGC<VyxError>(nArgs == 1 ? message.c_str() : nullptr);
  } else if (className.EqualNoCase("Color")) {
    VyxScriptColour* colour = VyxNewGC<VyxScriptColour>();
    if (colour != nullptr) {
      // Without an argument the colour belongs to the clip running the script. A string is
      // resolved as a path first; if the outcome is not a clip, the object is still made but has
      // no sprite set.
      VyxValue* target = nArgs > 0 ? stackAt(0) : context;
      if (target->isString()) {
        KZStringC path;
        target->toString(path);
        target = getObject(context, nullptr, path);
      }
      if (target != nullptr && target->isCIH(false)) colour->SetSprite(target);
    }
    made = object = colour;
  } else if (className.EqualNoCase("Sound")) {
    // For the clip given (a path or the clip itself) or the one running the script.
    VyxValue* target = nArgs > 0 ? stackAt(0) : context;
    if (target->isString()) {
      KZStringC path;
      target->toString(path);
      target = getObject(context, nullptr, path);
    }
    made = object = VyxNewGC<VyxSound>(target != nullptr && target->isCIH(false) ? target : context);
  } else if (className.EqualNoCase("TextFormat")) {
    // By position: font, size, colour, bold, italic, underline, two words and
    // (after the alignment, margins and indent) a leading the record does not keep.
    auto integer = [&](int i) { return i < nArgs ? stackAt(i)->toInteger() : -1; };
    VyxTextFormat* format = VyxNewGC<VyxTextFormat>();
    if (format != nullptr) {
      format->format.copyTextFormatObj(TextFormat(Arg(0, nArgs), nArgs > 1 ? stackAt(1)->toFloat() : -1.0f,
                                                  integer(2), integer(3), integer(4), integer(5), Arg(8, nArgs),
                                                  integer(9), integer(10), integer(11)));
    }
    made = object = format;
  } else {
    made = object = VyxNewGC<VyxTypedObject>(VyxVFT_Object);
  }
  // Reached when the allocation in the chosen branch gave nothing. It leaves the stack and the
  // constructor's count as the failed lookup above does.
  if (object == nullptr) {
    if (nArgs <= stack.GetCount()) stack.Pop(nArgs);
    constructor->Release();
    return nullptr;
  }
  // Taken before the constructor runs, so that script code which stores and drops the object
  // cannot free it. This method does not release it: the reference goes to the caller with the
  // result.
  made->AddRef();
  VyxNativeHash* ch = HashOf(constructor);
  if (ch != nullptr) {
    // The prototype is made on the first construction and kept in the constructor's hash, so later
    // objects of the class share it. A prototype that a script has already set is left as it is
    // and gets no __constructor__ member here.
    if (ch->GetPrototype() == nullptr) {
      VyxPrototype* prototype = VyxNewGC<VyxPrototype>();
      if (prototype != nullptr) {
        KZStringC key("__constructor__");
        prototype->objectMemberSet(prototype, &key, constructor);
        ch->SetPrototype(prototype);
      }
    }
    object->setHasClass(1);
    object->setIsInMainInst(true);
    // Must come before the constructor call, whose body may already use members inherited through
    // this link.
    object->GetHash().Set__Proto__(ch->GetPrototype());
    if (constructor->isObject() || constructor->isScriptFunction()) {
      int count = 0;
      VyxArray* interfaces = static_cast<VyxObject*>(constructor)->GetImplementedObjects(&count);
      if (interfaces != nullptr) object->SetImplementedObjects(interfaces, count);
    }
  }
  if (callConstructor) {
    // The push and pop bracket the call, so thisStack is level again even when the constructor
    // throws.
    thisStack.Push(object);
    callFunction(object, constructor, nArgs);
    // The object itself is the result of the construction, so what the constructor returned is
    // discarded. After a throw nothing is popped.
    if (mpThrownValue == nullptr) stack.Pop();
    thisStack.Pop();
  }
  object->setIsInMainInst(false);
  constructor->Release();
  return object;
}

void VyxActionInterpreter::_doEnumerate(VyxValue* context, VyxValue* with) {
  VyxValue* a = stackAt(0);
  if (a->isString()) {
    KZStringC name;
    a->toString(name);
    a = getVariable(context, with, name, 1, 1, 0);
  }
  // The stack may hold the last reference, so the value is held before it is popped and until the
  // walk ends.
  a->AddRef();
  stack.Pop();
  // Marks the end of the list: the names lie above it, so a reader that pops them one by one stops
  // at the first undefined value. It is there even when nothing can be enumerated.
  stackPush(VyxGetUndefined());
  VyxValue* link = a;
  // Walks the object and then its prototypes. The limit of 256 ends a chain that links back to
  // itself. Names are not compared between levels, so one that exists on two levels is pushed
  // twice.
  for (int steps = 0; link != nullptr && steps < 256; ++steps) {
    VyxNativeHash* hash = HashOf(link);
    if (hash == nullptr) break;
    for (VyxHashItem* item = hash->GetFirstItem(); item != nullptr; item = hash->GetNextItem(item)) {
      if (item->Key.EqualNoCase("__proto__") || item->Key.EqualNoCase("prototype")) continue;
      if (!stackPush(VyxString::Create(item->Key.c_str()))) break;
    }
    link = hash->Get__Proto__();
  }
  a->Release();
}

VyxValue* VyxActionInterpreter::_doCloneSprite(VyxValue* context, VyxValue* with, VyxValue* source,
                                                VyxValue* newName, int depth, VyxValue* initObject) {
  VyxValue* object = valueToObject(context, with, source);
  VyxCIH* from = object != nullptr && object->isCIH(false) ? static_cast<VyxCIH*>(object) : nullptr;
  VyxCIH* parent = from != nullptr ? from->GetParent() : nullptr;
  // The copy is placed in the display list of the source's parent. A source without a parent
  // sprite, or a depth outside the range from minus one script base up to but not including three,
  // gives undefined and places nothing.
  VyxCharacterSpriteInstBase* list = parent != nullptr ? parent->Sprite() : nullptr;
  VyxCharacterInst* data = from != nullptr ? from->GetData() : nullptr;
  if (list == nullptr || data == nullptr || depth < -kVyxScriptDepthBase || depth >= kVyxScriptDepthBase * 3) {
    return VyxGetUndefined();
  }
  KZStringC name;
  if (newName != nullptr) newName->toString(name);
  const VyxCharacterSpriteInstBase* sprite = from->Sprite();
  const float ratio = from->getVtblIndex() == VyxVFT_CharacterMorphInst ? data->fRatio : 0.0f;
  // Placing receives pointers into the source, and its sprite is read again afterwards, so the
  // source must outlive the call.
  from->AddRef();
  VyxCIH* placed = list->displayList.placeObject(nullptr, depth, data->pCharacter, data->pImage, name.c_str(), parent,
                                                 true, -1, ratio, &from->cxform, &from->matrix,
                                                 sprite != nullptr ? sprite->pClipActions : nullptr, initObject);
  if (placed != nullptr && sprite != nullptr && sprite->bCreatedDynamic != 0 && placed->Sprite() != nullptr &&
      sprite->mpDynamic != nullptr) {
    // The duplicate shares the script-made character: one more count on it.
    placed->Sprite()->bCreatedDynamic = 1;
    placed->Sprite()->mpDynamic = sprite->mpDynamic;
    // The count is raised here because both sprites now point at the same record; without it the
    // record could go while the other sprite still uses it.
    ++sprite->mpDynamic->nRefs;
  }
  from->Release();
  if (gpPool != nullptr) gpPool->_tickNewInsts();
  return placed != nullptr ? static_cast<VyxValue*>(placed) : VyxGetUndefined();
}

void VyxActionInterpreter::loadVariables(VyxValue* target, VyxValue* with, const char* location) {
  VyxValue* text = nullptr;
  if (location != nullptr) {
    if (gVyxFuncs.pfnLoadVariables != nullptr) text = gVyxFuncs.pfnLoadVariables(location);
  } else if (gVyxFuncs.pfnLoadVariablesNULL != nullptr) {
    text = gVyxFuncs.pfnLoadVariablesNULL();
  }
  if (text == nullptr || !text->isString()) return;
  // The callback may return a string that nobody holds yet. The pair of calls frees it in that
  // case, and the parsing below works on the copy in all.
  text->AddRef();
  KZStringC all;
  text->toString(all);
  text->Release();
  const char* at = all.c_str();
  KZStringC name;
  KZStringC value;
  while (at != nullptr && *at != 0) {
    // Parsing ends at the first piece without an equals sign: "a=1&b=2&c" sets a and b and stops
    // at c. A pair with an empty name is skipped and the rest still read.
    at = urlDecode(at, name, value);
    if (at == nullptr) break;
    if (name.GetLength() > 0) setVariable(target, with, name, VyxString::Create(value.c_str()), 1, 1, 0);
  }
}

// ---------------------------------------------------------------------------
// Text helpers.

bool _isNaN(VyxValue* value) {
  // True when the value is a number by the rules of the number test.
  if (value == nullptr) return false;
  if (value->isInteger() || value->isFloat()) return true;
  if (!value->isString()) {
    const bool undefinedOrNull = !value->getIsDefined() || value->getVtblIndex() == VyxVFT_None;
    // Undefined and null count as numbers for every movie version except 7.
    if (undefinedOrNull) return gVyxActionInterpreter.GetSwfVersion() != 7;
    return false;
  }
  KZStringC text;
  value->toString(text);
  const char* s = text.c_str();
  const int n = text.GetLength();
  if (n == 0) return false;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  // At least one digit must follow the prefix, which is matched in lower case only: "0x1F" is a
  // number, "0x" is not.
  if (n > 2 && s[0] == '0' && s[1] == 'x') {
    bool hex = true;
    for (int i = 2; i < n; ++i) hex = hex && isHex(s[i]);
    if (hex) return true;
  }
  const char last = s[n - 1];
  if (!isDigit(last) && last != '+' && last != '-' && last != '.' && last != 'e') return false;
  if (!isDigit(s[0]) && s[0] != '.' && s[0] != '-' && s[0] != '+') return false;
  // Only one point is allowed, and a leading one counts: "1.25" and ".5" pass, "1.2.3" and ".5.1"
  // do not.
  bool seenDot = s[0] == '.';
  for (int i = 1; i < n; ++i) {
    const char c = s[i];
    if (isDigit(c)) continue;
    if (c == '.' && !seenDot) {
      seenDot = true;
      continue;
    }
    if (c == 'e' && i != 1 && !(i == 2 && (s[0] == '+' || s[0] == '-'))) {
      if (i + 1 < n && (s[i + 1] == '+' || s[i + 1] == '-' || isDigit(s[i + 1]))) ++i;
      continue;
    }
    return false;
  }
  return true;
}

void VyxEscape(const char* text, KZStringC& out) {
  out.Clear();
  char buffer[8];
  // Bytes are read as unsigned, because a negative char would be widened with its sign and print
  // eight hex digits instead of two. So byte 0xE9 becomes "%E9" and a space "%20".
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    const unsigned char c = *p;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      buffer[0] = static_cast<char>(c);
      buffer[1] = 0;
    } else {
      std::snprintf(buffer, sizeof buffer, "%%%X", c);
    }
    out += buffer;
  }
}

namespace {
// Returns -1 for a character that is no hex digit; VyxUnescape relies on the sign to tell this
// from the digit 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void VyxUnescape(const char* text, KZStringC& out) {
  // The output is cleared before the text is read, so text must not point into out.
  out.Clear();
  char one[2] = {0, 0};
  for (const char* p = text; *p != 0;) {
    if (*p == '+') {
      one[0] = ' ';
      ++p;
    } else if (*p == '%' && p[1] != 0) {
      const int high = HexValue(p[1]);
      if (high >= 0) {
        const int low = p[2] != 0 ? HexValue(p[2]) : -1;
        // "%41" gives 4 * 16 + 1 = 65, the letter A. A single digit at the end of the text stands
        // for its own value.
        one[0] = static_cast<char>(low >= 0 ? high * 16 + low : high);
      } else {
        one[0] = p[2];
      }
      // Three characters are consumed, fewer at the end of the text.
      p += p[2] != 0 ? 3 : 2;
      // A zero byte would end the string it is appended as, so it adds nothing and is passed over.
      if (one[0] == 0) continue;
    } else {
      one[0] = *p++;
    }
    out += one;
  }
}

const char* urlDecode(const char* text, KZStringC& name, KZStringC& value) {
  const char* end = text;
  const char* equals = nullptr;
  while (*end != 0 && *end != '&') {
    if (*end == '=') equals = end;
    ++end;
  }
  // A piece without an equals sign is no pair. The outputs are then left untouched and
  // loadVariables stops.
  if (equals == nullptr) return nullptr;
  const KZStringC rawName(KZStringC(text).Left(static_cast<int>(equals - text)));
  const KZStringC rawValue(KZStringC(equals + 1).Left(static_cast<int>(end - equals - 1)));
  // Escapes are decoded only after the split, so an encoded "%26" or "%3D" becomes part of the
  // name or value and never acts as a separator.
  VyxUnescape(rawName.c_str(), name);
  VyxUnescape(rawValue.c_str(), value);
  // The result points into text, either at the next pair or at the closing zero, which ends the
  // caller's loop.
  return *end == '&' ? end + 1 : end;
}

bool isFSCommand(const char* url) { return url != nullptr && std::strncmp(url, "FSCommand:", 10) == 0; }

// ---------------------------------------------------------------------------
// Interval timers.

void VyxIntervalTimersInitialize(int count) {
  // Releases what the timers of an earlier set still hold before the array is replaced. With a
  // count of zero or less no array remains and setInterval finds no slot.
  VyxIntervalTimersShutdown();
  if (count <= 0) return;
  gaIntervalTimers = new VyxIntervalTimer[static_cast<std::size_t>(count)];
  gnIntervalTimerSlots = count;
  gnIntervalTimers = 0;
}

void VyxIntervalTimersShutdown() {
  if (gaIntervalTimers == nullptr) return;
  for (int i = 0; i < gnIntervalTimerSlots; ++i) {
    VyxIntervalTimer& t = gaIntervalTimers[i];
    // Only valid entries own references; clearInterval has already released those of the others.
    if (!t.bValid) continue;
    t.bValid = false;
    if (t.pFunction != nullptr) t.pFunction->Release();
    if (t.pContext != nullptr) t.pContext->Release();
    for (int k = 0; k < t.nParams; ++k) t.pParams[k]->Release();
    t.nParams = 0;
  }
  delete[] gaIntervalTimers;
  gaIntervalTimers = nullptr;
  gnIntervalTimerSlots = 0;
  gnIntervalTimers = 0;
}

// ---------------------------------------------------------------------------
// The global functions.

VyxValue* VyxCB_setInterval(VyxValue*, int argumentCount) {
  VyxValue* first = Arg(0, argumentCount);
  if (!first->getIsDefined()) return VyxInteger::Create(0);
  int slot = 0;
  while (slot < gnIntervalTimerSlots && gaIntervalTimers[slot].bValid) ++slot;
  // The slot count is the answer when no timer can be made. It is one past the last index, so
  // clearInterval rejects it as out of range.
  if (slot >= gnIntervalTimerSlots) return VyxInteger::Create(gnIntervalTimerSlots);
  VyxValue* callback = first;
  VyxValue* context = nullptr;
  int intervalAt = 1;
  // Two call forms are accepted: function, interval, parameters; or object, member name, interval,
  // parameters. In setInterval(clip, "tick", 100, a) the interval is argument 2 and a, argument 3,
  // is the first parameter.
  if (!first->isScriptFunction() && !first->isNativeFunction()) {
    KZStringC name;
    Arg(1, argumentCount)->toString(name);
    callback = first->findChild(&name, nullptr);
    // A member that does not exist makes no timer.
    if (callback == nullptr || !callback->getIsDefined()) return VyxInteger::Create(gnIntervalTimerSlots);
    context = first;
    intervalAt = 2;
  }
  VyxIntervalTimer& t = gaIntervalTimers[slot];
  t.bValid = true;
  ++gnIntervalTimers;
  // The function form stores the undefined value instead of null, so clearInterval can release the
  // context without a test.
  t.pContext = context != nullptr ? context : VyxGetUndefined();
  t.pContext->AddRef();
  t.pFunction = callback;
  callback->AddRef();
  t.fInterval = Arg(intervalAt, argumentCount)->toFloat();
  t.fCurTime = t.fInterval;
  t.nParams = 0;
  // Each parameter is held until the timer is cleared or the array shut down. Those past the sixth
  // are ignored.
  for (int i = intervalAt + 1; i < argumentCount && t.nParams < VyxIntervalTimer::kMaxParams; ++i) {
    VyxValue* extra = Arg(i, argumentCount);
    extra->AddRef();
    t.pParams[t.nParams++] = extra;
  }
  return VyxInteger::Create(slot);
}

VyxValue* VyxCB_clearInterval(VyxValue*, int argumentCount) {
  VyxValue* number = Arg(0, argumentCount);
  if (!number->getIsDefined()) return VyxGetUndefined();
  const int slot = number->toInteger();
  // Covers numbers that never named a timer as well as a second clearing of the same one, so
  // references are released once and the count stays right.
  if (slot < 0 || slot >= gnIntervalTimerSlots || !gaIntervalTimers[slot].bValid) return VyxGetUndefined();
  VyxIntervalTimer& t = gaIntervalTimers[slot];
  t.bValid = false;
  t.pFunction->Release();
  t.pFunction = nullptr;
  t.pContext->Release();
  t.pContext = nullptr;
  for (int k = 0; k < t.nParams; ++k) t.pParams[k]->Release();
  t.nParams = 0;
  --gnIntervalTimers;
  return VyxGetUndefined();
}

VyxValue* VyxCB_isNaN(VyxValue*, int argumentCount) {
  if (argumentCount < 1) return VyxBoolean::Create(true);
  // The helper answers true for a number, hence the negation.
  return VyxBoolean::Create(!_isNaN(Arg(0, argumentCount)));
}

VyxValue* VyxCB_boolean(VyxValue*, int argumentCount) {
  if (argumentCount < 1) return VyxGetUndefined();
  VyxValue* x = Arg(0, argumentCount);
  if (!x->getIsDefined()) return VyxBoolean::Create(false);
  // Clips and objects are true whatever they contain. Strings are kept out of this test so that
  // they reach the number rules below.
  if (x->isCIH(false) || (x->ContainsNativeHashVirtual() && !x->isString())) return VyxBoolean::Create(true);
  if (x->isInteger() || x->isFloat()) return VyxBoolean::Create(x->toFloat() != 0.0f);
  if (x->isBoolean()) return VyxBoolean::Create(x->toBool());
  // A string is true only if it reads as a number other than zero: "3" gives true, "0" and "abc"
  // give false.
  if (!_isNaN(x)) return VyxBoolean::Create(false);
  return VyxBoolean::Create(x->toFloat() != 0.0f);
}

VyxValue* VyxCB_escape(VyxValue*, int argumentCount) {
  VyxValue* text = Arg(0, argumentCount);
  if (!text->isString()) return VyxString::Create("");
  KZStringC in;
  KZStringC out;
  text->toString(in);
  VyxEscape(in.c_str(), out);
  return VyxString::Create(out.c_str());
}

VyxValue* VyxCB_unescape(VyxValue*, int argumentCount) {
  VyxValue* text = Arg(0, argumentCount);
  if (!text->isString()) return VyxString::Create("");
  KZStringC in;
  KZStringC out;
  text->toString(in);
  VyxUnescape(in.c_str(), out);
  return VyxString::Create(out.c_str());
}

// Scripts can call this, but it has no effect on the object's members.
VyxValue* VyxAS_SetPropFlags(VyxValue*, int) { return VyxGetUndefined(); }

}  // namespace TULM::Vyx
