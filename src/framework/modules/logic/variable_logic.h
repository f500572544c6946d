/*
 * Settings arrive as numbered attribute commands, and a linked message then sets each object
 * working in HandleEvents. The variable classes share state only through the VariableManager
 * table, which they address by index after resolving an id. Writing a value there calls
 * UpdateWatcher on the listed objects, which may send their own message in turn, so one message
 * can run through a chain of operators and watchers. Attributes have to be read before the first
 * message, since they supply both the input link and the variable id.
 */
#pragma once
// The placed behaviours over visual-logic variables: an operator changes a
// variable on a message, a watcher fires when a variable meets a condition,
// a switch sends the message of the case matching a variable's value, a
// combiner fires when all or any of several variables are set, and the
// multi-remove target deletes placed objects by instance id.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/modules/logic/variable_manager.h"

namespace TULM::Framework::Modules {

class VariableOperator : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("VariableOperator");
  // Codes for m_iOperator; other values leave the variable unchanged.
  enum { kOpAdd = 0, kOpSubtract = 1, kOpSet = 2, kOpNot = 3 };

  explicit VariableOperator(const PXD::CAttributePacket& packet);
  ~VariableOperator() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  int GetVariableHandle() const { return m_variableHandle; }

 private:
  PXD::CEventId m_targetName;
  int m_variableHandle = -1;
  std::int32_t m_iOperator = 0;
  // With the default operator kOpAdd, an operator given only a variable and an input counts up by
  // one.
  std::int32_t m_iOperand = 1;
};

// Alternates between idle, with its input linked, and armed. Firing or the deactivate message
// brings it back to idle.
class VariableWatcher : public Base, public IVariableWatcher {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("VariableWatcher");
  // Condition bits that may be combined: 3 is "at most", 6 "at least", 5 "not equal".
  static constexpr std::uint32_t kLess = 0x01;
  static constexpr std::uint32_t kEqual = 0x02;
  static constexpr std::uint32_t kGreater = 0x04;
  static constexpr std::uint32_t kOptionActivateAtPostSpawn = 0x01;

  explicit VariableWatcher(const PXD::CAttributePacket& packet);
  ~VariableWatcher() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // True means the condition held and the target was sent; the caller then drops the list entry.
  bool UpdateWatcher(int handle, int value) override;

  // Armed: in the variable's list with its activation input unlinked.
  bool IsArmed() const { return m_targetName.IsValid() && !IsLinked(m_targetName); }

 private:
  void Activate();

  PXD::CEventId m_targetName;
  PXD::CEventId m_deactivate;
  PXD::CEventId m_target;
  // Stays null unless kOptionActivateAtPostSpawn is set, and is released after its one use.
  PXD::CEventId m_idPostSpawnInitialize;
  float m_fDelay = 0.0f;
  std::uint32_t m_variableId = 0;
  // Table index, -1 until the first activation finds m_variableId.
  int m_variableHandle = -1;
  std::uint32_t m_uiCondition = kGreater;
  std::int32_t m_iThreshold = 0;
  std::uint32_t m_options = 0;
};

// Joins no watcher list: the variable is read when the input message arrives, and changes in
// between go unnoticed.
class VariableSwitch : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("VariableSwitch");
  static constexpr int kOutputs = 8;

  struct Output {
    // Has no initializer here; the VariableSwitch constructor fills it with the slot number plus
    // one.
    std::int32_t iValue;
    PXD::CEventId target;
    float fDelay = 0.0f;
  };

  explicit VariableSwitch(const PXD::CAttributePacket& packet);
  ~VariableSwitch() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

 private:
  PXD::CEventId m_targetName;
  std::uint32_t m_variableId = 0;
  int m_variableHandle = -1;
  // Sent when no output with a target matches the value.
  PXD::CEventId m_defaultTarget;
  float m_fDefaultDelay = 0.0f;
  Output m_arrOutput[kOutputs];
};

// Listed with each of its variables at the same time, so firing has to take it off all those
// lists.
class VariableCombiner : public Base, public IVariableWatcher {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("VariableCombiner");
  static constexpr std::int32_t kAll = 0;
  static constexpr std::int32_t kAny = 1;
  static constexpr int kVariables = 8;

  // An id of 0 leaves the slot out of the condition; the handle is filled in on the input message.
  struct Variable {
    std::uint32_t variableId = 0;
    int variableHandle = -1;
  };

  explicit VariableCombiner(const PXD::CAttributePacket& packet);
  ~VariableCombiner() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // A handle of -1 is the combiner's own test before it is listed. The value is ignored in favour
  // of the table.
  bool UpdateWatcher(int handle, int value) override;

 private:
  PXD::CEventId m_targetName;
  PXD::CEventId m_target;
  float m_fDelay = 0.0f;
  std::int32_t m_iCondition = kAll;
  Variable m_arrVariable[kVariables];
};

class MultiRemoveTarget : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MultiRemoveTarget");
  // Also stores a persistable gone marker for each valid id, beyond deleting the live objects.
  static constexpr std::uint32_t kOptionRecordRemoval = 0x01;
  static constexpr int kTargets = 8;

  explicit MultiRemoveTarget(const PXD::CAttributePacket& packet);
  ~MultiRemoveTarget() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

 private:
  PXD::CEventId m_targetName;
  guid128_t m_arrEntityGuid[kTargets];
  std::uint32_t m_options = 0;
};

}  // namespace TULM::Framework::Modules
