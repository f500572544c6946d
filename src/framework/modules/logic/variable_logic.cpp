// Operators, watchers, switches, combiners and the multi-remove target.
#include "framework/modules/logic/variable_logic.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Framework::Modules {

namespace {

// Looked up on each call and possibly null, so users below test the pointer before going through
// it.
VariableManager* Variables() { return VariableManager::GetSingletonPtr(); }

// Turns an id from the attributes into a table index. The result -1 covers both an unknown id and
// a missing manager; nothing is created.
int Find(std::uint32_t id) {
  VariableManager* vars = Variables();
  return vars != nullptr ? vars->FindVariable(static_cast<std::int32_t>(id)) : -1;
}

// Shared body of the MakeNew functions. The constructors hand the packet to Base and read none of
// their own settings; those arrive through HandleAttributes.
template <typename T>
PXD::CAttributeHandler* Make(const PXD::CAttributePacket& packet) {
  T* object = new T(packet);
  return object;
}

}  // namespace

// ---- VariableOperator ----

VariableOperator::VariableOperator(const PXD::CAttributePacket& packet) : Base(packet) {}
VariableOperator::~VariableOperator() { ReleaseLinkedId(*this, m_targetName); }
PXD::CAttributeHandler* VariableOperator::MakeNew(const PXD::CAttributePacket& packet) {
  return Make<VariableOperator>(packet);
}

void VariableOperator::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case 1: {
        // CreateVariable returns the existing index when the id is already in the table, so
        // several operators can share a variable whichever is set up first. It gives -1 for id 0
        // or a full table.
        VariableManager* vars = Variables();
        m_variableHandle = vars != nullptr ? vars->CreateVariable(it->GetAs_s32()) : -1;
        break;
      }
      case 2:
        m_iOperator = it->GetAs_s32();
        break;
      case 3:
        m_iOperand = it->GetAs_s32();
        break;
      default:
        break;
    }
  }
  // Also catches a packet without command 1, because the handle starts at -1.
  if (m_variableHandle == -1) PXD::CEventHandler::Delete(this);
}

// SetVariableValue evaluates the variable's watchers before it returns, even when the value
// written equals the old one. An unknown operator code leaves the variable alone, yet the message
// still counts as handled.
void VariableOperator::HandleEvents(PXD::CMsg& msg) {
  VariableManager* vars = Variables();
  if (msg.IsMsg(m_targetName) && vars != nullptr) {
    const int value = vars->GetVariableValue(m_variableHandle);
    switch (m_iOperator) {
      case kOpAdd:
        // Unsigned arithmetic lets overflow wrap, where signed addition would be undefined:
        // 2147483647 plus 1 becomes -2147483648.
        vars->SetVariableValue(m_variableHandle, static_cast<int>(static_cast<std::uint32_t>(value) +
                                                                  static_cast<std::uint32_t>(m_iOperand)));
        break;
      case kOpSubtract:
        vars->SetVariableValue(m_variableHandle, static_cast<int>(static_cast<std::uint32_t>(value) -
                                                                  static_cast<std::uint32_t>(m_iOperand)));
        break;
      case kOpSet:
        vars->SetVariableValue(m_variableHandle, m_iOperand);
        break;
      case kOpNot:
        // Logical, not bitwise: 0 becomes 1, while 5 or -3 becomes 0. The operand plays no part.
        vars->SetVariableValue(m_variableHandle, value == 0 ? 1 : 0);
        break;
      default:
        break;
    }
    return;
  }
  Base::HandleEvents(msg);
}

// ---- VariableWatcher ----

VariableWatcher::VariableWatcher(const PXD::CAttributePacket& packet) : Base(packet) {}

// The variable's list holds a bare pointer to this watcher, so it must come off the list before
// the object goes. Messages received are released as linked ids; m_target, which is only sent, as
// a registered one.
VariableWatcher::~VariableWatcher() {
  if (VariableManager* vars = Variables()) vars->RemoveWatcher(m_variableHandle, this);
  ReleaseLinkedId(*this, m_targetName);
  ReleaseLinkedId(*this, m_deactivate);
  ReleaseLinkedId(*this, m_idPostSpawnInitialize);
  ReleaseRegisteredId(m_target);
}

PXD::CAttributeHandler* VariableWatcher::MakeNew(const PXD::CAttributePacket& packet) {
  return Make<VariableWatcher>(packet);
}

void VariableWatcher::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case 1:
        RelinkMsg(*this, m_deactivate, it->GetAs_char_ptr());
        break;
      case 2:
        ReplaceRegistration(m_target, it->GetAs_char_ptr());
        break;
      case 3:
        m_fDelay = it->GetAs_f32();
        break;
      case 4:
        // Only the id is kept; Activate looks up the index, so the variable need not exist while
        // attributes are read.
        m_variableId = it->GetAs_u32();
        break;
      case 5:
        m_uiCondition = it->GetAs_u32();
        break;
      case 6:
        m_iThreshold = it->GetAs_s32();
        break;
      case 7:
        m_options = it->GetAs_u32();
        // The null test keeps a repeated options attribute from linking the post-spawn message
        // twice.
        if ((m_options & kOptionActivateAtPostSpawn) != 0 && m_idPostSpawnInitialize.IsNull())
          RelinkMsg(*this, m_idPostSpawnInitialize, "iMsgPostSpawnInitialize");
        break;
      default:
        break;
    }
  }
}

// Arms the watcher. AddWatcher checks the current value at once through UpdateWatcher: if the
// condition already holds, the target is sent and no entry is made, otherwise the watcher waits in
// the list for a change. A variable that cannot be found deletes the watcher.
void VariableWatcher::Activate() {
  VariableManager* vars = Variables();
  if (m_variableHandle == -1) m_variableHandle = Find(m_variableId);
  if (m_variableHandle == -1 || vars == nullptr) {
    PXD::CEventHandler::Delete(this);
    return;
  }
  // Unlinked first so that a condition met at once re-arms the input.
  while (IsLinked(m_targetName) && m_targetName.m_linked_count > 0) UnLinkMsg(m_targetName);
  vars->AddWatcher(m_variableHandle, this, true);
}

void VariableWatcher::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_idPostSpawnInitialize)) {
    // Released before activating, so post-spawn arms the watcher just once.
    ReleaseLinkedId(*this, m_idPostSpawnInitialize);
    Activate();
    return;
  }
  if (msg.IsMsg(m_targetName)) {
    Activate();
    return;
  }
  if (msg.IsMsg(m_deactivate)) {
    // An unlinked input marks an armed watcher. Linking it again lets a later message arm it anew;
    // on an idle watcher this message changes nothing.
    if (m_targetName.IsValid() && !IsLinked(m_targetName)) {
      LinkMsg(m_targetName);
      if (VariableManager* vars = Variables()) vars->RemoveWatcher(m_variableHandle, this);
    }
    return;
  }
  Base::HandleEvents(msg);
}

// Returning true tells the manager to drop the watcher's entry, so one activation gives at most
// one firing; false keeps it waiting.
bool VariableWatcher::UpdateWatcher(int handle, int value) {
  if (handle != m_variableHandle) return false;
  // The bits are alternatives. With threshold 5 and condition 3 (kLess and kEqual), 4 and 5 hold
  // but 6 does not; condition 5 means "not equal", and 0 never holds.
  const bool holds = ((m_uiCondition & kEqual) != 0 && value == m_iThreshold) ||
                     ((m_uiCondition & kLess) != 0 && value < m_iThreshold) ||
                     ((m_uiCondition & kGreater) != 0 && value > m_iThreshold);
  if (!holds) return false;
  if (m_targetName.IsValid() && !IsLinked(m_targetName)) LinkMsg(m_targetName);
  SendNamingObject(m_target, this, m_fDelay);
  return true;
}

// ---- VariableSwitch ----

VariableSwitch::VariableSwitch(const PXD::CAttributePacket& packet) : Base(packet) {
  // Cases start out as values 1 to 8, so data that gives only targets gets a switch numbered from
  // one.
  for (int k = 0; k < kOutputs; ++k) m_arrOutput[k].iValue = k + 1;
}

VariableSwitch::~VariableSwitch() {
  ReleaseLinkedId(*this, m_targetName);
  ReleaseRegisteredId(m_defaultTarget);
  for (Output& output : m_arrOutput) ReleaseRegisteredId(output.target);
}

PXD::CAttributeHandler* VariableSwitch::MakeNew(const PXD::CAttributePacket& packet) {
  return Make<VariableSwitch>(packet);
}

void VariableSwitch::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) {
      RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
    } else if (command == 1) {
      m_variableId = it->GetAs_u32();
    } else if (command == 3) {
      ReplaceRegistration(m_defaultTarget, it->GetAs_char_ptr());
    } else if (command == 4) {
      m_fDefaultDelay = it->GetAs_f32();
    } else if (command >= 5 && command < 5 + 3 * kOutputs) {
      // Each output takes three commands in a row from 5 on: value, target, delay. Command 12
      // gives (12 - 5) / 3 = 2 with remainder 1, the target of the third output.
      Output& output = m_arrOutput[(command - 5) / 3];
      switch ((command - 5) % 3) {
        case 0:
          output.iValue = it->GetAs_s32();
          break;
        case 1:
          ReplaceRegistration(output.target, it->GetAs_char_ptr());
          break;
        default:
          output.fDelay = it->GetAs_f32();
          break;
      }
    }
  }
}

void VariableSwitch::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_targetName)) {
    Base::HandleEvents(msg);
    return;
  }
  // Resolved on the first message and kept, so the variable has to exist by then, not when the
  // attributes are read.
  if (m_variableHandle == -1) m_variableHandle = Find(m_variableId);
  VariableManager* vars = Variables();
  if (m_variableHandle == -1 || vars == nullptr) {
    PXD::CEventHandler::Delete(this);
    return;
  }
  const int value = vars->GetVariableValue(m_variableHandle);
  bool matched = false;
  // The search does not stop at the first match: outputs sharing the value all send, each with its
  // own delay. A matching case without a target does not count, so the default can still go out.
  for (const Output& output : m_arrOutput) {
    if (output.iValue != value || output.target.IsNull()) continue;
    matched = true;
    SendNamingObject(output.target, this, output.fDelay);
  }
  if (!matched && m_defaultTarget.IsValid()) SendNamingObject(m_defaultTarget, this, m_fDefaultDelay);
}

// ---- VariableCombiner ----

VariableCombiner::VariableCombiner(const PXD::CAttributePacket& packet) : Base(packet) {}

// The combiner may be listed with several variables at once, so each resolved slot is tried;
// RemoveWatcher ignores one that does not list it.
VariableCombiner::~VariableCombiner() {
  if (VariableManager* vars = Variables()) {
    for (const Variable& v : m_arrVariable)
      if (v.variableHandle != -1) vars->RemoveWatcher(v.variableHandle, this);
  }
  ReleaseLinkedId(*this, m_targetName);
  ReleaseRegisteredId(m_target);
}

PXD::CAttributeHandler* VariableCombiner::MakeNew(const PXD::CAttributePacket& packet) {
  return Make<VariableCombiner>(packet);
}

void VariableCombiner::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0)
      RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
    else if (command == 1)
      ReplaceRegistration(m_target, it->GetAs_char_ptr());
    else if (command == 2)
      m_fDelay = it->GetAs_f32();
    else if (command == 3)
      m_iCondition = it->GetAs_s32();
    else if (command >= 4 && command < 4 + kVariables)
      m_arrVariable[command - 4].variableId = it->GetAs_u32();
  }
}

// The order matters: resolve the slots, unlink the input, test the condition as it stands, and
// only then join the watcher lists. Neither this method nor UpdateWatcher links the input again,
// unlike in VariableWatcher.
void VariableCombiner::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_targetName)) {
    Base::HandleEvents(msg);
    return;
  }
  VariableManager* vars = Variables();
  bool unresolved = vars == nullptr;
  for (Variable& v : m_arrVariable) {
    // Id 0 marks an unused slot. A single named variable that cannot be found deletes the whole
    // combiner, even under kAny.
    if (v.variableId == 0 || v.variableHandle != -1) continue;
    v.variableHandle = Find(v.variableId);
    if (v.variableHandle == -1) unresolved = true;
  }
  if (unresolved) {
    PXD::CEventHandler::Delete(this);
    return;
  }
  while (IsLinked(m_targetName) && m_targetName.m_linked_count > 0) UnLinkMsg(m_targetName);
  // The handle -1 names no variable: nothing is listed yet, so UpdateWatcher has no entries to
  // remove.
  if (UpdateWatcher(-1, 0)) return;
  // No immediate check, as the condition was just tested. Two slots naming the same variable share
  // one entry, because AddWatcher skips a watcher already listed.
  for (const Variable& v : m_arrVariable)
    if (v.variableHandle != -1) vars->AddWatcher(v.variableHandle, this, false);
}

// Reads the slots afresh from the table, since one variable's new value does not settle the
// condition. With no slot in use, all stays true and any false, so kAll fires at once and kAny
// does not.
bool VariableCombiner::UpdateWatcher(int handle, int) {
  VariableManager* vars = Variables();
  if (vars == nullptr) return false;
  bool all = true;
  bool any = false;
  for (const Variable& v : m_arrVariable) {
    if (v.variableHandle == -1) continue;
    const bool set = vars->GetVariableValue(v.variableHandle) != 0;
    all = all && set;
    any = any || set;
  }
  const bool holds = (m_iCondition == kAll && all) || (m_iCondition == kAny && any);
  if (!holds) return false;
  // The entry of the variable under evaluation is left to the manager, which drops it on the true
  // result. The others must go here, or a later change to one of them could fire the combiner
  // again.
  if (handle != -1) {
    for (const Variable& v : m_arrVariable)
      if (v.variableHandle != -1 && v.variableHandle != handle) vars->RemoveWatcher(v.variableHandle, this);
  }
  SendNamingObject(m_target, this, m_fDelay);
  return true;
}

// ---- MultiRemoveTarget ----

MultiRemoveTarget::MultiRemoveTarget(const PXD::CAttributePacket& packet) : Base(packet) {}
MultiRemoveTarget::~MultiRemoveTarget() { ReleaseLinkedId(*this, m_targetName); }
PXD::CAttributeHandler* MultiRemoveTarget::MakeNew(const PXD::CAttributePacket& packet) {
  return Make<MultiRemoveTarget>(packet);
}

// Commands 1 to 8 fill slots 0 to 7, so command 3 sets m_arrEntityGuid[2].
void MultiRemoveTarget::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0)
      RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
    else if (command >= 1 && command <= 8)
      m_arrEntityGuid[command - 1] = it->GetAs_PXDGUID();
    else if (command == 9)
      m_options = it->GetAs_u32();
  }
}

void MultiRemoveTarget::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_targetName)) {
    Base::HandleEvents(msg);
    return;
  }
  SimManager* sim = SimManager::GetSingletonPtr();
  EntityDataManager* data = EntityDataManager::GetSingletonPtr();
  for (const guid128_t& id : m_arrEntityGuid) {
    // The marker is recorded whether or not an object with this id exists at the moment, and only
    // if there is none yet. It has size zero: its presence is the information.
    if ((m_options & kOptionRecordRemoval) != 0 && data != nullptr && !id.IsClear() && id.IsValid() &&
        data->Get(id, EntityDataManager::kGoneMarkerSubID) == nullptr) {
      if (EntityDataManager::Chunk* gone = data->Allocate(0, id, EntityDataManager::kGoneMarkerSubID))
        gone->SetPersistable(true);
    }
    if (sim == nullptr) continue;
    // Several objects can carry the same id, so the search resumes from each one found. Inactive
    // ones are passed over.
    for (Base* object = sim->FindBase(id); object != nullptr; object = sim->FindBase(id, object)) {
      if (object->IsActive()) PXD::CEventHandler::Delete(object);
    }
  }
}

}  // namespace TULM::Framework::Modules
