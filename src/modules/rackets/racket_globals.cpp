/*
 * Turns an attack on a truck into a chase that begins some seconds later. ClassHandler passes the
 * level data to ReadAttributes, which fills in the chase configurations and the delay bounds.
 * TriggerTruckChase leads to StartWait, which draws a delay and links the running tick; Tick then
 * counts up until the delay has passed, triggers the chase and drops the link. All of this works
 * on the one singleton, and m_waiting tells whether the tick is linked.
 */
#include "modules/rackets/racket_globals.h"

#include "framework/core/logic.h"
#include "framework/core/math_helpers.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/rackets/racket_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

KZ::Core::Debug::Channel& Channel() { return RacketManager::ReportChannel(); }

// Gives null without a simulation manager, for a clear id, or when the object behind the id does
// not answer as a ChaseConfig, so a slot filled from it may be empty.
ChaseConfig* FindOrCreateChase(const Common::guid128_t& id) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr || id.IsClear()) return nullptr;
  bool found = false;
  Framework::Base* base = Framework::Base::SafeCastToBasePtr(sim->FindOrCreateAttributeHandler(id, found));
  return Framework::_QueryInterface<ChaseConfig>(base, ChaseConfig::kClassId);
}

}  // namespace

// Seeds the generator that StartWait draws from with the elapsed simulation time.
RacketGlobals::RacketGlobals() { PXD::RuntimeSrand(Time::g_simTimeElapsedMSec); }

RacketGlobals::~RacketGlobals() { StopWait(); }

// Each listed family has a bit of its own, so the result can be compared with m_uiFlags; 0 marks a
// family that StartWait refuses.
std::uint32_t RacketGlobals::PendingBitOf(int family) {
  switch (family) {
    case FAMILY_TYPE_RUBECCA: return kPendingRubecca;
    case FAMILY_TYPE_PELIZZO: return kPendingPelizzo;
    case FAMILY_TYPE_OSTARRO: return kPendingOstarro;
    case FAMILY_TYPE_MALDESSI: return kPendingMaldessi;
    case FAMILY_TYPE_ZUZUZAV: return kPendingZuzuzav;
    case FAMILY_TYPE_CRIMINAL: return kPendingCriminal;
    default: return 0;
  }
}

ChaseConfig* RacketGlobals::GetChaseConfig(FamilyType family) const {
  switch (family) {
    case FAMILY_TYPE_RUBECCA: return m_rChaseConfig.Get();
    case FAMILY_TYPE_PELIZZO: return m_pChaseConfig.Get();
    case FAMILY_TYPE_OSTARRO: return m_oChaseConfig.Get();
    case FAMILY_TYPE_MALDESSI: return m_mChaseConfig.Get();
    case FAMILY_TYPE_ZUZUZAV: return m_chChaseConfig.Get();
    case FAMILY_TYPE_CRIMINAL: return m_crChaseConfig.Get();
    default: return nullptr;
  }
}

bool RacketGlobals::ClassHandler(std::uint32_t, const Common::guid128_t&, std::uint32_t,
                                 const PXD::CAttributePacket& packet, std::uint32_t operation) {
  RacketGlobals* globals = GetSingletonPtr();
  // Operations above 1, and calls made while there is no singleton, are passed over, yet the
  // answer is still true.
  if (globals != nullptr && operation <= 1) globals->ReadAttributes(packet);
  return true;
}

void RacketGlobals::ReadAttributes(const PXD::CAttributePacket& packet) {
  // The array order is the attribute order: command 1 fills chases[0], m_rChaseConfig, and command
  // 7 fills chases[6], m_chaseConfigEnd. Reordering it would hand families each other's chases. A
  // command missing from the packet leaves its member as it was.
  SafePtr<ChaseConfig>* chases[] = {&m_rChaseConfig,  &m_pChaseConfig,  &m_oChaseConfig,  &m_mChaseConfig,
                                    &m_chChaseConfig, &m_crChaseConfig, &m_chaseConfigEnd};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == 0) {
      m_racketLootBagGUID = it->GetAs_PXDGUID();
    } else if (id >= 1 && id <= 7) {
      *chases[id - 1] = SafePtr<ChaseConfig>(FindOrCreateChase(it->GetAs_PXDGUID()));
    } else if (id == 8) {
      m_fMinDelay = it->GetAs_f32();
    } else if (id == 9) {
      m_fMaxDelay = it->GetAs_f32();
    }
  }
}

void RacketGlobals::TriggerTruckChase(int family) {
  s_lastTruckChaseFamily = family;
  ++s_numTruckChases;
  if (RacketGlobals* globals = GetSingletonPtr()) globals->StartWait(family);
}

void RacketGlobals::StopWait() {
  // Unlinks only what StartWait has linked, so a second call in a row does nothing.
  if (m_waiting) UnLinkMsg(PXD::iMsgRunningTick);
  m_waiting = false;
}

void RacketGlobals::StartWait(int family) {
  // A new request replaces a running wait. Dropping the old link first keeps the tick linked once,
  // so a frame's time is not counted twice.
  StopWait();
  const std::uint32_t bit = PendingBitOf(family);
  if (bit == 0) return;
  m_waiting = LinkMsg(PXD::iMsgRunningTick);
  // Data may give the bounds the wrong way round, or a range under a second.
  float lo = m_fMinDelay, hi = m_fMaxDelay;
  if (hi < lo) {
    const float t = lo;
    lo = hi;
    hi = t;
    Channel().Print("Rackets: truck chase delays %g to %g: bounds swapped\n", static_cast<double>(m_fMinDelay),
                    static_cast<double>(m_fMaxDelay));
  }
  // The added 1 lets whole-second steps reach both bounds. With 10 and 20 the span is 11, so a
  // draw of 25 gives 25 % 11 = 3 and a delay of 13 seconds. With 0.2 and 0.7 the span is 1.5, n is
  // 1 and the delay is 0.2.
  const float span = 1.0f + hi - lo;
  // Converting a float that unsigned int cannot hold is undefined, and a NaN fails both
  // comparisons; such spans fall back to n = 1, which makes the delay lo itself.
  unsigned int n = span >= 1.0f && span < 4294967296.0f ? static_cast<unsigned int>(span) : 1u;
  if (n < 1) n = 1;
  m_fRandomChaseDelay = lo + static_cast<float>(static_cast<unsigned int>(PXD::RuntimeRand()) % n);
  m_fDelayCounter = 0.0f;
  m_uiFlags |= bit;
}

void RacketGlobals::Tick(float dt) {
  m_fDelayCounter += dt;
  // The chase starts on the first tick past the delay, not on one that lands exactly on it.
  if (m_fDelayCounter <= m_fRandomChaseDelay) return;
  const std::uint32_t bits = m_uiFlags;
  FamilyType family = FAMILY_TYPE_NONE;
  for (FamilyType f : {FAMILY_TYPE_RUBECCA, FAMILY_TYPE_PELIZZO, FAMILY_TYPE_OSTARRO, FAMILY_TYPE_MALDESSI,
                       FAMILY_TYPE_ZUZUZAV, FAMILY_TYPE_CRIMINAL})
    if (bits == PendingBitOf(f)) family = f;
  if (family != FAMILY_TYPE_NONE) {
    // A family whose configuration is not set gives null here, and the wait then ends without a
    // chase.
    if (ChaseConfig* chase = GetChaseConfig(family)) chase->TriggerChase();
  }
  m_uiFlags = 0;
  m_fRandomChaseDelay = 0.0f;
  m_fDelayCounter = 0.0f;
  StopWait();
}

void RacketGlobals::HandleEvents(PXD::CMsg& msg) {
  if (m_waiting && msg.IsMsg(PXD::iMsgRunningTick)) Tick(Time::g_simFrameTimeInSec);
}

void RacketGlobals::EndTruckChase() {
  if (ChaseConfig* chase = m_chaseConfigEnd.Get()) chase->TriggerChase();
}

}  // namespace TULM::Modules
