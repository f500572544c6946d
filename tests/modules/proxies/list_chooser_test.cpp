// List choosers and entity proxies: choices by family, strength and
// vendetta, chains of lists, lists made for one question, the chain limit;
// a proxy's blocked and failed creations, its checks of what was created
// and the death message of a character known dead.
#include <gtest/gtest.h>

#include "../generic/level_script_world.h"
#include "framework/core/class_factory.h"
#include "modules/families/family_manager.h"
#include "modules/proxies/entity_proxy.h"
#include "modules/proxies/list_chooser.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
using M::GenericListChooser;
using M::ListChoiceInfo;

template <typename T>
void RegisterClass(const char* name) {
  PXD::CClassFactory::RegisterClass(TULM::Common::HashString_SDBM(name), name, &T::MakeNew, sizeof(T));
}

std::vector<std::uint8_t> ListPacket(const char* className, const guid128_t& id,
                                     const std::vector<std::pair<std::uint32_t, guid128_t>>& entries) {
  W::ChunkedPacketWriter w(className);
  w.InstanceId(id);
  w.Section(className);
  for (const auto& [c, entry] : entries) w.Guid(c, entry);
  return w.Finish();
}

class ListChoosers : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    if (HasFatalFailure()) return;
    RegisterClass<M::FamilyListChooser>("FamilyListChooser");
    RegisterClass<M::FamilystrengthListChooser>("FamilystrengthListChooser");
    RegisterClass<M::VendettaListChooser>("VendettaListChooser");
    families = std::make_unique<M::FamilyManager>(1u);
  }
  void TearDown() override {
    families.reset();
    LevelWorld::TearDown();
  }
  const guid128_t* Choose(M::FamilyType family, const guid128_t& list) {
    ListChoiceInfo info;
    info.m_Family = family;
    return GenericListChooser::ChooseEntry(&info, &list, kStream);
  }
  std::unique_ptr<M::FamilyManager> families;
};

const guid128_t kFamilyList(0x7C0, 0, 0, 1);
const guid128_t kVendettaList(0x7C0, 0, 0, 2);
const guid128_t kStrength4(0x7C0, 0, 0, 3);
const guid128_t kStrength3(0x7C0, 0, 0, 4);
const guid128_t kLoop(0x7C0, 0, 0, 5);
const guid128_t kGangsterA(0x7C1, 0, 0, 1);
const guid128_t kGangsterB(0x7C1, 0, 0, 2);
const guid128_t kGangsterC(0x7C1, 0, 0, 3);

TEST_F(ListChoosers, AFamilyListAnswersEachFamilyAndFollowsAChainedVendettaList) {
  Store({ListPacket("FamilyListChooser", kFamilyList, {{0, kGangsterA}, {1, kVendettaList}}),
         ListPacket("VendettaListChooser", kVendettaList, {{0, kGangsterB}, {1, kGangsterC}})});
  ASSERT_NE(sim->GetAttributePacket(kFamilyList), nullptr);
  EXPECT_EQ(sim->GetAttributePacket(kFamilyList)->GetIdOfClassToCreate(), M::FamilyListChooser::kClassId);
  const guid128_t* a = Choose(M::FAMILY_TYPE_VANTORRE, kFamilyList);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, kGangsterA);
  families->SetRawVendettaLevel(M::FAMILY_TYPE_MALDESSI, 250.0f, true, false);  // level 1
  const guid128_t* c = Choose(M::FAMILY_TYPE_MALDESSI, kFamilyList);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*c, kGangsterC) << "the vendetta list decides at level 1";
  const guid128_t* none = Choose(M::FAMILY_TYPE_NONE, kFamilyList);
  ASSERT_NE(none, nullptr);
  EXPECT_TRUE(none->IsClear()) << "index 0 is never filled";
  EXPECT_EQ(Choose(M::FAMILY_TYPE_PELIZZO, kFamilyList), nullptr) << "beyond the filled part";
  const guid128_t* direct = Choose(M::FAMILY_TYPE_VANTORRE, kGangsterA);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(*direct, kGangsterA) << "a spawn id comes back unchanged";
  EXPECT_EQ(GenericListChooser::ChooseEntry(nullptr, nullptr, kStream), nullptr);
}

TEST_F(ListChoosers, AListMadeForTheQuestionGoesAgainAndALiveOneStays) {
  Store({ListPacket("FamilyListChooser", kFamilyList, {{0, kGangsterA}})});
  Choose(M::FAMILY_TYPE_VANTORRE, kFamilyList);
  Flush();
  EXPECT_EQ(sim->Find(kFamilyList), nullptr) << "made, asked and deleted";
  bool found = true;
  PXD::CAttributeHandler* live = sim->FindOrCreateAttributeHandler(kFamilyList, found);
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(found);
  const guid128_t* a = Choose(M::FAMILY_TYPE_VANTORRE, kFamilyList);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, kGangsterA);
  Flush();
  EXPECT_EQ(sim->Find(kFamilyList), live) << "a live list is kept";
  owned.emplace_back(Base::SafeCastToBasePtr(live));
}

TEST_F(ListChoosers, AStrengthListAtLevelThreeNeedsAFourthEntryAndALoopStopsAtTheLimit) {
  Store({ListPacket("FamilystrengthListChooser", kStrength4,
                    {{0, kGangsterA}, {1, kGangsterA}, {2, kGangsterB}, {3, kGangsterC}, {9, kGangsterB}}),
         ListPacket("FamilystrengthListChooser", kStrength3, {{0, kGangsterA}, {1, kGangsterA}, {2, kGangsterB}}),
         ListPacket("FamilyListChooser", kLoop, {{0, kLoop}})});
  families->SetRawFamilyStrength(M::FAMILY_TYPE_OSTARRO, 7000.0f);  // level 3
  const guid128_t* fourth = Choose(M::FAMILY_TYPE_OSTARRO, kStrength4);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(*fourth, kGangsterC);
  EXPECT_EQ(Choose(M::FAMILY_TYPE_OSTARRO, kStrength3), nullptr);
  EXPECT_EQ(Choose(M::FAMILY_TYPE_VANTORRE, kLoop), nullptr) << "a list that names itself";
  Flush();
}

// A created character of the class a gangster proxy asks for.
class Gangster : public TULM::Framework::Entity {
 public:
  Gangster(const PXD::CAttributePacket& packet, std::uint16_t priority) : Entity(packet, priority) {}
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id == M::BuildingGangsterProxy::kSpawnClassId) {
      out = this;
      return true;
    }
    return Entity::QueryInterface(id, out);
  }
};

class Proxies : public LevelWorld {
 protected:
  M::BuildingGangsterProxy* Proxy(const guid128_t& id, const char* deathName = nullptr) {
    W::ChunkedPacketWriter w("BuildingGangsterProxy");
    w.InstanceId(id);
    if (deathName != nullptr) w.Section("Sentient").Text(51, deathName).Text(51, "iMsgNotThisOne");
    w.Section("BuildingGangsterProxy").Guid(1, kFamilyList);
    return Place<M::BuildingGangsterProxy>(w.Finish());
  }
  template <typename T>
  T* Made(const guid128_t& id) {
    W::ChunkedPacketWriter w("Entity");
    w.InstanceId(id);
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    auto* e = new T(packet, 0x4000);
    owned.emplace_back(e);
    return e;
  }
};

// Asks for nothing and hears nothing.
class Owner : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg&) override { ++heard; }
  int heard = 0;
};

TEST_F(Proxies, ABlockedProxyAnswersSixteenAndItsOwnerHearsNothing) {
  M::BuildingGangsterProxy* proxy = Proxy(guid128_t(0x7C2, 0, 0, 1));
  proxy->m_Flags |= M::EntityProxy::kFlagBlocked;
  M::NPC* owner = MakeNPC(guid128_t(0x7C2, 0, 0, 50));
  PXD::CAttributeHandler* out = owner;
  EXPECT_EQ(proxy->Activate(owner, &out), M::ENTITY_PROXY_CREATION_ATTEMPT_BLOCKED);
  EXPECT_EQ(out, nullptr);
  SafePtr<Base> stays(proxy);
  Flush();
  EXPECT_NE(stays.Get(), nullptr) << "a blocked proxy stays";
}

TEST_F(Proxies, AProxyWithNothingToSpawnFailsWithEightAndGoesUnlessPersistent) {
  M::BuildingGangsterProxy* once = Proxy(guid128_t(0x7C2, 0, 0, 2));
  M::BuildingGangsterProxy* persistent = Proxy(guid128_t(0x7C2, 0, 0, 3));
  persistent->m_Flags |= M::EntityProxy::kFlagPersistent;
  SafePtr<Base> a(once), b(persistent);
  EXPECT_EQ(once->Activate(nullptr, nullptr), M::ENTITY_PROXY_INVALID_GUID_FOR_SPAWN) << "no business record";
  EXPECT_EQ(persistent->Create(nullptr), M::ENTITY_PROXY_INVALID_GUID_FOR_SPAWN);
  Flush();
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_NE(b.Get(), nullptr);
}

TEST_F(Proxies, ACreatedEntityOfTheWrongClassIsDeletedAndTheRightOneTakesTheProxysId) {
  const guid128_t proxyId(0x7C2, 0, 0, 4);
  M::BuildingGangsterProxy* proxy = Proxy(proxyId);
  SafePtr<Base> alive(proxy);
  auto* wrong = Made<TULM::Framework::Entity>(guid128_t(0x7C3, 0, 0, 1));
  SafePtr<Base> wrongAlive(wrong);
  EXPECT_FALSE(proxy->PostCreate(wrong));
  EXPECT_EQ(proxy->m_Flags & M::EntityProxy::kFlagAccepted, 0u);
  Flush();
  EXPECT_EQ(wrongAlive.Get(), nullptr);
  ASSERT_NE(alive.Get(), nullptr) << "the proxy stays for another try";

  auto* right = Made<Gangster>(guid128_t(0x7C3, 0, 0, 2));
  EXPECT_TRUE(proxy->PostCreate(right));
  EXPECT_NE(proxy->m_Flags & M::EntityProxy::kFlagAccepted, 0u);
  EXPECT_EQ(right->GetInstanceId(), proxyId);
  Flush();
  EXPECT_EQ(alive.Get(), nullptr) << "done: the proxy goes";
}

TEST_F(Proxies, AProxyWhoseCharacterIsDeadSendsTheFirstDeathMessageAtPostSpawn) {
  Listener died(Unique("ownerDied"));
  M::BuildingGangsterProxy* proxy = Proxy(guid128_t(0x7C2, 0, 0, 5), died.name());
  proxy->m_Flags |= M::EntityProxy::kFlagDead | M::EntityProxy::kFlagBlocked;
  SafePtr<Base> alive(proxy);
  PXD::SendMsgToEventHandler(m_postSpawn, proxy, nullptr);
  EXPECT_EQ(died.count, 1);
  Flush();
  EXPECT_EQ(alive.Get(), nullptr);
  void* self = nullptr;
  M::BuildingGangsterProxy* other = Proxy(guid128_t(0x7C2, 0, 0, 6));
  EXPECT_TRUE(other->QueryInterface(M::EntityProxy::kClassId, self));
  EXPECT_FALSE(other->QueryInterface(TULM::Framework::Entity::kClassId, self));
  PXD::SendMsgToEventHandler(m_postSpawn, other, nullptr);
  EXPECT_EQ(died.count, 1) << "a living character's proxy sends nothing";
}

}  // namespace
}  // namespace leveltest
