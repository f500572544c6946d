// The people's budget manager over a small disc of model streams: requests
// made, deferred, cancelled and ejected by the metrics; slots loaded,
// evicted and granted; requesting streams held back and released.
#include "modules/npc_manager/npc_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/event_scheduler.h"
#include "framework/core/attribute_packet_format.h"
#include "modules/npc/npc.h"
#include "modules/npc/pedestrian.h"
#include "../npc/npc_world_support.h"
#include "model_streams_fake.h"
#include "support/channel_reports.h"

namespace {

using npcmanagertest::ModelStreams;
using TULM::Common::guid128_t;
using TULM::Common::guid32_t;
using TULM::Framework::SimManager;
using TULM::Modules::CreationPriority;
using TULM::Modules::kPriorityCritical;
using TULM::Modules::kPriorityHigh;
using TULM::Modules::kPriorityInvalid;
using TULM::Modules::kPriorityLow;
using TULM::Modules::kPriorityMedium;
using TULM::Modules::NPC;
using TULM::Modules::NPCManager;
using TULM::Modules::NPCSlot;
namespace W = quillmoor::writers;

// An owner that records what the manager tells it.
class Owner : public TULM::Framework::Base {
 public:
  explicit Owner(std::uint32_t n) : Base(&id_, 0), id_(0x0B0B, 0, 0, n) {}
  // Messages are logged in the order they arrive, so the tests can check "created" before
  // "postspawn". A message without data leaves made as it was, which is how a reload is told from
  // a real creation.
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(NPCManager::iMsgManagedEntityCreated())) heard.push_back("created");
    if (msg.IsMsg(NPCManager::iMsgManagedEntityPostSpawn())) heard.push_back("postspawn");
    if (msg.IsMsg(NPCManager::iMsgManagedEntityCancelled())) heard.push_back("cancelled");
    if (const auto* data = static_cast<TULM::Framework::BasePtrMsgData*>(msg.pData))
      made = TULM::Framework::_QueryInterface<TULM::Framework::Entity>(data->GetBase(), TULM::Framework::Entity::kClassId);
  }
  guid128_t id_;
  std::vector<std::string> heard;
  TULM::Framework::Entity* made = nullptr;
};

class NPCManagerTest : public npctest::NPCWorld {
 protected:
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    // Any manager already open is closed first, so that the one under test is opened on the
    // in-memory disc. The people pointer is a copy of the static one and holds only until the next
    // Close.
    NPCManager::Close();
    NPCManager::Open(&disc);
    people = NPCManager::m_npc;
  }
  // The order matters: queued deletions run first, then the manager gives up what is left while
  // the owners still exist, and the world goes last.
  void TearDown() override {
    Flush();
    if (NPCManager::m_npc != nullptr) NPCManager::m_npc->Purge();
    owners.clear();
    NPCWorld::TearDown();
  }
  // Deleting an entity through the event system only marks it and queues it. Until this runs it
  // can still be found but is no longer active, and the tests look at both sides of that gap.
  static void Flush() { PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity); }

  // The id of the n-th placed gangster.
  static guid128_t Uid(std::uint32_t n) { return guid128_t(0x6A6A, 0, 0, n); }
  // A gangster's packet in the level's table: its model's first word, its
  // creation priority (none when invalid) and its place.
  guid128_t Place(std::uint32_t n, std::uint32_t model, int priority = kPriorityInvalid, ZwV3d at = {0, 0, 10},
                  const char* kind = "Gangster") {
    W::ChunkedPacketWriter w(kind);
    w.InstanceId(Uid(n));
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1});
    w.Section("Entity");
    // The manager keys slots and streams by the first word alone; the other three are filler.
    // Model 0 writes no model at all, which the refusal tests rely on.
    if (model != 0) w.Guid(1, guid128_t(model, 0x11, 0x22, 0x33));
    w.Section("NPC");
    // The value is written unchecked, so a test can put an out of range priority such as 7 in the
    // data.
    if (priority != kPriorityInvalid) w.Word(0, static_cast<std::uint32_t>(priority));
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    sim->AddPacketToSpawnAttrs(packet, 0);
    return Uid(n);
  }
  Owner* MakeOwner() {
    owners.push_back(std::make_unique<Owner>(static_cast<std::uint32_t>(owners.size())));
    return owners.back().get();
  }
  // n gangsters of the model, loaded and made, at the places given.
  void Fill(std::uint32_t firstUid, std::uint32_t model, const std::vector<std::pair<int, ZwV3d>>& who) {
    disc.OnDisc(model);
    for (std::size_t i = 0; i < who.size(); ++i) {
      const guid128_t uid = Place(firstUid + static_cast<std::uint32_t>(i), model, who[i].first, who[i].second);
      // The invalid priority makes the manager take the one in the packet, and requester 0 means
      // there is no stream whose dispatch must be awaited.
      ASSERT_TRUE(people->Create(uid, kPriorityInvalid, nullptr, 0));
    }
    // One completion serves every request queued for the model, so all the people appear here
    // together.
    disc.Complete(model);
  }
  // Gives null for an id that was never made, is already deleted or is not an NPC. An NPC whose
  // deletion is still queued is returned, so callers check IsActive for that.
  NPC* Find(guid128_t uid) {
    void* out = nullptr;
    TULM::Framework::CAttributeHandler* h = sim->Find(uid);
    if (h == nullptr || !SimManager::QueryEntityInterface(h, NPC::kInterfaceId, out)) return nullptr;
    return static_cast<NPC*>(out);
  }

  ModelStreams disc;
  NPCManager* people = nullptr;
  std::vector<std::unique_ptr<Owner>> owners;
};

// ---------------------------------------------------------------------------
// Packets

TEST_F(NPCManagerTest, ThePacketNamesItsModelAndItsPriority) {
  const struct {
    const char* name;
    std::uint32_t model;
    int priority;
    std::uint32_t wantModel;
    CreationPriority want;
  } cases[] = {
      {"model and low priority", 0x4101, kPriorityLow, 0x4101, kPriorityLow},
      {"no priority: medium", 0x4102, kPriorityInvalid, 0x4102, kPriorityMedium},
      {"critical", 0x4103, kPriorityCritical, 0x4103, kPriorityCritical},
      {"out of range from data: medium", 0x4104, 7, 0x4104, kPriorityMedium},
      {"no model at all", 0, kPriorityHigh, 0, kPriorityHigh},
  };
  std::uint32_t n = 1;
  // Must exist before the loop, because the report is raised while FindModelPriority reads the
  // packet.
  qmtest::ChannelReports reports(NPCManager::ReportChannel());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const guid128_t uid = Place(n++, c.model, c.priority);
    const PXD::CAttributePacket* packet = sim->GetAttributePacket(uid);
    ASSERT_NE(packet, nullptr);
    const guid128_t model = NPCManager::FindModelGuid(*packet);
    EXPECT_EQ(model.m_data[0], c.wantModel);
    EXPECT_EQ(NPCManager::FindModelPriority(*packet), c.want);
  }
  EXPECT_EQ(reports.Count("creation priority 7 of 00006a6a out of range, taken as medium"), 1) << "reported";
}

TEST_F(NPCManagerTest, AMissingPacketOrModelIsRefused) {
  Owner* owner = MakeOwner();
  // Create refuses silently while JustCreate also notifies: after both calls the owner has heard
  // one "cancelled", not two.
  EXPECT_FALSE(people->Create(Uid(77), kPriorityMedium, owner, 0)) << "no packet for the id";
  EXPECT_FALSE(people->JustCreate(Uid(77), kPriorityMedium, owner, 0));
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"cancelled"})) << "JustCreate tells the owner";
  const guid128_t uid = Place(1, 0);
  const PXD::CAttributePacket* packet = sim->GetAttributePacket(uid);
  EXPECT_FALSE(NPCManager::NPCHandler(NPCManager::kGangsterClassId, uid, 0, *packet, SimManager::kHandlerOpCreate))
      << "a packet without a model is not handled";
  // None of the refusals may leave an empty slot behind, as it would count against the budget.
  EXPECT_EQ(people->GetNumSlots(), 0u);
}

// ---------------------------------------------------------------------------
// Loading on demand

// A placed person of every class waits for its model's stream through the
// people's budget; a pedestrian is no exception.
TEST_F(NPCManagerTest, APlacedPedestrianWaitsForItsModelLikeEveryPerson) {
  disc.OnDisc(0x5301);
  const guid128_t uid = Place(1, 0x5301, kPriorityInvalid, {0, 0, 10}, "Pedestrian");
  const PXD::CAttributePacket* packet = sim->GetAttributePacket(uid);
  ASSERT_NE(packet, nullptr);
  // True means the handler took the packet over, not that somebody was made; the pending count
  // below shows where the request went.
  EXPECT_TRUE(NPCManager::NPCHandler(NPCManager::kPedestrianClassId, uid, 0, *packet, SimManager::kHandlerOpCreate));
  EXPECT_EQ(disc.loads[0x5301], 1);
  EXPECT_EQ(Find(uid), nullptr) << "not made before its model is in";
  EXPECT_EQ(people->GetPendingInstanceCount(), 1);
  disc.Complete(0x5301);
  NPC* made = Find(uid);
  ASSERT_NE(made, nullptr);
  void* pedestrian = nullptr;
  EXPECT_TRUE(made->QueryInterface(TULM::Modules::Pedestrian::kInterfaceId, pedestrian));
  EXPECT_EQ(people->GetInstanceCount(), 1);
}


TEST_F(NPCManagerTest, AModelStreamLoadsOnDemandAndServesItsRequests) {
  disc.OnDisc(0x5001);
  // The requester starts as loaded but not yet dispatched, the state in which a model is linked to
  // it as a child.
  const std::uint32_t level = disc.Requester();
  Owner* owner = MakeOwner();
  ASSERT_TRUE(people->Create(Place(1, 0x5001, kPriorityLow), kPriorityInvalid, owner, 0));
  // The second request finds the slot already pending and joins it, so the load count stays at 1.
  ASSERT_TRUE(people->Create(Place(2, 0x5001, kPriorityHigh), kPriorityInvalid, nullptr, level));
  EXPECT_EQ(disc.loads[0x5001], 1) << "one load for both";
  ModelStreams::S* s = disc.Of(0x5001);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->priority, 40.0f);
  ASSERT_EQ(disc.streams[level].children.size(), 1u) << "the dispatching requester waits for the model";
  EXPECT_FLOAT_EQ(disc.streams[level].children[0].second, 0.5f);
  ASSERT_NE(people->GetSlot(guid32_t(0x5001)), nullptr);
  EXPECT_EQ(people->GetSlot(guid32_t(0x5001))->m_status, NPCSlot::kPending);
  EXPECT_EQ(people->GetPendingInstanceCount(), 2);
  EXPECT_EQ(people->GetInstanceCount(), 0);
  EXPECT_TRUE(owner->heard.empty());

  // Marked as dispatched before the model arrives; otherwise the second request would be held back
  // instead of served by Complete.
  disc.streams[level].status = TULM::Framework::STREAM_STATUS_DISPATCHED;
  qmtest::ChannelReports reports(NPCManager::ReportChannel());
  disc.Complete(0x5001);
  EXPECT_EQ(reports.Count("model 00005001 loaded after 0 frames for 2 requests"), 1);
  NPCSlot* slot = people->GetSlot(guid32_t(0x5001));
  EXPECT_EQ(slot->m_status, NPCSlot::kInUse);
  EXPECT_EQ(people->GetInstanceCount(), 2);
  EXPECT_EQ(people->GetPendingInstanceCount(), 0);
  // A slot is worth its highest instance: low and high together give high.
  EXPECT_EQ(slot->GetPriority(), kPriorityHigh);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"created", "postspawn"}));
  NPC* made = Find(Uid(1));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(owner->made, made);
  void* combat = nullptr;
  EXPECT_TRUE(made->QueryInterface(TULM::Modules::CombatNPC::kInterfaceId, combat)) << "a gangster is a combat NPC";

  // A third one is made at once into the loaded slot; its death releases it.
  ASSERT_TRUE(people->Create(Place(3, 0x5001), kPriorityInvalid, nullptr, 0));
  EXPECT_EQ(people->GetInstanceCount(), 3);
  // Deleted directly, not through the queue, so the count falls from 3 to 2 without a Flush.
  delete Find(Uid(3));
  EXPECT_EQ(people->GetInstanceCount(), 2);
  EXPECT_EQ(slot->m_status, NPCSlot::kInUse) << "an emptying slot in use stays loaded";
}

TEST_F(NPCManagerTest, AModelMissingFromTheDiscCancelsItsRequests) {
  Owner* owner = MakeOwner();
  // Create still returns true, since the request was accepted; the failed load reaches the owner
  // as a "cancelled" before the call returns. Callers can't take true as a promise of an entity.
  EXPECT_TRUE(people->Create(Place(1, 0x5002), kPriorityInvalid, owner, 0));
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"cancelled"}));
  EXPECT_EQ(people->GetNumSlots(), 0u) << "the slot is given back";
  EXPECT_EQ(people->GetPendingInstanceCount(), 0);
}

// The requesting stream is still dispatching when the model arrives: the
// entity is made once the stream is dispatched, never dropped unheard.
TEST_F(NPCManagerTest, ARequestWhoseStreamIsNotYetDispatchedIsServedLater) {
  disc.OnDisc(0x5003);
  const std::uint32_t level = disc.Requester();
  const std::uint32_t other = disc.Requester();
  Owner* owner = MakeOwner();
  Owner* lost = MakeOwner();
  ASSERT_TRUE(people->Create(Place(1, 0x5003), kPriorityInvalid, owner, level));
  ASSERT_TRUE(people->Create(Place(2, 0x5003), kPriorityInvalid, lost, other));
  // Both requesters are still dispatching, so the model is in but both requests are held: two held
  // entries and nobody made.
  disc.Complete(0x5003);
  EXPECT_EQ(people->GetNumHeldEntries(), 2u);
  EXPECT_EQ(Find(Uid(1)), nullptr);
  // The notice releases only the entries of this requester; the other one stays held until its own
  // stream reports.
  disc.Dispatched(level);
  EXPECT_NE(Find(Uid(1)), nullptr);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"created", "postspawn"}));
  EXPECT_EQ(people->GetInstanceCount(), 1);
  // Unloading the requester is the other way out of the held list: the entry is dropped, its owner
  // is told, and no entity is made.
  disc.Gone(other);
  EXPECT_EQ(lost->heard, (std::vector<std::string>{"cancelled"})) << "its stream went first";
  EXPECT_EQ(people->GetNumHeldEntries(), 0u);
  EXPECT_EQ(Find(Uid(2)), nullptr);
}

TEST_F(NPCManagerTest, ADeadOwnerIsSkippedAtLoadCompletion) {
  disc.OnDisc(0x5004);
  Owner* owner = MakeOwner();
  ASSERT_TRUE(people->Create(Place(1, 0x5004), kPriorityInvalid, owner, 0));
  // Destroys the owner while its request is still pending.
  owners.clear();
  disc.Complete(0x5004);
  EXPECT_EQ(Find(Uid(1)), nullptr);
  EXPECT_EQ(people->GetInstanceCount(), 0);
  // The load itself succeeded, so the slot is in use although it holds nobody.
  EXPECT_EQ(people->GetSlot(guid32_t(0x5004))->m_status, NPCSlot::kInUse);
}

// ---------------------------------------------------------------------------
// Reloads, AddRef, priorities

TEST_F(NPCManagerTest, ReloadsAnswerTheOwnerAndAddRefNeedsAModelInUse) {
  disc.OnDisc(0x5005);
  Owner* owner = MakeOwner();
  EXPECT_FALSE(people->LoadModel(guid128_t(0, 0, 0, 0), kPriorityMedium, owner)) << "a clear model";
  ASSERT_TRUE(people->LoadModel(guid128_t(0x5005, 1, 2, 3), kPriorityMedium, owner));
  EXPECT_TRUE(owner->heard.empty());
  // A second model is completed here while 0x5005 stays pending, so both slot states can be
  // compared with one live NPC.
  Fill(1, 0x5006, {{kPriorityLow, {0, 0, 10}}});
  NPC* npc = Find(Uid(1));
  ASSERT_NE(npc, nullptr);
  EXPECT_FALSE(people->AddRef(guid128_t(0x5005, 1, 2, 3), npc, kPriorityMedium)) << "its slot is pending";
  NPCSlot* slot = people->GetSlot(guid32_t(0x5006));
  EXPECT_EQ(slot->GetPriority(), kPriorityLow);
  // A raise above the slot's priority can be cached directly. After a drop another instance might
  // hold the highest value, so the cache is cleared and the next GetPriority works it out again,
  // here back to low.
  people->ChangePriority(npc, kPriorityCritical);
  EXPECT_EQ(slot->m_cachedPriority, kPriorityCritical) << "a raise is cached";
  people->ChangePriority(npc, kPriorityLow);
  EXPECT_EQ(slot->m_cachedPriority, kPriorityInvalid) << "a drop invalidates the cache";
  EXPECT_EQ(slot->GetPriority(), kPriorityLow);
  disc.Complete(0x5005);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"created", "postspawn"}));
  EXPECT_EQ(owner->made, nullptr) << "a reload carries no entity";
  EXPECT_EQ(people->GetSlot(guid32_t(0x5005))->m_status, NPCSlot::kInUse);
  EXPECT_TRUE(people->AddRef(guid128_t(0x5005, 1, 2, 3), npc, kPriorityMedium));
  // The count is 1 from AddRef alone: a reload brings in the model but adds no instance.
  EXPECT_EQ(people->GetSlot(guid32_t(0x5005))->GetCount(), 1u);

  // A second reload of a model that is there is answered at once.
  owner->heard.clear();
  // No Complete follows, so both messages must have been sent inside this call.
  ASSERT_TRUE(people->LoadModel(guid128_t(0x5005, 1, 2, 3), kPriorityMedium, owner));
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"created", "postspawn"}));

}

// ---------------------------------------------------------------------------
// The instance budget

TEST_F(NPCManagerTest, InstanceMetricsScorePriorityViewAndDistance) {
  // The camera is at the origin looking along +z. A score is the priority's base (low 0, high
  // 2000, critical 3000), less 500 when out of view, less the distance capped at 400. The last
  // person scores 0 - 500 - 400 = -900, not -1400.
  Fill(1, 0x5010,
       {{kPriorityLow, {0, 0, 10}}, {kPriorityHigh, {0, 0, -10}}, {kPriorityCritical, {0, 0, 0.5f}}, {kPriorityLow, {0, 0, -900}}});
  const NPCSlot* slot = people->GetSlot(guid32_t(0x5010));
  auto metric = [&](std::uint32_t n) { return NPCManager::ComputeInstanceMetric(*slot->Find(Find(Uid(n)))); };
  EXPECT_EQ(metric(1), -10) << "low, in view at 10 m";
  EXPECT_EQ(metric(2), 2000 - 500 - 10) << "high, behind the camera";
  EXPECT_EQ(metric(3), 3000) << "critical at the camera";
  EXPECT_EQ(metric(4), -900) << "distance counted at most 400";
  // The slot score leaves priority out: the critical person at the camera gives 0, where the
  // instance score gave 3000.
  EXPECT_EQ(NPCManager::ComputeSlotMetric(*slot), 0) << "the most visible instance";
  // An empty slot scores lowest, so nothing visible speaks for keeping it.
  EXPECT_EQ(NPCManager::ComputeSlotMetric(NPCSlot()), -999999);
  NPC* dying = Find(Uid(1));
  // Only queued for deletion, so the slot still lists it and both scores can be asked for.
  PXD::CEventHandler::Delete(dying);
  // The two sentinels point opposite ways because the searches do: the instance search takes the
  // lowest score, so 999999 keeps a dying person out of it, while a slot takes its highest, so
  // -999999 stops a dying person from counting as visible.
  EXPECT_EQ(NPCManager::ComputeInstanceMetric(*slot->Find(dying)), 999999) << "never chosen";
  EXPECT_EQ(NPCManager::ComputeSlotInstanceMetric(*slot->Find(dying)), -999999);
}

// The cheapest person goes only if the request outranks him, or equals him and he is out of view
// or beyond 50 m. High at 30 m is kept, high at 60 m or behind the camera goes. Critical far
// behind scores 3000 - 500 - 400 = 2100, the lowest of the forty, yet stays because a high request
// does not outrank him.
TEST_F(NPCManagerTest, AHighRequestEjectsTheCheapestOfFortyLivePeople) {
  const struct {
    const char* name;
    int priority;
    ZwV3d at;
    bool ejected;
  } cases[] = {
      {"medium in view", kPriorityMedium, {0, 0, 5}, true},
      {"high in view at 30 m", kPriorityHigh, {0, 0, 30}, false},
      {"high beyond 50 m", kPriorityHigh, {0, 0, 60}, true},
      {"high off camera", kPriorityHigh, {0, 0, -5}, true},
      {"critical far behind", kPriorityCritical, {0, 0, -900}, false},
  };
  std::uint32_t base = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 39 critical people at the camera and the candidate.
    std::vector<std::pair<int, ZwV3d>> who(39, {kPriorityCritical, {0, 0, 0.5f}});
    who.push_back({c.priority, c.at});
    const std::uint32_t model = 0x5100 + base / 1000;
    Fill(base, model, who);
    ASSERT_EQ(people->GetInstanceCount(), 40);
    NPC* candidate = Find(Uid(base + 39));
    ASSERT_NE(candidate, nullptr);
    // Called directly, without a real request, so the return value shows alone whether a request
    // could go ahead.
    const bool proceed = people->MaintainInstanceLimit(kPriorityHigh, nullptr);
    EXPECT_EQ(proceed, c.ejected);
    // The ejection is a queued deletion, so before the Flush the pointer is still valid and just
    // inactive.
    EXPECT_EQ(!candidate->IsActive(), c.ejected);
    if (c.ejected) {
      EXPECT_EQ(people->m_numEjected, 1u);
      EXPECT_EQ(candidate->m_flags2 & NPC::kFlags2QuickRespawn, c.priority >= kPriorityMedium ? NPC::kFlags2QuickRespawn : 0u)
          << "an ejected NPC of medium or more respawns quickly";
    }
    // One manager serves every row: the ejected person is flushed, the rest purged and the
    // ejection count zeroed, so that the next row starts at exactly 40 again.
    Flush();
    people->Purge();
    people->m_numEjected = 0;
    base += 1000;
  }
}

// Two medium people behind the camera in the first two models' slots, 38
// critical ones at the camera in a third; a high request ejects the cheaper
// of the two, the first met (smaller model id) on a tie.
TEST_F(NPCManagerTest, TheCheapestLivePersonIsEjectedWhereverTheScanMeetsHim) {
  const struct {
    const char* name;
    float firstZ, secondZ;
    bool firstEjected;
  } cases[] = {
      {"the farther one met second (200 below 490)", -10, -300, false},
      {"the farther one met first", -300, -10, true},
      {"a tie: the first met", -10, -10, true},
      {"both 400 m or more away (100 each): the first met", -400, -900, true},
  };
  std::uint32_t base = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Steps of 4 leave room for the three models of a row: 0x5304 to 0x5306 in the first, 0x5308
    // to 0x530A in the second. The scan goes by model id, so the first filled model is also the
    // first met.
    const std::uint32_t model = 0x5300 + base / 1000 * 4;
    Fill(base, model, {{kPriorityMedium, {0, 0, c.firstZ}}});
    Fill(base + 1, model + 1, {{kPriorityMedium, {0, 0, c.secondZ}}});
    Fill(base + 2, model + 2, std::vector<std::pair<int, ZwV3d>>(38, {kPriorityCritical, {0, 0, 0.5f}}));
    ASSERT_EQ(people->GetInstanceCount(), 40);
    NPC* first = Find(Uid(base));
    NPC* second = Find(Uid(base + 1));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // A medium person behind the camera scores 1000 - 500 less the distance: 490 at 10 m, 200 at
    // 300 m, 100 from 400 m on. The last row ties at 100 because of the cap, although 900 m is
    // farther, and the first met is kept as the choice.
    EXPECT_TRUE(people->MaintainInstanceLimit(kPriorityHigh, nullptr));
    EXPECT_EQ(!first->IsActive(), c.firstEjected);
    EXPECT_EQ(!second->IsActive(), !c.firstEjected);
    EXPECT_EQ(people->m_numEjected, 1u);
    Flush();
    people->Purge();
    EXPECT_EQ(people->GetInstanceCount(), 0);
    people->m_numEjected = 0;
    base += 1000;
  }
}

// 39 low people and one pending low request; a new low request needs room.
TEST_F(NPCManagerTest, APendingRequestIsCancelledBeforeALivePersonInView) {
  const struct {
    const char* name;
    bool oneBehind;
  } cases[] = {{"all in view within 50 m: the pending request goes (ties allowed)", false},
               {"one behind the camera (-510): it is ejected instead", true}};
  std::uint32_t base = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t live = 0x5200 + base, pendingModel = 0x5201 + base;
    std::vector<std::pair<int, ZwV3d>> who(39, {kPriorityLow, {0, 0, 20}});
    // Moves one person out of view. His score falls from -20 to 0 - 500 - 10 = -510, and being out
    // of view he may go for a request of equal priority.
    if (c.oneBehind) who[5].second = {0, 0, -10};
    Fill(base, live, who);
    disc.OnDisc(pendingModel);
    Owner* owner = MakeOwner();
    ASSERT_TRUE(people->Create(Place(base + 100, pendingModel, kPriorityLow), kPriorityInvalid, owner, 0));
    // Pending requests count against the budget too: 39 live and 1 pending make 40, so the next
    // request has to make room.
    ASSERT_EQ(people->GetInstanceCount() + people->GetPendingInstanceCount(), 40);
    // This model is already loaded, so the request needs an instance but no new slot.
    ASSERT_TRUE(people->Create(Place(base + 101, live, kPriorityLow), kPriorityInvalid, nullptr, 0));
    if (!c.oneBehind) {
      EXPECT_EQ(owner->heard, (std::vector<std::string>{"cancelled"}));
      EXPECT_EQ(disc.cancels[pendingModel], 1) << "its model's queued load is cancelled with it";
      EXPECT_EQ(people->GetSlot(guid32_t(pendingModel)), nullptr);
      EXPECT_EQ(people->m_numEjected, 0u);
    } else {
      EXPECT_TRUE(owner->heard.empty());
      EXPECT_FALSE(Find(Uid(base + 5))->IsActive());
      EXPECT_EQ(people->m_numEjected, 1u);
      EXPECT_EQ(Find(Uid(base + 5))->m_flags2 & NPC::kFlags2QuickRespawn, 0u) << "a low NPC is not respawned";
    }
    // A loading model is no longer queued: its request is not given up.
    disc.Start(pendingModel);
    // The first purge clears the live people. In the second case the request is still waiting for
    // its model, so the load is completed and whoever it made is flushed and purged as well. In
    // the first case that stream is already gone, and completing it does nothing.
    Flush();
    people->Purge();
    disc.Complete(pendingModel);
    Flush();
    people->Purge();
    people->m_numEjected = 0;
    base += 1000;
  }
}

// ---------------------------------------------------------------------------
// The slot budget

TEST_F(NPCManagerTest, The26thModelEvictsALowSlotAndWaitsForIt) {
  // Fills all 25 slots with one person each. Slot 7 alone is low, so it is the only one a medium
  // request may evict; its person has id 10 * 7 + 1 = 71.
  for (std::uint32_t m = 0; m < 25; ++m)
    Fill(10 * m + 1, 0x6000 + m, {{m == 7 ? kPriorityLow : kPriorityMedium, {0, 0, 10}}});
  ASSERT_EQ(people->GetNumSlots(), 25u);
  disc.OnDisc(0x7000);
  const std::uint32_t level = disc.Requester();
  Owner* owner = MakeOwner();
  ASSERT_TRUE(people->Create(Place(500, 0x7000, kPriorityMedium), kPriorityInvalid, owner, level));
  // Eviction takes several steps: the slot is in pending death while its person's deletion is
  // queued, dying once he is gone and the stream unloads, and removed when the unload completes.
  // Only then is there room for the waiting model.
  EXPECT_EQ(people->GetSlot(guid32_t(0x6007))->m_status, NPCSlot::kPendingDeath);
  EXPECT_FALSE(Find(Uid(71))->IsActive()) << "its instance is deleted (deferred)";
  ASSERT_NE(people->GetWaitSlot(guid32_t(0x7000)), nullptr);
  EXPECT_EQ(people->GetWaitCount(level), 1);
  EXPECT_EQ(disc.streams[level].noticeHeld, 1) << "the requester's notice is held back";
  // Deleting the last person is what starts the unload of the slot's stream.
  Flush();
  EXPECT_EQ(people->GetSlot(guid32_t(0x6007))->m_status, NPCSlot::kDieing);
  ASSERT_EQ(disc.unloading.size(), 1u);
  disc.FinishUnloads();
  EXPECT_EQ(people->GetSlot(guid32_t(0x6007)), nullptr);
  ASSERT_NE(people->GetSlot(guid32_t(0x7000)), nullptr) << "the freed slot is granted";
  EXPECT_EQ(people->GetSlot(guid32_t(0x7000))->m_status, NPCSlot::kPending);
  EXPECT_EQ(people->GetWaitCount(level), 0);
  EXPECT_EQ(disc.streams[level].noticeHeld, 0);
  // The model is linked to the requester only now, when the slot is granted and there is a stream
  // to link. Until then the held notice kept the requester from being reported as dispatched too
  // early.
  ASSERT_EQ(disc.streams[level].children.size(), 1u);
  disc.streams[level].status = TULM::Framework::STREAM_STATUS_DISPATCHED;
  disc.Complete(0x7000);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"created", "postspawn"}));

  // A request no slot can be freed for (every slot medium or more) is refused.
  disc.OnDisc(0x7001);
  // The low slot has been replaced by a medium one, so a medium request finds nothing below it to
  // evict.
  EXPECT_FALSE(people->Create(Place(501, 0x7001, kPriorityMedium), kPriorityInvalid, nullptr, 0));
  EXPECT_EQ(people->GetWaitSlot(guid32_t(0x7001)), nullptr) << "nothing queued";
}

TEST_F(NPCManagerTest, TwoWaitingModelsTheSmallerIdIsLoadedFirst) {
  for (std::uint32_t m = 0; m < 25; ++m) Fill(10 * m + 1, 0x6000 + m, {{kPriorityLow, {0, 0, 10}}});
  disc.OnDisc(0x7200);
  disc.OnDisc(0x7100);
  // The larger id is asked for first, so order of arrival and order of id give different answers
  // below.
  ASSERT_TRUE(people->Create(Place(600, 0x7200, kPriorityMedium), kPriorityInvalid, nullptr, 0));
  ASSERT_TRUE(people->Create(Place(601, 0x7100, kPriorityMedium), kPriorityInvalid, nullptr, 0));
  EXPECT_EQ(people->GetNumWaitingModels(), 2u);
  Flush();
  ASSERT_EQ(disc.unloading.size(), 2u);
  // Only one of the two evicted slots is freed, which forces a choice between the waiting models.
  disc.FinishUnloads(1);
  ASSERT_NE(people->GetSlot(guid32_t(0x7100)), nullptr) << "the smaller model id first, not the oldest";
  EXPECT_NE(people->GetWaitSlot(guid32_t(0x7200)), nullptr);
  // 25 less the freed slot plus the granted one: the budget is not exceeded even for a moment
  // between the two unloads.
  EXPECT_EQ(people->GetNumSlots(), 25u);
  disc.FinishUnloads();
  EXPECT_NE(people->GetSlot(guid32_t(0x7200)), nullptr);
  EXPECT_EQ(people->GetNumWaitingModels(), 0u);
}

TEST_F(NPCManagerTest, ARequesterUnloadedWhileItsRequestsWaitTakesItsCountToZero) {
  for (std::uint32_t m = 0; m < 25; ++m) Fill(10 * m + 1, 0x6000 + m, {{kPriorityMedium, {0, 0, 10}}});
  disc.OnDisc(0x7300);
  // Every slot is medium: a medium request cannot evict, but the model has
  // a waiting list once a high one made room.
  const std::uint32_t level = disc.Requester();
  Owner* owner = MakeOwner();
  // High outranks medium, so this request evicts a slot and opens the waiting list that the next
  // one joins.
  ASSERT_TRUE(people->Create(Place(700, 0x7300, kPriorityHigh), kPriorityInvalid, owner, level));
  ASSERT_TRUE(people->Create(Place(701, 0x7300, kPriorityMedium), kPriorityInvalid, owner, level));
  EXPECT_EQ(people->GetWaitCount(level), 2);
  // The requester goes while its model still has no slot. Each waiting request is cancelled and
  // counted down, so the owner of both hears it twice and the emptied waiting list is removed.
  disc.Gone(level);
  EXPECT_EQ(people->GetWaitCount(level), 0);
  EXPECT_EQ(owner->heard, (std::vector<std::string>{"cancelled", "cancelled"}));
  EXPECT_EQ(people->GetWaitSlot(guid32_t(0x7300)), nullptr);
}

TEST_F(NPCManagerTest, OpenMakesBothBudgetsAndPurgeAllEmptiesThem) {
  ASSERT_NE(NPCManager::m_car, nullptr);
  EXPECT_EQ(people->GetMaxSlots(), 25u);
  EXPECT_EQ(people->GetMaxInstances(), 40);
  EXPECT_EQ(NPCManager::m_car->GetMaxSlots(), 12u);
  EXPECT_EQ(NPCManager::m_car->GetMaxInstances(), 23);
  // The class id is the hash of the class name, and each id leads to exactly one of the two
  // budgets.
  for (const char* name : {"NPC", "Gangster", "Pedestrian", "LawOfficer", "Corpse"})
    EXPECT_EQ(NPCManager::GetManager(TULM::Common::HashString_SDBM(name)), people) << name;
  for (const char* name : {"AICarBehavior", "AIRacketTruckBehavior", "WhiteboxCar"})
    EXPECT_EQ(NPCManager::GetManager(TULM::Common::HashString_SDBM(name)), NPCManager::m_car) << name;
  // The totals are static and would otherwise still hold the figures of tests run earlier in the
  // same process.
  NPCManager::s_peopleTotals = {};
  Fill(1, 0x5300, {{kPriorityLow, {0, 0, 1}}, {kPriorityLow, {0, 0, 2}}});
  EXPECT_EQ(people->GetInstanceCount(), 2);
  // The highest counts are sampled at this call, while both people are alive. Two people of one
  // model make 2 instances, 1 slot and 1 load.
  people->NoteWatermarks();
  EXPECT_EQ(NPCManager::s_peopleTotals.mostInstances, 2u) << "the run's totals for --stats";
  EXPECT_EQ(NPCManager::s_peopleTotals.mostSlots, 1u);
  EXPECT_EQ(NPCManager::s_peopleTotals.modelLoads, 1u);
  EXPECT_EQ(NPCManager::s_carTotals.modelLoads, 0u);
  NPCManager::PurgeAll();
  EXPECT_EQ(people->GetInstanceCount(), 0);
  // No Flush comes before this check: PurgeAll has to remove the people itself, not just queue
  // them.
  EXPECT_EQ(Find(Uid(1)), nullptr);
}

}  // namespace
