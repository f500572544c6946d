// List choosers and entity proxies: choices by family, strength and
// vendetta, chains of lists, lists made for one question, the chain limit;
// a proxy's blocked and failed creations, its checks of what was created
// and the death message of a character known dead; a business owner's proxy
// that stays away from a shut, burning or bereaved business; gangsters bound
// to their building and sent at the player while it is on alert.
#include <gtest/gtest.h>

#include "../generic/level_script_world.h"
#include "framework/core/class_factory.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/families/family_manager.h"
#include "modules/proxies/entity_proxy.h"
#include "modules/proxies/list_chooser.h"
#include "writers/bnm_writer.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
using M::GenericListChooser;
using M::ListChoiceInfo;

// The name's SDBM hash becomes the key under which the factory finds `T::MakeNew`. A list chooser
// has to be registered before a test asks about a stored packet of that class.
template <typename T>
void RegisterClass(const char* name) {
  PXD::CClassFactory::RegisterClass(TULM::Common::HashString_SDBM(name), name, &T::MakeNew, sizeof(T));
}

// The class name serves twice, as the packet's class and as its section. The first half of a pair
// is the property id that decides which answer the entry stands for, so {1, x} is the entry for
// family 2 in a family list, or for level 1 in a vendetta list.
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
    // A failed ASSERT in the base set-up leaves just that function, so the check stops this one
    // from building on a half-made world.
    if (HasFatalFailure()) return;
    RegisterClass<M::FamilyListChooser>("FamilyListChooser");
    RegisterClass<M::FamilystrengthListChooser>("FamilystrengthListChooser");
    RegisterClass<M::VendettaListChooser>("VendettaListChooser");
    families = std::make_unique<M::FamilyManager>(1u);
  }
  void TearDown() override {
    // The manager goes before the world does, the reverse of the order in `SetUp`.
    families.reset();
    LevelWorld::TearDown();
  }
  // Two empty answers have to be told apart by the caller: a null pointer means no entry was
  // reached, while a pointer to a clear id means a slot exists that was never filled.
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
// No test stores a list packet under these ids, so a chain of lists ends as soon as it reaches one
// of them.
const guid128_t kGangsterA(0x7C1, 0, 0, 1);
const guid128_t kGangsterB(0x7C1, 0, 0, 2);
const guid128_t kGangsterC(0x7C1, 0, 0, 3);

// Family 1's question ends at entry 0. Family 2 reads property 1, which names another list, and
// the question is put again to that one. The stored position is one above the property id, which
// leaves position 0 empty for the family type NONE.
TEST_F(ListChoosers, AFamilyListAnswersEachFamilyAndFollowsAChainedVendettaList) {
  Store({ListPacket("FamilyListChooser", kFamilyList, {{0, kGangsterA}, {1, kVendettaList}}),
         ListPacket("VendettaListChooser", kVendettaList, {{0, kGangsterB}, {1, kGangsterC}})});
  ASSERT_NE(sim->GetAttributePacket(kFamilyList), nullptr);
  // Confirms that the stored packet really makes a family chooser, so the answers below come from
  // a list and not from an id handed back unchanged.
  EXPECT_EQ(sim->GetAttributePacket(kFamilyList)->GetIdOfClassToCreate(), M::FamilyListChooser::kClassId);
  const guid128_t* a = Choose(M::FAMILY_TYPE_VANTORRE, kFamilyList);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, kGangsterA);
  // Raised before the question because the level is read when the list is asked. B sits at level 0
  // and C at level 1, so getting C shows that the level was used.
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
  // Deletion is deferred: the chooser made for the question is still waiting to go until the
  // flush, so looking it up earlier would prove nothing.
  Flush();
  EXPECT_EQ(sim->Find(kFamilyList), nullptr) << "made, asked and deleted";
  // Starts as true so that the false expected below must have been written by the call.
  bool found = true;
  PXD::CAttributeHandler* live = sim->FindOrCreateAttributeHandler(kFamilyList, found);
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(found);
  const guid128_t* a = Choose(M::FAMILY_TYPE_VANTORRE, kFamilyList);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(*a, kGangsterA);
  Flush();
  EXPECT_EQ(sim->Find(kFamilyList), live) << "a live list is kept";
  // The test made this handler itself and `ChooseEntry` leaves a live list alone, so it is handed
  // to the fixture's owned objects.
  owned.emplace_back(Base::SafeCastToBasePtr(live));
}

// Level 3 reads property 3, the fourth entry. The first list has C there and the second stops at
// property 2, so it answers null instead of falling back to its last entry. Property 9 lies far
// outside the levels and must not disturb the choice.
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
  // Family 1 reads property 0, which leads to the same list again. The limit on the chain ends
  // this with null.
  EXPECT_EQ(Choose(M::FAMILY_TYPE_VANTORRE, kLoop), nullptr) << "a list that names itself";
  Flush();
}

// A created character of the class a gangster proxy asks for.
class Gangster : public TULM::Framework::Entity {
 public:
  Gangster(const PXD::CAttributePacket& packet, std::uint16_t priority) : Entity(packet, priority) {}
  // Answering to the spawn class id is the one difference from a plain entity, and it is what lets
  // `PostCreate` accept this object and refuse the other.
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
    // Two texts share property 51. The listener in the death test waits for the first, so a proxy
    // that took the last one would leave its count at 0.
    if (deathName != nullptr) w.Section("Sentient").Text(51, deathName).Text(51, "iMsgNotThisOne");
    // Property 1 is the list and property 0, the building, is left out. Without a business there
    // is no controlling family to ask the list about, so these proxies have nothing to spawn.
    w.Section("BuildingGangsterProxy").Guid(1, kFamilyList);
    return Place<M::BuildingGangsterProxy>(w.Finish());
  }
  template <typename T>
  T* Made(const guid128_t& id) {
    // The packet says Entity whatever T is, so what sets a made object apart is its C++ type and
    // not its data. `Keep` holds the packet because the object is constructed from a reference to
    // it.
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
  // Preset to a real object, so the null expected afterwards shows that a refused activation
  // clears the result.
  PXD::CAttributeHandler* out = owner;
  EXPECT_EQ(proxy->Activate(owner, &out), M::ENTITY_PROXY_CREATION_ATTEMPT_BLOCKED);
  EXPECT_EQ(out, nullptr);
  // The safe pointer reads null once its object is deleted, which makes it possible to ask about
  // the proxy after the flush.
  SafePtr<Base> stays(proxy);
  Flush();
  EXPECT_NE(stays.Get(), nullptr) << "a blocked proxy stays";
}

TEST_F(Proxies, AProxyWithNothingToSpawnFailsWithEightAndGoesUnlessPersistent) {
  M::BuildingGangsterProxy* once = Proxy(guid128_t(0x7C2, 0, 0, 2));
  M::BuildingGangsterProxy* persistent = Proxy(guid128_t(0x7C2, 0, 0, 3));
  persistent->m_Flags |= M::EntityProxy::kFlagPersistent;
  // Both fail in the same way, one through `Activate` and one through `Create`. The persistent
  // flag alone decides which of them survives the flush.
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
  // A refusal queues the created object for deletion but leaves the proxy unaccepted and alive.
  // The wrong object has to come first here, since an accepted one ends the proxy.
  EXPECT_FALSE(proxy->PostCreate(wrong));
  EXPECT_EQ(proxy->m_Flags & M::EntityProxy::kFlagAccepted, 0u);
  Flush();
  EXPECT_EQ(wrongAlive.Get(), nullptr);
  ASSERT_NE(alive.Get(), nullptr) << "the proxy stays for another try";

  auto* right = Made<Gangster>(guid128_t(0x7C3, 0, 0, 2));
  EXPECT_TRUE(proxy->PostCreate(right));
  EXPECT_NE(proxy->m_Flags & M::EntityProxy::kFlagAccepted, 0u);
  // The new character takes over the proxy's id, so whatever refers to that id reaches the
  // character once the proxy is gone.
  EXPECT_EQ(right->GetInstanceId(), proxyId);
  Flush();
  EXPECT_EQ(alive.Get(), nullptr) << "done: the proxy goes";
}

TEST_F(Proxies, AProxyWhoseCharacterIsDeadSendsTheFirstDeathMessageAtPostSpawn) {
  Listener died(Unique("ownerDied"));
  M::BuildingGangsterProxy* proxy = Proxy(guid128_t(0x7C2, 0, 0, 5), died.name());
  // Set before the post-spawn message, whose handler reads the flags.
  proxy->m_Flags |= M::EntityProxy::kFlagDead | M::EntityProxy::kFlagBlocked;
  SafePtr<Base> alive(proxy);
  PXD::SendMsgToEventHandler(m_postSpawn, proxy, nullptr);
  // Checked before the flush: the message goes out while post-spawn is being handled, and just the
  // proxy's own removal is deferred.
  EXPECT_EQ(died.count, 1);
  Flush();
  EXPECT_EQ(alive.Get(), nullptr);
  void* self = nullptr;
  M::BuildingGangsterProxy* other = Proxy(guid128_t(0x7C2, 0, 0, 6));
  // A proxy answers as a proxy but not as an entity, so code that looks for entities by interface
  // does not mistake it for the character it stands for.
  EXPECT_TRUE(other->QueryInterface(M::EntityProxy::kClassId, self));
  EXPECT_FALSE(other->QueryInterface(TULM::Framework::Entity::kClassId, self));
  PXD::SendMsgToEventHandler(m_postSpawn, other, nullptr);
  EXPECT_EQ(died.count, 1) << "a living character's proxy sends nothing";
}

// Businesses of the building manager, and their buildings streamed in.
class BusinessProxies : public Proxies {
 protected:
  void SetUp() override {
    Proxies::SetUp();
    if (HasFatalFailure()) return;
    RegisterClass<M::FamilyListChooser>("FamilyListChooser");
    buildings = std::make_unique<M::BuildingManager>(1u);
  }
  void TearDown() override {
    // Here the world comes down first, unlike in the list chooser fixture, so anything destroyed
    // by the base teardown still finds the building manager alive.
    Proxies::TearDown();
    buildings.reset();
  }
  void Load(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& idsAndFlags) {
    std::vector<quillmoor::writers::BnmRecord> records;
    for (const auto& [id, flags] : idsAndFlags) {
      quillmoor::writers::BnmRecord r;
      r.id = guid128_t(id, 0, 0, 0);
      r.venue = id & 0xFF;
      // With every record under family 2, a family list asked on behalf of a business answers with
      // its property 1.
      r.family = 2;
      r.flags = flags;
      r.neighborhood = 3;
      records.push_back(r);
    }
    const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm(records);
    ASSERT_TRUE(buildings->LoadBusinessRecords(image.data(), image.size()));
  }
  // The building of a business, streamed in and initialised: its id's first
  // two words sum to the record's.
  M::Building* Building(std::uint32_t id) {
    W::ChunkedPacketWriter w("Building");
    w.InstanceId(BuildingId(id)).Section("Building");
    M::Building* b = Place<M::Building>(w.Finish());
    PXD::SendMsgToEventHandler(m_postSpawn, b, nullptr);
    return b;
  }
  // For 0x9C2 this gives (0x9C1, 1, 5, 5), and 0x9C1 + 1 leads back to the record. Using the first
  // word alone would land on the neighbouring business 0x9C1, so the split catches a lookup that
  // forgets the sum.
  static guid128_t BuildingId(std::uint32_t id) { return guid128_t(id - 1, 1, 5, 5); }
  M::BuildingOwnerPedProxy* OwnerProxy(std::uint32_t business, const char* deathName) {
    W::ChunkedPacketWriter w("BuildingOwnerPedProxy");
    w.InstanceId(guid128_t(0x7C4, 0, 0, business));
    w.Section("Sentient").Text(51, deathName);
    w.Section("NPC").Guid(27, BuildingId(business));
    // The proxy finds its building in its stored packet, under the id a
    // stream's load files it by.
    std::vector<std::uint8_t> bytes = w.Finish();
    // Stores a copy first, because the next statement moves the bytes away.
    Store({bytes});
    const PXD::CAttributePacket& packet = Keep(std::move(bytes));
    auto* proxy = static_cast<M::BuildingOwnerPedProxy*>(M::BuildingOwnerPedProxy::MakeNew(packet));
    owned.emplace_back(proxy);
    sim->AddStreamedEntityRecord(&packet, proxy);
    // Comes last, so that a lookup made while the attributes are handled already finds the stored
    // packet and the streamed record.
    proxy->HandleAttributes(packet);
    return proxy;
  }
  std::unique_ptr<M::BuildingManager> buildings;
};

// Each flag of the mask keeps the owner away: at the load's post-spawn his
// death message goes out and the proxy with it, and a later activation is
// refused. Any other flag, or a business whose building is not streamed in,
// leaves the proxy to ask for him when its stream has loaded.
TEST_F(BusinessProxies, AnOwnerStaysAwayFromAShutBurningOrBereavedBusinessAndComesToAnOpenOne) {
  struct Case {
    std::uint32_t flags;
    bool spawns;
  };
  const Case cases[] = {
      {0, true},
      {M::BUILDING_FLAG_DISCOVERED | M::BUILDING_FLAG_ROBBED | M::BUILDING_FLAG_FLAMES, true},
      {M::BUILDING_FLAG_CLOSED_ROBBED, false},
      {M::BUILDING_FLAG_UNDER_REPAIR, false},
      {M::BUILDING_FLAG_ON_FIRE, false},
      {M::BUILDING_FLAG_CLOSED, false},
      {M::BUILDING_FLAG_OWNER_KILLED, false},
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  std::uint32_t id = 0x9A0;
  // Runs one past the cases on purpose: seven cases use 0x9A1 to 0x9A7, and the extra record 0x9A8
  // is for the business whose building never streams in.
  for (std::size_t i = 0; i <= std::size(cases); ++i) records.emplace_back(++id, 0);
  Load(records);
  id = 0x9A0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Building(++id);
    // The flags go in before the proxy is made, since its decision to stay away depends on them.
    buildings->GetStoreByGUID(TULM::Common::guid32_t(id), false)->m_Flags = c.flags;
    Listener died(Unique("ownerDied"));
    M::BuildingOwnerPedProxy* proxy = OwnerProxy(id, died.name());
    SafePtr<Base> alive(proxy);

    EXPECT_NE(proxy->m_Flags & M::EntityProxy::kFlagSpawnSelf, 0u) << "an owner spawns from his own packet";
    PXD::SendMsgToEventHandler(m_postSpawn, proxy, nullptr);
    EXPECT_EQ(died.count, c.spawns ? 0 : 1);
    if (!c.spawns) {
      // A refused proxy is already due for deletion but exists until the flush, so this call has
      // to stay above it.
      EXPECT_EQ(proxy->Activate(nullptr, nullptr), M::ENTITY_PROXY_CREATION_ATTEMPT_BLOCKED);
    }
    Flush();
    EXPECT_EQ(alive.Get() == nullptr, !c.spawns);
    if (c.spawns) {
      // Asks just that the activation is not blocked. No packet for the character is set up beyond
      // the proxy's own, so the exact result is left open.
      EXPECT_NE(proxy->Activate(nullptr, nullptr), M::ENTITY_PROXY_CREATION_ATTEMPT_BLOCKED);
    }
  }
  // The last business burns, but its building never streams in.
  buildings->GetStoreByGUID(TULM::Common::guid32_t(++id), false)->m_Flags = M::BUILDING_FLAG_ON_FIRE;
  M::BuildingOwnerPedProxy* unseen = OwnerProxy(id, Unique("unseenDied").c_str());
  EXPECT_EQ(unseen->m_Flags & M::EntityProxy::kFlagBlocked, 0u);
}

// A building gangster proxy asks its list for the family that controls its
// business; a list that leads back to itself answers nothing, and the
// creation fails with code 8.
TEST_F(BusinessProxies, AGangsterProxyChoosesByTheControllingFamilyAndALoopFailsWithEight) {
  Load({{0x9D1, 0}});  // controlled by family 2
  Store({ListPacket("FamilyListChooser", kFamilyList, {{0, kGangsterA}, {1, kGangsterB}}),
         ListPacket("FamilyListChooser", kLoop, {{1, kLoop}})});
  // Property 0 ties the proxy to its business and property 1 to its list. No building is streamed
  // in, which shows that the business record is enough to find the controlling family.
  const auto proxy = [&](std::uint32_t n, const guid128_t& list) {
    W::ChunkedPacketWriter w("BuildingGangsterProxy");
    w.InstanceId(guid128_t(0x7C6, 0, 0, n));
    w.Section("BuildingGangsterProxy").Guid(0, BuildingId(0x9D1)).Guid(1, list);
    return Place<M::BuildingGangsterProxy>(w.Finish());
  };
  const guid128_t* chosen = proxy(1, kFamilyList)->GetSpawnGUID();
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(*chosen, kGangsterB) << "family 2's entry";
  M::BuildingGangsterProxy* looped = proxy(2, kLoop);
  SafePtr<Base> alive(looped);
  EXPECT_EQ(looped->GetSpawnGUID(), nullptr);
  EXPECT_EQ(looped->Activate(nullptr, nullptr), M::ENTITY_PROXY_INVALID_GUID_FOR_SPAWN);
  Flush();
  EXPECT_EQ(alive.Get(), nullptr) << "a failed proxy goes";
}

// A venue list picks by the business's difficulty: level 3 takes the fourth
// entry, which a list of three lacks; a business the manager does not know
// counts as level 0.
TEST_F(BusinessProxies, AVenueListPicksByTheBusinesssDifficulty) {
  RegisterClass<M::VenueListChooser>("VenueListChooser");
  const guid128_t four(0x7C7, 0, 0, 4), three(0x7C7, 0, 0, 3);
  // C appears just at level 3 of the first list and A just at level 0 of the second, so each
  // answer identifies the level that was read.
  Store({ListPacket("VenueListChooser", four, {{0, kGangsterA}, {1, kGangsterA}, {2, kGangsterB}, {3, kGangsterC}}),
         ListPacket("VenueListChooser", three, {{0, kGangsterA}, {1, kGangsterB}, {2, kGangsterB}})});
  Load({{0x9E1, 0}});
  // Difficulty is held as one bit counted up from 0x200, so level 3 is 0x200 << 3 = 0x1000.
  buildings->GetStoreByGUID(TULM::Common::guid32_t(0x9E1), false)->m_Flags = 0x200u << 3;  // difficulty 3
  ListChoiceInfo info;
  // The family must not matter to a venue list. Family 2 would read property 1, giving A from the
  // first list and B from the second, and neither is what the checks below expect.
  info.m_Family = M::FAMILY_TYPE_MALDESSI;
  info.m_GuidBuilding = TULM::Common::guid32_t(0x9E1);
  const guid128_t* fourth = GenericListChooser::ChooseEntry(&info, &four, kStream);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(*fourth, kGangsterC);
  EXPECT_EQ(GenericListChooser::ChooseEntry(&info, &three, kStream), nullptr);
  // No record was loaded under this id. The same list that had no answer at level 3 now gives its
  // entry 0.
  info.m_GuidBuilding = TULM::Common::guid32_t(0x9E2);
  const guid128_t* first = GenericListChooser::ChooseEntry(&info, &three, kStream);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, kGangsterA);
  Flush();
}

// A gangster without a building takes the proxy's; one that has a building
// keeps it. Either is sent at the player while the building is on alert,
// and neither once the alert is over.
TEST_F(BusinessProxies, AGangsterIsBoundToItsBuildingAndSentAtThePlayerOnlyWhileItIsOnAlert) {
  Load({{0x9C1, 0}, {0x9C2, 0}});
  M::Building* building = Building(0x9C1);
  M::Building* other = Building(0x9C2);
  Player* player = MakePlayerAt(0, 0, 0);
  ASSERT_NE(player, nullptr);
  struct Case {
    bool hasBuilding;
    bool alert;
  };
  // The third case separates the two effects: a gangster without a building is still bound when
  // there is no alert, but gets no target.
  const Case cases[] = {{false, true}, {true, true}, {false, false}};
  std::uint32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // This is the game's gangster class, not the small stand-alone one above, because the binding
    // works on its building and target members.
    auto* gangster = MakeNPC<M::Gangster>(guid128_t(0x7C5, 0, 0, ++n));
    if (c.hasBuilding) gangster->SetParentBuilding(other);
    // Being on alert means having seconds left on this timer. It is set on every pass because all
    // the cases share one building.
    building->m_NumSecondsToAlertStatusEnd = c.alert ? 30.0f : 0.0f;
    M::BuildingGangsterProxy::BindGangsterToBuilding(*gangster, *building);
    EXPECT_EQ(gangster->GetParentBuilding(), c.hasBuilding ? other : building);
    // `SetParentBuilding` leaves the stored id clear, so a clear id after the binding shows that a
    // gangster who already had a building was not rewritten.
    EXPECT_EQ(gangster->m_buildingGUID, c.hasBuilding ? guid128_t(0, 0, 0, 0) : BuildingId(0x9C1));
    EXPECT_EQ(gangster->m_EOITarget.Get(), c.alert ? player : nullptr);
    EXPECT_EQ((gangster->m_flags & M::BuildingGangsterProxy::kNPCFlagGoForTarget) != 0, c.alert);
  }
}

}  // namespace
}  // namespace leveltest
