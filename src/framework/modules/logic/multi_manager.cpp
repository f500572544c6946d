// The multi manager's outputs, response count and persistence.
#include "framework/modules/logic/multi_manager.h"

#include <new>

#include "foundation/endian.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Framework::Modules {

// Fans one input message out to a compact array of delayed outputs and counts how often it may
// still do so. HandleAttributes rebuilds the array and may replace the packet's count with a
// stored one; HandleEvents then sends one output or all of them and lowers the count. When the
// count reaches zero the object asks for its own deletion, and Store records that it is used up.
// The persistent flag decides whether the object listens for the store message and whether Store
// writes anything.
MultiManager::MultiManager(const PXD::CAttributePacket& packet) : Base(packet) {}

MultiManager::~MultiManager() {
  // Unlinked first, since the direct call to Store below takes the place of a store message.
  UnLinkMsg(EntityDataManager::iMsgStoreEntity);
  Store();
  ReleaseLinkedId(*this, m_targetName);
  FreeOutputArray();
}

PXD::CAttributeHandler* MultiManager::MakeNew(const PXD::CAttributePacket& packet) {
  MultiManager* manager = new MultiManager(packet);
  return manager;
}

void MultiManager::FreeOutputArray() {
  if (m_arrOutput == nullptr) return;
  // Each target holds a registration that delete[] would not give back through
  // ReleaseRegisteredId, so this loop comes first and needs the old m_nOutput.
  for (int i = 0; i < m_nOutput; ++i) ReleaseRegisteredId(m_arrOutput[i].target);
  delete[] m_arrOutput;
  m_arrOutput = nullptr;
  m_nOutput = 0;
  // The turn index restarts with the array; a leftover index could lie past the end of a shorter
  // new one.
  m_nextMessageToSend = 0;
}

void MultiManager::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // Outputs are replaced as a whole: a packet that names none leaves the manager without outputs.
  FreeOutputArray();
  const char* names[kMaxOutputs] = {};
  float delays[kMaxOutputs] = {};
  int given = 0;
  for (PXD::CAttributeCommandIterator it(packet, MultiManager::kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) {
      RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
    } else if (command == 1) {
      m_nResponses = it->GetAs_s32();
    } else if (command == 2) {
      const std::uint16_t flags = static_cast<std::uint16_t>(it->GetAs_u32() & 0xFFFF);
      // Linking happens only when the persistent bit changes, so a packet that repeats the flag
      // does not link a second time.
      if (((flags ^ m_multimanagerFlags) & kFlagPersistent) != 0) {
        if ((flags & kFlagPersistent) != 0)
          LinkMsg(EntityDataManager::iMsgStoreEntity);
        else
          UnLinkMsg(EntityDataManager::iMsgStoreEntity);
      }
      m_multimanagerFlags = flags;
    } else if (command >= 3 && command < 3 + 2 * kMaxOutputs) {
      // Commands come in pairs of name and delay. Command 5 gives k = 1 and an even remainder, so
      // it is the second name; command 6 gives k = 1 again and is its delay.
      const int k = static_cast<int>(command - 3) / 2;
      if ((command - 3) % 2 == 0) {
        const char* name = it->GetAs_char_ptr();
        if (name[0] == '\0') continue;
        // A slot named twice counts once and keeps the later name, so given matches the number of
        // filled slots.
        if (names[k] == nullptr) ++given;
        names[k] = name;
      } else {
        delays[k] = it->GetAs_f32();
      }
    }
  }
  // Read after the loop so that a stored count overrides the one in the packet.
  if ((m_multimanagerFlags & kFlagPersistent) != 0) {
    if (EntityDataManager* data = EntityDataManager::GetSingletonPtr()) {
      const EntityDataManager::Chunk* chunk = data->Get(GetInstanceId(), kCountSubID);
      if (chunk != nullptr && chunk->GetSize() >= 4)
        m_nResponses = static_cast<std::int32_t>(KZ::Endian::big_get(chunk->GetBuffer(), 4));
    }
  }
  if (given == 0) return;
  m_arrOutput = new (std::nothrow) Output[static_cast<std::size_t>(given)];
  if (m_arrOutput == nullptr) return;
  m_nOutput = static_cast<std::uint8_t>(given);
  int out = 0;
  for (int k = 0; k < kMaxOutputs; ++k) {
    // Unnamed slots are squeezed out: names in slots 0 and 3 become outputs 0 and 1, each with the
    // delay of its own slot.
    if (names[k] == nullptr) continue;
    PXD::CEventHandler::RegisterMsg(m_arrOutput[out].target, names[k]);
    m_arrOutput[out].fDelay = delays[k];
    ++out;
  }
}

void MultiManager::SendOutput(const Output& output, void* payload) {
  const unsigned int flags = (m_multimanagerFlags & kFlagSurviveClear) != 0 ? EventScheduler::kFlagSurviveClear : 0u;
  SendWithPayload(output.target, payload, output.fDelay, flags);
  // When each output was scheduled, on both clocks, so a run's log shows
  // the delayed outputs against pauses of the logic.
  const auto delayMSec = static_cast<std::uint32_t>(output.fDelay > 0.0f ? output.fDelay * 1000.0f + 0.5f : 0.0f);
  // The half rounds to the nearest millisecond: a delay of 0.0126 s gives 13.1 and prints as 13.
  SimManager::ReportChannel().Print(
      "multi manager: output 0x%08X scheduled at simulation time %u ms (game time %u ms), due %u ms later\n",
      output.target.GetHash(), TULM::Time::g_simTimeElapsedMSec, TULM::Time::g_elapsedTimeMSec, delayMSec);
}

void MultiManager::DecrementResponseCounter() {
  // A negative count, such as the default -1, is neither lowered nor equal to zero, so it means no
  // limit.
  if (m_nResponses > 0) --m_nResponses;
  if (m_nResponses == 0) PXD::CEventHandler::Delete(this);
}

void MultiManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(EntityDataManager::iMsgStoreEntity)) {
    Store();
    return;
  }
  // The test for outputs also protects the modulo below from dividing by zero.
  if (msg.IsMsg(m_targetName) && m_nResponses != 0 && m_nOutput > 0) {
    if ((m_multimanagerFlags & kFlagSequential) != 0) {
      const Output& output = m_arrOutput[m_nextMessageToSend];
      // Advances the turn before sending; with three outputs the index runs 0, 1, 2, 0.
      m_nextMessageToSend = static_cast<std::uint8_t>((m_nextMessageToSend + 1) % m_nOutput);
      SendOutput(output, msg.pData);
    } else {
      for (int i = 0; i < m_nOutput; ++i) SendOutput(m_arrOutput[i], msg.pData);
    }
    DecrementResponseCounter();
    return;
  }
  Base::HandleEvents(msg);
}

void MultiManager::Store() {
  if ((m_multimanagerFlags & kFlagPersistent) == 0) return;
  EntityDataManager* data = EntityDataManager::GetSingletonPtr();
  if (data == nullptr) return;
  // A used-up manager swaps its count for an empty marker chunk.
  if (m_nResponses == 0) {
    data->Free(GetInstanceId(), kCountSubID);
    if (EntityDataManager::Chunk* gone = data->Allocate(0, GetInstanceId(), EntityDataManager::kGoneMarkerSubID))
      gone->SetPersistable(true);
    return;
  }
  if (EntityDataManager::Chunk* chunk = data->Allocate(4, GetInstanceId(), kCountSubID))
    KZ::Endian::big_put(chunk->GetBuffer(), static_cast<std::uint32_t>(m_nResponses), 4);
}

}  // namespace TULM::Framework::Modules
