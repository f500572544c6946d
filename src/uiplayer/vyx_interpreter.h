#pragma once
// The action interpreter's state as far as the value layer uses it: the
// operand stack (native functions read their arguments from it, argument i
// being the i-th value from the top), the with-, set-target and this-stacks,
// and the four global registers. The run loop and the instruction set build
// on this object.
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

struct VyxInitParmsT;

class VyxActionInterpreter {
 public:
  static constexpr int kRegisters = 4;

  // Sizes the stacks from the parameters (arrays from the plain pool); false
  // when one cannot be had.
  bool initialize(const VyxInitParmsT& parms);
  void shutdown();

  bool stackPush(VyxValue* value) { return stack.Push(value); }
  void stackPop() { stack.Pop(); }
  // The i-th value from the top; the undefined value beyond the bottom.
  VyxValue* stackAt(int i) const;

  // The target path of a display instance (display instances come with the
  // display list; until then the text is empty).
  void getName(const VyxValue* instance, KZStringC& out) const;
  // Stores a plain member on an object: its class may take it, else its
  // member hash (with the event-handler mask kept in step).
  bool setVariable(VyxValue* object, const KZStringC* name, VyxValue* value);
  // Empties every stack (releasing what they hold) and the registers.
  void EmptyStacks();
  void ClearRegisters();
  void RegisterReferences() const;

  VyxBasePtrStack stack;
  VyxBasePtrStack withStack;
  VyxBasePtrStack setTargetStack;
  VyxBasePtrStack thisStack;
  VyxValue* apRegisters[kRegisters] = {};
  VyxValue* mpThrownValue = nullptr;
  int mnStackFrameBase = 0;
  bool mbShutDown = false;
};

extern VyxActionInterpreter gVyxActionInterpreter;

// The interpreter's global functions; they answer undefined until the
// interpreter's run loop exists.
VyxValue* VyxCB_setInterval(VyxValue* self, int argumentCount);
VyxValue* VyxCB_clearInterval(VyxValue* self, int argumentCount);
VyxValue* VyxCB_isNaN(VyxValue* self, int argumentCount);
VyxValue* VyxCB_unescape(VyxValue* self, int argumentCount);
VyxValue* VyxCB_escape(VyxValue* self, int argumentCount);
VyxValue* VyxCB_boolean(VyxValue* self, int argumentCount);
VyxValue* VyxAS_SetPropFlags(VyxValue* self, int argumentCount);

}  // namespace TULM::Vyx
