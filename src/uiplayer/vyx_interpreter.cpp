/*
 * Runs action bytecode for the UI player on a shared operand stack and resolves the variable and
 * path names that scripts use. runStream dispatches opcodes through a handler table, while
 * callFunction sets up a script function's frame and re-enters runStream for its body, so runs
 * nest. The nested runs share the stacks, the constant pool, the current function and the
 * instruction count, and both methods save and restore what they change. A pending mpThrownValue
 * ends the dispatch loops one after another until CleanupAfterExecution clears it.
 * PrepareForExecution returns the token that CleanupAfterExecution needs, so the two calls belong
 * in pairs around a run.
 */
#include "uiplayer/vyx_interpreter.h"

#include <cstdio>
#include <cstring>

#include "uiplayer/vyx_action_stream.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_script_function.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

VyxActionInterpreter gVyxActionInterpreter;

namespace {

// A name is plain when it can be looked up without path parsing. Characters below '0' include '.',
// '/', '$' and the space, so "a.b" and "/a" are not plain, while "box1" is. The unsigned cast
// keeps bytes above 127 from comparing as negative, so they count as plain.
bool IsPlainName(const char* name) {
  for (const char* p = name; *p != 0; ++p) {
    if (static_cast<unsigned char>(*p) < '0' || *p == ':') return false;
  }
  return true;
}

// Folds null, undefined and hashless values into one null result, so callers need a single test
// before they use a value as an object.
VyxNativeHash* HashOf(VyxValue* value) {
  return value != nullptr && value->getIsDefined() && value->ContainsNativeHashVirtual()
             ? value->GetNativeHashVirtual()
             : nullptr;
}

void FlushDeferred() {
  if (gpValuesToRelease != nullptr && gpValuesToRelease->GetNumValues() > 0) gpValuesToRelease->ReleaseValues();
}

}  // namespace

// Each allocation stands to the left of "&& ok", so it is still attempted after an earlier one
// failed. The return value is true only if all of them succeeded.
bool VyxActionInterpreter::initialize(const VyxInitParmsT& parms) {
  mbShutDown = false;
  mpThrownValue = nullptr;
  mbAborting = false;
  mnStackFrameBase = 0;
  mnCallDepth = 0;
  mpCurrentFunction = nullptr;
  constantPool = VyxDictionary{};
  bool ok = stack.Allocate(parms.iStackSize);
  ok = withStack.Allocate(parms.iCallStackDepth) && ok;
  ok = setTargetStack.Allocate(parms.iCallStackDepth) && ok;
  ok = thisStack.Allocate(parms.iCallStackDepth) && ok;
  ok = VyxScriptFunctionBase::InitializeStaticData(parms) && ok;
  VyxIntervalTimersInitialize(parms.iMaxIntervalFunctions);
  return ok;
}

// Drops the values but keeps the stack storage. shutdown frees that storage and does not itself
// touch the thrown value, the registers or the interval timers, which are dealt with here.
void VyxActionInterpreter::EmptyStacks() {
  stack.Pop(stack.GetCount());
  withStack.Pop(withStack.GetCount());
  setTargetStack.Pop(setTargetStack.GetCount());
  thisStack.Pop(thisStack.GetCount());
  ClearRegisters();
  // The register file's values go while the values still exist.
  VyxScriptFunctionBase::spRegBlockCurrentFrameBase = 0;
  // The frame window is widened to the whole register block, starting at 0, before the static data
  // is popped down to token 0.
  VyxScriptFunctionBase::snRegBlockCurrentFrameCount = VyxScriptFunctionBase::snRegisterBlockSize;
  VyxScriptFunctionBase::PopStaticData(0);
  VyxIntervalTimersShutdown();
  if (mpThrownValue != nullptr) mpThrownValue->Release();
  mpThrownValue = nullptr;
  mbAborting = false;
  mnStackFrameBase = 0;
}

void VyxActionInterpreter::shutdown() {
  stack.Free();
  withStack.Free();
  setTargetStack.Free();
  thisStack.Free();
  VyxScriptFunctionBase::ShutdownStaticData();
}

// Pushes what a register or constant pool reference stands for, not the reference itself, so later
// code works on the real value. Other kinds of value are pushed as they are.
bool VyxActionInterpreter::stackPushIndirect(VyxValue* value) {
  if (value == nullptr) return stackPush(VyxGetUndefined());
  switch (value->getVtblIndex()) {
    case VyxVFT_Register:
      return stackPush(VyxScriptFunctionBase::GetRegisterValue(value->c_register()->GetRegister()));
    case VyxVFT_Lookup: {
      const int index = value->c_lookup()->GetIndex();
      VyxValue* entry = nullptr;
      // The index comes from the value, so it is checked against the current pool first. Entries
      // are four bytes wide: index 3 is read at offset 12.
      if (index >= 0 && index < constantPool.nItems && constantPool.apItems != nullptr) {
        entry = VyxItemValue(VyxRead32(constantPool.apItems + index * 4));
      }
      return stackPush(entry);
    }
    default:
      return stackPush(value);
  }
}

// Ends the run by way of the throw mechanism: runStream loops only while mpThrownValue is null, so
// a placeholder undefined is enough to stop it. A value already thrown is kept, and repeated calls
// report only the first reason.
void VyxActionInterpreter::Abort(const char* why) {
  if (mbAborting) return;
  mbAborting = true;
  if (gVyxFuncs.pfnDebugPrint != nullptr) gVyxFuncs.pfnDebugPrint("VyxInterpreter: run ended: %s\n", why);
  if (mpThrownValue == nullptr) mpThrownValue = VyxGetUndefined();
}

// A reported version of 0 is answered with 6, so callers do not have to handle zero.
int VyxActionInterpreter::GetSwfVersion() const {
  const int version = VyxGetSwfVersion();
  return version != 0 ? version : 6;
}

int VyxActionInterpreter::PrepareForExecution() {
  // A run from outside any script starts a fresh instruction budget.
  if (thisStack.GetCount() == 0) mnInstructions = 0;
  return VyxScriptFunctionBase::PushStaticData();
}

void VyxActionInterpreter::CleanupAfterExecution(int token) {
  if (mpThrownValue != nullptr) {
    VyxValue* thrown = mpThrownValue;
    // The field is cleared before the value is converted and released. A run started by either
    // call would otherwise see a throw pending and stop before its first opcode.
    mpThrownValue = nullptr;
    KZStringC text;
    thrown->toString(text);
    thrown->Release();
  }
  mbAborting = false;
  VyxScriptFunctionBase::PopStaticData(token);
}

// A length of -1 means a top-level run, which pushes its own entry on thisStack and leaves no
// result. A length of 0 or more is a function body, whose caller has already pushed the this value
// and expects one result on the stack. The returned pointer is where reading stopped.
const unsigned char* VyxActionInterpreter::runStream(const unsigned char* streamStart, VyxValue* context, int length,
                                                     VyxCIH* parentCharacter) {
  if (streamStart == nullptr) return nullptr;
  if (context == nullptr) context = VyxGetUndefined();
  if (length == -1 && !thisStack.Push(context)) {
    Abort("top-level runs nest too deeply");
    return streamStart;
  }
  LocalContextT local;
  local.pInstruction = streamStart;
  local.pStreamStart = streamStart;
  local.pCurrentContext = context;
  // useLocals is 1 here, so the scope chain of the current function is asked for this name before
  // the context's own members.
  local.pSuper = getVariable(context, nullptr, StringPool::GetString(SC_super), 1, 1, 0);
  local.pParentCharacter = parentCharacter;
  const int savedBase = mnStackFrameBase;
  // Everything below this base belongs to outer runs. The old base is restored on the way out,
  // because a nested run moves it.
  mnStackFrameBase = stack.GetCount();
  while (mpThrownValue == nullptr) {
    // The with object expires when execution lands exactly on the recorded end address. One that
    // is still held when the loop ends is released after the loop.
    if (local.pRemoveWithAt != nullptr && local.pInstruction == local.pRemoveWithAt) {
      VyxValue* with = local.pCurWith;
      local.pCurWith = nullptr;
      local.pRemoveWithAt = nullptr;
      if (with != nullptr) with->Release();
    }
    const unsigned char* at = local.pInstruction;
    const unsigned opcode = *local.pInstruction++;
    // A handler sets this flag, and it takes effect on the next pass. Nothing is pushed here, so
    // what the handler left on the stack stands as the result.
    if (local.bEncounteredReturn) break;
    // Running off the end of a function body yields undefined. With a length of 10, offsets 0 to 9
    // execute and offset 10 ends the run.
    if (length >= 0 && at - streamStart >= length) {
      stackPush(VyxGetUndefined());
      break;
    }
    if (opcode == VyxActionEnd) {
      if (length >= 0) stackPush(VyxGetUndefined());
      break;
    }
    if (++mnInstructions > kMaxInstructionsPerRun) {
      Abort("a script ran past its instruction budget");
      break;
    }
    // The opcode is compared with the table size before it is used as an index. An empty table
    // slot is treated like an opcode out of range, and both abort the run.
    Handler handler = opcode < static_cast<unsigned>(LastVyxAction) ? sGlobalTable[opcode] : nullptr;
    if (handler == nullptr) {
      Abort("an opcode without handler");
      break;
    }
    handler(*this, local);
  }
  // Leftover operands are trimmed to the frame. With a base of 5 and 8 values on the stack, a
  // function run pops down to 6, keeping one result, and a top-level run pops down to 5.
  if (length >= 0) {
    while (stack.GetCount() > mnStackFrameBase + 1) stack.Pop();
  } else {
    while (stack.GetCount() > mnStackFrameBase) stack.Pop();
  }
  mnStackFrameBase = savedBase;
  if (length == -1) thisStack.Pop();
  if (local.pCurWith != nullptr) local.pCurWith->Release();
  // Deferred values are released only when the operand stack is empty or holds a single undefined.
  // An outer run with operands still waiting therefore holds the release back.
  if (stack.GetCount() == 0 || (stack.GetCount() == 1 && !stack.At(0)->getIsDefined())) FlushDeferred();
  // Written last, so the flag describes this run and not a nested one that finished earlier.
  mbLastRunReturned = local.bEncounteredReturn;
  return local.pInstruction;
}

// Replaces the top nArgs values with one result, or with nothing if a throw is pending. With 7
// values and 2 arguments the base is 5, so the stack ends at 6 normally and at 5 after a throw.
// nArgs is clamped to what the stack holds.
void VyxActionInterpreter::callFunction(VyxValue* thisObject, VyxValue* function, int nArgs) {
  if (nArgs < 0) nArgs = 0;
  if (nArgs > stack.GetCount()) nArgs = stack.GetCount();
  const int base = stack.GetCount() - nArgs;
  if (thisObject == nullptr) thisObject = VyxGetUndefined();
  if (function != nullptr && function->isNativeFunction()) {
    // The native function may run script that switches the constant pool, so the caller's pool is
    // put back afterwards.
    const VyxDictionary saved = constantPool;
    VyxValue* result = function->c_nativefunction()->pFunc(thisObject, nArgs);
    if (result == nullptr) result = VyxGetUndefined();
    // The result may be one of the arguments: hold it across the pops.
    result->AddRef();
    stack.Pop(nArgs);
    stackPush(result);
    result->Release();
    constantPool = saved;
  } else if (function != nullptr && function->isScriptFunction()) {
    auto* f = static_cast<VyxScriptFunctionBase*>(function);
    VyxScriptFunctionBase* savedFunction = mpCurrentFunction;
    const VyxDictionary savedPool = constantPool;
    VyxValue* owner = f->GetOwner();
    // The owner is the context the body runs in. A character-level owner counts as gone when the
    // low bit of its zombie state is clear.
    const bool ownerGone = owner == nullptr || !owner->getIsDefined() ||
                           (owner->getVtblIndex() == VyxVFT_CharacterLevelInst &&
                            (static_cast<VyxCIH*>(owner)->GetZombieState() & 1) == 0);
    // Neither case aborts: the call evaluates to undefined and the calling script goes on. A lost
    // owner is replaced by undefined, so later calls are turned away without looking at the old
    // object again.
    if (ownerGone || thisStack.IsFull()) {
      stack.Pop(nArgs);
      stackPush(VyxGetUndefined());
      if (ownerGone) f->SetOwner(VyxGetUndefined());
    } else {
      mpCurrentFunction = f;
      constantPool = f->GetConstantPool();
      thisStack.Push(thisObject);
      // The script may drop the last other reference to the function it is running in, so one is
      // held until the frame has been cleaned up.
      f->AddRef();
      ++mnCallDepth;
      _VyxScriptFunctionState state;
      f->SetupBeforeExecution(&state, thisObject);
      const int declared = f->GetNumArguments();
      // Parameters without an argument become undefined: with 3 declared and 2 passed, index 2
      // gets undefined. The pop has to wait until this loop has read the arguments, and has to
      // come before runStream, so that the result lands where they were.
      for (int i = 0; i < declared; ++i) f->SetArgument(i < nArgs ? stackAt(i) : VyxGetUndefined(), i);
      stack.Pop(nArgs);
      VyxValue* root = f->GetParentAnim();
      VyxCIH* parent = root != nullptr && root->isCIH(false) ? static_cast<VyxCIH*>(root) : nullptr;
      runStream(f->GetByteCodeBase(), f->GetOwner(), f->GetByteCodeSize(), parent);
      f->CleanupAfterExecution(&state);
      --mnCallDepth;
      f->Release();
      thisStack.Pop();
    }
    mpCurrentFunction = savedFunction;
    constantPool = savedPool;
  } else {
    stack.Pop(nArgs);
    stackPush(VyxGetUndefined());
  }
  if (mpThrownValue != nullptr) {
    while (stack.GetCount() > base) stack.Pop();
  }
}

// ---------------------------------------------------------------------------
// Lookups.

bool VyxActionInterpreter::getContext(VyxValue* context, VyxValue* with, const KZStringC& name, VyxValue** target,
                                      KZStringC* leaf) {
  const char* text = name.c_str();
  if (with != nullptr && !with->getIsDefined()) with = nullptr;
  if (IsPlainName(text) && with == nullptr) {
    *target = context;
    *leaf = name;
    return false;
  }
  bool absolute = false;
  VyxValue* at = context;
  const char* p = text;
  // Only a leading slash is special and restarts at level 0. Later slashes stay in the segment
  // text.
  if (*p == '/') {
    at = _VyxGetAnimationAtLevel(0);
    absolute = true;
    ++p;
  }
  char segment[kMaxPathSegment];
  int n = 0;
  bool consumed = false;
  auto add = [&](char c) {
    // One byte is kept free for the terminator, so a segment holds at most kMaxPathSegment - 1
    // characters.
    if (n + 1 >= kMaxPathSegment) return false;
    segment[n++] = c;
    return true;
  };
  for (; *p != 0; ++p) {
    if (*p == '.') {
      // Two dots in a row are kept as part of the segment and do not separate names.
      if (p[1] == '.') {
        if (!add('.') || !add('.')) break;
        ++p;
        continue;
      }
      // A trailing dot names nothing. Clearing both the object and the segment gives a null target
      // and an empty leaf, and setting consumed keeps the with object from stepping in.
      if (p[1] == 0) {
        at = nullptr;
        n = 0;
        consumed = true;
        break;
      }
      segment[n] = 0;
      const KZStringC part(segment);
      // The with object takes part only in finding the first segment. Later segments are searched
      // strictly inside the object found before them.
      at = at != nullptr && at->getIsDefined() ? at->findChild(&part, consumed ? nullptr : with) : nullptr;
      consumed = true;
      n = 0;
      continue;
    }
    if (*p == ':') {
      segment[n] = 0;
      const KZStringC part(segment);
      VyxValue* child = n > 0 && at != nullptr && at->getIsDefined() ? at->findChild(&part, nullptr) : nullptr;
      n = 0;
      // Once the part before the colon is found, the rest becomes the leaf unparsed. If it is not
      // found, that part is dropped and the scan goes on: "x:y" without a child x yields the leaf
      // "y".
      if (child != nullptr && child->getIsDefined()) {
        *target = child;
        *leaf = p + 1;
        return absolute;
      }
      continue;
    }
    if (!add(*p)) {
      // An overlong segment names nothing.
      *target = nullptr;
      leaf->Clear();
      return absolute;
    }
  }
  // What remains after the last separator is the leaf. If no dot was consumed, a with object takes
  // precedence over the starting context as the target.
  segment[n] = 0;
  *leaf = segment;
  *target = with != nullptr && !consumed ? with : at;
  if (*target != nullptr && !(*target)->getIsDefined()) *target = nullptr;
  return absolute;
}

// Returns undefined, not null, when nothing is found. With direct set, the name is used literally
// on the context and no path is parsed.
VyxValue* VyxActionInterpreter::getVariable(VyxValue* context, VyxValue* with, const KZStringC& name, int useLocals,
                                            int a, int direct) {
  if (name.GetLength() > 0 && name[0] == '$') return VyxString::Create("");
  VyxValue* target = nullptr;
  KZStringC leaf;
  bool explicitPath = false;
  if (direct != 0) {
    target = context;
    leaf = name;
  } else {
    explicitPath = !IsPlainName(name.c_str());
    getContext(context, with, name, &target, &leaf);
  }
  if (target != nullptr && !target->getIsDefined()) target = nullptr;
  // An empty leaf means that the path denotes the object itself.
  if (leaf.GetLength() == 0) return target != nullptr ? target : VyxGetUndefined();
  // For a written path, a character instance stored in the target wins over a local variable:
  // "/box" gives the instance box even when the running function has a local of that name.
  if (explicitPath && target != nullptr && target->isCIH(false)) {
    VyxNativeHash* hash = HashOf(target);
    VyxValue* child = hash != nullptr ? hash->Lookup(&leaf) : nullptr;
    if (child != nullptr && child->isCIH(false)) return child;
  }
  // Locals are asked before the target's members, so they shadow them.
  if (useLocals != 0 && mpCurrentFunction != nullptr) {
    if (VyxValue* local = mpCurrentFunction->GetInScopeChain(leaf)) return local;
  }
  if (target == nullptr) {
    if (with != nullptr && with->getIsDefined() && with != context) {
      // The retry uses the with object as context and passes no with of its own, so it recurses
      // only once.
      return getVariable(with, nullptr, name, useLocals, a, direct);
    }
    return VyxGetUndefined();
  }
  if (VyxValue* found = target->objectMemberLookup(target, &leaf)) return found;
  if (VyxValue* found = target->findChild(&leaf, nullptr)) return found;
  if (with != nullptr && with->getIsDefined() && with != target) {
    if (VyxValue* found = with->findChild(&leaf, nullptr)) return found;
  }
  // Code running on a plain object can still see the variables of the character its function
  // belongs to.
  if (!target->isCIH(false) && mpCurrentFunction != nullptr && direct == 0) {
    VyxNativeHash* hash = HashOf(mpCurrentFunction->GetParentAnim());
    if (hash != nullptr) {
      if (VyxValue* found = hash->Lookup(&leaf)) return found;
    }
  }
  if (gVyxFuncs.pfnUninitializedVarAccess != nullptr) gVyxFuncs.pfnUninitializedVarAccess(leaf.c_str());
  return VyxGetUndefined();
}

bool VyxActionInterpreter::setVariable(VyxValue* context, VyxValue* with, const KZStringC& name, VyxValue* value,
                                       int scoped, int localsFirst, int direct) {
  VyxValue* target = nullptr;
  KZStringC leaf;
  if (direct != 0) {
    target = context;
    leaf = name;
  } else {
    getContext(context, with, name, &target, &leaf);
  }
  if (target == nullptr || !target->getIsDefined() || target->getVtblIndex() == VyxVFT_CharacterShapeInst) {
    return false;
  }
  if (leaf.GetLength() == 0) return false;
  // A nonzero answer means that the object handled the assignment itself, so nothing is stored in
  // its hash.
  if (target->objectMemberSet(target, &leaf, value) != 0) return true;
  VyxNativeHash* hash = HashOf(target);
  // Unscoped writes go to the running function's local frame, which is created on first use.
  // Outside a function they fall through to the target's hash.
  if (scoped == 0) {
    if (mpCurrentFunction != nullptr) {
      if (VyxScriptFunctionBase::spFrameStack == nullptr) mpCurrentFunction->CreateFrameStack();
      if (VyxScriptFunctionBase::spFrameStack == nullptr) return false;
      return VyxScriptFunctionBase::spFrameStack->GetHash().Set(&leaf, value);
    }
  } else {
    // A variable that already exists in the scope chain is updated in place, which keeps the write
    // from creating a second one on the target.
    if (localsFirst != 0 && mpCurrentFunction != nullptr &&
        mpCurrentFunction->SetWhereExistsInScopeChain(leaf, value)) {
      return true;
    }
    if (hash == nullptr && !target->isCIH(false) && direct == 0 && mpCurrentFunction != nullptr) {
      target = mpCurrentFunction->GetParentAnim();
      hash = HashOf(target);
    }
  }
  if (hash == nullptr) return false;
  const bool stored = hash->Set(&leaf, value);
  hash->UpdateObjectMethods(target, &leaf, value == nullptr ? 1 : 0);
  // The hash is compared by address, so this applies only to functions stored directly on the
  // global Object prototype. Their own prototype objects are then linked to it, so that they
  // inherit from it.
  if (stored && value != nullptr && value->isScriptFunction() && gpGlobalObjectPrototype != nullptr &&
      hash == &gpGlobalObjectPrototype->GetHash()) {
    VyxNativeHash* fh = HashOf(value);
    VyxValue* prototype = fh != nullptr ? fh->GetPrototype() : nullptr;
    if (VyxNativeHash* ph = HashOf(prototype)) ph->Set__Proto__(gpGlobalObjectPrototype);
  }
  return stored;
}

// Sets one member by its literal name, without path parsing, scope chain or frame locals. False
// means that there was no usable object or that the store failed.
bool VyxActionInterpreter::setVariable(VyxValue* object, const KZStringC* name, VyxValue* value) {
  if (object == nullptr || name == nullptr || !object->getIsDefined()) return false;
  if (object->objectMemberSet(object, name, value) != 0) return true;
  VyxNativeHash* hash = HashOf(object);
  if (hash == nullptr) return false;
  const bool stored = hash->Set(name, value);
  hash->UpdateObjectMethods(object, name, value == nullptr ? 1 : 0);
  return stored;
}

// Unlike getVariable, this answers null when nothing is found, and also when the value found has
// no hash and so cannot serve as an object.
VyxValue* VyxActionInterpreter::getObject(VyxValue* context, VyxValue* with, const KZStringC& path) {
  if (path.GetLength() == 0) return nullptr;
  VyxValue* target = nullptr;
  KZStringC leaf;
  getContext(context, with, path, &target, &leaf);
  if (target == nullptr) return nullptr;
  if (leaf.GetLength() == 0) return HashOf(target) != nullptr ? target : nullptr;
  VyxValue* child = target->findChild(&leaf, with != nullptr && with->getIsDefined() ? with : nullptr);
  return HashOf(child) != nullptr ? child : nullptr;
}

VyxValue* VyxActionInterpreter::valueToObject(VyxValue* context, VyxValue* with, VyxValue* value) {
  if (value == nullptr || !value->getIsDefined()) return nullptr;
  if (value->isCIH(false) || HashOf(value) != nullptr) return value;
  // A string is taken as a path, so a script can name its target by text as well as by reference.
  if (value->isString()) {
    KZStringC text;
    value->toString(text);
    return getObject(context, with, text);
  }
  return nullptr;
}

namespace {

// Builds the path from the root down by recursing into the parent first. For b inside a on level 0
// the dotted form is "_level0.a.b" and the slash form is "/a/b", because level 0 adds no text
// there. On level 2 the slash form starts with "_level2".
void NameString(const VyxValue* value, KZStringC& text, bool dotted) {
  if (value == nullptr || !value->isCIH(false)) {
    text.Clear();
    return;
  }
  auto* instance = const_cast<VyxCIH*>(static_cast<const VyxCIH*>(value));
  VyxCIH* parent = instance->GetParent();
  if (parent == nullptr) {
    char level[24];
    std::snprintf(level, sizeof level, "_level%d", instance->GetDepth());
    if (!dotted && instance->GetDepth() == 0) {
      text.Clear();
    } else {
      text = level;
    }
    return;
  }
  NameString(parent, text, dotted);
  text += dotted ? "." : "/";
  // An unnamed instance gets a name from its depth, such as "instance3", and is stored in its
  // parent under that name, so the returned path can be resolved later. Asking for a name can
  // therefore change the object, despite the const parameter.
  if (instance->GetName().GetLength() == 0) {
    char name[32];
    std::snprintf(name, sizeof name, "instance%ld", static_cast<long>(instance->GetDepth()));
    instance->SetName(name);
    const KZStringC key(name);
    parent->GetNativeHashVirtual()->Set(&key, instance);
  }
  text += instance->GetName();
}

}  // namespace

void VyxActionInterpreter::getName(const VyxValue* instance, KZStringC& out) const { NameString(instance, out, true); }

void VyxActionInterpreter::getName2(const VyxValue* instance, KZStringC& out) const {
  NameString(instance, out, false);
  // The root of level 0 has an empty slash path, so it is written as "/".
  if (out.GetLength() == 0) out = "/";
}

void VyxActionInterpreter::resolveStream(unsigned char* image, std::uint32_t stream, const unsigned char* constFile,
                                         int* counter) {
  VyxResolveStream(image, stream, constFile, counter);
}

void VyxActionInterpreter::unresolveStream(unsigned char* image, std::uint32_t stream, int* counter) {
  VyxUnresolveStream(image, stream, counter);
}

void VyxActionInterpreter::ClearRegisters() {
  for (VyxValue*& slot : apRegisters) {
    VyxValue* value = slot;
    // The slot is emptied before the release, so code reached from the release cannot find the old
    // pointer in it.
    slot = nullptr;
    if (value != nullptr) value->Release();
  }
}

// Reports the values the interpreter holds to the garbage collector. A new member that keeps a
// value alive needs marking here too, or the collector may not know it is in use.
void VyxActionInterpreter::RegisterReferences() const {
  stack.RegisterReferences();
  withStack.RegisterReferences();
  setTargetStack.RegisterReferences();
  thisStack.RegisterReferences();
  for (VyxValue* value : apRegisters) VyxGC::Mark(value);
  if (VyxScriptFunctionBase::spRegBlockBase != nullptr) {
    // Marking starts at slot 0, so the frames of callers below the current one are covered too.
    // With a base of 8 and a count of 4, slots 0 to 11 are marked, capped at the block size.
    const int used = VyxScriptFunctionBase::spRegBlockCurrentFrameBase +
                     VyxScriptFunctionBase::snRegBlockCurrentFrameCount;
    for (int i = 0; i < used && i < VyxScriptFunctionBase::snRegisterBlockSize; ++i) {
      VyxGC::Mark(VyxScriptFunctionBase::spRegBlockBase[i]);
    }
  }
  VyxGC::Mark(VyxScriptFunctionBase::spFrameStack);
  VyxGC::Mark(mpCurrentFunction);
  VyxGC::Mark(mpThrownValue);
  // A pending timer keeps its function, context and parameters reachable between firings. Slots
  // not flagged valid are skipped.
  for (int i = 0; gaIntervalTimers != nullptr && i < gnIntervalTimerSlots; ++i) {
    if (!gaIntervalTimers[i].bValid) continue;
    VyxGC::Mark(gaIntervalTimers[i].pFunction);
    VyxGC::Mark(gaIntervalTimers[i].pContext);
    for (int k = 0; k < gaIntervalTimers[i].nParams; ++k) VyxGC::Mark(gaIntervalTimers[i].pParams[k]);
  }
}

}  // namespace TULM::Vyx
