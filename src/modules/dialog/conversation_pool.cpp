/*
 * Keeps weighted sets of conversation boxes and hands one to a pair of speakers. A pool reads its
 * genders, boxes and weights from attribute packets; it enters the manager's list on its first
 * packet or on an event, and leaves it on an event or on destruction. A caller goes through
 * FindConversation, which takes the first listed pool whose genders fit and has that pool draw a
 * box. The list holds plain pointers, so a pool has to leave it before it dies.
 */
#include "modules/dialog/conversation_pool.h"

#include "engine/core/random.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/dialog/chatter_box.h"
#include "modules/dialog/conversation_pool_manager.h"

namespace TULM::Modules {

namespace {

bool Usable(const Common::guid128_t& guid) { return guid.IsValid() && !guid.IsClear(); }

bool IsMaleOrAny(ConversationTargetGender g) { return g == CONVTARGET_MALE || g == CONVTARGET_ANY; }
bool IsFemaleOrAny(ConversationTargetGender g) { return g == CONVGENDER_FEMALE || g == CONVTARGET_ANY; }

}  // namespace

// ---- the pool ----

ConversationPool::~ConversationPool() {
  if (ConversationPoolManager* manager = ConversationPoolManager::GetSingletonPtr()) manager->UnregisterPool(this);
  Framework::Modules::ReleaseLinkedId(*this, m_registerEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_unregisterEvent);
}

PXD::CAttributeHandler* ConversationPool::MakeNew(const PXD::CAttributePacket& packet) {
  return new ConversationPool(packet);
}

bool ConversationPool::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void ConversationPool::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    switch (id) {
      case kFlags:
        m_flags = it->GetAs_u32();
        break;
      case kRegisterEvent:
        Framework::Modules::RelinkMsg(*this, m_registerEvent, it->GetAs_char_ptr());
        break;
      case kUnregisterEvent:
        Framework::Modules::RelinkMsg(*this, m_unregisterEvent, it->GetAs_char_ptr());
        break;
      case kGender1:
        m_gender1 = static_cast<ConversationTargetGender>(it->GetAs_u32());
        break;
      case kGender2:
        m_gender2 = static_cast<ConversationTargetGender>(it->GetAs_u32());
        break;
      case kContext:
        m_context = static_cast<ConversationContext>(it->GetAs_u32());
        break;
      default:
        // Even offsets are boxes, odd ones weights: id 9 has offset 3, so it sets the weight of
        // box 1 (3 / 2). Ids outside 6 to 21 are ignored, which keeps the index below kNumBoxes.
        if (id < kFirstBox || id >= kEndBoxes) break;
        if ((id - kFirstBox) % 2 == 0)
          m_chatterbox[(id - kFirstBox) / 2] = it->GetAs_PXDGUID();
        else
          m_fWeight[(id - kFirstBox) / 2] = it->GetAs_f32();
        break;
    }
  }
  // Summed afresh after the whole packet, since a box and its weight are separate commands. The
  // entries left out here must be the ones GetConversation skips, or the draw would no longer
  // match the weights.
  m_fTotalWeight = 0.0f;
  for (std::uint32_t i = 0; i < kNumBoxes; ++i)
    if (Usable(m_chatterbox[i])) m_fTotalWeight += m_fWeight[i];
  // Done after the loop, so that the first packet's own kFlags can switch registration off. Later
  // packets don't register again and so don't move the pool to the end of the list.
  if (m_bInitialRegister != 0) {
    m_bInitialRegister = 0;
    if ((m_flags & kRegisterWhenCreated) != 0)
      if (ConversationPoolManager* manager = ConversationPoolManager::GetSingletonPtr()) manager->RegisterPool(this);
  }
}

void ConversationPool::HandleEvents(PXD::CMsg& msg) {
  ConversationPoolManager* manager = ConversationPoolManager::GetSingletonPtr();
  // A matching message is consumed even when the flag forbids acting on it, so Base doesn't see
  // it. If both events have the same id, registering wins.
  if (m_registerEvent.IsValid() && msg.IsMsg(m_registerEvent)) {
    if ((m_flags & kRegisterOnEvent) != 0 && manager != nullptr) manager->RegisterPool(this);
    return;
  }
  if (m_unregisterEvent.IsValid() && msg.IsMsg(m_unregisterEvent)) {
    if ((m_flags & kUnregisterOnEvent) != 0 && manager != nullptr) manager->UnregisterPool(this);
    return;
  }
  Base::HandleEvents(msg);
}

bool ConversationPool::MeetsCriteria(std::uint32_t criteria) const {
  const ConversationTargetGender g1 = m_gender1;
  const ConversationTargetGender g2 = m_gender2;
  switch (criteria) {
    case CONVGC_2ANY:
      return true;
    case CONVGC_2MALE:
      return IsMaleOrAny(g1) && IsMaleOrAny(g2);
    case CONVGC_2FEMALE:
      return IsFemaleOrAny(g1) && IsFemaleOrAny(g2);
    case CONVGC_FEMALE_EITHER_MALE_EITHER:
      // Two different genders pass in either order, and so does a pair containing CONVTARGET_ANY.
      // Male with male fails.
      return g1 != g2 || g1 == CONVTARGET_ANY || g2 == CONVTARGET_ANY;
    case CONVGC_FEMALE_FIRST_MALE_SECOND:
      return IsFemaleOrAny(g1) && IsMaleOrAny(g2);
    case CONVGC_MALE_FIRST_FEMALE_SECOND:
      return IsMaleOrAny(g1) && IsFemaleOrAny(g2);
    default:
      return false;
  }
}

ChatterBoxBase* ConversationPool::GetConversation() const {
  // The first running sum above the target wins. Weights 1 and 3 total 4; a draw of one half gives
  // target 2, the sum 1 is not above it, the sum 4 is, so the second box is taken. If the winner
  // can't be resolved to a chatter box, only the entries after it are tried, so the result can be
  // null although an earlier box exists.
  const float target = m_fTotalWeight * static_cast<float>(static_cast<double>(ZpRandom()) / 2147483648.0);
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  float sum = 0.0f;
  for (std::uint32_t i = 0; i < kNumBoxes; ++i) {
    if (!Usable(m_chatterbox[i])) continue;
    sum += m_fWeight[i];
    if (sum <= target || sim == nullptr) continue;
    if (auto* box = Framework::_QueryInterface<ChatterBoxBase>(sim->FindBase(m_chatterbox[i]), ChatterBoxBase::kInterfaceId))
      return box;
  }
  return nullptr;
}

// ---- the manager ----

ConversationPoolManager::ConversationPoolManager()
    : m_conversationpools(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{}) {}

void ConversationPoolManager::RegisterPool(ConversationPool* pool) {
  // Removing first keeps a pool that registers again from being listed twice.
  m_conversationpools.Remove(pool);
  m_conversationpools.Append(pool);
}

void ConversationPoolManager::UnregisterPool(ConversationPool* pool) { m_conversationpools.Remove(pool); }

ConversationPool* ConversationPoolManager::FindConversationPool(std::uint32_t criteria, std::uint32_t) const {
  for (ConversationPool* pool : m_conversationpools)
    if (pool->MeetsCriteria(criteria)) return pool;
  return nullptr;
}

ChatterBoxBase* ConversationPoolManager::FindConversation(std::uint32_t criteria, std::uint32_t context) const {
  ConversationPool* pool = FindConversationPool(criteria, context);
  // One draw from one pool: when the drawn box is active, neither a second draw nor another pool
  // is tried.
  ChatterBoxBase* box = pool != nullptr ? pool->GetConversation() : nullptr;
  return box != nullptr && !box->IsActive() ? box : nullptr;
}

}  // namespace TULM::Modules
