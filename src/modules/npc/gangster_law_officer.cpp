// The two fighting kinds: family gangsters and police officers, with their
// friends, protection, aggression, tints and score events.
#include "framework/core/math_helpers.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/group_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/families/family_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

// A negative handle stands for no group, so nothing is a member of it.
bool InGroup(const Framework::Entity& e, int handle) {
  return handle >= 0 && Framework::GroupManager::TestGroupMembership(e, handle);
}

// The id is registered on the first call and kept in the static, so later calls only return it.
PXD::CEventId& PostSpawnMessage() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

// Without a manager the answer is the same as for a position in no neighbourhood.
NeighborhoodType NeighborhoodAt(const ZwV3d& p) {
  const NeighborhoodManager* n = NeighborhoodManager::GetSingletonPtr();
  return n != nullptr ? n->FindNeighborhood(p) : NEIGHBORHOOD_NONE;
}

}  // namespace

// ---------------------------------------------------------------------------
// Gangster

const std::uint32_t Gangster::g_GangsterTintFamilyNames[7][5][3] = {
#define QM_TINT(a) {a, a + 1, a + 2}
    {QM_TINT(0x1C1C8DF6u), QM_TINT(0x1C2E9264u), QM_TINT(0x1C1E8E74u), QM_TINT(0x1C3092E2u), QM_TINT(0x1C1F8EB3u)},
    {QM_TINT(0x01E85060u), QM_TINT(0x01FA54CEu), QM_TINT(0x01EA50DEu), QM_TINT(0x01FC554Cu), QM_TINT(0x01EB511Du)},
    {QM_TINT(0x87C856D7u), QM_TINT(0x87DA5B45u), QM_TINT(0x87CA5755u), QM_TINT(0x87DC5BC3u), QM_TINT(0x87CB5794u)},
    {QM_TINT(0x1930A984u), QM_TINT(0x1942ADF2u), QM_TINT(0x1932AA02u), QM_TINT(0x1944AE70u), QM_TINT(0x1933AA41u)},
    {QM_TINT(0xB6A3B0CCu), QM_TINT(0xB6B5B53Au), QM_TINT(0xB6A5B14Au), QM_TINT(0xB6B7B5B8u), QM_TINT(0xB6A6B189u)},
    {QM_TINT(0x09C7D8D3u), QM_TINT(0x09D9DD41u), QM_TINT(0x09C9D951u), QM_TINT(0x09DBDDBFu), QM_TINT(0x09CAD990u)},
    {QM_TINT(0x7C79135Au), QM_TINT(0x7C8B17C8u), QM_TINT(0x7C7B13D8u), QM_TINT(0x7C8D1846u), QM_TINT(0x7C7C1417u)},
#undef QM_TINT
};

Gangster::~Gangster() { UnLinkTick(); }

PXD::CAttributeHandler* Gangster::MakeNew(const PXD::CAttributePacket& packet) { return new Gangster(packet); }

bool Gangster::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return CombatNPC::QueryInterface(interfaceId, out);
}

// The message is identified before the base class handles it, and alive tells afterwards whether
// this gangster was destroyed meanwhile, in which case no field may be touched. The default death
// event depends on m_familyType, so it is chosen at post-spawn, whereas LawOfficer fills in its
// defaults while reading attributes.
void Gangster::HandleEvents(PXD::CMsg& msg) {
  const bool postSpawn = msg.IsMsg(PostSpawnMessage());
  SafePtr<Gangster> alive(this);
  CombatNPC::HandleEvents(msg);
  if (!postSpawn || alive.Get() == nullptr) return;
  // The designer's score events are kept.
  if (m_deathScoreEvent == 0) m_deathScoreEvent = m_familyType == FAMILY_TYPE_VANTORRE ? kDeathScoreVantorre : kDeathScore;
  if (m_stunScoreEvent == 0) m_stunScoreEvent = kStunScore;
}

// Yields 1 for a friend and 0 otherwise. A handle of 0xFF means no family group, hence no friends.
// Workers are left out even when they belong to the family's group; IsProtectorate covers them
// instead.
float Gangster::IsFriend(const Framework::Entity& other) const {
  return m_familyHandle != 0xFF && InGroup(other, static_cast<int>(m_familyHandle)) &&
                 !InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_WORKER])
             ? 1.0f
             : 0.0f;
}

// Any member of the worker group counts, whatever this gangster's own family is.
bool Gangster::IsProtectorate(const Framework::Entity& other) const {
  return InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_WORKER]);
}

// The level comes from the family's vendetta, not from the place, and is 0 while no FamilyManager
// exists.
int Gangster::GetAggressionLevel() const {
  const FamilyManager* families = FamilyManager::GetSingletonPtr();
  return families != nullptr ? families->GetVendettaOppositionLevel(m_familyType) : 0;
}

// Each call draws a new random tint, so setting the same family again can change the colours.
void Gangster::SetFamily(FamilyType family) {
  CombatNPC::SetFamily(family);
  SetTint(family);
}

// Family and rank count from 1, the table from 0. Family 3, rank 2 and u = 0.5 give 0.5 * 2.999 =
// 1.4995, so index 1 and entry [2][1][1]. A u of 1 still gives 2, and the last test holds larger
// values there; u must not be negative. A family or rank outside the table gives 0, meaning no
// tint.
std::uint32_t Gangster::TintFor(int family, std::uint32_t rank, float u) {
  if (family < FAMILY_TYPE_VANTORRE || family > FAMILY_TYPE_CRIMINAL || rank < 1 || rank > 5) return 0;
  const auto index = static_cast<std::uint32_t>(u * 2.9990234375f);
  return g_GangsterTintFamilyNames[family - 1][rank - 1][index < 3 ? index : 2];
}

void Gangster::SetTint(FamilyType family) {
  const std::uint32_t rank = m_properties[1];
  // The same limits as in TintFor, tested first so that a gangster without a table row keeps its
  // present tint and no random number is drawn.
  if (family < FAMILY_TYPE_VANTORRE || family > FAMILY_TYPE_CRIMINAL || rank < 1 || rank > 5) return;
  Framework::MetaModelInstance* model = GetMetaModelInstance();
  if (model == nullptr) return;
  // The factor keeps u below 1 even for a random value of exactly 1.
  model->ApplyTint(TintFor(family, rank, PXD::RealRand() * 0.99999f));
}

// ---------------------------------------------------------------------------
// LawOfficer

const std::uint32_t LawOfficer::g_LawOfficerTintFamilyNames[4] = {0x3E2F4DA3, 0x3E2F4DA4, 0x3E2F4DA5, 0x3E2F4DA5};

// The event id must exist before LinkMsg can use it, so it is registered here if it is still null.
LawOfficer::LawOfficer(const PXD::CAttributePacket& packet) : CombatNPC(packet) {
  if (iMsgCrimewatchLevelChangeEvent.IsNull())
    PXD::CEventHandler::RegisterMsg(iMsgCrimewatchLevelChangeEvent, "iMsgCrimewatchLevelChangeEvent");
  LinkMsg(iMsgCrimewatchLevelChangeEvent);
}

// Undoes the LinkMsg of the constructor, so the two must change together.
LawOfficer::~LawOfficer() {
  UnLinkTick();
  UnLinkMsg(iMsgCrimewatchLevelChangeEvent);
}

PXD::CAttributeHandler* LawOfficer::MakeNew(const PXD::CAttributePacket& packet) { return new LawOfficer(packet); }

unsigned int LawOfficer::GetStateMachineService() const { return QuillmoorBaseServices::kLawOfficerStateMachines; }

bool LawOfficer::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kInterfaceId) {
    out = this;
    return true;
  }
  return CombatNPC::QueryInterface(interfaceId, out);
}

// The base class and the ledger item read the packet first; only score events still 0 after that
// get the defaults, so values set by then win.
void LawOfficer::HandleAttributes(const PXD::CAttributePacket& packet) {
  CombatNPC::HandleAttributes(packet);
  m_LedgerItem.HandleLedgerItemAttributes(packet);
  if (m_deathScoreEvent == 0) m_deathScoreEvent = kDeathScore;
  if (m_stunScoreEvent == 0) m_stunScoreEvent = kStunScore;
}

void LawOfficer::HandleEvents(PXD::CMsg& msg) {
  if (!iMsgCrimewatchLevelChangeEvent.IsNull() && msg.IsMsg(iMsgCrimewatchLevelChangeEvent)) {
    // Not passed on: only the officer's own neighbourhood matters.
    const auto* data = static_cast<const CrimewatchLevelChangeEventData*>(msg.pData);
    // The neighbourhood is looked up from the officer's position when the message arrives, so it
    // changes as he moves. A message without data is dropped.
    if (data != nullptr && data->neighborhoodType == NeighborhoodAt(GetPosition())) {
      ++m_crimewatchChanges;
      AdjustPedestrianBehavior();
    }
    return;
  }
  CombatNPC::HandleEvents(msg);
}

// Unlike a gangster, an officer also counts the innocents as friends, even when his own handle is
// 0xFF and he has no family group. Workers are not named here; they are only protected.
float LawOfficer::IsFriend(const Framework::Entity& other) const {
  return (m_familyHandle != 0xFF && InGroup(other, static_cast<int>(m_familyHandle))) ||
                 InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_INNOCENT])
             ? 1.0f
             : 0.0f;
}

// The friends of IsFriend plus the workers, so a new friend group has to be added in both methods.
bool LawOfficer::IsProtectorate(const Framework::Entity& other) const {
  return (m_familyHandle != 0xFF && InGroup(other, static_cast<int>(m_familyHandle))) ||
         InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_INNOCENT]) ||
         InGroup(other, Sentient::m_familyHandles[FAMILY_TYPE_WORKER]);
}

// The level belongs to the neighbourhood the officer stands in at the time of the call, so it can
// differ between calls as he moves; without a manager it is 0.
int LawOfficer::GetAggressionLevel() const {
  const NeighborhoodManager* n = NeighborhoodManager::GetSingletonPtr();
  if (n == nullptr) return 0;
  return n->GetCrimeWatchOppositionLevel(n->FindNeighborhood(GetPosition()));
}

// An officer given no family joins the law, and both the base class and SetTint see the replaced
// value.
void LawOfficer::SetFamily(FamilyType family) {
  if (family == FAMILY_TYPE_NONE) family = FAMILY_TYPE_LAW;
  CombatNPC::SetFamily(family);
  SetTint(family);
}

// The family passed in is ignored: the tint follows m_properties[1] alone. A tint of 0 or a
// missing model leaves the looks unchanged.
void LawOfficer::SetTint(FamilyType) {
  const std::uint32_t tint = TintFor(m_properties[1]);
  Framework::MetaModelInstance* model = GetMetaModelInstance();
  if (tint == 0 || model == nullptr) return;
  model->ApplyTint(tint);
}

// The neighbourhood is set before the item enters the ledger. Outside any neighbourhood the item
// keeps the one it had and is still added.
void LawOfficer::AddToPayroll() {
  const NeighborhoodType here = NeighborhoodAt(GetPosition());
  if (here != NEIGHBORHOOD_NONE) m_LedgerItem.SetNeighborhood(here);
  m_LedgerItem.AddToLedger();
}

}  // namespace TULM::Modules
