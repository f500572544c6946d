#pragma once
// The action interpreter: a stack machine over the resolved action streams
// of movie images (opcodes and stack discipline of the standard action set,
// operands in fixed aligned records). One instance for the whole player, on
// the main thread. Native functions read their arguments from the operand
// stack, argument i being the i-th value from the top.
#include <cstdint>

#include "uiplayer/vyx_actions.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

struct VyxInitParmsT;
class VyxCIH;
class VyxScriptFunctionBase;

// The state of one running stream (on the native stack).
struct LocalContextT {
  const unsigned char* pInstruction = nullptr;
  VyxValue* pCurrentContext = nullptr;
  VyxValue* pCurWith = nullptr;  // holds a reference
  const unsigned char* pRemoveWithAt = nullptr;
  VyxValue* pSuper = nullptr;
  bool bEncounteredReturn = false;
  VyxCIH* pParentCharacter = nullptr;
  const unsigned char* pStreamStart = nullptr;
};

class VyxActionInterpreter {
 public:
  static constexpr int kRegisters = 4;
  // Longest URL and path segment copied.
  static constexpr int kMaxPathSegment = 256;
  // Instructions one run from outside any script may execute (a movie that
  // loops for ever is stopped as by an uncaught throw).
  static constexpr long kMaxInstructionsPerRun = 1000000;

  using Handler = void (*)(VyxActionInterpreter& interpreter, LocalContextT& local);

  bool initialize(const VyxInitParmsT& parms);
  void shutdown();

  // Pushes with a reference. A push past the capacity ends the running
  // streams as an uncaught throw would (one report) and returns false.
  bool stackPush(VyxValue* value) {
    if (value == nullptr) value = VyxGetUndefined();
    if (stack.Push(value)) return true;
    Abort("the operand stack is full");
    return false;
  }
  void stackPop() { stack.Pop(); }
  // The i-th value from the top; the undefined value beyond the bottom.
  VyxValue* stackAt(int i) const {
    VyxValue* value = stack.At(i);
    return value != nullptr ? value : VyxGetUndefined();
  }
  // Pushes what a register or dictionary placeholder stands for.
  bool stackPushIndirect(VyxValue* value);

  // Runs a stream: length -1 for a top-level stream (until its zero byte),
  // else a body of exactly that many bytes. Returns where the run stopped.
  const unsigned char* runStream(const unsigned char* stream, VyxValue* context, int length, VyxCIH* parentCharacter);
  // Calls a native or script function whose nArgs arguments lie on the
  // stack (first on top); leaves exactly one result in their place.
  void callFunction(VyxValue* thisObject, VyxValue* function, int nArgs);

  // Brackets every top-level run: a register window, and the discarding of
  // an uncaught thrown value.
  int PrepareForExecution();
  void CleanupAfterExecution(int token);

  // Lookups (flags as ints as the instructions pass them).
  VyxValue* getVariable(VyxValue* context, VyxValue* with, const KZStringC& name, int useLocals, int a, int direct);
  bool setVariable(VyxValue* context, VyxValue* with, const KZStringC& name, VyxValue* value, int scoped,
                   int localsFirst, int direct);
  VyxValue* getObject(VyxValue* context, VyxValue* with, const KZStringC& path);
  bool getContext(VyxValue* context, VyxValue* with, const KZStringC& name, VyxValue** target, KZStringC* leaf);
  VyxValue* valueToObject(VyxValue* context, VyxValue* with, VyxValue* value);
  // The dotted and the slash target path of an instance.
  void getName(const VyxValue* instance, KZStringC& out) const;
  void getName2(const VyxValue* instance, KZStringC& out) const;

  // Object services of the instructions.
  VyxValue* _createObject(VyxValue* context, VyxValue* with, const KZStringC& className, int nArgs,
                          bool callConstructor);
  void _doEnumerate(VyxValue* context, VyxValue* with);
  VyxValue* _doCloneSprite(VyxValue* context, VyxValue* with, VyxValue* source, VyxValue* newName, int depth,
                           VyxValue* initObject);
  void loadVariables(VyxValue* target, VyxValue* with, const char* location);

  // The value layer's plain member store (no paths, no scopes).
  bool setVariable(VyxValue* object, const KZStringC* name, VyxValue* value);

  // Resolution of one stream of a movie image (see vyx_action_stream.h).
  void resolveStream(unsigned char* image, std::uint32_t stream, const unsigned char* constFile, int* counter);
  void unresolveStream(unsigned char* image, std::uint32_t stream, int* counter);

  void EmptyStacks();
  void ClearRegisters();
  void RegisterReferences() const;
  // Ends the running streams with a value that no try catches.
  void Abort(const char* why);
  // The version of the movie whose code runs (6 when none).
  int GetSwfVersion() const;

  VyxBasePtrStack stack;
  VyxBasePtrStack withStack;
  VyxBasePtrStack setTargetStack;
  VyxBasePtrStack thisStack;
  VyxScriptFunctionBase* mpCurrentFunction = nullptr;
  VyxDictionary constantPool;
  std::uint32_t input = 0;
  VyxValue* apRegisters[kRegisters] = {};
  int nThisCount = 0;
  VyxValue* mpThrownValue = nullptr;
  int mnStackFrameBase = 0;
  bool mbShutDown = false;
  bool mbAborting = false;
  // Whether the last stream that ended stopped on a Return (read by Try,
  // whose blocks run as streams of their own).
  bool mbLastRunReturned = false;
  int mnCallDepth = 0;
  long mnInstructions = 0;

  static Handler sGlobalTable[LastVyxAction];
};

extern VyxActionInterpreter gVyxActionInterpreter;

// The global functions of the interpreter.
VyxValue* VyxCB_setInterval(VyxValue* self, int argumentCount);
VyxValue* VyxCB_clearInterval(VyxValue* self, int argumentCount);
VyxValue* VyxCB_isNaN(VyxValue* self, int argumentCount);
VyxValue* VyxCB_unescape(VyxValue* self, int argumentCount);
VyxValue* VyxCB_escape(VyxValue* self, int argumentCount);
VyxValue* VyxCB_boolean(VyxValue* self, int argumentCount);
VyxValue* VyxAS_SetPropFlags(VyxValue* self, int argumentCount);

// Text helpers behind them.
bool _isNaN(VyxValue* value);
void VyxEscape(const char* text, KZStringC& out);
void VyxUnescape(const char* text, KZStringC& out);
// Decodes one name=value pair from text; the position after it, or null.
const char* urlDecode(const char* text, KZStringC& name, KZStringC& value);
bool isFSCommand(const char* url);

// The interval timers that setInterval fills (fired by the timeline).
struct VyxIntervalTimer {
  static constexpr int kMaxParams = 6;
  bool bValid = false;
  VyxValue* pFunction = nullptr;
  VyxValue* pContext = nullptr;
  float fInterval = 0.0f;
  float fCurTime = 0.0f;
  int nParams = 0;
  VyxValue* pParams[kMaxParams] = {};
};
extern VyxIntervalTimer* gaIntervalTimers;
// Valid timers, and the slots there are.
extern int gnIntervalTimers;
extern int gnIntervalTimerSlots;
void VyxIntervalTimersInitialize(int count);
void VyxIntervalTimersShutdown();

}  // namespace TULM::Vyx
