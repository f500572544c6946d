/*
 * Callers drive a function through the base class: set up, pass arguments, run the byte code it
 * exposes, clean up. The derived classes differ in where code, name and constant pool come from,
 * either a definition record read in place or values given at construction. Frame and registers of
 * the running call are static members, so one call at a time is current and each nested call must
 * restore what it replaced.
 */
#pragma once
// Script functions (DefineFunction, DefineFunction2 and compiled byte-code
// blocks), their lazily made activation objects (frame stacks: arguments,
// locals and closure scopes) and the register file with its sliding
// windows.
#include <cstdint>

#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"

namespace TULM::Vyx {

class VyxCIH;

// One call's named variables. Scopes link outwards through mpParentScope, and the garbage
// collector reaches the outer ones through RegisterReferences.
class VyxFrameStack : public VyxValueWithHash {
 public:
  VyxFrameStack(VyxFrameStack* parent, int slots);
  void RegisterReferences() override;
  void DestroyGCPointers() override;
  VyxFrameStack* mpParentScope;
};

// What a call has to restore for its caller. The same object must go to setup and to cleanup, and
// each nested call needs its own.
struct _VyxScriptFunctionState {
  VyxFrameStack* mpFrameStack = nullptr;
  int mpRegBlockPreviousFrameBase = 0;
};

// Holds counted references to owner, parent animation and creator scope. RegisterReferences marks
// these three and DestroyGCPointers drops them, so a new reference field has to be added to both.
class VyxScriptFunctionBase : public VyxObject {
 public:
  VyxScriptFunctionBase(int tag, VyxScriptFunctionBase* creator, VyxValue* owner, bool withPrototype);
  VyxScriptFunctionBase(int tag, const VyxScriptFunctionBase& source, VyxValue* newOwner);

  // Can return null, as byte-code blocks do, so check the result.
  virtual VyxScriptFunctionBase* Duplicate(VyxValue* newOwner) = 0;
  virtual const char* GetName() const = 0;
  virtual int GetNumArguments() const = 0;
  virtual const unsigned char* GetByteCodeBase() const = 0;
  virtual int GetByteCodeSize() const = 0;
  virtual VyxDictionary GetConstantPool() const = 0;
  virtual void SetupBeforeExecution(_VyxScriptFunctionState* state, VyxValue* thisObject);
  virtual void SetArgument(VyxValue* value, int index) = 0;
  virtual void CleanupAfterExecution(_VyxScriptFunctionState* state);
  void CreatingNestedFunction();

  void PreDestroy() override {}
  void DestroyGCPointers() override;
  void RegisterReferences() override;

  VyxValue* GetOwner() const { return mpCIH; }
  void SetOwner(VyxValue* owner);
  VyxValue* GetParentAnim() const { return mpParentAnim; }
  // Takes a reference and one zombie count of the parent animation.
  void HoldParentAnim();

  // Scope chain of the running call.
  VyxValue* GetInScopeChain(const KZStringC& name);
  bool SetWhereExistsInScopeChain(const KZStringC& name, VyxValue* value);
  bool ExistsInLocalScope(const KZStringC& name);
  void CreateFrameStack();

  // The register file.
  static bool InitializeStaticData(const VyxInitParmsT& parms);
  static void ShutdownStaticData();
  // The returned token belongs to exactly one PopStaticData call, made in reverse order of the
  // pushes.
  static int PushStaticData();
  static void PopStaticData(int token);
  static VyxValue* GetRegisterValue(int n);
  static void SetRegisterValue(int n, VyxValue* value);

  static VyxFrameStack* spFrameStack;
  static VyxValue** spRegBlockBase;
  static int snRegisterBlockSize;
  static int spRegBlockCurrentFrameBase;
  static int snRegBlockCurrentFrameCount;

 protected:
  // The owner, which the preloads of a kind 2 function use to look up names. May be null.
  VyxValue* mpCIH = nullptr;
  // Counted twice when it is a CIH: by reference and by zombie count. Both are given back together
  // in DestroyGCPointers.
  VyxValue* mpParentAnim = nullptr;
  // The frame that was running when this function was created, or null if it had no creator. It
  // becomes the parent of each frame the function makes.
  VyxFrameStack* mpCreatorScope = nullptr;
  // Table size at the end of the last call that had a frame; 0 until then.
  std::uint16_t mnFrameStackReserve = 0;
};

// A function of a DefineFunction (kind 1) or DefineFunction2 (kind 2)
// record inside a resolved image.
class VyxScriptFunctionRecord : public VyxScriptFunctionBase {
 public:
  VyxScriptFunctionRecord(bool two, VyxScriptFunctionBase* creator, const unsigned char* record, VyxValue* owner);
  VyxScriptFunctionRecord(const VyxScriptFunctionRecord& source, VyxValue* newOwner);

  VyxScriptFunctionBase* Duplicate(VyxValue* newOwner) override;
  const char* GetName() const override;
  int GetNumArguments() const override;
  const unsigned char* GetByteCodeBase() const override;
  int GetByteCodeSize() const override;
  VyxDictionary GetConstantPool() const override;
  void SetupBeforeExecution(_VyxScriptFunctionState* state, VyxValue* thisObject) override;
  void SetArgument(VyxValue* value, int index) override;
  void CleanupAfterExecution(_VyxScriptFunctionState* state) override;

  // The kind is kept only as the object's type tag, and it decides the record layout all accessors
  // read.
  bool IsKind2() const { return getVtblIndex() == VyxVFT_ScriptFunction2; }
  const unsigned char* GetRecord() const { return mpFunction; }

 private:
  // Points into the image and is neither copied nor freed here.
  const unsigned char* mpFunction;
};

// A function over code handed in directly. It has no parameters, cannot be duplicated and opens no
// register window, so it runs on its caller's registers.
class VyxScriptFunctionByteCodeBlock : public VyxScriptFunctionBase {
 public:
  VyxScriptFunctionByteCodeBlock(const unsigned char* code, int size, VyxDictionary pool, const char* name,
                                 VyxValue* owner, VyxScriptFunctionBase* creator);
  VyxScriptFunctionBase* Duplicate(VyxValue*) override { return nullptr; }
  const char* GetName() const override { return mpName; }
  int GetNumArguments() const override { return 0; }
  const unsigned char* GetByteCodeBase() const override { return mpByteCodeBase; }
  int GetByteCodeSize() const override { return mnByteCodeSize; }
  VyxDictionary GetConstantPool() const override { return mConstantPool; }
  void SetArgument(VyxValue*, int) override {}

 private:
  const unsigned char* mpByteCodeBase;
  int mnByteCodeSize;
  const char* mpName;
  VyxDictionary mConstantPool;
};

// Writes the current dictionary into a definition record (its two pool
// words: count and dictionary slot).
void VyxSetRecordPool(unsigned char* poolField, const VyxDictionary& pool);
VyxDictionary VyxGetRecordPool(const unsigned char* poolField);

}  // namespace TULM::Vyx
