/*
 * Implements the script's built-in Math, Key, Error, Color and Sound objects and the string
 * wrapper. A member lookup matches the name against a table, and the index found picks both a
 * shared method slot and its callback; other names go to the base object. Callbacks read their
 * arguments from the interpreter's stack and mostly answer undefined when an argument or the right
 * kind of object is missing. Key works from the input word the interpreter holds at that moment,
 * while Color and Sound act through the clip they reference.
 */
#include "uiplayer/vyx_builtins.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_random.h"

namespace TULM::Vyx {

namespace {

VyxValue* Arg(int i) { return gVyxActionInterpreter.stackAt(i); }

// This helper and the two below turn a failed allocation into undefined, so callbacks can return
// or store the result without a null check.
VyxValue* Float(float f) {
  VyxFloat* v = VyxFloat::Create(f);
  return v != nullptr ? static_cast<VyxValue*>(v) : VyxGetUndefined();
}
VyxValue* Integer(int i) {
  VyxInteger* v = VyxInteger::Create(i);
  return v != nullptr ? static_cast<VyxValue*>(v) : VyxGetUndefined();
}
VyxValue* Boolean(bool b) {
  VyxBoolean* v = VyxBoolean::Create(b);
  return v != nullptr ? static_cast<VyxValue*>(v) : VyxGetUndefined();
}

// Each slot is emptied before its object is released, so a later lookup finds a null slot and not
// a dead pointer.
void ReleaseAll(VyxNativeFunction** methods, int count) {
  for (int i = 0; i < count; ++i) {
    VyxNativeFunction* f = methods[i];
    methods[i] = nullptr;
    if (f != nullptr) f->Release();
  }
}

// A float truncated to an int; NaN and values outside the range give INT_MIN.
int Truncate(double v) {
  // Written as a negated range test because NaN fails both comparisons and so lands here too.
  // Converting such a value to int would be undefined behaviour in C++.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT_MIN;
  return static_cast<int>(v);
}

// --- Math ---

enum MathMember {
  // The order must match kMathNames and kMathCallbacks, since one index is used for the names, the
  // slots and the callbacks. kMathCount stays last because it sizes them.
  kSin, kCos, kTan, kAsin, kAcos, kAtan, kExp, kLog, kSqrt, kCeil, kFloor, kAtan2, kPow, kMin, kMax, kAbs, kRound,
  kRandom, kMathCount
};
const char* const kMathNames[kMathCount] = {"sin",  "cos",  "tan",   "asin", "acos", "atan", "exp",
                                            "log",  "sqrt", "ceil",  "floor", "atan2", "pow", "min",
                                            "max",  "abs",  "round", "random"};
VyxNativeFunction* sMathMethods[kMathCount] = {};

// The function is a template argument, so each instance is a plain callback that needs no extra
// data. The argument is widened to double for the call and the result narrowed back to float.
template <double (*F)(double)>
VyxValue* Unary(VyxValue*, int n) {
  if (n < 1) return VyxGetUndefined();
  return Float(static_cast<float>(F(static_cast<double>(Arg(0)->toFloat()))));
}
// These wrappers give Unary one exact double signature to name, as the standard functions are
// overloaded.
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Atan(double x) { return std::atan(x); }
double Exp(double x) { return std::exp(x); }
double Log(double x) { return std::log(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Ceil(double x) { return std::ceil(x); }
double Floor(double x) { return std::floor(x); }

// The first argument is y and the second x, as in std::atan2.
VyxValue* MathAtan2(VyxValue*, int n) {
  return n < 2 ? VyxGetUndefined() : Float(std::atan2(Arg(0)->toFloat(), Arg(1)->toFloat()));
}
VyxValue* MathPow(VyxValue*, int n) {
  return n < 2 ? VyxGetUndefined() : Float(std::pow(Arg(0)->toFloat(), Arg(1)->toFloat()));
}
VyxValue* MathMin(VyxValue*, int n) {
  if (n < 2) return VyxGetUndefined();
  const float a = Arg(0)->toFloat(), b = Arg(1)->toFloat();
  // A comparison with NaN is false, so the second argument is the result when either one is NaN.
  return Float(a < b ? a : b);
}
VyxValue* MathMax(VyxValue*, int n) {
  if (n < 2) return VyxGetUndefined();
  const float a = Arg(0)->toFloat(), b = Arg(1)->toFloat();
  return Float(a > b ? a : b);
}
VyxValue* MathAbs(VyxValue*, int n) {
  if (n < 1) return VyxGetUndefined();
  VyxValue* x = Arg(0);
  if (x->isInteger()) {
    const int i = x->toInteger();
    // INT_MIN has no positive counterpart in an int, so it is returned as it is; negating it would
    // overflow.
    return Integer(i == INT_MIN ? i : (i < 0 ? -i : i));
  }
  return Float(std::fabs(x->toFloat()));
}
VyxValue* MathRound(VyxValue*, int n) {
  if (n < 1) return VyxGetUndefined();
  const double x = Arg(0)->toFloat();
  // Halves round away from zero: 2.5 becomes 3.0 and gives 3, while -2.5 becomes -3.0 and gives
  // -3. Zero takes the second branch, where -0.5 truncates to 0. NaN gives INT_MIN through
  // Truncate.
  return Integer(x > 0.0 ? Truncate(x + 0.5) : Truncate(x - 0.5));
}
VyxValue* MathRandom(VyxValue*, int) { return Float(VyxMathObj::RandomFloat(VyxRand())); }

constexpr VyxNativeCallback kMathCallbacks[kMathCount] = {
    Unary<Sin>,  Unary<Cos>, Unary<Tan>, Unary<Asin>, Unary<Acos>, Unary<Atan>, Unary<Exp>,
    Unary<Log>,  Unary<Sqrt>, Unary<Ceil>, Unary<Floor>, MathAtan2, MathPow, MathMin,
    MathMax,     MathAbs,    MathRound,  MathRandom};

// --- Key ---

constexpr int kKeyCodes[20] = {-1, 37, 39, 36, 35, 45, 46, -1, 8, -1, -1, -1, -1, 13, 38, 40, 33, 34, 9, 27};
// The codes agree with what KeyCode yields, so script can compare getCode with these names: input
// type 1 maps through kKeyCodes to 37, the value of LEFT.
const struct {
  const char* name;
  int code;
} kKeyConstants[] = {{"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40},
                     {"END", 35},      {"ENTER", 13},    {"ESCAPED", 27}, {"HOME", 36},      {"INSERT", 45},
                     {"LEFT", 37},     {"PGDN", 34},     {"PGUP", 33},    {"RIGHT", 39},     {"SHIFT", 16},
                     {"SPACE", 32},    {"TAB", 9},       {"UP", 38}};

// Indexes kKeyNames, sKeyMethods and kKeyCallbacks alike, so the three must keep this order.
enum KeyMember { kIsDown, kIsToggled, kGetCode, kGetController, kAddListener, kRemoveListener, kGetAnalogStickInfo,
                 kGetAscii, kKeyCount };
const char* const kKeyNames[kKeyCount] = {"isDown",         "isToggled",      "getCode",           "getController",
                                          "addListener",    "removeListener", "getAnalogStickInfo", "getAscii"};
VyxNativeFunction* sKeyMethods[kKeyCount] = {};

std::uint32_t InputWord() { return gVyxActionInterpreter.input; }
// Tests that bit 0 is set and bit 1 clear, the form VyxMakeInputWord builds. The null input word 0
// fails the test.
bool Dispatching(std::uint32_t word) { return (word & 3u) == 1u; }
int InputType(std::uint32_t word) { return static_cast<int>(word >> 17); }
// The eight controller bits are read as a signed number, so 255 gives -1. Script sees this value
// less 2: the first gamepad is 0, the mouse -1 and the keyboard -2.
int Controller(std::uint32_t word) { return static_cast<std::int8_t>((word >> 2) & 0xFFu); }

// Compares against the input now being dispatched and keeps no record of held keys, so outside an
// input dispatch the answer is false.
VyxValue* KeyIsDown(VyxValue*, int n) {
  const std::uint32_t word = InputWord();
  if (!Dispatching(word) || n < 1) return Boolean(false);
  return Boolean(VyxKey::KeyCode(word) == Arg(0)->toInteger());
}
VyxValue* KeyIsToggled(VyxValue*, int) { return Boolean(false); }
// There is no dispatch test here: with the null input word the type is 0, which maps to -1.
VyxValue* KeyGetCode(VyxValue*, int) { return Integer(VyxKey::KeyCode(InputWord())); }
VyxValue* KeyGetAscii(VyxValue*, int) {
  const std::uint32_t word = InputWord();
  const int t = InputType(word);
  // Controller 0 is the keyboard, whose type is returned unchanged; for the others a type below 20
  // goes through the key table. Type 1 gives 1 from the keyboard and 37 from a gamepad.
  return Integer(((word >> 2) & 0xFFu) != 0 && t < 20 ? kKeyCodes[t] : t);
}
VyxValue* KeyGetController(VyxValue*, int) { return Integer(Controller(InputWord()) - 2); }
VyxValue* KeyAddListener(VyxValue*, int n) {
  if (n != 1 || gpPool == nullptr) return VyxGetUndefined();
  VyxValue* listener = Arg(0);
  if (listener->isUndefined()) return VyxGetUndefined();
  // A clip whose zombie state is not 0 is refused as a listener.
  if (listener->isCIH(false) && static_cast<VyxCIH*>(listener)->GetZombieState() != 0) return VyxGetUndefined();
  // A full set refuses the add.
  if (!gpPool->listenerSet.has(listener)) gpPool->listenerSet.add(listener);
  return VyxGetUndefined();
}
VyxValue* KeyRemoveListener(VyxValue*, int n) {
  if (n != 1 || gpPool == nullptr) return Boolean(false);
  VyxValue* listener = Arg(0);
  // True is returned just for a listener that was in the set, so removing it a second time gives
  // false.
  if (listener->isUndefined() || !gpPool->listenerSet.has(listener)) return Boolean(false);
  gpPool->listenerSet.remove(listener);
  return Boolean(true);
}
// Builds a new object for each call. The controller member is set whatever the input is; the axis
// members are added when the current input is one of the two analog sticks.
VyxValue* KeyGetAnalogStickInfo(VyxValue*, int) {
  const std::uint32_t word = InputWord();
  VyxTypedObject* info = VyxNewGC<VyxTypedObject>(VyxVFT_Object);
  if (info == nullptr) return VyxGetUndefined();
  auto set = [&](const char* name, VyxValue* value) {
    const KZStringC key(name);
    info->GetHash().Set(&key, value);
  };
  set("controller", Integer(Controller(word) - 2));
  // Without a dispatch the type becomes one past the right stick, which matches neither stick and
  // so leaves the axes out.
  const int type = Dispatching(word) ? InputType(word) : VyxInputType_RightAnalogStick + 1;
  if (gpPool != nullptr && (type == VyxInputType_LeftAnalogStick || type == VyxInputType_RightAnalogStick)) {
    const VyxAnalogStickInfo& stick = type == VyxInputType_LeftAnalogStick ? gpPool->gAStickLeft : gpPool->gAStickRight;
    set("fXAxisValue", Float(stick.fXAxisValue));
    set("fYAxisValue", Float(stick.fYAxisValue));
  }
  return info;
}

constexpr VyxNativeCallback kKeyCallbacks[kKeyCount] = {KeyIsDown,         KeyIsToggled,     KeyGetCode,
                                                        KeyGetController,  KeyAddListener,   KeyRemoveListener,
                                                        KeyGetAnalogStickInfo, KeyGetAscii};

// --- Error ---

VyxNativeFunction* sErrorToString = nullptr;

VyxValue* ErrorToString(VyxValue* self, int) {
  KZStringC text;
  if (self != nullptr) self->urlEncode(text);
  VyxString* s = VyxString::Create(text.c_str());
  return s != nullptr ? static_cast<VyxValue*>(s) : VyxGetUndefined();
}

// --- Color ---

enum ColourMember { kSetRGB, kGetRGB, kGetTransform, kSetTransform, kColourCount };
const char* const kColourNames[kColourCount] = {"setRGB", "getRGB", "getTransform", "setTransform"};
VyxNativeFunction* sColourMethods[kColourCount] = {};

// Finds the clip a Color object acts on. The type index is tested before the cast, because script
// can call the method with another object as self. Null tells the callers to answer undefined.
VyxCIH* Target(VyxValue* self) {
  if (self == nullptr || self->getVtblIndex() != VyxVFT_ScriptColour) return nullptr;
  VyxValue* sprite = static_cast<VyxScriptColour*>(self)->GetSprite();
  return sprite != nullptr && sprite->isCIH(false) ? static_cast<VyxCIH*>(sprite) : nullptr;
}

// Splits the number into three bytes: 0xFF8000 gives red 255, green 128 and blue 0. Bits above the
// low 24 are dropped.
VyxValue* ColourSetRGB(VyxValue* self, int n) {
  VyxCIH* target = Target(self);
  if (target == nullptr || n < 1) return VyxGetUndefined();
  const int c = Arg(0)->toInteger() & 0xFFFFFF;
  target->setProceduralProperty(VyxProceduralProperty_RedOffset, static_cast<float>((c >> 16) & 255), true);
  target->setProceduralProperty(VyxProceduralProperty_GreenOffset, static_cast<float>((c >> 8) & 255), true);
  target->setProceduralProperty(VyxProceduralProperty_BlueOffset, static_cast<float>(c & 255), true);
  // With the scale of red, green and blue at zero, the clip's own colours no longer count and the
  // offsets alone decide the result. Channel 0, alpha, keeps its scale.
  for (int channel = 1; channel < 4; ++channel) target->cxform.scale[channel] = 0.0f;
  target->mbASChange = true;
  return VyxGetUndefined();
}

VyxValue* ColourGetRGB(VyxValue* self, int) {
  VyxCIH* target = Target(self);
  if (target == nullptr) return VyxGetUndefined();
  const int r = Truncate(target->GetProceduralProperty(VyxProceduralProperty_RedOffset));
  const int g = Truncate(target->GetProceduralProperty(VyxProceduralProperty_GreenOffset));
  const int b = Truncate(target->GetProceduralProperty(VyxProceduralProperty_BlueOffset));
  // Packs the offsets the way ColourSetRGB splits them: 255, 128 and 0 give 16744448. The shifts
  // are done unsigned because shifting into the sign bit of an int is best avoided.
  return Integer(static_cast<int>(static_cast<unsigned>(r) << 16 | static_cast<unsigned>(g) << 8 |
                                  static_cast<unsigned>(b)));
}

// Member names of a transform object and their channel (alpha 0, red 1, green 2, blue 3).
const struct {
  const char* name;
  int channel;
  // True selects the channel's added offset, which script sees as 0 to 255 for 0.0 to 1.0; false
  // selects its scale, seen as a percentage.
  bool offset;
} kTransformMembers[] = {{"ra", 1, false}, {"rb", 1, true}, {"ga", 2, false}, {"gb", 2, true},
                         {"ba", 3, false}, {"bb", 3, true}, {"aa", 0, false}, {"ab", 0, true}};

VyxValue* ColourGetTransform(VyxValue* self, int n) {
  VyxCIH* target = Target(self);
  if (target == nullptr || n != 0) return VyxGetUndefined();
  VyxTypedObject* out = VyxNewGC<VyxTypedObject>(VyxVFT_Object);
  if (out == nullptr) return VyxGetUndefined();
  for (const auto& m : kTransformMembers) {
    // A scale of 1.0 is reported as 100. An offset of 0.5 becomes 127.5 and is truncated to 127.
    const float v = m.offset ? target->cxform.translate[m.channel] * 255.0f : target->cxform.scale[m.channel] * 100.0f;
    const KZStringC key(m.name);
    out->GetHash().Set(&key, Integer(Truncate(v)));
  }
  return out;
}

VyxValue* ColourSetTransform(VyxValue* self, int n) {
  VyxCIH* target = Target(self);
  if (target == nullptr || n < 1) return VyxGetUndefined();
  VyxValue* object = Arg(0);
  if (object->isUndefined() || !object->isObject()) return VyxGetUndefined();
  VyxNativeHash& hash = static_cast<VyxObject*>(object)->GetHash();
  for (const auto& m : kTransformMembers) {
    const KZStringC key(m.name);
    VyxValue* v = hash.Lookup(&key);
    // Members the object lacks leave their channel as it was, so script can change one value
    // alone. Values are read as whole numbers: "ra" 50 sets the red scale to 0.5.
    if (v == nullptr) continue;
    const float f = static_cast<float>(v->toInteger());
    if (m.offset) target->cxform.translate[m.channel] = f / 255.0f;
    else target->cxform.scale[m.channel] = f / 100.0f;
  }
  return VyxGetUndefined();
}

constexpr VyxNativeCallback kColourCallbacks[kColourCount] = {ColourSetRGB, ColourGetRGB, ColourGetTransform,
                                                              ColourSetTransform};

// --- Sound ---

enum SoundMember { kAttachSound, kStart, kStop, kSoundCount };
const char* const kSoundNames[kSoundCount] = {"attachSound", "start", "stop"};
VyxNativeFunction* sSoundMethods[kSoundCount] = {};

// Checks the type index before the cast, so a sound method called on some other object does
// nothing.
VyxSound* AsSound(VyxValue* self) {
  return self != nullptr && self->getVtblIndex() == VyxVFT_Sound ? static_cast<VyxSound*>(self) : nullptr;
}
VyxValue* SoundAttach(VyxValue* self, int n) {
  VyxSound* sound = AsSound(self);
  if (sound != nullptr && n >= 1) {
    KZStringC name;
    Arg(0)->toString(name);
    sound->AttachSound(name.c_str());
  }
  return VyxGetUndefined();
}
VyxValue* SoundStart(VyxValue* self, int) {
  if (VyxSound* sound = AsSound(self)) sound->Start();
  return VyxGetUndefined();
}
// Has no effect on a playing sound; the entry lets a script call to stop find a method.
VyxValue* SoundStop(VyxValue*, int) { return VyxGetUndefined(); }
constexpr VyxNativeCallback kSoundCallbacks[kSoundCount] = {SoundAttach, SoundStart, SoundStop};

}  // namespace

// --- Sound ---

VyxSound::VyxSound(VyxValue* parentClip) : VyxObject(8, VyxVFT_Sound), pParentAnim(parentClip) {
  // Holds a counted reference to the clip until DestroyGCPointers gives it up.
  if (pParentAnim != nullptr) pParentAnim->AddRef();
}

VyxValue* VyxSound::objectMemberLookup(VyxValue* context, const KZStringC* name) {
  // The range covers the table, from "stop" with 4 letters to "attachSound" with 11. A new method
  // name outside it would not be found.
  if (name != nullptr && name->GetLength() >= 4 && name->GetLength() <= 11) {
    for (int i = 0; i < kSoundCount; ++i) {
      if (*name == kSoundNames[i]) return VyxGetMemberFunctionDispatch(&sSoundMethods[i], kSoundCallbacks[i]);
    }
  }
  return VyxObject::objectMemberLookup(context, name);
}

void VyxSound::CleanNativeFunctions() { ReleaseAll(sSoundMethods, kSoundCount); }

void VyxSound::RegisterReferences() {
  VyxObject::RegisterReferences();
  VyxGC::Mark(pParentAnim);
}

// The field is cleared before the release, so nothing run by the release can reach the clip
// through this object.
void VyxSound::DestroyGCPointers() {
  VyxValue* old = pParentAnim;
  pParentAnim = nullptr;
  if (old != nullptr) old->Release();
  VyxObject::DestroyGCPointers();
}

// Looks the name up in the export table of the movie the clip came from and remembers the sound's
// handle slot and name for Start. When a step fails, the sound attached earlier stays.
void VyxSound::AttachSound(const char* name) {
  // The clip's movie, while the clip is still placed and its record alive.
  VyxCIH* clip = pParentAnim != nullptr && pParentAnim->isCIH(false) ? static_cast<VyxCIH*>(pParentAnim) : nullptr;
  const VyxCharacterInst* data = clip != nullptr ? clip->GetData() : nullptr;
  VyxMovieImage* image = data != nullptr ? data->pImage : nullptr;
  unsigned char* main = image != nullptr ? image->GetMainCharacter() : nullptr;
  if (main == nullptr || name == nullptr) return;
  using namespace VyxLayout;
  const auto count = static_cast<std::int32_t>(VyxRead32(main + kAnimExportCount));
  const unsigned char* exports = VyxRef(main + kAnimExports);
  const KZStringC wanted(name);
  for (std::int32_t e = 0; e < count && exports != nullptr; ++e) {
    const char* exportName = VyxRefText(exports + e * kExportSize);
    // Case is ignored, and the first entry that matches settles the search: if its character is
    // missing or is not a sound, no later entry is tried.
    if (exportName == nullptr || !wanted.EqualNoCase(exportName)) continue;
    // An entry holds the name reference first and the character number at byte 4. The number may
    // be stored negative, and its magnitude is what finds the character.
    const auto id = static_cast<std::int32_t>(VyxRead32(exports + e * kExportSize + 4));
    const unsigned char* character = image->GetCharacter(id < 0 ? -id : id);
    if (character == nullptr || static_cast<std::int32_t>(VyxRead32(character + kCharType)) != VyxCharacterType_Sound)
      return;
    zID = VyxRead32(character + kSoundID);
    szName = exportName;
    return;
  }
}

// The slot is read at each call and the handle is not cached, so a handle registered after
// AttachSound is still found by Start.
void* VyxSound::GetHandle() const { return gVyxHandleSlots.Get(zID); }

void VyxSound::Start() {
  void* handle = GetHandle();
  // Without a handle or a host callback the call does nothing.
  if (handle != nullptr && gVyxFuncs.pfnStartSound != nullptr) gVyxFuncs.pfnStartSound(handle, szName.c_str());
}

// --- Math ---

float VyxMathObj::RandomFloat(std::uint32_t r) { return static_cast<float>(r) / 4294967296.0f; }

VyxValue* VyxMathObj::objectMemberLookup(VyxValue* context, const KZStringC* name) {
  if (context != nullptr && name != nullptr) {
    for (int i = 0; i < kMathCount; ++i) {
      if (*name == kMathNames[i]) return VyxGetMemberFunctionDispatch(&sMathMethods[i], kMathCallbacks[i]);
    }
  }
  return VyxObject::objectMemberLookup(context, name);
}

void VyxMathObj::CleanNativeFunctions() { ReleaseAll(sMathMethods, kMathCount); }

// --- Key ---

int VyxKey::KeyCode(std::uint32_t inputWord) {
  const int t = InputType(inputWord);
  // Printable types are folded to upper case, so "a" (97) and "A" (65) both give 65.
  if (t >= 32 && t <= 126) return std::toupper(t);
  // The type is an unsigned shift of the word and so can't be negative, which makes this one bound
  // enough for the table. Types outside both ranges, such as 302, pass through unchanged.
  if (t < 20) return kKeyCodes[t];
  return t;
}

VyxValue* VyxKey::objectMemberLookup(VyxValue* context, const KZStringC* name) {
  // The constants and methods answer just when the lookup context is this very object; otherwise
  // the base object handles the name.
  if (context == this && name != nullptr) {
    for (const auto& k : kKeyConstants) {
      if (*name == k.name) return Integer(k.code);
    }
    for (int i = 0; i < kKeyCount; ++i) {
      if (*name == kKeyNames[i]) return VyxGetMemberFunctionDispatch(&sKeyMethods[i], kKeyCallbacks[i]);
    }
  }
  return VyxObject::objectMemberLookup(context, name);
}

void VyxKey::CleanNativeFunctions() { ReleaseAll(sKeyMethods, kKeyCount); }

// --- Error ---

VyxError::VyxError(const char* message)
    : VyxObject(8, VyxVFT_Error), msMessage(message != nullptr ? message : "Error"), msName("Error") {}

// Message and name come from the two string fields, as a new script string for each read, so
// changing an error goes through objectMemberSet.
VyxValue* VyxError::objectMemberLookup(VyxValue* context, const KZStringC* name) {
  if (name != nullptr) {
    if (*name == "message" || *name == "name") {
      VyxString* s = VyxString::Create((*name == "message" ? msMessage : msName).c_str());
      return s != nullptr ? static_cast<VyxValue*>(s) : VyxGetUndefined();
    }
    if (*name == "toString") return VyxGetMemberFunctionDispatch(&sErrorToString, ErrorToString);
  }
  return VyxObject::objectMemberLookup(context, name);
}

// Stores the value's text, not the value itself, and returns 1 for the two names handled here. A
// null value or another name is passed to the base object.
int VyxError::objectMemberSet(VyxValue* context, const KZStringC* name, VyxValue* value) {
  if (name != nullptr && value != nullptr && (*name == "message" || *name == "name")) {
    KZStringC text;
    value->toString(text);
    (*name == "message" ? msMessage : msName) = text;
    return 1;
  }
  return VyxObject::objectMemberSet(context, name, value);
}

void VyxError::CleanNativeFunctions() { ReleaseAll(&sErrorToString, 1); }

// --- Color ---

void VyxScriptColour::SetSprite(VyxValue* sprite) {
  VyxValue* old = pSprite;
  // The new clip is referenced before the old one is released, so setting the same clip again
  // can't destroy it. Null drops the current clip.
  if (sprite != nullptr) sprite->AddRef();
  pSprite = sprite;
  if (old != nullptr) old->Release();
}

VyxValue* VyxScriptColour::objectMemberLookup(VyxValue* context, const KZStringC* name) {
  if (name != nullptr) {
    for (int i = 0; i < kColourCount; ++i) {
      // Color method names match without regard to case, so "setrgb" finds setRGB.
      if (name->EqualNoCase(kColourNames[i]))
        return VyxGetMemberFunctionDispatch(&sColourMethods[i], kColourCallbacks[i]);
    }
  }
  return VyxObject::objectMemberLookup(context, name);
}

void VyxScriptColour::CleanNativeFunctions() { ReleaseAll(sColourMethods, kColourCount); }

// Marks the clip as reachable, since the base object knows nothing of this pointer.
void VyxScriptColour::RegisterReferences() {
  VyxObject::RegisterReferences();
  VyxGC::Mark(pSprite);
}

void VyxScriptColour::DestroyGCPointers() {
  SetSprite(nullptr);
  VyxObject::DestroyGCPointers();
}

VyxStringObject::VyxStringObject(VyxString* wrapped) : VyxObject(8, VyxVFT_StringObject), mpString(wrapped) {
  // The wrapper keeps its own counted reference to the string, released in DestroyGCPointers.
  if (mpString != nullptr) mpString->AddRef();
}

void VyxStringObject::DestroyGCPointers() {
  VyxString* old = mpString;
  mpString = nullptr;
  if (old != nullptr) old->Release();
  VyxObject::DestroyGCPointers();
}

}  // namespace TULM::Vyx
