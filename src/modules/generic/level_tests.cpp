/*
 * Implements small level objects that test a condition and send a message with the answer. Their
 * settings arrive as attributes: input messages are linked so the object receives them, output
 * messages are only registered so it can send them, and the destructors release both.
 * TestCrimeWatch polls on each running tick, while the others wait for a message and mostly take
 * their subject from its payload. TestVehicleOccupancy can answer on request or react to vehicle
 * events. Positive answers are also printed to the report channel.
 */
#include "modules/weapons/damage_queries.h"
#include "modules/generic/level_tests.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/math_helpers.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/weapons/damage_data.h"
#include "physics/base_vehicle.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

namespace FM = Framework::Modules;
using Common::guid128_t;

// The report of a test's answer: the test's id and what it was about.
void ReportAnswer(const char* test, const Framework::Base& self, const char* answer, const Framework::Base* about) {
  // Prints one word of each id, enough to tell objects apart in a log; a null subject prints as
  // 00000000.
  Framework::SimManager::ReportChannel().Print("%s %08X: %s (%08X)\n", test, self.GetInstanceId().m_data[3], answer,
                                               about != nullptr ? about->GetInstanceId().m_data[3] : 0u);
}

// Null both when the object is not found and when there is no simulation manager, so callers treat
// the two alike.
Framework::Base* FindLive(const guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  return sim != nullptr ? sim->FindBase(id) : nullptr;
}

// The object a BasePtrMsgData payload names, or null.
Framework::Base* PayloadBase(const PXD::CMsg& msg) {
  // The payload is untyped and the cast is not checked, so a message linked as a test's input must
  // carry BasePtrMsgData or nothing.
  auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
  return data != nullptr ? data->GetBase() : nullptr;
}

// A null id means the output was not configured and nothing is sent. The object may be null. The
// payload is a local, so its address is valid only until this function returns.
void SendNaming(const PXD::CEventId& id, Framework::Base* object, const char* sender) {
  if (id.IsNull()) return;
  Framework::BasePtrMsgData payload(object);
  FM::SendOutput(id, &payload, sender);
}

}  // namespace

// ---------------------------------------------------------------------------
// TestCrimeWatch

TestCrimeWatch::TestCrimeWatch(const PXD::CAttributePacket& packet) : Base(packet) {
  // Seeds the generator that Update draws from. Objects built in the same millisecond pass the
  // same seed.
  PXD::RuntimeSrand(Time::g_simTimeElapsedMSec);
  LinkMsg(PXD::iMsgRunningTick);
}

TestCrimeWatch::~TestCrimeWatch() {
  while (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  FM::ReleaseRegisteredId(m_target);
}

PXD::CAttributeHandler* TestCrimeWatch::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestCrimeWatch(packet);
}

void TestCrimeWatch::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTarget: FM::ReplaceRegistration(m_target, it->GetAs_char_ptr()); break;
      case kCmdNeighborhood: m_neighborhood = it->GetAs_u32(); break;
      // Compared with a draw between 0 and 1, so it is a fraction: 0.25 is a quarter, not 25.
      case kCmdSpawnPercentage: m_spawnPercentage = it->GetAs_f32(); break;
      case kCmdThreshold: m_cwThreshold = it->GetAs_s32(); break;
      default: break;
    }
  }
}

void TestCrimeWatch::Update() {
  const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  const std::int32_t level = hoods != nullptr ? hoods->GetCrimeWatchOppositionLevel(static_cast<NeighborhoodType>(m_neighborhood)) : 0;
  // Only a change of level is acted on, so a level that stays above the threshold gets one draw,
  // not one per tick.
  if (level == m_lastMonitoredLevel) return;
  // The direction of the change does not matter: with a threshold of 3, a fall from 5 to 4 draws
  // again.
  if (level >= m_cwThreshold) {
    // Scales a draw of 0..32767 to 0..1. With m_spawnPercentage at 0.25, a draw of 8000 gives
    // 0.244 and passes, while 9000 gives 0.275 and fails.
    const float r = static_cast<float>(PXD::RuntimeRand()) / 32767.0f;
    if (r <= m_spawnPercentage && !m_target.IsNull()) {
      ReportAnswer("TestCrimeWatch", *this, "crime watch reached its threshold", nullptr);
      PXD::SendMsg(m_target);
    }
  }
  // Stored even when the draw failed, so there is no second try until the level changes again.
  m_lastMonitoredLevel = level;
}

void TestCrimeWatch::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    Update();
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// TestEntityExists

TestEntityExists::~TestEntityExists() {
  FM::ReleaseLinkedId(*this, m_targetName);
  FM::ReleaseRegisteredId(m_existTarget);
  FM::ReleaseRegisteredId(m_noExistTarget);
}

PXD::CAttributeHandler* TestEntityExists::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestEntityExists(packet);
}

void TestEntityExists::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: FM::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdQueryEntity: m_queryEntityGuid = it->GetAs_PXDGUID(); break;
      case kCmdExistTarget: FM::ReplaceRegistration(m_existTarget, it->GetAs_char_ptr()); break;
      case kCmdNoExistTarget: FM::ReplaceRegistration(m_noExistTarget, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
  // Checked after the whole packet is read, so the order of the commands does not matter. Without
  // a usable id the object has nothing to look up and removes itself.
  if (m_queryEntityGuid.IsClear() || !m_queryEntityGuid.IsValid()) PXD::CEventHandler::Delete(this);
}

void TestEntityExists::HandleEvents(PXD::CMsg& msg) {
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    // Looked up anew for each message, so the answer can change during the object's life.
    const bool exists = FindLive(m_queryEntityGuid) != nullptr;
    ReportAnswer("TestEntityExists", *this, exists ? "exists" : "does not exist", PayloadBase(msg));
    const PXD::CEventId& answer = exists ? m_existTarget : m_noExistTarget;
    // Forwards the payload of the incoming message, so receivers learn who triggered the test, not
    // which entity was queried.
    FM::SendOutput(answer, msg.pData, "TestEntityExists");
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// TestLastDamage

TestLastDamage::~TestLastDamage() {
  FM::ReleaseLinkedId(*this, m_targetName);
  FM::ReleaseRegisteredId(m_target);
}

PXD::CAttributeHandler* TestLastDamage::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestLastDamage(packet);
}

void TestLastDamage::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: FM::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdTarget: FM::ReplaceRegistration(m_target, it->GetAs_char_ptr()); break;
      // Given in percent and kept as a fraction: 25 becomes 0.25, which Passes multiplies by the
      // entity's maximum health.
      case kCmdHealthPercentage: m_HealthThreshold = it->GetAs_f32() * 0.01f; break;
      case kCmdCondition: m_uiCondition = it->GetAs_u32(); break;
      case kCmdDamageMask: m_damageMask = it->GetAs_u32(); break;
      case kCmdConstraint: m_damageConstraint = it->GetAs_u32(); break;
      default: break;
    }
  }
}

// Health, damage mask and constraint must all hold. An entity that is not a Sentient fails.
bool TestLastDamage::Passes(Framework::Base* entity) const {
  const Sentient* s = Framework::_QueryInterface<Sentient>(entity, Sentient::kInterfaceId);
  if (s == nullptr) return false;
  const float threshold = m_HealthThreshold * s->GetMaxHealth();
  const float health = s->m_health;
  // The condition bits combine, so kBelow with kAt means at or below. With a maximum of 200 and a
  // fraction of 0.25 the threshold is 50, and a health of exactly 50 needs kAt. With none of the
  // three bits set, nothing passes.
  const bool healthOk = ((m_uiCondition & kBelow) != 0 && health < threshold) ||
                        ((m_uiCondition & kAt) != 0 && health == threshold) ||
                        ((m_uiCondition & kAbove) != 0 && health > threshold);
  if (!healthOk) return false;
  // One shared bit is enough; a mask of 0 rejects every entity.
  if ((s->m_lastDamageRecord.GetDamageMask() & m_damageMask) == 0) return false;
  if ((m_damageConstraint & LAST_DAMAGE_CONSTRAINT_PLAYER) != 0 && WeaponUtils::GetLastInflictorOfType(s, Player::kInterfaceId) == nullptr) return false;
  return true;
}

void TestLastDamage::HandleEvents(PXD::CMsg& msg) {
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    // A failed test sends nothing, and the message does not go on to Base.
    if (!Passes(PayloadBase(msg))) return;
    ReportAnswer("TestLastDamage", *this, "passes", PayloadBase(msg));
    FM::SendOutput(m_target, msg.pData, "TestLastDamage");
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// TestPlayerInput

const InputButtonPair g_buttonMapArray[16] = {
    {INPUT_START, 0x1000},
    {INPUT_SELECT_XBOX_BACK, 0x2000},
    {INPUT_LEFT_BOTTOM_XBOX_WHITE, 0x200},
    {INPUT_LEFT_TOP_XBOX_LEFT_SHOULDER, 0x100},
    {INPUT_RIGHT_BOTTOM_XBOX_BLACK, 0x800},
    {INPUT_RIGHT_TOP_XBOX_RIGHT_SHOULDER, 0x400},
    {INPUT_LEFT_DPAD_LEFT, 0x4},
    {INPUT_LEFT_DPAD_RIGHT, 0x8},
    {INPUT_LEFT_DPAD_UP, 0x1},
    {INPUT_LEFT_DPAD_DOWN, 0x2},
    {INPUT_RIGHT_DPAD_LEFT_XBOX_X, 0x40},
    {INPUT_RIGHT_DPAD_RIGHT_XBOX_B, 0x80},
    {INPUT_RIGHT_DPAD_UP_XBOX_Y, 0x10},
    {INPUT_RIGHT_DPAD_DOWN_XBOX_A, 0x20},
    {INPUT_LEFT_STICK, 0x4000},
    {INPUT_RIGHT_STICK, 0x8000},
};

// Any one of the requested conditions is enough. A gun or melee weapon counts only while the item
// is drawn.
bool TestPlayerInputSpecial(std::uint32_t pattern, const Player& player) {
  const bool revealed = player.GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
  const Item* item = player.m_pActiveItem.Get();
  bool result = ((pattern & INPUT_SPECIAL_IS_FREEAIMING) != 0 && player.TestPlayerFlag(PlayerFlags::FreeAiming)) ||
                ((pattern & INPUT_SPECIAL_IS_IN_WALL_COVER) != 0 &&
                 player.GetBehaviorFlag(TestPlayerInput::kBehaviorInWallCover)) ||
                ((pattern & INPUT_SPECIAL_HAS_GUN) != 0 && revealed && player.GetActiveGun() != nullptr) ||
                ((pattern & INPUT_SPECIAL_HAS_MELEE_WEAPON) != 0 && revealed && item != nullptr &&
                 item->m_itemCategory == TestPlayerInput::kCategoryMelee);
  // Negates the combined result, not each condition: free aiming and gun with negate passes only
  // when neither holds. The negate bit alone always passes, since no condition was requested.
  if ((pattern & INPUT_SPECIAL_NEGATE) != 0) result = !result;
  return result;
}

TestPlayerInput::~TestPlayerInput() {
  FM::ReleaseLinkedId(*this, m_inputTargetName);
  FM::ReleaseRegisteredId(m_outputTargetName);
}

PXD::CAttributeHandler* TestPlayerInput::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestPlayerInput(packet);
}

// Translates pattern bits to controller bits through the table: INPUT_START with INPUT_LEFT_STICK
// gives 0x1000 | 0x4000 = 0x5000. Bits without a table entry add nothing.
std::uint16_t TestPlayerInput::ButtonMask(std::uint32_t pattern) {
  std::uint16_t mask = 0;
  for (const InputButtonPair& pair : g_buttonMapArray)
    if ((pattern & pair.pattern) != 0) mask = static_cast<std::uint16_t>(mask | pair.button);
  return mask;
}

void TestPlayerInput::SetPattern(std::uint32_t pattern) {
  m_PlayerInputPattern01 = pattern;
  // The low 16 bits name buttons and the high 16 bits special conditions. The mask is computed
  // once here, so the table is not searched for each message.
  m_buttonMaskToTest01 = ButtonMask(pattern & 0xFFFF);
  // Shared by all objects, so only the first pattern with unknown bits is reported.
  static bool s_reported = false;
  if ((pattern & ~kKnownPatternBits) != 0 && !s_reported) {
    s_reported = true;
    Framework::SimManager::ReportChannel().Print("TestPlayerInput: pattern 0x%08X has bits no test answers\n",
                                                 pattern);
  }
}

void TestPlayerInput::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdInputTarget: FM::RelinkMsg(*this, m_inputTargetName, it->GetAs_char_ptr()); break;
      case kCmdOutputTarget: FM::ReplaceRegistration(m_outputTargetName, it->GetAs_char_ptr()); break;
      case kCmdPattern: SetPattern(it->GetAs_u32()); break;
      case kCmdWaitTime: m_waitTime = it->GetAs_f32(); break;
      default: break;
    }
  }
}

void TestPlayerInput::HandleEvents(PXD::CMsg& msg) {
  if (m_inputTargetName.IsNull() || !msg.IsMsg(m_inputTargetName)) {
    Base::HandleEvents(msg);
    return;
  }
  // Any high bit selects the special test, and the buttons in the low half are then not looked at.
  const bool special = (m_PlayerInputPattern01 & 0xFFFF0000u) != 0;
  if (m_buttonMaskToTest01 == 0 && !special) return;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Enforces m_waitTime seconds between passes; 0 means none has passed yet. With a wait of 0.5
  // and a pass at 1000 ms, a message at 1400 ms is dropped and one at 1600 ms is tested. Messages
  // in the same millisecond as the pass are still tested, so several can succeed together.
  if (m_lastTimeTested != 0 && m_lastTimeTested != now &&
      static_cast<float>(now - m_lastTimeTested) * 0.001f < m_waitTime)
    return;
  const Player* player = Framework::_QueryInterface<Player>(PayloadBase(msg), Player::kInterfaceId);
  if (player == nullptr) return;
  bool answer = false;
  if (special) {
    answer = TestPlayerInputSpecial(m_PlayerInputPattern01, *player);
  } else if (const Framework::InputDeviceManager* input = Framework::InputDeviceManager::GetSingletonPtr()) {
    // Reads the controller of the player named in the payload. Without an input manager the answer
    // stays false.
    answer = input->CheckButtonsALL(player->GetControllerID(), m_buttonMaskToTest01, 1);
  }
  if (!answer) return;
  ReportAnswer("TestPlayerInput", *this, "passes", player);
  // Set only on a pass, so failed tests do not start the wait.
  m_lastTimeTested = now;
  FM::SendOutput(m_outputTargetName, msg.pData, "TestPlayerInput");
}

// ---------------------------------------------------------------------------
// TestVehicleOccupancy

TestVehicleOccupancy::~TestVehicleOccupancy() {
  namespace VM = Vehicles::WhiteboxCarMessages;
  // Removes just the links that Activate recorded in m_linkedEvents.
  if ((m_linkedEvents & kEventEnter) != 0) UnLinkMsg(VM::iMsgEnterVehicleEvent);
  if ((m_linkedEvents & kEventExit) != 0) UnLinkMsg(VM::iMsgExitVehicleEvent);
  if ((m_linkedEvents & kEventExited) != 0) UnLinkMsg(VM::iMsgExitedVehicleEvent);
  FM::ReleaseLinkedId(*this, m_inputEvent);
  FM::ReleaseRegisteredId(m_successEvent);
  FM::ReleaseRegisteredId(m_failEvent);
}

PXD::CAttributeHandler* TestVehicleOccupancy::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestVehicleOccupancy(packet);
}

void TestVehicleOccupancy::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdInputEvent: FM::RelinkMsg(*this, m_inputEvent, it->GetAs_char_ptr()); break;
      case kCmdSuccessEvent: FM::ReplaceRegistration(m_successEvent, it->GetAs_char_ptr()); break;
      case kCmdFailEvent: FM::ReplaceRegistration(m_failEvent, it->GetAs_char_ptr()); break;
      case kCmdEventMask: Activate(it->GetAs_u32()); break;
      case kCmdSentient: m_sentientGUID = it->GetAs_PXDGUID(); break;
      case kCmdVehicle: m_vehicleGUID = it->GetAs_PXDGUID(); break;
      case kCmdFlags: m_flags = it->GetAs_u32(); break;
      default: break;
    }
  }
}

bool TestVehicleOccupancy::Activate(std::uint32_t mask) {
  namespace VM = Vehicles::WhiteboxCarMessages;
  // Bit i of the mask stands for ids[i], so this order must match kEventEnter, kEventExit and
  // kEventExited. A mask of 5 asks for the first and the third.
  PXD::CEventId* ids[3] = {&VM::iMsgEnterVehicleEvent, &VM::iMsgExitVehicleEvent, &VM::iMsgExitedVehicleEvent};
  bool linked = false;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t bit = 1u << i;
    // Skipping events already linked keeps one link for each recorded bit, which the destructor's
    // single UnLinkMsg relies on.
    if ((mask & bit) == 0 || (m_linkedEvents & bit) != 0 || ids[i]->IsNull()) continue;
    if (LinkMsg(*ids[i])) {
      m_linkedEvents |= bit;
      linked = true;
    }
  }
  // Removes the object when this call added no link, which includes a mask of 0 and a mask whose
  // events were all linked before.
  if (!linked) PXD::CEventHandler::Delete(this);
  return linked;
}

void TestVehicleOccupancy::Answered() {
  // The object answers once and then removes itself, unless kFlagKeepTesting is set.
  if ((m_flags & kFlagKeepTesting) == 0) PXD::CEventHandler::Delete(this);
}

void TestVehicleOccupancy::HandleEvents(PXD::CMsg& msg) {
  namespace VM = Vehicles::WhiteboxCarMessages;
  if (!m_inputEvent.IsNull() && msg.IsMsg(m_inputEvent)) {
    Sentient* s = Framework::_QueryInterface<Sentient>(FindLive(m_sentientGUID), Sentient::kInterfaceId);
    // A missing Sentient or one on foot leaves car null, which counts as not inside and sends
    // m_failEvent.
    const Vehicles::BaseVehicle* car = s != nullptr && s->IsInVehicle() ? s->GetVehicle() : nullptr;
    // An exact comparison: a clear m_vehicleGUID does not stand for any vehicle here, as it does
    // for the vehicle events below.
    const bool inside = car != nullptr && car->GetInstanceId() == m_vehicleGUID;
    ReportAnswer("TestVehicleOccupancy", *this, inside ? "inside" : "not inside", s);
    SendNaming(inside ? m_successEvent : m_failEvent, s, "TestVehicleOccupancy");
    // Comes last because it may delete this object.
    Answered();
    return;
  }
  const bool vehicleEvent = ((m_linkedEvents & kEventEnter) != 0 && msg.IsMsg(VM::iMsgEnterVehicleEvent)) ||
                            ((m_linkedEvents & kEventExit) != 0 && msg.IsMsg(VM::iMsgExitVehicleEvent)) ||
                            ((m_linkedEvents & kEventExited) != 0 && msg.IsMsg(VM::iMsgExitedVehicleEvent));
  if (!vehicleEvent) {
    Base::HandleEvents(msg);
    return;
  }
  // With an input event configured, answers are given only on request and vehicle events are
  // ignored.
  if (!m_inputEvent.IsNull()) return;
  auto* data = static_cast<Vehicles::VehicleOccupancyEventData*>(msg.pData);
  if (data == nullptr) return;
  Framework::Entity* who = data->m_Entity.Get();
  Framework::Entity* car = data->m_Vehicle.Get();
  const auto matches = [](const guid128_t& want, const Framework::Entity* e) {
    // A clear id accepts anything, even a null entity; a set id needs a present entity with that
    // id.
    return want.IsClear() || (e != nullptr && e->GetInstanceId() == want);
  };
  // A vehicle event about others sends neither output and does not use up the test, so the object
  // keeps waiting.
  if (!matches(m_sentientGUID, who) || !matches(m_vehicleGUID, car)) return;
  ReportAnswer("TestVehicleOccupancy", *this, "counted a vehicle event", who);
  SendNaming(m_successEvent, who, "TestVehicleOccupancy");
  Answered();
}

}  // namespace TULM::Modules
