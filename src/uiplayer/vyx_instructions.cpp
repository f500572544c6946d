// The handlers of the opcode table: what each handled instruction does to
// the operand stack, the target and the running movie.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_random.h"
#include "uiplayer/vyx_script_function.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

namespace {

using I = VyxActionInterpreter;
using L = LocalContextT;

// Operand words are read unsigned; this gives them back their sign, so 0xFFFFFFF4 becomes -12 and
// a branch can go backwards.
std::int32_t Signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// A value kept alive while the handler works with it.
class Held {
 public:
  // A null argument is replaced by the undefined value, so get() gives a usable pointer for as
  // long as the object has not been moved from.
  explicit Held(VyxValue* value) : v(value != nullptr ? value : VyxGetUndefined()) { v->AddRef(); }
  // The source is left null so that its destructor releases nothing; the one reference travels
  // with the move, which is how PopHeld hands its result out.
  Held(Held&& other) noexcept : v(other.v) { other.v = nullptr; }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (v != nullptr) v->Release();
  }
  VyxValue* get() const { return v; }
  VyxValue* operator->() const { return v; }

 private:
  VyxValue* v;
};

// The reference is taken before the pop, so the value outlives its stack slot even if the stack
// held the last reference to it.
Held PopHeld(I& in) {
  Held held(in.stackAt(0));
  in.stack.Pop();
  return held;
}

// Replaces the top n values by the result.
void Replace(I& in, int n, VyxValue* result) {
  // A null result stands for undefined, so handlers may pass on a failed lookup as it is. The
  // result is referenced before the pop because it can be one of the operands being removed, as in
  // CastOp, and that reference is given up once the stack has the value. The pop count is clamped
  // to what the stack holds.
  if (result == nullptr) result = VyxGetUndefined();
  result->AddRef();
  in.stack.Pop(n < in.stack.GetCount() ? n : in.stack.GetCount());
  in.stackPush(result);
  result->Release();
}

// Matches version 7 exactly, not version 7 and later; the undefined rules below hang on this test.
bool V7(const I& in) { return in.GetSwfVersion() == 7; }
bool IsNumber(const VyxValue* v) { return v->isInteger() || v->isFloat(); }
bool Undef(const VyxValue* v) { return !v->getIsDefined(); }

// The undefined rule of version-7 movies.
bool UndefinedRule(const I& in, const VyxValue* a, const VyxValue* b) {
  return V7(in) && (Undef(a) || (b != nullptr && Undef(b)));
}

// In version 7 an undefined value reads as the word undefined; in other versions its own toString
// decides the text.
void Text(const I& in, const VyxValue* v, KZStringC& out) {
  if (Undef(v) && V7(in)) {
    out = "undefined";
  } else {
    v->toString(out);
  }
}

VyxValue* Int(int n) { return VyxInteger::Create(n); }
VyxValue* Float(float f) { return VyxFloat::Create(f); }
VyxValue* Bool(bool b) { return VyxBoolean::Create(b); }
VyxValue* Str(const char* text) { return VyxString::Create(text); }

// Keeps the low 32 bits and reads them as signed: 2147483647 + 1 is 2147483648 in 64 bits and
// comes out as -2147483648. Going through the unsigned type makes the cut well defined.
std::int32_t Wrap(std::int64_t n) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(n)); }

// Timeline actions follow the current With or SetTarget object if that is an instance; with any
// other object in force they stay on the running context.
VyxValue* Target(L& local) {
  if (local.pCurWith != nullptr && local.pCurWith->isCIH(false)) return local.pCurWith;
  return local.pCurrentContext;
}

// Null and values that are not instances both come back as null, so callers need one test before
// using instance methods.
VyxCIH* AsInstance(VyxValue* v) { return v != nullptr && v->isCIH(false) ? static_cast<VyxCIH*>(v) : nullptr; }

// Operand records are aligned to four bytes, so pInstruction is rounded up to the next multiple of
// four: 0x1001 gives 0x1004, while 0x1004 stays. The handler itself must then set pInstruction
// past the record, or the operand bytes would be taken for instructions.
const unsigned char* Record(const L& local) {
  const auto at = reinterpret_cast<std::uintptr_t>(local.pInstruction - 1);
  return reinterpret_cast<const unsigned char*>((at + 1 + 3) & ~std::uintptr_t{3});
}

// The pool of values awaiting release is emptied only at moments when no operand is left on the
// stack, so that nothing still waiting there can depend on it.
void FlushIfEmpty(I& in) {
  if (in.stack.GetCount() == 0 && gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
}

// ---------------------------------------------------------------------------
// Frames.

void JumpAndPlay(VyxValue* target, int frame, bool play) {
  // A negative frame returns before anything changes. A frame past the end is ignored by
  // jumpToFrame, yet the play state is still set, so NextFrame on the last frame stops the clip
  // where it is. The play state is set after the jump so that it has the last word.
  VyxCIH* instance = AsInstance(target);
  if (instance == nullptr || frame < 0) return;
  instance->jumpToFrame(frame);
  instance->SetPlaying(play);
}

// A frame number from a label text or an integer (-1: none).
int FrameOf(I& in, L& local, VyxValue* a) {
  if (a->isString()) {
    KZStringC text;
    a->toString(text);
    // getContext splits the text into the instance it names and the label left over; the label is
    // then searched in that instance's movie. A target without frames gives -1.
    VyxValue* target = nullptr;
    KZStringC label;
    in.getContext(local.pCurrentContext, local.pCurWith, text, &target, &label);
    VyxCIH* instance = AsInstance(target);
    if (instance == nullptr || (!instance->IsSpriteBase() && !instance->IsLevel())) return -1;
    return instance->GetMovie().labelToFrame(&label);
  }
  // Integers are used unchanged as 0-based frames. A float or any other kind falls through to -1,
  // which the callers take as no jump.
  if (a->isInteger()) return a->toInteger();
  return -1;
}

// Works on the running context and not on Target, so a With block does not redirect it. From frame
// 4 it asks for frame 5 and stops there.
void _FunctionVyxActionNextFrame(I&, L& l) {
  if (VyxCIH* c = AsInstance(l.pCurrentContext)) JumpAndPlay(c, c->GetCurrentFrame() + 1, false);
}
// On frame 0 the request is -1, which JumpAndPlay rejects before it reaches the play state; a
// playing clip goes on playing.
void _FunctionVyxActionPrevFrame(I&, L& l) {
  if (VyxCIH* c = AsInstance(l.pCurrentContext)) JumpAndPlay(c, c->GetCurrentFrame() - 1, false);
}
void _FunctionVyxActionPlay(I&, L& l) {
  VyxCIH* c = AsInstance(l.pCurrentContext);
  // The level test looks at the running context, while the play state is set on Target, which an
  // enclosing With may have changed to another instance.
  if (c == nullptr || c->IsLevel()) return;
  if (VyxCIH* t = AsInstance(Target(l))) t->SetPlaying(true);
}
void _FunctionVyxActionStop(I&, L& l) {
  VyxCIH* c = AsInstance(l.pCurrentContext);
  // Levels and instances without a movie have no timeline to halt and are left alone.
  if (c == nullptr || c->IsLevel() || c->GetMovie().movie == nullptr) return;
  c->SetPlaying(false);
}
void _FunctionVyxActionGotoFrame(I& in, L& l) {
  // The record is a single word, the 0-based frame; this form leaves the clip stopped.
  const unsigned char* rec = Record(l);
  JumpAndPlay(Target(l), Signed(VyxRead32(rec)), false);
  l.pInstruction = rec + 4;
  FlushIfEmpty(in);
}
void _FunctionVyxActionGotoFrame2(I& in, L& l) {
  const unsigned char* rec = Record(l);
  // The instruction pointer moves first, so the record is consumed whatever the popped value turns
  // out to be. The word in the record is the play flag; the frame itself comes from the stack.
  l.pInstruction = rec + 4;
  Held a = PopHeld(in);
  const int frame = FrameOf(in, l, a.get());
  if (frame >= 0) JumpAndPlay(Target(l), frame, VyxRead32(rec) != 0);
}
void _FunctionVyxActionGotoLabel(I&, L& l) {
  const unsigned char* rec = Record(l);
  // Moved on before the early return, so a missing label or target still continues with the next
  // instruction.
  l.pInstruction = rec + 4;
  VyxCIH* t = AsInstance(Target(l));
  const char* label = VyxRefText(rec);
  if (t == nullptr || label == nullptr) return;
  const KZStringC text(label);
  const int frame = t->GetMovie().labelToFrame(&text);
  // An unknown label leaves both the frame and the play state as they were.
  if (frame >= 0) JumpAndPlay(t, frame, false);
}
// Runs the scripts of another frame without moving the playhead: the frame's controls are walked
// in order and those of the DoAction type are run in the current context.
void _FunctionVyxActionCallFrame(I& in, L& l) {
  Held a = PopHeld(in);
  const int frame = FrameOf(in, l, a.get());
  VyxCIH* context = AsInstance(l.pCurrentContext);
  if (frame < 0 || context == nullptr) return;
  // GetMovie returns by value; binding it to a const reference keeps the temporary alive to the
  // end of the function.
  const VyxMovieView& movie = context->GetMovie();
  for (int i = 0; i < movie.ControlCount(frame); ++i) {
    const unsigned char* control = movie.Control(frame, i);
    if (VyxRead32(control) != VyxControlType_DoAction) continue;
    // The size -1 stands for a stream without a byte limit, in contrast to the blocks of Try,
    // which pass their exact sizes.
    in.runStream(VyxRef(control + VyxLayout::kDoActionStream), context, -1, l.pParentCharacter);
    // A pending thrown value must reach the enclosing stream, so the remaining scripts of the
    // frame are not started.
    if (in.mpThrownValue != nullptr) return;
  }
}

// ---------------------------------------------------------------------------
// Arithmetic and comparisons.

// The two operands a (on top) and b (under it) replaced by one result:
// undefined by the undefined rule, intOp(b, a) of two integers, else
// floatOp(b, a) of their numbers.
template <class IntOp, class FloatOp>
void IntOrFloat(I& in, IntOp intOp, FloatOp floatOp) {
  // The operands stay on the stack while the operation runs, which keeps them alive without extra
  // references; Replace removes them afterwards.
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  VyxValue* r;
  if (UndefinedRule(in, a, b)) {
    r = VyxGetUndefined();
  } else if (a->isInteger() && b->isInteger()) {
    r = intOp(b->toInteger(), a->toInteger());
  } else {
    r = floatOp(b->toFloat(), a->toFloat());
  }
  Replace(in, 2, r);
}

// Integer arithmetic is done in 64 bits and wrapped back.
template <class IntOp, class FloatOp>
void Arith(I& in, IntOp intOp, FloatOp floatOp) {
  // Widening first avoids signed overflow. Even the largest product, -2147483648 times itself, is
  // 2 to the power of 62 and fits in 64 bits before Wrap cuts it.
  IntOrFloat(
      in, [&intOp](auto b, auto a) { return Int(intOp(std::int64_t{b}, std::int64_t{a})); }, floatOp);
}

void _FunctionVyxActionAdd(I& in, L&) {
  Arith(in, [](std::int64_t b, std::int64_t a) { return Wrap(b + a); }, [](float b, float a) { return Float(b + a); });
}
void _FunctionVyxActionSubtract(I& in, L&) {
  Arith(in, [](std::int64_t b, std::int64_t a) { return Wrap(b - a); }, [](float b, float a) { return Float(b - a); });
}
void _FunctionVyxActionMultiply(I& in, L&) {
  Arith(in, [](std::int64_t b, std::int64_t a) { return Wrap(b * a); }, [](float b, float a) { return Float(b * a); });
}
void _FunctionVyxActionDivide(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  // Division works in floats even for two integers, so 6 / 2 gives the float 3.0 and 7 / 2 gives
  // 3.5. A zero divisor gives undefined in every version, not infinity.
  const float divisor = a->toFloat();
  Replace(in, 2, UndefinedRule(in, a, b) || divisor == 0.0f ? VyxGetUndefined() : Float(b->toFloat() / divisor));
}
void _FunctionVyxActionModulo(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  // As in Divide, a zero divisor gives undefined. std::fmod keeps the sign of the dividend, so -7
  // modulo 3 is -1.
  const float divisor = a->toFloat();
  Replace(in, 2,
          UndefinedRule(in, a, b) || divisor == 0.0f ? VyxGetUndefined() : Float(std::fmod(b->toFloat(), divisor)));
}
// Shared by Increment and Decrement. An integer stays an integer and wraps at the 32-bit limits; a
// value of any other kind is read as a float, so its result is a float too.
void Step(I& in, int by) {
  VyxValue* a = in.stackAt(0);
  VyxValue* r;
  if (UndefinedRule(in, a, nullptr)) {
    r = VyxGetUndefined();
  } else if (a->isInteger()) {
    r = Int(Wrap(std::int64_t{a->toInteger()} + by));
  } else {
    r = Float(a->toFloat() + static_cast<float>(by));
  }
  Replace(in, 1, r);
}
void _FunctionVyxActionIncrement(I& in, L&) { Step(in, 1); }
void _FunctionVyxActionDecrement(I& in, L&) { Step(in, -1); }

// The tolerance is absolute, not relative: 1.0 and 1.0005 count as equal, and so do 0.0001 and
// 0.0002. A NaN is near nothing, since the comparison is then false.
bool Near(float x, float y) { return std::fabs(x - y) < 0.001f; }

// The numeric equality: even two texts are compared by their numbers. Two integers must match
// exactly, any other pair within the tolerance of Near.
void _FunctionVyxActionEquals(I& in, L&) {
  IntOrFloat(
      in, [](auto b, auto a) { return Bool(a == b); }, [](float b, float a) { return Bool(Near(a, b)); });
}
// The operand pushed first is the left one: pushing 2 and then 5 asks whether 2 < 5. Texts are
// compared by number here, unlike in LessThan2.
void _FunctionVyxActionLessThan(I& in, L&) {
  IntOrFloat(
      in, [](auto b, auto a) { return Bool(b < a); }, [](float b, float a) { return Bool(b < a); });
}
// The left operand comes first, so a negative result means that b sorts before a. The order is by
// bytes: "10" comes before "9", and capital letters before small ones.
int CompareTexts(const I& in, const VyxValue* b, const VyxValue* a) {
  KZStringC tb;
  KZStringC ta;
  Text(in, b, tb);
  Text(in, a, ta);
  return std::strcmp(tb.c_str(), ta.c_str());
}
void _FunctionVyxActionGreater(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  VyxValue* r;
  if (UndefinedRule(in, a, b)) {
    r = VyxGetUndefined();
  } else if (a->isString() && b->isString()) {
    r = Bool(CompareTexts(in, b, a) > 0);
  } else if (a->isFloat() || b->isFloat()) {
    // One float is enough to make the comparison a float one; without it both sides go through
    // toInteger in the branch below.
    r = Bool(b->toFloat() > a->toFloat());
  } else {
    r = Bool(b->toInteger() > a->toInteger());
  }
  Replace(in, 2, r);
}
void _FunctionVyxActionLessThan2(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  VyxValue* r;
  if (UndefinedRule(in, a, b)) {
    r = VyxGetUndefined();
  } else if (a->isString() && b->isString()) {
    r = Bool(CompareTexts(in, b, a) < 0);
  } else if (!_isNaN(a) || !_isNaN(b)) {
    // Going by its uses here, a false _isNaN marks a value that yields no number, contrary to what
    // the name suggests, and such a comparison is undefined. The test must follow the text branch,
    // or two ordinary words could not be compared.
    r = VyxGetUndefined();
  } else if (a->isFloat() || b->isFloat()) {
    r = Bool(b->toFloat() < a->toFloat());
  } else {
    r = Bool(b->toInteger() < a->toInteger());
  }
  Replace(in, 2, r);
}
// Both operands have already been evaluated, so nothing is skipped here; a script that wants to
// skip the right side has to branch. Operands count as true when their number is not zero, and the
// undefined rule of version 7 applies through IntOrFloat.
void Logic(I& in, bool both) {
  const auto truth = [both](bool x, bool y) { return Bool(both ? x && y : x || y); };
  IntOrFloat(
      in, [&truth](auto b, auto a) { return truth(b != 0, a != 0); },
      [&truth](float b, float a) { return truth(b != 0.0f, a != 0.0f); });
}
void _FunctionVyxActionAnd(I& in, L&) { Logic(in, true); }
void _FunctionVyxActionOr(I& in, L&) { Logic(in, false); }
// Uses toBool and not the number of the operand, and has no undefined rule, so the result is a
// boolean in every version.
void _FunctionVyxActionNot(I& in, L&) { Replace(in, 1, Bool(!in.stackAt(0)->toBool())); }

template <class Op>
void Bits(I& in, Op op) {
  // Both operands are read as 32-bit integers whatever their kind, so floats and texts take part
  // through toInteger.
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  Replace(in, 2, UndefinedRule(in, a, b) ? VyxGetUndefined() : Int(op(b->toInteger(), a->toInteger())));
}
void _FunctionVyxActionBitAnd(I& in, L&) {
  Bits(in, [](std::int32_t b, std::int32_t a) { return b & a; });
}
void _FunctionVyxActionBitOr(I& in, L&) {
  Bits(in, [](std::int32_t b, std::int32_t a) { return b | a; });
}
void _FunctionVyxActionBitXor(I& in, L&) {
  Bits(in, [](std::int32_t b, std::int32_t a) { return b ^ a; });
}
void _FunctionVyxActionBitLShift(I& in, L&) {
  Bits(in, [](std::int32_t b, std::int32_t a) {
    // Six bits of the count are kept, giving 0 to 63: a count of 64 shifts by 0, and -1 becomes
    // 63. Counts of 32 and more are answered by hand because C++ does not define them for a 32-bit
    // value.
    const int n = a & 63;
    // Shifting the unsigned form keeps a negative b well defined; bits pushed past the top are
    // lost.
    return n >= 32 ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(b) << n);
  });
}
void _FunctionVyxActionBitRShift(I& in, L&) {
  Bits(in, [](std::int32_t b, std::int32_t a) {
    const int n = a & 63;
    // The shift carries the sign: -8 by 1 gives -4. For counts from 32 to 63 only the sign is
    // left, -1 for a negative number and 0 otherwise.
    return n >= 32 ? (b < 0 ? -1 : 0) : b >> n;
  });
}

// A level instance compares like undefined in both equality handlers, which agrees with TypeOf
// naming it "undefined".
bool LevelOrUndefined(const VyxValue* v) { return Undef(v) || v->getVtblIndex() == VyxVFT_CharacterLevelInst; }

void _FunctionVyxActionStrictEquals(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  const bool ua = LevelOrUndefined(a);
  const bool ub = LevelOrUndefined(b);
  bool r;
  if (V7(in) && (ua || ub)) {
    r = ua && ub;
  } else if (IsNumber(a) && IsNumber(b)) {
    // Integer and float are one kind of number to a script, so 1 and 1.0 are strictly equal; a
    // mixed pair is compared with the tolerance of Near.
    r = a->isInteger() && b->isInteger() ? a->toInteger() == b->toInteger() : Near(a->toFloat(), b->toFloat());
  } else if (a->isString() && b->isString()) {
    KZStringC ta;
    KZStringC tb;
    a->toString(ta);
    b->toString(tb);
    r = ta.EqualNoCase(tb.c_str());
  } else if (ua || ub) {
    r = ua && ub;
  } else if (a->getVtblIndex() != b->getVtblIndex()) {
    r = false;
  } else if (a->isBoolean()) {
    // Boolean values are separate objects, so they are compared by content and not by address.
    r = a->toInteger() == b->toInteger();
  } else {
    // What is left are two objects of the same kind; they are equal only if they are the same
    // object.
    r = a == b;
  }
  Replace(in, 2, Bool(r));
}

// Decides whether a text should be read as a float: "2.5" has a dot and is, "2" has none and is
// read as an integer.
bool HasDot(const VyxValue* v) {
  if (!v->isString()) return false;
  KZStringC t;
  v->toString(t);
  return std::strchr(t.c_str(), '.') != nullptr;
}

bool Primitive(const VyxValue* v) { return v->isInteger() || v->isFloat() || v->isBoolean() || v->isString(); }

void _FunctionVyxActionEquals2(I& in, L&) {
  // The order of the branches carries the rules: undefined and mismatched object kinds are settled
  // first, then pairs of one kind, then a number against a value that converts, then text. A
  // branch moved up would catch pairs meant for a later one.
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  const bool ua = LevelOrUndefined(a);
  const bool ub = LevelOrUndefined(b);
  bool r;
  if (V7(in) && (ua || ub)) {
    r = ua && ub;
  } else if ((!Primitive(a) || !Primitive(b)) && (ua != ub || (!ua && a->getVtblIndex() != b->getVtblIndex()))) {
    // This comes out false for each way into the branch: either just one side is undefined, or
    // neither is and the kinds differ. An object is thus not converted to text or number to match
    // a primitive.
    r = ua && ub;
  } else if (ua) {
    r = ub;
  } else if (a->isInteger() && b->isInteger()) {
    r = a->toInteger() == b->toInteger();
  } else if (a->isFloat() && b->isFloat()) {
    // Two floats must match exactly here; the tolerance of Near is kept for mixed pairs further
    // down.
    r = a->toFloat() == b->toFloat();
  } else if (a->isString() && b->isString()) {
    KZStringC ta;
    KZStringC tb;
    a->toString(ta);
    b->toString(tb);
    r = std::strcmp(ta.c_str(), tb.c_str()) == 0;
  } else if ((IsNumber(a) && _isNaN(b)) || (IsNumber(b) && _isNaN(a))) {
    if (a->isInteger()) {
      // An integer against a float or a dotted text is compared with tolerance, so 2 equals
      // "2.0005"; against "2" both sides are read as integers.
      r = b->isFloat() || HasDot(b) ? Near(a->toFloat(), b->toFloat()) : a->toInteger() == b->toInteger();
    } else if (b->isInteger()) {
      r = a->isFloat() || HasDot(a) ? Near(a->toFloat(), b->toFloat()) : a->toInteger() == b->toInteger();
    } else {
      r = Near(a->toFloat(), b->toFloat());
    }
  } else if (a->isString() && !b->isBoolean()) {
    KZStringC ta;
    KZStringC tb;
    a->toString(ta);
    b->toString(tb);
    r = std::strcmp(ta.c_str(), tb.c_str()) == 0;
  } else if (a->isBoolean() && !b->isString()) {
    r = a->toInteger() == b->toInteger();
  } else {
    // Identity settles the rest. A text and a boolean end here, whichever side they are on, and
    // being two different objects they are unequal: "true" does not equal true.
    r = a == b;
  }
  Replace(in, 2, Bool(r));
}

// ---------------------------------------------------------------------------
// Strings.

void _FunctionVyxActionStringEquals(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  VyxValue* r;
  if (V7(in) && (Undef(a) || Undef(b))) {
    // In version 7 two undefined values are equal, while a single one makes the answer undefined,
    // not false.
    r = Undef(a) && Undef(b) ? Bool(true) : VyxGetUndefined();
  } else {
    r = Bool(CompareTexts(in, b, a) == 0);
  }
  Replace(in, 2, r);
}
void _FunctionVyxActionStringLength(I& in, L&) {
  KZStringC t;
  // Because of Text, an undefined operand in version 7 has the length of the word undefined, which
  // is 9.
  Text(in, in.stackAt(0), t);
  Replace(in, 1, Int(t.GetLength()));
}
void _FunctionVyxActionSubString(I& in, L&) {
  KZStringC text;
  Text(in, in.stackAt(2), text);
  // The stack holds the count on top, then the 1-based start, then the text. "hello" with start 2
  // and count 3 becomes start 1 and gives "ell"; a start of 0 or less is taken as the beginning.
  int start = in.stackAt(1)->toInteger() - 1;
  if (start < 0) start = 0;
  const int count = in.stackAt(0)->toInteger();
  KZStringC part;
  // A negative count takes the rest of the text, and a count of 0 leaves the part empty.
  if (count < 0) {
    part = text.UTF8_Mid(start);
  } else if (count > 0) {
    part = text.UTF8_Mid(start, count);
  }
  Replace(in, 3, Str(part.c_str()));
}
void _FunctionVyxActionStringAdd(I& in, L&) {
  KZStringC b;
  KZStringC a;
  Text(in, in.stackAt(1), b);
  Text(in, in.stackAt(0), a);
  // The operand pushed first is the left part, so the top of the stack is appended to it.
  b += a;
  Replace(in, 2, Str(b.c_str()));
}
void _FunctionVyxActionAdd2(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  VyxValue* r;
  if (a->isString() || b->isString()) {
    // A text on either side turns the addition into joining, and this is tested before the
    // undefined rule: in version 7 "x" plus undefined gives "xundefined", while 1 plus undefined
    // gives undefined.
    KZStringC tb;
    KZStringC ta;
    Text(in, b, tb);
    Text(in, a, ta);
    tb += ta;
    r = Str(tb.c_str());
  } else if (UndefinedRule(in, a, b)) {
    r = VyxGetUndefined();
  } else if ((a->isInteger() || b->isInteger()) && !a->isFloat() && !b->isFloat()) {
    // One integer and no float keeps the sum an integer, also when the other side is a boolean.
    // Two booleans have no integer among them and are added as floats below.
    r = Int(Wrap(std::int64_t{b->toInteger()} + a->toInteger()));
  } else {
    r = Float(b->toFloat() + a->toFloat());
  }
  Replace(in, 2, r);
}
void _FunctionVyxActionToInteger(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  Replace(in, 1, UndefinedRule(in, a, nullptr) ? VyxGetUndefined() : Int(a->toInteger()));
}
void _FunctionVyxActionToNumber(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  // A number is left in its slot untouched, so integers and floats keep their kind.
  if (IsNumber(a)) return;
  // A value that yields no number becomes undefined; _isNaN has the same reversed sense here as in
  // LessThan2.
  if (!_isNaN(a) || (V7(in) && Undef(a))) {
    Replace(in, 1, VyxGetUndefined());
    return;
  }
  KZStringC t;
  a->toString(t);
  // The dot in the text picks the kind of number: "2.5" becomes a float, "2" an integer.
  Replace(in, 1, std::strchr(t.c_str(), '.') != nullptr ? Float(a->toFloat()) : Int(a->toInteger()));
}
void _FunctionVyxActionToString(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  if (a->isString()) return;
  KZStringC t;
  Text(in, a, t);
  Replace(in, 1, Str(t.c_str()));
}
void _FunctionVyxActionTypeOf(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  // Stays empty for a kind that has no case below, is no instance and holds no member table.
  const char* type = "";
  if (Undef(a)) {
    type = "undefined";
  } else {
    switch (a->getVtblIndex()) {
      case VyxVFT_Integer:
      case VyxVFT_Float: type = "number"; break;
      case VyxVFT_Boolean: type = "boolean"; break;
      case VyxVFT_StringValue:
      case VyxVFT_StringObject: type = "string"; break;
      case VyxVFT_NativeFunction:
      case VyxVFT_ScriptFunction1:
      case VyxVFT_ScriptFunction2:
      case VyxVFT_ScriptFunctionByteCodeBlock: type = "function"; break;
      case VyxVFT_CharacterSpriteInst:
      case VyxVFT_CharacterAnimationInst: type = "movieclip"; break;
      case VyxVFT_CharacterLevelInst: type = "undefined"; break;
      default:
        // Instances without a case of their own, such as text fields, are reported as plain
        // objects together with everything that holds members.
        if (a->isCIH(false) || a->ContainsNativeHashVirtual()) type = "object";
        break;
    }
  }
  Replace(in, 1, Str(type));
}
void _FunctionVyxActionTargetPath(I& in, L& l) {
  // Three outcomes: nothing found gives undefined, an instance gives its path, and any other
  // object gives an empty text.
  VyxValue* object = in.valueToObject(l.pCurrentContext, l.pCurWith, in.stackAt(0));
  VyxValue* r;
  if (object == nullptr) {
    r = VyxGetUndefined();
  } else if (object->isCIH(false)) {
    KZStringC path;
    in.getName(object, path);
    r = Str(path.c_str());
  } else {
    r = Str("");
  }
  Replace(in, 1, r);
}
void _FunctionVyxActionAsciiToChar(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  // An undefined operand is already the result, so the stack stays as it is.
  if (Undef(a)) return;
  // Only the low byte is kept: 65 gives "A", and so does 321, which is 256 + 65. A code of 0 makes
  // an empty text.
  const char text[2] = {static_cast<char>(a->toInteger()), 0};
  Replace(in, 1, Str(text));
}
void _FunctionVyxActionRandom(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  const auto range = static_cast<std::uint32_t>(a->toInteger());
  // The remainder gives 0 to range - 1, so 6 yields 0 to 5. A range of 0 is answered directly
  // because a remainder by zero is not defined.
  Replace(in, 1, Int(Undef(a) || range == 0 ? 0 : static_cast<std::int32_t>(VyxRand() % range)));
}
void _FunctionVyxActionGetTimer(I& in, L&) { in.stackPush(Int(static_cast<std::int32_t>(gnCurTick))); }
void _FunctionVyxActionTrace(I& in, L&) {
  KZStringC t;
  Text(in, in.stackAt(0), t);
  KZStringC line("VyxTrace: ");
  line += t;
  line += "\n";
  in.stack.Pop();
  // The text goes in as an argument of "%s", so percent signs written by a script are printed and
  // not taken as format directives.
  if (gVyxFuncs.pfnDebugPrint != nullptr) gVyxFuncs.pfnDebugPrint("%s", line.c_str());
}

// ---------------------------------------------------------------------------
// Stack and registers.

void _FunctionVyxActionNoOp(I&, L&) {}

void _FunctionVyxActionPush(I& in, L& l) {
  const unsigned char* rec = Record(l);
  // The record holds the number of items and a reference to an array of four-byte item words; a
  // count of 0 or less pushes nothing.
  const int count = Signed(VyxRead32(rec));
  const unsigned char* items = VyxRef(rec + 4);
  l.pInstruction = rec + 8;
  for (int i = 0; i < count; ++i) {
    // A refused push ends the instruction. The items pushed before it stay on the stack, and the
    // instruction pointer is already past the record.
    if (!in.stackPushIndirect(VyxItemValue(VyxRead32(items + i * 4)))) return;
  }
}
void _FunctionVyxActionPop(I& in, L&) {
  // A script may not pop below the base of its own frame, since the values there belong to its
  // caller.
  if (in.stack.GetCount() <= in.mnStackFrameBase) return;
  in.stack.Pop();
  FlushIfEmpty(in);
}
void _FunctionVyxActionPushDuplicate(I& in, L&) { in.stackPush(in.stackAt(0)); }
void _FunctionVyxActionStackSwap(I& in, L&) {
  // Both values are held while they are off the stack. The old top is pushed back first and so
  // ends up below: 1, 2 becomes 2, 1.
  Held a = PopHeld(in);
  Held b = PopHeld(in);
  in.stackPush(a.get());
  in.stackPush(b.get());
}
void _FunctionVyxActionStoreRegister(I& in, L& l) {
  const unsigned char* rec = Record(l);
  l.pInstruction = rec + 4;
  // The value is copied to the register without being popped, so an expression can go on using it.
  VyxScriptFunctionBase::SetRegisterValue(Signed(VyxRead32(rec)), in.stackAt(0));
}
void _FunctionVyxActionDefineDictionary(I& in, L& l) {
  const unsigned char* rec = Record(l);
  l.pInstruction = rec + 8;
  // The pool is not copied: it points into the movie's data, which must stay loaded while
  // instructions refer to it. A later dictionary simply replaces it, which is why DefineFunction
  // stores the current pool with the function.
  in.constantPool.nItems = Signed(VyxRead32(rec));
  in.constantPool.apItems = VyxRef(rec + 4);
}

// ---------------------------------------------------------------------------
// Variables and members.

void _FunctionVyxActionGetVariable(I& in, L& l) {
  VyxValue* a = in.stackAt(0);
  // An undefined name needs no lookup; the operand left on the stack serves as the undefined
  // result.
  if (Undef(a)) return;
  KZStringC name;
  a->toString(name);
  Replace(in, 1, in.getVariable(l.pCurrentContext, l.pCurWith, name, 1, 1, 0));
}
void _FunctionVyxActionSetVariable(I& in, L& l) {
  KZStringC name;
  // The name lies under the value. The name is copied into a string, but the value is still the
  // stack's, so both are popped after the assignment.
  in.stackAt(1)->toString(name);
  in.setVariable(l.pCurrentContext, l.pCurWith, name, in.stackAt(0), 1, 1, 0);
  in.stack.Pop(in.stack.GetCount() >= 2 ? 2 : in.stack.GetCount());
  FlushIfEmpty(in);
}
void _FunctionVyxActionDefineLocal(I& in, L& l) {
  KZStringC name;
  in.stackAt(1)->toString(name);
  VyxValue* value = in.stackAt(0);
  if (in.mpCurrentFunction != nullptr) {
    // The frame for locals is made on first need. Writing straight into its table keeps the
    // definition from reaching a variable of the same name further out, which setVariable in the
    // other branch might find.
    if (VyxScriptFunctionBase::spFrameStack == nullptr) in.mpCurrentFunction->CreateFrameStack();
    if (VyxScriptFunctionBase::spFrameStack != nullptr && name.GetLength() > 0) {
      VyxScriptFunctionBase::spFrameStack->GetHash().Set(&name, value);
    }
  } else {
    in.setVariable(l.pCurrentContext, l.pCurWith, name, value, 0, 1, 0);
  }
  in.stack.Pop(in.stack.GetCount() >= 2 ? 2 : in.stack.GetCount());
}
void _FunctionVyxActionDefineLocal2(I& in, L& l) {
  KZStringC name;
  in.stackAt(0)->toString(name);
  if (in.mpCurrentFunction != nullptr) {
    // A declaration without a value must not wipe an existing local: if x already holds 5,
    // declaring it again leaves 5.
    if (!in.mpCurrentFunction->ExistsInLocalScope(name)) {
      if (VyxScriptFunctionBase::spFrameStack == nullptr) in.mpCurrentFunction->CreateFrameStack();
      if (VyxScriptFunctionBase::spFrameStack != nullptr && name.GetLength() > 0) {
        VyxScriptFunctionBase::spFrameStack->GetHash().Set(&name, VyxGetUndefined());
      }
    }
  } else if (Undef(in.getVariable(l.pCurrentContext, l.pCurWith, name, 0, 1, 0))) {
    // Outside a function the same rule holds by another way: the variable is set only after a
    // lookup has found it undefined.
    in.setVariable(l.pCurrentContext, l.pCurWith, name, VyxGetUndefined(), 1, 1, 0);
  }
  in.stack.Pop();
}
void _FunctionVyxActionDelete(I& in, L& l) {
  VyxValue* object = in.stackAt(1);
  if (object->getIsDefined() && object->ContainsNativeHashVirtual()) {
    KZStringC name;
    in.stackAt(0)->toString(name);
    // Passing null as the value is how a member is deleted; setting it to undefined is a different
    // operation.
    in.setVariable(object, l.pCurWith, name, nullptr, 1, 1, 0);
  }
  // The answer is 1 whether or not anything was there to delete.
  Replace(in, 2, Int(1));
}
void _FunctionVyxActionDelete2(I& in, L& l) {
  KZStringC name;
  in.stackAt(0)->toString(name);
  // The same deletion by null, but the name is resolved from the running context and the With
  // object, not in a given object.
  in.setVariable(l.pCurrentContext, l.pCurWith, name, nullptr, 1, 1, 0);
  Replace(in, 1, Int(1));
}
void _FunctionVyxActionGetMember(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  VyxValue* r;
  if (Undef(a) || Undef(b)) {
    r = VyxGetUndefined();
  } else if (b->isArray() && IsNumber(a)) {
    // A numeric key on an array goes straight to the element without being turned into a member
    // name; a float key is reduced by toInteger first.
    r = b->c_array()->get(a->toInteger());
  } else if (b->isExtern()) {
    KZStringC name;
    a->toString(name);
    // Without a callback the result is null, which Replace turns into undefined.
    r = gVyxFuncs.pfnGetExternVariable != nullptr ? gVyxFuncs.pfnGetExternVariable(name.c_str()) : nullptr;
  } else {
    KZStringC name;
    a->toString(name);
    r = in.getVariable(b, nullptr, name, 1, 0, 1);
  }
  Replace(in, 2, r);
}
void _FunctionVyxActionSetMember(I& in, L& l) {
  VyxValue* a = in.stackAt(0);
  VyxValue* b = in.stackAt(1);
  VyxValue* c = in.stackAt(2);
  if (c->isArray() && IsNumber(b)) {
    // The stack holds the value on top, then the key, then the object. Numeric keys on arrays
    // bypass the member tables, as in GetMember.
    c->c_array()->set(b->toInteger(), a);
  } else if (c->isExtern()) {
    KZStringC name;
    KZStringC value;
    b->toString(name);
    // The host receives external variables as text, whatever kind the script assigned.
    a->toString(value);
    if (gVyxFuncs.pfnSetExternVariable != nullptr) gVyxFuncs.pfnSetExternVariable(name.c_str(), value.c_str());
  } else if (c->getIsDefined() && (c->ContainsNativeHashVirtual() || c->isCIH(false))) {
    KZStringC name;
    b->toString(name);
    in.setVariable(c, l.pCurWith, name, a, 1, 0, 1);
    // Giving an object a new __proto__ makes it an object with a class. CallMethod checks that
    // mark to decide whether to set up a class context for the call.
    if (name == "__proto__" && (c->isObject() || c->isCIH(false))) c->setHasClass(1);
  }
  in.stack.Pop(in.stack.GetCount() >= 3 ? 3 : in.stack.GetCount());
  FlushIfEmpty(in);
}

// The position in this table is the property number that scripts put on the stack, so entries must
// not be moved: 6 is _alpha. The numbering differs from VyxProceduralProperty, where alpha is 7.
// GetProperty and SetProperty repeat the size 22 in their range checks.
const char* const kPropertyNames[22] = {"_x",          "_y",         "_xscale",      "_yscale",   "_currentframe",
                                        "_totalframes", "_alpha",     "_visible",     "_width",    "_height",
                                        "_rotation",   "_target",    "_framesloaded", "_name",    "_droptarget",
                                        "_url",        "_highquality", "_focusrect",  "_soundbuftime", "_quality",
                                        "_xmouse",     "_ymouse"};

void _FunctionVyxActionGetProperty(I& in, L& l) {
  const int index = in.stackAt(0)->toInteger();
  VyxValue* target = in.valueToObject(l.pCurrentContext, l.pCurWith, in.stackAt(1));
  // Stays null for an unknown target or an index outside the table, and Replace then makes it
  // undefined.
  VyxValue* r = nullptr;
  if (target != nullptr && index >= 0 && index < 22) {
    r = in.getVariable(target, l.pCurWith, KZStringC(kPropertyNames[index]), 1, 1, 0);
  }
  Replace(in, 2, r);
}
void _FunctionVyxActionSetProperty(I& in, L& l) {
  // From the top, the stack holds the value, the property number and the target. An unknown target
  // or number drops the assignment, but the three operands are still removed.
  const int index = in.stackAt(1)->toInteger();
  VyxValue* target = in.valueToObject(l.pCurrentContext, l.pCurWith, in.stackAt(2));
  if (target != nullptr && index >= 0 && index < 22) {
    in.setVariable(target, l.pCurWith, KZStringC(kPropertyNames[index]), in.stackAt(0), 1, 1, 0);
  }
  in.stack.Pop(in.stack.GetCount() >= 3 ? 3 : in.stack.GetCount());
}
void _FunctionVyxActionCloneSprite(I& in, L& l) {
  // The operands are popped in reverse order of pushing and held, because they are still needed by
  // the clone after leaving the stack.
  Held depth = PopHeld(in);
  Held name = PopHeld(in);
  Held source = PopHeld(in);
  in._doCloneSprite(l.pCurrentContext, l.pCurWith, source.get(), name.get(), depth->toInteger(), nullptr);
}
void _FunctionVyxActionRemoveSprite(I& in, L& l) {
  Held a = PopHeld(in);
  VyxCIH* instance = AsInstance(in.valueToObject(l.pCurrentContext, l.pCurWith, a.get()));
  // The instance is removed through the display list that owns it; one that is in no list is left
  // alone.
  if (instance != nullptr && instance->pOwnerList != nullptr) instance->pOwnerList->removeClonedObject(instance);
}

// ---------------------------------------------------------------------------
// Objects.

void _FunctionVyxActionInitArray(I& in, L&) {
  int n = in.stackAt(0)->toInteger();
  in.stack.Pop();
  VyxArray* array = VyxArray::Create();
  if (n < 0) n = 0;
  if (array != nullptr) {
    // Element 0 is the value right under the count, so a script pushes the last element first: 20,
    // 10 and the count 2 make an array of 10, 20. The loop also ends where the stack does.
    for (int i = 0; i < n && i < in.stack.GetCount(); ++i) array->set(i, in.stackAt(i));
  }
  if (n <= in.stack.GetCount()) in.stack.Pop(n);
  in.stackPush(array);
}
void _FunctionVyxActionInitObject(I& in, L& l) {
  int n = in.stackAt(0)->toInteger();
  in.stack.Pop();
  if (n < 0) n = 0;
  // The object is created with an argument count of 0, so the name and value pairs on the stack
  // are left for the loop below.
  VyxValue* object = in._createObject(l.pCurrentContext, l.pCurWith, KZStringC("object"), 0, false);
  if (object != nullptr) {
    VyxNativeHash* hash = object->GetNativeHashVirtual();
    // Pair k has its value at depth 2k and its name at 2k + 1: the second pair is at 2 and 3. An
    // incomplete pair at the end of the stack is not read.
    for (int k = 0; k < n && 2 * k + 1 < in.stack.GetCount(); ++k) {
      KZStringC name;
      in.stackAt(2 * k + 1)->toString(name);
      hash->Set(&name, in.stackAt(2 * k));
    }
  }
  in.stack.Pop(2 * n <= in.stack.GetCount() ? 2 * n : in.stack.GetCount());
  in.stackPush(object);
  // The creator's reference is given up once the stack has the object; NewObject and NewMethod do
  // the same.
  if (object != nullptr) object->Release();
}
void _FunctionVyxActionNewObject(I& in, L& l) {
  KZStringC name;
  in.stackAt(0)->toString(name);
  const int count = in.stackAt(1)->toInteger();
  // Only the name and the count are removed; the arguments stay on the stack for _createObject.
  in.stack.Pop(2);
  VyxValue* object = in._createObject(l.pCurrentContext, l.pCurWith, name, count, true);
  in.stackPush(object);
  if (object != nullptr) object->Release();
}
void _FunctionVyxActionNewMethod(I& in, L& l) {
  KZStringC name;
  in.stackAt(0)->toString(name);
  // The receiver is held because it leaves the stack with the pop below but is still needed as the
  // context for finding the class.
  Held receiver(in.stackAt(1));
  const int count = in.stackAt(2)->toInteger();
  in.stack.Pop(3);
  VyxValue* object = in._createObject(receiver.get(), l.pCurWith, name, count, true);
  in.stackPush(object);
  if (object != nullptr) object->Release();
}
void _FunctionVyxActionCallFunction(I& in, L& l) {
  Held a(in.stackAt(0));
  const int count = in.stackAt(1)->toInteger();
  in.stack.Pop(2);
  VyxValue* fn = a.get();
  VyxValue* target = nullptr;
  // For an array as callee, the first element is what gets called.
  if (fn->isArray()) fn = fn->c_array()->get(0);
  if (fn->isString()) {
    KZStringC text;
    fn->toString(text);
    KZStringC leaf;
    // A text may name a path: the part in front selects the object and the leaf is looked up in
    // it. That object then becomes the target of the call, so the function runs on its owner and
    // not on the caller.
    in.getContext(l.pCurrentContext, l.pCurWith, text, &target, &leaf);
    fn = target != nullptr ? in.getVariable(target, l.pCurWith, leaf, 1, 1, 0) : VyxGetUndefined();
  }
  // Held over the call, since the running script may overwrite the variable that was keeping the
  // function alive.
  Held function(fn);
  in.callFunction(target != nullptr ? target : l.pCurrentContext, function.get(), count);
}
void _FunctionVyxActionCallMethod(I& in, L& l) {
  // From the top, the stack holds the method name, the receiver, the argument count and then the
  // arguments. The handler finds the function, settles what "this" is, sets up the context stacks,
  // calls, and takes the setup down again.
  VyxValue* a = in.stackAt(0);
  Held b(in.stackAt(1));
  Held c(in.stackAt(2));
  VyxValue* function = nullptr;
  KZStringC name;
  if (Undef(a)) {
    // An undefined method name means that the receiver itself is called, as in a call of super;
    // for a prototype this is its constructor.
    function = b.get();
    if (function->isPrototype()) function = function->c_prototype()->GetConstructor();
    name = "super";
  } else {
    a->toString(name);
  }
  int count = c->toInteger();
  if (count < 0) count = 0;
  // Calling on undefined is not an error. The operands and arguments are dropped and undefined is
  // pushed, so later instructions find the one result they expect.
  if (Undef(b.get())) {
    in.stack.Pop(3);
    in.stack.Pop(count <= in.stack.GetCount() ? count : in.stack.GetCount());
    in.stackPush(VyxGetUndefined());
    return;
  }
  // If the stack of "this" values refuses another entry, the call is answered the same way, and
  // the matching Pop at the end is not reached.
  if (!in.thisStack.Push(l.pCurrentContext)) {
    in.stack.Pop(3);
    in.stack.Pop(count <= in.stack.GetCount() ? count : in.stack.GetCount());
    in.stackPush(VyxGetUndefined());
    return;
  }
  in.stack.Pop(3);
  VyxValue* self = b.get();
  if (function == nullptr || Undef(function)) function = in.getVariable(b.get(), nullptr, name, 1, 1, 0);
  // Keeps the function alive through the call even if the script deletes the member it came from.
  Held heldFunction(function);
  // The built-in call and apply are a fallback: a member of that name defined by the script has
  // already been found and wins.
  if ((function == nullptr || Undef(function)) && (name.EqualNoCase("call") || name.EqualNoCase("apply"))) {
    function = b.get();
    if (IsNumber(c.get())) {
      if (count == 0) {
        self = VyxGetUndefined();
      } else {
        // The first argument is the new "this" and is not passed on: f.call(obj, 1, 2) comes with
        // a count of 3 and calls f with 2 arguments.
        self = in.stackAt(0);
        self->AddRef();
        in.stack.Pop();
        --count;
      }
    } else {
      // In this layout the place of the count holds an object, which is taken as "this", and the
      // real count is the next value on the stack.
      self = c.get();
      self->AddRef();
      count = in.stackAt(0)->toInteger();
      // With two or more arguments and a defined value under the count, that value replaces the
      // object as "this". It is lifted out from below the count, which is put back, and the
      // argument count drops by one.
      if (count >= 2 && in.stackAt(1)->getIsDefined()) {
        VyxValue* top = in.stackAt(0);
        top->AddRef();
        in.stack.Pop();
        VyxValue* newThis = in.stackAt(0);
        newThis->AddRef();
        self->Release();
        self = newThis;
        in.stack.Pop();
        in.stackPush(top);
        top->Release();
        --count;
      }
      in.stack.Pop();
    }
    if (name.EqualNoCase("apply") && in.stackAt(0)->isArray()) {
      Held array(in.stackAt(0));
      in.stack.Pop();
      const int length = array->c_array()->GetLength();
      // The elements are pushed from last to first so that element 0 is on top, where the first
      // argument belongs. The array counted as one argument, hence length - 1: a count of 1
      // becomes 2 for two elements, and 0 for an empty array.
      for (int i = length - 1; i >= 0; --i) in.stackPush(array->c_array()->get(i));
      count += length - 1;
    }
  } else {
    // self is released at the end of the handler, so the ordinary path takes its own reference
    // here.
    self->AddRef();
  }
  bool pushedWith = false;
  VyxObject* mainFlag = nullptr;
  if (self->getHasClass()) {
    VyxValue* classContext = nullptr;
    if (in.withStack.GetCount() == 0) {
      // With no class context active, the receiver becomes it. For a call through super the
      // context must be the real object, so "this" is looked up instead.
      classContext = self == l.pSuper ? in.getVariable(l.pCurrentContext, nullptr, StringPool::GetString(SC_this), 1, 1, 0) : self;
    } else {
      VyxValue* top = in.withStack.At(0);
      // A call that stays within the active context needs no new one: the receiver is the context
      // itself, its child instance, or, by the loop below, a prototype in its chain.
      const bool nested = self == top || (self->isCIH(false) && static_cast<VyxCIH*>(self)->GetParent() == top);
      bool inChain = false;
      if (VyxNativeHash* th = top->getIsDefined() && top->ContainsNativeHashVirtual() ? top->GetNativeHashVirtual()
                                                                                       : nullptr) {
        VyxValue* link = th->Get__Proto__();
        // The limit of 256 links ends the walk should the chain of prototypes run in a circle.
        for (int steps = 0; link != nullptr && steps < 256; ++steps) {
          if (link == self) {
            inChain = true;
            break;
          }
          link = link->ContainsNativeHashVirtual() ? link->GetNativeHashVirtual()->Get__Proto__() : nullptr;
        }
      }
      if (!nested && !inChain) classContext = self;
    }
    // If the push is refused, pushedWith stays false and the Pop after the call is skipped, so the
    // stack remains balanced.
    if (classContext != nullptr && in.withStack.Push(classContext)) {
      pushedWith = true;
      if (classContext->isObject()) {
        mainFlag = classContext->c_object();
        mainFlag->setIsInMainInst(true);
      }
    }
  }
  VyxScriptFunctionBase* ownerSwap = nullptr;
  VyxValue* savedOwner = nullptr;
  if (self->getIsDefined() && self->isMCInParentChain()) {
    if (self == gpGlobalMovieclipPrototype) {
      // Entry 0 is the context pushed above, so entry 1 is the "this" of the call around it. The
      // shared movie-clip prototype is no instance, and the method is run on that outer object if
      // there is one.
      VyxValue* beneath = in.thisStack.At(1);
      if (beneath != nullptr) {
        beneath->AddRef();
        self->Release();
        self = beneath;
      }
    } else if (self == l.pSuper && function != nullptr && function->isScriptFunction()) {
      ownerSwap = static_cast<VyxScriptFunctionBase*>(function);
      savedOwner = ownerSwap->GetOwner();
      // The old owner is referenced before SetOwner replaces it, so that it still exists when it
      // is put back after the call.
      if (savedOwner != nullptr) savedOwner->AddRef();
      ownerSwap->SetOwner(l.pCurrentContext);
    }
  }
  in.callFunction(self, function, count);
  // What was set up before the call is undone here: the owner of the function, the main-instance
  // mark, the class context, the reference to self and finally the "this" entry.
  if (ownerSwap != nullptr) {
    ownerSwap->SetOwner(savedOwner);
    if (savedOwner != nullptr) savedOwner->Release();
  }
  if (mainFlag != nullptr) mainFlag->setIsInMainInst(false);
  if (pushedWith) in.withStack.Pop();
  self->Release();
  in.thisStack.Pop();
}
// Only raises the flag. The return value stays on top of the operand stack, where for example Try
// picks it up.
void _FunctionVyxActionReturn(I&, L& l) { l.bEncounteredReturn = true; }

void DefineFunction(I& in, L& l, bool two) {
  // The record is written to below, so the constness is cast away and the movie's data has to be
  // in writable memory.
  unsigned char* rec = const_cast<unsigned char*>(Record(l));
  const int size = Signed(VyxRead32(rec + (two ? 16 : 12)));
  // The body lies directly behind the record and is stepped over, so that it runs when called and
  // not when defined. This happens before the allocation, so a failure there still continues at
  // the right place.
  l.pInstruction = rec + (two ? kVyxDefineFunction2Size : kVyxDefineFunctionSize) + size;
  // The constant pool in force at the definition is stored in the record, because a different one
  // may be active by the time the function is called.
  VyxSetRecordPool(rec + (two ? 20 : 16), in.constantPool);
  VyxScriptFunctionRecord* fn = VyxNewGC<VyxScriptFunctionRecord>(two, in.mpCurrentFunction, rec, l.pCurrentContext);
  if (fn == nullptr) return;
  Held held(fn);
  // A function without a name is an expression and is left on the stack; a named one is stored as
  // a variable and pushes nothing.
  if (std::strlen(fn->GetName()) == 0) {
    in.stackPush(fn);
  } else {
    in.setVariable(l.pCurrentContext, l.pCurWith, KZStringC(fn->GetName()), fn, 1, 1, 0);
  }
}
void _FunctionVyxActionDefineFunction(I& in, L& l) { DefineFunction(in, l, false); }
void _FunctionVyxActionDefineFunction2(I& in, L& l) { DefineFunction(in, l, true); }

void _FunctionVyxActionEnumerate(I& in, L& l) { in._doEnumerate(l.pCurrentContext, l.pCurWith); }

// Whether object is an instance of the class.
bool isObjectOfType(VyxValue* object, VyxValue* cls) {
  const bool oh = object->getIsDefined() && object->ContainsNativeHashVirtual();
  const bool ch = cls->getIsDefined() && cls->ContainsNativeHashVirtual();
  if (oh && ch) {
    // Membership is decided by the prototype, so a class that has none yet cannot have instances.
    VyxValue* prototype = cls->GetNativeHashVirtual()->GetPrototype();
    if (prototype == nullptr) return false;
    if (object->isCIH(false)) {
      // Instances are tested along their own chain of __proto__ links, with the same limit of 256
      // steps as in CallMethod.
      VyxValue* link = object->GetNativeHashVirtual()->Get__Proto__();
      for (int steps = 0; link != nullptr && steps < 256; ++steps) {
        if (link == prototype) return true;
        link = link->ContainsNativeHashVirtual() ? link->GetNativeHashVirtual()->Get__Proto__() : nullptr;
      }
      return false;
    }
    if (object->isObject() || object->isNativeFunction() || object->isScriptFunction() || object->isArray() ||
        object->isPrototype() || object->ContainsNativeHashVirtual()) {
      auto* asObject = dynamic_cast<VyxObject*>(object);
      // Other objects answer for themselves. The dynamic cast catches values that hold members
      // without being a VyxObject, and for them the answer is false.
      return asObject != nullptr && asObject->DoesImplementObject(prototype);
    }
    return false;
  }
  if (object->isScriptFunction() || object->isObject()) return false;
  // Without members on both sides there is no prototype to follow, so plain values match if they
  // are of the same kind.
  return object->getVtblIndex() == cls->getVtblIndex();
}

void _FunctionVyxActionInstanceOf(I& in, L&) {
  // Both operands must belong to this frame. With fewer, whatever the frame has is dropped and
  // undefined pushed, so the caller's values are not consumed.
  if (in.stack.GetCount() - in.mnStackFrameBase < 2) {
    in.stack.Pop(in.stack.GetCount() - in.mnStackFrameBase);
    in.stackPush(VyxGetUndefined());
    return;
  }
  Replace(in, 2, Bool(isObjectOfType(in.stackAt(1), in.stackAt(0))));
}
void _FunctionVyxActionCastOp(I& in, L&) {
  if (in.stack.GetCount() - in.mnStackFrameBase < 2) {
    in.stack.Pop(in.stack.GetCount() - in.mnStackFrameBase);
    in.stackPush(VyxGetUndefined());
    return;
  }
  // The operands lie the other way round than in InstanceOf: the object is on top and the class
  // below it.
  VyxValue* object = in.stackAt(0);
  Replace(in, 2, isObjectOfType(object, in.stackAt(1)) ? object : VyxGetUndefined());
}

// The prototype of a constructor, made when missing.
VyxValue* PrototypeOf(VyxValue* cls) {
  // The caller must have made sure that cls holds a member table, since it is not tested here.
  // Null comes back only if the allocation fails.
  VyxNativeHash* hash = cls->GetNativeHashVirtual();
  if (hash->GetPrototype() == nullptr) {
    VyxPrototype* prototype = VyxNewGC<VyxPrototype>();
    if (prototype == nullptr) return nullptr;
    hash->SetPrototype(prototype);
  }
  return hash->GetPrototype();
}

void _FunctionVyxActionImplementsOp(I& in, L&) {
  VyxValue* cls = in.stackAt(0);
  int n = in.stackAt(1)->toInteger();
  if (n < 0) n = 0;
  // Two slots are taken by the class and the count, so at most the rest can be interfaces: with 4
  // values on the stack a count of 5 is cut to 2.
  if (n > in.stack.GetCount() - 2) n = in.stack.GetCount() - 2 > 0 ? in.stack.GetCount() - 2 : 0;
  if ((cls->isScriptFunction() || cls->isNativeFunction())) {
    VyxArray* interfaces = VyxArray::Create();
    if (interfaces != nullptr) {
      for (int i = 0; i < n; ++i) {
        VyxValue* iface = in.stackAt(2 + i);
        // An interface that holds no members is skipped, but the others keep their position in the
        // array.
        if (iface->getIsDefined() && iface->ContainsNativeHashVirtual()) interfaces->set(i, PrototypeOf(iface));
      }
      static_cast<VyxObject*>(cls)->SetImplementedObjects(interfaces, n);
    }
  }
  in.stack.Pop(n + 2 <= in.stack.GetCount() ? n + 2 : in.stack.GetCount());
}
void _FunctionVyxActionExtends(I& in, L&) {
  // The superclass is on top and the subclass below it. If the types do not fit, nothing is
  // linked, yet both operands are removed.
  VyxValue* super = in.stackAt(0);
  VyxValue* sub = in.stackAt(1);
  if (super->getIsDefined() && super->ContainsNativeHashVirtual() && sub->isScriptFunction()) {
    VyxValue* superPrototype = PrototypeOf(super);
    VyxValue* subPrototype = PrototypeOf(sub);
    if (superPrototype != nullptr && subPrototype != nullptr) {
      KZStringC constructor("__constructor__");
      subPrototype->objectMemberSet(subPrototype, &constructor, super);
      // Linking the prototypes is what lets a lookup go on from the subclass to the superclass,
      // and what isObjectOfType follows.
      subPrototype->GetNativeHashVirtual()->Set__Proto__(superPrototype);
      // With both marked as having a class, CallMethod will consider a class context when either
      // is the receiver.
      sub->setHasClass(1);
      super->setHasClass(1);
    }
  }
  in.stack.Pop(2);
}

// ---------------------------------------------------------------------------
// Control flow.

void _FunctionVyxActionBranchAlways(I& in, L& l) {
  const unsigned char* rec = Record(l);
  // The offset counts from the byte after the operand word: 0 falls through to the next
  // instruction, and -12 goes to eight bytes before the record.
  l.pInstruction = rec + 4 + Signed(VyxRead32(rec));
  // In a loop this gives waiting values a chance to be released on each pass, as long as the stack
  // is empty at the jump.
  FlushIfEmpty(in);
}
void _FunctionVyxActionBranchIfTrue(I& in, L& l) {
  const unsigned char* rec = Record(l);
  // Read before the pop, since the value may not exist afterwards.
  const bool taken = in.stackAt(0)->toBool();
  in.stack.Pop();
  l.pInstruction = rec + 4 + (taken ? Signed(VyxRead32(rec)) : 0);
  FlushIfEmpty(in);
}
void _FunctionVyxActionThrow(I& in, L&) {
  VyxValue* a = in.stackAt(0);
  // The new reference comes first, which keeps the value alive even if the same one is already
  // pending. mpThrownValue owns the reference until someone catches it or drops it.
  a->AddRef();
  if (in.mpThrownValue != nullptr) in.mpThrownValue->Release();
  in.mpThrownValue = a;
  in.stack.Pop();
}
void StoreCaught(I& in, L& l, const unsigned char* rec, VyxValue* value) {
  // The flags at byte 12 choose where the caught value goes: into the register numbered at byte
  // 15, or under the name referred to at byte 16. Without a usable name the value is not stored.
  const std::uint8_t flags = rec[12];
  if ((flags & kVyxTryCatchInRegister) != 0) {
    VyxScriptFunctionBase::SetRegisterValue(rec[15], value);
    return;
  }
  const char* name = VyxRefText(rec + 16);
  if (name == nullptr) return;
  const KZStringC key(name);
  if (in.mpCurrentFunction != nullptr) {
    // In a function the name becomes a local of the current frame, as in DefineLocal; outside it
    // is an ordinary variable.
    if (VyxScriptFunctionBase::spFrameStack == nullptr) in.mpCurrentFunction->CreateFrameStack();
    if (VyxScriptFunctionBase::spFrameStack != nullptr) VyxScriptFunctionBase::spFrameStack->GetHash().Set(&key, value);
  } else {
    in.setVariable(l.pCurrentContext, nullptr, key, value, 1, 1, 0);
  }
}
// A Return inside any of the three blocks returns from the enclosing
// stream too, after the finally block has run; a Return in the finally
// block replaces an earlier result and drops a pending thrown value.
void _FunctionVyxActionTry(I& in, L& l) {
  const unsigned char* rec = Record(l);
  // The three blocks follow the record back to back. With sizes 20, 12 and 8 the catch block
  // starts 20 bytes after the try block, the finally block 32 after it, and execution resumes at
  // 40.
  const int sizes[3] = {Signed(VyxRead32(rec)), Signed(VyxRead32(rec + 4)), Signed(VyxRead32(rec + 8))};
  const std::uint8_t flags = rec[12];
  const unsigned char* tryBlock = rec + kVyxTrySize;
  const unsigned char* catchBlock = tryBlock + sizes[0];
  const unsigned char* finallyBlock = catchBlock + sizes[1];
  // Set before anything runs, so the outer stream continues behind all three blocks however they
  // end.
  l.pInstruction = finallyBlock + sizes[2];
  // The blocks may leave values behind; the stack is cut back to this height at the end.
  const int depth = in.stack.GetCount();
  std::optional<Held> returned;
  auto run = [&](const unsigned char* block, int size) {
    in.runStream(block, l.pCurrentContext, size, l.pParentCharacter);
    // The result is held outside the stack, because the finally block still has to run and the
    // leftovers are cleared after it. The depth test makes sure the value came from the block and
    // not from the code around it.
    if (in.mbLastRunReturned && in.mpThrownValue == nullptr && in.stack.GetCount() > depth) {
      returned.emplace(in.stackAt(0));
    }
  };
  run(tryBlock, sizes[0]);
  if (in.mpThrownValue != nullptr && !in.mbAborting && (flags & kVyxTryHasCatch) != 0) {
    VyxValue* thrown = in.mpThrownValue;
    StoreCaught(in, l, rec, thrown);
    // The value is stored before its reference is given up, and the pending slot is empty before
    // the catch block starts, so a value found there afterwards was thrown by the catch block
    // itself.
    in.mpThrownValue = nullptr;
    thrown->Release();
    run(catchBlock, sizes[1]);
  }
  if ((flags & kVyxTryHasFinally) != 0 && !in.mbAborting) {
    // An uncaught value is set aside so that the finally block runs without a pending exception.
    // It is put back with its reference afterwards, unless the block threw or returned.
    VyxValue* pending = in.mpThrownValue;
    in.mpThrownValue = nullptr;
    in.runStream(finallyBlock, l.pCurrentContext, sizes[2], l.pParentCharacter);
    const bool finallyReturned = in.mbLastRunReturned && in.mpThrownValue == nullptr;
    if (finallyReturned) returned.emplace(in.stackAt(0));
    if (pending != nullptr) {
      if (in.mpThrownValue == nullptr && !finallyReturned) {
        in.mpThrownValue = pending;
      } else {
        pending->Release();
      }
    }
  }
  while (in.stack.GetCount() > depth) in.stack.Pop();
  if (returned.has_value() && in.mpThrownValue == nullptr) {
    // Pushed after the stack was cut back, so the enclosing stream finds exactly one extra value,
    // the result. A value still being thrown takes precedence over it.
    in.stackPush(returned->get());
    l.bEncounteredReturn = true;
  }
}

void SetWith(L& l, VyxValue* object, const unsigned char* removeAt) {
  // The new object is referenced before the old one is released, because they may be the same or
  // the old one may be keeping the new one alive.
  if (object != nullptr) object->AddRef();
  VyxValue* old = l.pCurWith;
  l.pCurWith = object;
  // The With instruction gives the end of its block here; the target instructions give null, as
  // their choice has no end address.
  l.pRemoveWithAt = removeAt;
  if (old != nullptr) old->Release();
}
void _FunctionVyxActionWith(I& in, L& l) {
  const unsigned char* rec = Record(l);
  const unsigned char* end = VyxRef(rec);
  l.pInstruction = rec + 4;
  Held a = PopHeld(in);
  VyxValue* object = Undef(a.get()) ? nullptr : in.valueToObject(l.pCurrentContext, l.pCurWith, a.get());
  if (object == nullptr) {
    // Nothing to work on: the block is skipped.
    l.pInstruction = end;
    return;
  }
  SetWith(l, object, end);
}
void _FunctionVyxActionSetTarget(I& in, L& l) {
  const unsigned char* rec = Record(l);
  l.pInstruction = rec + 4;
  const char* name = VyxRefText(rec);
  if (name == nullptr || *name == 0) {
    // An empty name ends the redirection and returns to the running context.
    SetWith(l, nullptr, nullptr);
    return;
  }
  VyxValue* object = nullptr;
  if (name[0] == '.' || name[0] == '/') {
    object = l.pCurrentContext;
    for (const char* p = name; p[0] == '.' && p[1] == '.'; p += 2) {
      VyxCIH* instance = AsInstance(object);
      // An instance without a parent stays where it is, so too many steps up end at the topmost
      // one.
      if (instance != nullptr && instance->GetParent() != nullptr) object = instance->GetParent();
    }
  } else {
    // Slashes at the end are dropped, so "clip/" finds the same object as "clip".
    KZStringC path(name);
    while (path.GetLength() > 0 && path[path.GetLength() - 1] == '/') path.Delete(path.GetLength() - 1, 1);
    // The lookup starts at the running context without the present With object, so successive
    // targets do not nest into each other.
    object = in.getObject(l.pCurrentContext, nullptr, path);
  }
  SetWith(l, object, nullptr);
}
void _FunctionVyxActionSetTarget2(I& in, L& l) {
  KZStringC name;
  in.stackAt(0)->toString(name);
  if (name.GetLength() == 0) {
    SetWith(l, nullptr, nullptr);
  } else {
    // If nothing is found the redirection ends, since SetWith accepts null. The operand is popped
    // afterwards in either case.
    SetWith(l, in.getObject(l.pCurrentContext, l.pCurWith, name), nullptr);
  }
  in.stack.Pop();
}

// ---------------------------------------------------------------------------
// URLs.

bool EndsWithSwf(const char* url) {
  // Setting bit 0x20 turns capital letters into small ones, so ".SWF" matches too. Anything behind
  // the extension, such as a query, makes the test fail.
  const std::size_t n = std::strlen(url);
  if (n < 4 || url[n - 4] != '.') return false;
  return (url[n - 3] | 0x20) == 's' && (url[n - 2] | 0x20) == 'w' && (url[n - 1] | 0x20) == 'f';
}

void Command(const char* url, const char* target) {
  // Ten leading characters are skipped without a check, so callers must have tested the address
  // with isFSCommand first.
  if (gVyxFuncs.pfnCommand != nullptr) gVyxFuncs.pfnCommand(url + 10, target != nullptr ? target : "");
}

void _FunctionVyxActionGetUrl(I&, L& l) {
  const unsigned char* rec = Record(l);
  l.pInstruction = rec + 8;
  const char* url = VyxRefText(rec);
  const char* target = VyxRefText(rec + 4);
  if (url == nullptr) url = "";
  if (std::strlen(url) >= VyxActionInterpreter::kMaxPathSegment) return;
  if (isFSCommand(url)) {
    Command(url, target);
    return;
  }
  const std::size_t n = std::strlen(url);
  // An address that is neither a command nor a movie file is ignored. An empty one passes and
  // reaches the linker as an empty movie name.
  if (n != 0 && !EndsWithSwf(url)) return;
  if (gpLinker != nullptr) {
    KZStringC movie;
    // The linker takes names without the extension: "menu.swf" has 8 characters, of which the
    // first 4 are kept.
    movie.Assign(url, static_cast<unsigned>(n == 0 ? 0 : n - 4));
    gpLinker->Load(movie, KZStringC(target != nullptr ? target : ""));
  }
}
void _FunctionVyxActionGetUrl2(I& in, L& l) {
  KZStringC target;
  KZStringC url;
  in.stackAt(0)->toString(target);
  in.stackAt(1)->toString(url);
  // Held over the pop because loading variables further down needs the original value and not just
  // its text.
  Held targetValue(in.stackAt(0));
  in.stack.Pop(2);
  if (url.GetLength() >= VyxActionInterpreter::kMaxPathSegment) return;
  if (isFSCommand(url.c_str())) {
    Command(url.c_str(), target.c_str());
    return;
  }
  if (url.GetLength() == 0 || EndsWithSwf(url.c_str())) {
    // If the target names a variable that holds an instance, the path of that instance replaces
    // the variable's name before the linker sees it.
    VyxValue* named = in.getVariable(l.pCurrentContext, l.pCurWith, target, 1, 1, 0);
    if (named != nullptr && named->isCIH(false)) in.getName(named, target);
    const int n = url.GetLength();
    KZStringC movie;
    movie.Assign(url.c_str(), static_cast<unsigned>(n == 0 ? 0 : n - 4));
    if (gpLinker != nullptr) gpLinker->Load(movie, target);
    return;
  }
  VyxValue* object = targetValue.get();
  // For other addresses the target is the object that receives the loaded variables. A text is
  // looked up as a variable first; any other value is used directly, and undefined ends the
  // instruction.
  if (object->isString()) object = in.getVariable(l.pCurrentContext, l.pCurWith, target, 1, 1, 0);
  if (object == nullptr || !object->getIsDefined()) return;
  in.loadVariables(object, l.pCurWith, url.c_str());
}

}  // namespace

// Zero-initialised before any constructor runs, so an opcode that gets no entry below keeps a null
// handler.
VyxActionInterpreter::Handler VyxActionInterpreter::sGlobalTable[LastVyxAction] = {};

namespace {

// One name is pasted into both the opcode constant and the handler, so the two must be spelled
// alike; a mismatch does not compile.
#define VYX_HANDLER(name) table[VyxAction##name] = _FunctionVyxAction##name
#define VYX_NOOP(name) table[VyxAction##name] = _FunctionVyxActionNoOp

// Fills the table as a side effect of constructing one object.
struct TableFiller {
  TableFiller() {
    VyxActionInterpreter::Handler* table = VyxActionInterpreter::sGlobalTable;
    VYX_HANDLER(NextFrame);
    VYX_HANDLER(PrevFrame);
    VYX_HANDLER(Play);
    VYX_HANDLER(Stop);
    VYX_NOOP(ToggleQuality);
    VYX_NOOP(StopSounds);
    VYX_HANDLER(Add);
    VYX_HANDLER(Subtract);
    VYX_HANDLER(Multiply);
    VYX_HANDLER(Divide);
    VYX_HANDLER(Equals);
    VYX_HANDLER(LessThan);
    VYX_HANDLER(And);
    VYX_HANDLER(Or);
    VYX_HANDLER(Not);
    VYX_HANDLER(StringEquals);
    VYX_HANDLER(StringLength);
    VYX_HANDLER(SubString);
    VYX_HANDLER(Pop);
    VYX_HANDLER(ToInteger);
    VYX_HANDLER(GetVariable);
    VYX_HANDLER(SetVariable);
    VYX_HANDLER(SetTarget2);
    VYX_HANDLER(StringAdd);
    VYX_HANDLER(GetProperty);
    VYX_HANDLER(SetProperty);
    VYX_HANDLER(CloneSprite);
    VYX_HANDLER(RemoveSprite);
    VYX_HANDLER(Trace);
    VYX_NOOP(StartDragMovie);
    VYX_NOOP(StopDragMovie);
    VYX_NOOP(StringLessThan);
    VYX_HANDLER(Throw);
    VYX_HANDLER(CastOp);
    VYX_HANDLER(ImplementsOp);
    VYX_HANDLER(Random);
    VYX_NOOP(MBLength);
    VYX_NOOP(CharToAscii);
    VYX_HANDLER(AsciiToChar);
    VYX_HANDLER(GetTimer);
    VYX_NOOP(MBSubString);
    VYX_NOOP(MBCharToAscii);
    VYX_NOOP(MBAsciiToChar);
    VYX_HANDLER(Delete);
    VYX_HANDLER(Delete2);
    VYX_HANDLER(DefineLocal);
    VYX_HANDLER(CallFunction);
    VYX_HANDLER(Return);
    VYX_HANDLER(Modulo);
    VYX_HANDLER(NewObject);
    VYX_HANDLER(DefineLocal2);
    VYX_HANDLER(InitArray);
    VYX_HANDLER(InitObject);
    VYX_HANDLER(TypeOf);
    VYX_HANDLER(TargetPath);
    VYX_HANDLER(Enumerate);
    // Both enumerate opcodes share one handler, which is why this entry is written without the
    // macro.
    table[VyxActionEnumerate2] = _FunctionVyxActionEnumerate;
    VYX_HANDLER(Add2);
    VYX_HANDLER(LessThan2);
    VYX_HANDLER(Equals2);
    VYX_HANDLER(ToNumber);
    VYX_HANDLER(ToString);
    VYX_HANDLER(PushDuplicate);
    VYX_HANDLER(StackSwap);
    VYX_HANDLER(GetMember);
    VYX_HANDLER(SetMember);
    VYX_HANDLER(Increment);
    VYX_HANDLER(Decrement);
    VYX_HANDLER(CallMethod);
    table[VyxActionNewMethod] = _FunctionVyxActionNewMethod;
    VYX_HANDLER(InstanceOf);
    VYX_HANDLER(BitAnd);
    VYX_HANDLER(BitOr);
    VYX_HANDLER(BitXor);
    VYX_HANDLER(BitLShift);
    VYX_HANDLER(BitRShift);
    VYX_NOOP(BitURShift);
    VYX_HANDLER(StrictEquals);
    VYX_HANDLER(Greater);
    VYX_HANDLER(Extends);
    VYX_HANDLER(GotoFrame);
    VYX_HANDLER(GetUrl);
    VYX_HANDLER(StoreRegister);
    VYX_HANDLER(DefineDictionary);
    VYX_NOOP(WaitForFrame);
    VYX_HANDLER(SetTarget);
    VYX_HANDLER(GotoLabel);
    VYX_HANDLER(DefineFunction2);
    VYX_HANDLER(Try);
    VYX_HANDLER(With);
    VYX_HANDLER(Push);
    VYX_HANDLER(BranchAlways);
    VYX_HANDLER(GetUrl2);
    VYX_HANDLER(DefineFunction);
    VYX_HANDLER(BranchIfTrue);
    VYX_HANDLER(CallFrame);
    VYX_HANDLER(GotoFrame2);
  }
};

#undef VYX_HANDLER
#undef VYX_NOOP

// The constructor runs during static initialisation, so the table is not to be relied on from the
// static initialisers of other source files.
const TableFiller sTableFiller;

}  // namespace

}  // namespace TULM::Vyx
