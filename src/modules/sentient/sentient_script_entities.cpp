/*
 * Lets scripts act on characters through event handlers that put one into a vehicle, take one out,
 * switch whether one can be targeted, or test an attribute and answer with a success or failure
 * message. Attribute packets fill in the ids, options and messages; the work starts when
 * HandleEvents receives the message that was set. Characters and vehicles are kept as ids and
 * looked up at that moment, so an object may be configured before its target exists. If the
 * character cannot be found by then, the action is skipped or the test fails.
 */
#include "modules/sentient/sentient_script_entities.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/player/player.h"
#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"

namespace TULM::Modules {

namespace {

using Common::guid128_t;

// The object an id names, or null (a clear id names nothing).
Framework::Base* Find(const guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  // Callers have to test the result: the manager may be absent, the id clear, or the object not
  // found.
  return sim != nullptr && !id.IsClear() ? sim->FindBase(id) : nullptr;
}

template <typename T>
T* FindAs(const guid128_t& id, std::uint32_t interfaceId) {
  return Framework::_QueryInterface<T>(Find(id), interfaceId);
}

void SetCharacterFlag(Sentient& s, std::uint32_t flag, bool on) {
  // Touches the given bits only; the other character flags keep their values.
  s.m_characterFlags.mFlags = on ? (s.m_characterFlags.mFlags | flag) : (s.m_characterFlags.mFlags & ~flag);
}

bool Answers(Framework::Base& object, std::uint32_t classId, std::uint32_t interfaceId, void*& out) {
  // `out` is left alone on a mismatch, so the caller can go on to ask its base class.
  if (interfaceId != classId) return false;
  out = &object;
  return true;
}

// Commands 0 and 1 of the three character entities: the message they act on
// and the character they act on. True when `command` was one of them.
template <typename Entity>
bool ReadMessageAndCharacter(Entity& entity, const PXD::CAttributeCommand& command) {
  // The entity must have the members and command names used here. Callers skip their own switch
  // when this returns true, so a command of theirs that reused one of these two ids would never be
  // reached.
  switch (command.GetCommandId()) {
    case Entity::kCmdTargetName:
      entity.ReplaceLinkedMsg(entity.m_targetName, command.GetAs_char_ptr());
      return true;
    case Entity::kCmdCharacter:
      entity.m_hCharacter = command.GetAs_PXDGUID();
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// SentientEnterVehicle

SentientEnterVehicle::~SentientEnterVehicle() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* SentientEnterVehicle::MakeNew(const PXD::CAttributePacket& packet) {
  return new SentientEnterVehicle(packet);
}

bool SentientEnterVehicle::QueryInterface(std::uint32_t interfaceId, void*& out) {
  return Answers(*this, kClassId, interfaceId, out) || Base::QueryInterface(interfaceId, out);
}

void SentientEnterVehicle::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The base reads the packet first; the loop then goes through the commands filed under this
  // class id. An option the packet does not mention keeps its earlier value.
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (ReadMessageAndCharacter(*this, *it)) continue;
    switch (it->GetCommandId()) {
      case kCmdVehicle:
        m_hVehicle = it->GetAs_PXDGUID();
        break;
      case kCmdSeatPreference: {
        // A preference outside the seven keeps the default.
        const std::uint32_t seat = it->GetAs_u32();
        if (seat <= SEAT_CLOSEST) m_SeatPreference = static_cast<VehicleSeatPreference>(seat);
        break;
      }
      case kCmdScriptedIntoVehicle:
        // A false value clears the bit, so a later packet can take the option back.
        m_flags = it->GetAs_bool() ? (m_flags | kFlagScriptedIntoVehicle) : (m_flags & ~kFlagScriptedIntoVehicle);
        break;
      case kCmdRailShooter:
        m_flags = it->GetAs_bool() ? (m_flags | kFlagRailShooter) : (m_flags & ~kFlagRailShooter);
        break;
      default:
        break;
    }
  }
}

void SentientEnterVehicle::HandleEvents(PXD::CMsg& msg) {
  // The null check comes first, so an entity with no message set does not react. A message that
  // matches is used up here and does not reach the base.
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    EnterVehicle();
    return;
  }
  Base::HandleEvents(msg);
}

// An NPC gets a forced state and may be seated at once; a player is only given the car and a
// request to enter it. Nothing happens if the id does not name a WhiteboxCar or the character is
// neither of the two.
void SentientEnterVehicle::EnterVehicle() {
  auto* car = FindAs<Vehicles::WhiteboxCar>(m_hVehicle, Vehicles::WhiteboxCar::kClassId);
  if (car == nullptr) return;
  Framework::Base* who = Find(m_hCharacter);
  const bool scripted = (m_flags & kFlagScriptedIntoVehicle) != 0;
  if (auto* npc = Framework::_QueryInterface<CombatNPC>(who, CombatNPC::kInterfaceId)) {
    auto* sm = static_cast<CombatNPCStateMachine*>(npc->m_smTree.FindStateMachine(CombatNPCStateMachine::kStateMachineID));
    // An NPC that already has this car is left alone, so a repeated message does not disturb his
    // states. One with a different car goes on and is given the new one.
    if (sm == nullptr || npc->GetVehicle() == car) return;
    npc->m_vehicleSeatPreference = m_SeatPreference;
    SetCharacterFlag(*npc, kCharScriptedIntoVehicle, scripted);
    npc->SetVehicle(car);
    // Whatever was queued is dropped, so the vehicle state added below is next in line; the
    // interrupt flag then forces the change.
    sm->ClearStateQueue();
    const std::uint32_t state = (m_flags & kFlagRailShooter) != 0 ? CombatNPCStateMachine::kStateRailShooter
                                                                  : CombatNPCStateMachine::kStateEnterVehicle;
    sm->AddToStateQueue(state, NPCDecisionMaking::ACTION__UNDEFINED, NPCDecisionMaking::STIMULUS__UNDEFINED, -1.0f,
                        false, false);
    sm->m_interrupt = NPCStateMachine::INTERRUPT_FLAG_FORCESTATE;
    Sentient::ReportChannel().Print("Sentient %08x: scripted into a vehicle, seat preference %d\n", npc->GetUID(),
                                    static_cast<int>(m_SeatPreference));
    // Without this flag the NPC is left to the queued state. With it, the rest of this branch puts
    // him into the seat immediately.
    if ((npc->m_flags & kNPCFlagPlaceInVehicle) == 0) return;
    // Comes before the door locator is copied out of the NPC below.
    VehicleEntrySM::DetermineEntryLocator(npc, car);
    npc->m_characterProxy.SetCollisionState(Havok::CharacterProxy::CS_TRIGGERS_ONLY);
    // Only the door is filled in here. The seat goes into the car's EnterVehicle blank and is read
    // afterwards for the idle animation, so that call has to supply it.
    Vehicles::BaseVehicle::VehicleLocator door, seat;
    door.m_LocatorID = npc->m_vehicleDoorLocator.m_LocatorID;
    door.m_BoneInfo = npc->m_vehicleDoorLocator.m_BoneInfo;
    // The driver's role is asked for only with SEAT_DRIVER. If the car refuses, the NPC still has
    // the car and the state queued above.
    if (!car->EnterVehicle(*npc, m_SeatPreference == SEAT_DRIVER, door, seat)) return;
    car->PlayIdleAnim();
    npc->m_suspendedAnimation = car->GetIdleAnim(seat);
    npc->EnterVehicle(car, true);
  } else if (auto* player = Framework::_QueryInterface<Player>(who, Player::kInterfaceId)) {
    // Stricter than for an NPC: a player who has any vehicle at all, not just this one, is left as
    // he is.
    if (player->GetVehicle() != nullptr) return;
    player->m_vehicleSeatPreference = m_SeatPreference;
    SetCharacterFlag(*player, kCharScriptedIntoVehicle, scripted);
    // The car is stored before the flag that asks for entry is raised, so the request has a
    // vehicle to refer to.
    player->SetFoundVehicle(car);
    player->SetPlayerFlag(kPlayerFlagEnterFoundVehicle);
    Sentient::ReportChannel().Print("Sentient %08x: scripted into a vehicle, seat preference %d\n", player->GetUID(),
                                    static_cast<int>(m_SeatPreference));
  }
}

// ---------------------------------------------------------------------------
// SentientExitVehicle

SentientExitVehicle::~SentientExitVehicle() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* SentientExitVehicle::MakeNew(const PXD::CAttributePacket& packet) {
  return new SentientExitVehicle(packet);
}

bool SentientExitVehicle::QueryInterface(std::uint32_t interfaceId, void*& out) {
  return Answers(*this, kClassId, interfaceId, out) || Base::QueryInterface(interfaceId, out);
}

void SentientExitVehicle::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (ReadMessageAndCharacter(*this, *it)) continue;
    switch (it->GetCommandId()) {
      case kCmdTeleportExit:
        // Kept as a number, but ExitVehicle only asks whether it is zero.
        m_TeleportExit = it->GetAs_s32();
        break;
      default:
        break;
    }
  }
}

void SentientExitVehicle::HandleEvents(PXD::CMsg& msg) {
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    ExitVehicle();
    return;
  }
  Base::HandleEvents(msg);
}

void SentientExitVehicle::ExitVehicle() {
  Framework::Base* who = Find(m_hCharacter);
  if (auto* npc = Framework::_QueryInterface<CombatNPC>(who, CombatNPC::kInterfaceId)) {
    // The flag is raised before the call, so it is already set while the exit runs.
    npc->m_GameplayFlags |= SENTIENT_FLAG_MUST_EXIT_VEHICLE;
    npc->ExitVehicle();
    // Replaces the seat a scripted entry may have stored, so that choice does not carry over; the
    // player's branch does the same.
    npc->m_vehicleSeatPreference = SEAT_CLOSEST_FRONT;
  } else if (auto* player = Framework::_QueryInterface<Player>(who, Player::kInterfaceId)) {
    // Zero only marks the car with an exit request, and only if the player has the vehicle state
    // machine and a WhiteboxCar. Any other value takes him out immediately, provided he is flagged
    // as in a vehicle.
    if (m_TeleportExit == 0) {
      // The cast gives null both for no vehicle and for one of another kind, and the check below
      // covers the two together.
      auto* car = dynamic_cast<Vehicles::WhiteboxCar*>(player->GetVehicle());
      if (player->m_smTree.FindStateMachine(PlayerVehicleSM::kStateMachineID) != nullptr && car != nullptr)
        car->m_VehicleFlags |= Vehicles::WhiteboxCar::kVehicleFlagExitRequested;
    } else if (player->GetBehaviorFlag(Sentient::kBehaviorInVehicle)) {
      PlayerVehicleSM::InstantExitVehicle(player);
    }
    player->m_vehicleSeatPreference = SEAT_CLOSEST_FRONT;
  } else {
    // Neither an NPC nor a player was found, so nothing changed and nothing is reported.
    return;
  }
  if (auto* s = Framework::_QueryInterface<Sentient>(who, Sentient::kInterfaceId))
    Sentient::ReportChannel().Print("Sentient %08x: scripted out of its vehicle%s\n", s->GetUID(),
                                    m_TeleportExit != 0 ? " at once" : "");
}

// ---------------------------------------------------------------------------
// SentientSetTargetable

SentientSetTargetable::~SentientSetTargetable() { Framework::Modules::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* SentientSetTargetable::MakeNew(const PXD::CAttributePacket& packet) {
  return new SentientSetTargetable(packet);
}

bool SentientSetTargetable::QueryInterface(std::uint32_t interfaceId, void*& out) {
  return Answers(*this, kClassId, interfaceId, out) || Base::QueryInterface(interfaceId, out);
}

void SentientSetTargetable::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (ReadMessageAndCharacter(*this, *it)) continue;
    switch (it->GetCommandId()) {
      case kCmdTargetable:
        m_bTargetable = it->GetAs_bool();
        break;
      default:
        break;
    }
  }
}

void SentientSetTargetable::HandleEvents(PXD::CMsg& msg) {
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    if (Sentient* s = FindAs<Sentient>(m_hCharacter, Sentient::kInterfaceId)) {
      // The stored flag has the opposite sense: m_bTargetable false sets it, true clears it.
      SetCharacterFlag(*s, Sentient::kCharNotTargetable, !m_bTargetable);
      Sentient::ReportChannel().Print("Sentient %08x: %s\n", s->GetUID(),
                                      m_bTargetable ? "targetable" : "not targetable");
    }
    // The message counts as handled even when the character could not be found.
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// TestSentientAttributes

TestSentientAttributes::~TestSentientAttributes() {
  // The input event is linked to this handler, so its release needs the object; the two output
  // events are only registered ids and are released without it.
  Framework::Modules::ReleaseLinkedId(*this, m_inputEvent);
  Framework::Modules::ReleaseRegisteredId(m_outputSuccessEvent);
  Framework::Modules::ReleaseRegisteredId(m_outputFailureEvent);
}

PXD::CAttributeHandler* TestSentientAttributes::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestSentientAttributes(packet);
}

bool TestSentientAttributes::QueryInterface(std::uint32_t interfaceId, void*& out) {
  return Answers(*this, kClassId, interfaceId, out) || Base::QueryInterface(interfaceId, out);
}

void TestSentientAttributes::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdInputEvent:
        ReplaceLinkedMsg(m_inputEvent, it->GetAs_char_ptr());
        break;
      case kCmdOutputSuccessEvent:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_outputSuccessEvent, it->GetAs_char_ptr());
        break;
      case kCmdOutputFailureEvent:
        PXD::CEventHandler::ReplaceRegisteredMsg(m_outputFailureEvent, it->GetAs_char_ptr());
        break;
      case kCmdTestSentient:
        m_testSentientGUID = it->GetAs_PXDGUID();
        break;
      case kCmdTestType:
        // Any number is accepted here. Test() can pass only for SENTATTR_IS_FEMALE, so another
        // value leads to the failure answer.
        m_sentientAttrTestType = static_cast<SentientAttrTestType>(it->GetAs_u32());
        break;
      default:
        break;
    }
  }
  // An object with no character to test deletes itself, so the id has to arrive by the end of the
  // first packet. This must stay the last statement, as the members may be gone after it.
  if (m_testSentientGUID.IsClear()) PXD::CEventHandler::Delete(this);
}

bool TestSentientAttributes::Test() const {
  // Asks for an NPC, so a player, like an id that finds nothing, fails the test.
  const NPC* npc = FindAs<NPC>(m_testSentientGUID, NPC::kInterfaceId);
  return npc != nullptr && m_sentientAttrTestType == SENTATTR_IS_FEMALE &&
         (npc->m_PXDflags.mFlags & kPXDFlagFemale) != 0;
}

void TestSentientAttributes::HandleEvents(PXD::CMsg& msg) {
  // The base sees every message here, the matching one included, unlike in the three entities
  // above.
  Base::HandleEvents(msg);
  // m_bAnswering drops an input event that arrives while the answer is being sent. If the success
  // event were the same as the input event and delivered at once, the test would otherwise call
  // itself without end.
  if (m_bAnswering || m_inputEvent.IsNull() || !msg.IsMsg(m_inputEvent)) return;
  const bool passed = Test();
  const PXD::CEventId& answer = passed ? m_outputSuccessEvent : m_outputFailureEvent;
  Sentient* tested = FindAs<Sentient>(m_testSentientGUID, Sentient::kInterfaceId);
  Sentient::ReportChannel().Print("Sentient %08x: attribute test %d %s%s\n", tested != nullptr ? tested->GetUID() : 0u,
                                  static_cast<int>(m_sentientAttrTestType), passed ? "passed" : "failed",
                                  answer.IsNull() ? ", no answer sent" : "");
  // With no event set for this outcome the test ends here, after the report.
  if (answer.IsNull()) return;
  m_bAnswering = true;
  // The scheduler gets the answer with a delay of 0 when there is one; otherwise it is sent
  // directly.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(answer, nullptr, 0.0f, nullptr, 0);
  else
    PXD::SendMsg(answer);
  // The guard covers the send call alone; an input event delivered later is tested as usual.
  m_bAnswering = false;
}

}  // namespace TULM::Modules
