// Scripted load control of the world graph: manual load sets and the world
// graph commands.
#include "modules/worldgraph/world_graph_manual_load_set.h"

#include <new>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/sentient/sentient.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/streaming/streaming_report.h"
#include "modules/worldgraph/world_graph_manager.h"

namespace TULM::Modules {

namespace {

using Framework::Modules::ReleaseLinkedId;
using Framework::Modules::ReleaseRegisteredId;
using Framework::Modules::RelinkMsg;
using Framework::Modules::ReplaceRegistration;

// Fades to opaque black over the given seconds; without a ScreenFX nothing is started.
void FadeToBlack(float seconds) {
  if (ScreenFX* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeIn(ZwRGBA{0, 0, 0, 255}, seconds, false, CONTEXT_DEFAULT);
}

}  // namespace

// --- WorldGraphManualLoadSet ---

WorldGraphManualLoadSet::WorldGraphManualLoadSet(const PXD::CAttributePacket& packet) : Base(packet) {}

// Frees the id list, gives up the three message ids and then removes the pointers to this set that
// others may hold: the cinematic interface's starting object and the world graph's slot.
WorldGraphManualLoadSet::~WorldGraphManualLoadSet() {
  delete[] m_arrStreamGuid;
  m_arrStreamGuid = nullptr;
  m_nRequired = m_nDesired = m_nExcluded = 0;
  ReleaseLinkedId(*this, m_activateMessage);
  ReleaseRegisteredId(m_finishedMessage);
  ReleaseRegisteredId(m_cancelMessage);
  UnlinkFadeAndTick();
  // A set destroyed while fading leaves the cinematic interface no pointer to it.
  if (QuorlInterfaceProject::smInterface.mpIGCStartingObj == this)
    QuorlInterfaceProject::smInterface.setIGCStartingObj(nullptr);
  WorldGraph* graph = WorldGraphManager::GetGraph();
  // The slot is cleared only while it still holds this set. If another set has replaced it since,
  // that one must stay active.
  if (graph != nullptr && HasValidLoadSetType() && graph->GetLoadSet(m_uiLoadSetType) == this)
    WorldGraphManager::SetLoadSet(nullptr, m_uiLoadSetType);
}

PXD::CAttributeHandler* WorldGraphManualLoadSet::MakeNew(const PXD::CAttributePacket& packet) {
  return new WorldGraphManualLoadSet(packet);
}

// Rebuilds the id list from the packet. The old list and its counts go first, so handling
// attributes again replaces the zones and does not add to them. Ids are gathered in a local array,
// then copied to a heap array of exactly the size needed.
void WorldGraphManualLoadSet::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  delete[] m_arrStreamGuid;
  m_arrStreamGuid = nullptr;
  m_nRequired = m_nDesired = m_nExcluded = 0;
  guid32_t list[kMaxStreams];
  std::uint32_t count = 0;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) {
      RelinkMsg(*this, m_activateMessage, it->GetAs_char_ptr());
    } else if (command == 1) {
      ReplaceRegistration(m_finishedMessage, it->GetAs_char_ptr());
    } else if (command >= 2 && command <= 29) {
      const TULM::Common::guid128_t id = it->GetAs_PXDGUID();
      // A command given twice must not take more places than the list has.
      if (id.IsClear() || count == kMaxStreams) continue;
      // Ids are stored in packet order and the array does not mark their kind; only the three
      // counts tell how many are required, desired and excluded. Clear ids take no place, so the
      // list has no gaps.
      list[count++] = Common::ToGuid32(id);
      if (command < 2 + kMaxRequired) {
        ++m_nRequired;
      } else if (command < 2 + kMaxRequired + kMaxDesired) {
        ++m_nDesired;
      } else {
        ++m_nExcluded;
      }
    } else if (command == 30) {
      m_uiflags = static_cast<std::uint8_t>(it->GetAs_u32() & 0xFF);
    } else if (command == 31) {
      m_uiLoadSetType = static_cast<std::uint8_t>(it->GetAs_u32() & 0xFF);
      if (!HasValidLoadSetType())
        StreamingReportChannel().Print("WorldGraphManualLoadSet: type %u refused (slots 0 to 2); the set takes no slot\n",
                              static_cast<unsigned>(m_uiLoadSetType));
    } else if (command == 32) {
      ReplaceRegistration(m_cancelMessage, it->GetAs_char_ptr());
    } else if (command == 33) {
      // The packet gives the reduction in units of 2^20 bytes: 16 becomes 16777216.
      m_uiWorldGraphMemoryReduction = it->GetAs_u32() << 20;
    }
  }
  // With no ids the array stays null and the counts stay zero, as reset above.
  if (count == 0) return;
  m_arrStreamGuid = new (std::nothrow) guid32_t[count];
  if (m_arrStreamGuid == nullptr) {
    // The counts must drop to zero with the failed allocation, or they would describe entries of a
    // null array.
    m_nRequired = m_nDesired = m_nExcluded = 0;
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i) m_arrStreamGuid[i] = list[i];
}

bool WorldGraphManualLoadSet::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

void WorldGraphManualLoadSet::PutInSlot(WorldGraphManualLoadSet* set) {
  if (set != nullptr) {
    StreamingReportChannel().Print("WorldGraphManualLoadSet: %u required, %u desired, %u excluded zones in slot %u%s\n",
                                   static_cast<unsigned>(m_nRequired), static_cast<unsigned>(m_nDesired),
                                   static_cast<unsigned>(m_nExcluded), static_cast<unsigned>(m_uiLoadSetType),
                                   IsExclusive() ? " (exclusive)" : "");
  } else {
    StreamingReportChannel().Print("WorldGraphManualLoadSet: slot %u cleared\n", static_cast<unsigned>(m_uiLoadSetType));
  }
  WorldGraphManager::SetLoadSet(set, m_uiLoadSetType);
}

// Each link is tested on its own because the two end at different times: the fade link goes in
// OnFadeComplete, the tick link only once loading has finished.
void WorldGraphManualLoadSet::UnlinkFadeAndTick() {
  if (IsLinked(iMsgFadeComplete)) UnLinkMsg(iMsgFadeComplete);
  if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
}

// Activation takes one of several paths. A set without streams clears its slot, a plain set enters
// the slot at once, and an exclusive set first fades the screen and enters the slot in
// OnFadeComplete. The fade and tick messages then drive the exclusive sequence to its end.
void WorldGraphManualLoadSet::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_activateMessage)) {
    if (!HasValidLoadSetType()) {
      StreamingReportChannel().Print("WorldGraphManualLoadSet: type %u takes no slot; not activated\n",
                            static_cast<unsigned>(m_uiLoadSetType));
      return;
    }
    if (NumStreams() == 0) {
      // An empty set is a way to clear a slot: it removes whatever set is there, not just itself.
      PutInSlot(nullptr);
      return;
    }
    if ((m_uiflags & kFlagForceSimGroups) != 0) {
      if (Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr()) {
        for (std::uint32_t i = 0; i < NumStreams(); ++i) sim->ForceSimGroupDispatch(m_arrStreamGuid[i]);
      }
    }
    if (!IsExclusive()) {
      PutInSlot(this);
      return;
    }
    // Only slot 0 asks whether a cinematic may start now; exclusive sets in slots 1 and 2 go
    // straight to the fade.
    if (m_uiLoadSetType == 0 && !IsIgcAllowed()) {
      Cancel();
      return;
    }
    StartExclusive();
    return;
  }
  if (msg.IsMsg(iMsgFadeComplete)) {
    // Acts only while this set waits for a fade, that is between StartExclusive and the first
    // completion or a cancel.
    if (IsLinked(iMsgFadeComplete)) OnFadeComplete();
    return;
  }
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    OnRunningTick();
    return;
  }
  Base::HandleEvents(msg);
}

// Begins the exclusive sequence: take control from the player, suppress the HUD and fade out. No
// zone changes yet; the set reaches the world graph only behind the black screen.
void WorldGraphManualLoadSet::StartExclusive() {
  LinkMsgOnce(iMsgFadeComplete);
  LinkMsgOnce(PXD::iMsgRunningTick);
  // Cleared so that a repeated activation waits for its own fade. With the bit left from an
  // earlier run, OnRunningTick would go straight to the loading test before the set is in its
  // slot.
  m_uiflags = static_cast<std::uint8_t>(m_uiflags & ~kFlagFadeComplete);
  QuorlInterfaceProject& igc = QuorlInterfaceProject::smInterface;
  igc.setIGCStartingObj(this);
  igc.disablePlayerControl();
  igc.setHasDisabledPlayerControl();
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_FADE);
  FadeToBlack(PXD::MainLoop::Render::IsEnabled() ? kFadeSeconds : 0.0f);
}

void WorldGraphManualLoadSet::OnFadeComplete() {
  UnLinkMsg(iMsgFadeComplete);
  // Moves OnRunningTick from watching the fade to polling the load, and from here on Cancel
  // refuses.
  m_uiflags |= kFlagFadeComplete;
  QuorlInterfaceProject& igc = QuorlInterfaceProject::smInterface;
  igc.hudHide();
  igc.setHasHiddenHUD();
  igc.cachePlayerClump();
  igc.setIGCStartingObj(nullptr);
  igc.setIsIGCPending(true);
  // The count is tested again because HandleAttributes can empty the list during the fade; the
  // slot is then cleared.
  PutInSlot(NumStreams() > 0 ? this : nullptr);
}

// Runs in two phases, split by kFlagFadeComplete. Before it is set, the tick only keeps the fade
// going; afterwards it polls HasFinishedLoading and, on the first success, pushes the event
// scheduler, disables the actors and sends the finished message.
void WorldGraphManualLoadSet::OnRunningTick() {
  if ((m_uiflags & kFlagFadeComplete) == 0) {
    const ScreenFX* fx = ScreenFX::GetSingletonPtr();
    // If no fade is active although completion has not been seen, the fade is started again, so
    // the sequence does not wait on one that has ended or been replaced.
    if (fx != nullptr && !fx->fade.active) FadeToBlack(kFadeSeconds);
    return;
  }
  if (!HasFinishedLoading()) return;
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr()) scheduler->Push();
  QuorlInterfaceProject& igc = QuorlInterfaceProject::smInterface;
  igc.setHasPushedEventScheduler(true);
  igc.disableActors();
  // Unlinked before the message goes out, so a handler may activate the set again.
  UnLinkMsg(PXD::iMsgRunningTick);
  StreamingReportChannel().Print("WorldGraphManualLoadSet: exclusive load of slot %u finished\n",
                                 static_cast<unsigned>(m_uiLoadSetType));
  PXD::SendMsg(m_finishedMessage, false);
}

// Works only before the fade has completed. After that it returns false and changes nothing, since
// the set has already been handed to its slot.
bool WorldGraphManualLoadSet::Cancel() {
  if ((m_uiflags & kFlagFadeComplete) != 0) return false;
  UnlinkFadeAndTick();
  StreamingReportChannel().Print("WorldGraphManualLoadSet: cancelled\n");
  PXD::SendMsg(m_cancelMessage, false);
  return true;
}

// Refuses while player 0 has no health left, while the active checkpoint mission is failing or
// quitting, or once a shutdown manager exists. A missing player, player manager or mission is no
// obstacle.
bool WorldGraphManualLoadSet::IsIgcAllowed() {
  if (const auto* players = Framework::PlayerManager::GetSingletonPtr()) {
    if (Framework::BasePlayer* player = players->GetPlayer(0)) {
      const Sentient* sentient = Framework::_QueryInterface<Sentient>(player, Sentient::kInterfaceId);
      if (sentient != nullptr && sentient->m_health <= 0.0f) return false;
    }
  }
  if (const MissionManager* missions = MissionManager::GetSingletonPtr()) {
    if (const CheckpointMission* mission = missions->GetActiveCheckpointMission()) {
      if (mission->IsFailPending() || mission->IsQuitting()) return false;
    }
  }
  return ShutdownManager::GetSingletonPtr() == nullptr;
}

bool WorldGraphManualLoadSet::HasFinishedLoading() const {
  const Framework::StreamManager* sm = Framework::StreamManager::GetSingletonPtr();
  if (sm == nullptr) return true;
  // The whole stream manager must be idle, not just this set's streams, so unrelated loading also
  // delays the finish.
  if (!sm->IsIdle() || sm->IsInDispatch()) return false;
  const WorldGraph* graph = WorldGraphManager::GetGraph();
  if (graph == nullptr) return true;
  for (std::uint32_t i = 0; i < NumStreams(); ++i) {
    const ZonePrioItem* zone = graph->FindZone(m_arrStreamGuid[i]);
    // Zones that are unknown, not requested or whose handle no longer resolves are skipped.
    // Waiting for them could hold the black screen forever, as no dispatch would come.
    if (zone == nullptr || zone->hStream == 0 || sm->StreamFromHandle(zone->hStream) == nullptr) continue;
    if (!sm->IsAllDispatched(zone->hStream)) return false;
  }
  return true;
}

// --- WorldGraphCommands ---

WorldGraphCommands::WorldGraphCommands(const PXD::CAttributePacket& packet) : Base(packet) {}

WorldGraphCommands::~WorldGraphCommands() { ReleaseLinkedId(*this, m_activateMessage); }

PXD::CAttributeHandler* WorldGraphCommands::MakeNew(const PXD::CAttributePacket& packet) {
  return new WorldGraphCommands(packet);
}

void WorldGraphCommands::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_activateMessage, it->GetAs_char_ptr());
        break;
      case 1:
        m_iCommand = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

// Every command acts on slot 0. An unknown command does nothing, but the activation message still
// counts as handled and is not passed to Base.
void WorldGraphCommands::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_activateMessage)) {
    switch (m_iCommand) {
      case kClearSlot0:
        WorldGraphManager::SetLoadSet(nullptr, 0);
        // The graph keeps the exclusive mark apart from the set pointer, so clearing the slot
        // resets both.
        WorldGraphManager::SetLoadSetExclusive(false, 0);
        break;
      case kExclusiveOn:
        WorldGraphManager::SetLoadSetExclusive(true, 0);
        break;
      case kExclusiveOff:
        WorldGraphManager::SetLoadSetExclusive(false, 0);
        break;
      default:
        break;
    }
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
