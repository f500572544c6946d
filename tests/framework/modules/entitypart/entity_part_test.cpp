// Entity parts over writer-made metamodels: the spawn packet built from the
// part's object (attributes by scope and type, the placement, the child
// instance id), spawning and deleting with the part's state, and the
// spawner's queue with its budget, latency and deadline.
#include "framework/modules/entitypart/entity_part.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/time_slicer.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "writers/attribute_packet_writer.h"
#include "writers/metamodel_writer.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::MetaModelAttributeDesc;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelObjectDesc;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;
using TULM::Common::guid128_t;

// Lamp is registered in SetUp under this hash, and its constructor walks the packet with the same
// hash, so one function has to serve both sides.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }
constexpr std::uint32_t kStream = 5;
constexpr std::uint32_t kStreamId = 0x5EA5;

// Lambdas without captures convert to plain function pointers, so the table needs no state. Handle
// 5 maps to id 0x5EA5 and back; an unknown handle gives kNoStreamId and an unknown id gives 0.
const SimStreamQuery kStreams = {
    [](std::uint32_t h) { return h == kStream ? kStreamId : SimManager::kNoStreamId; },
    [](std::uint32_t id) { return id == kStreamId ? kStream : 0u; },
    [](std::uint32_t h) { return h == kStream; },
    [] {},
    [] {},
};

// Time moves only when a test changes this value, so the ages of queued requests are exact. SetUp
// sets it back to 10000.
std::uint32_t gNow = 0;
std::uint32_t Clock() { return gNow; }

// The spawned class: remembers what its packet said.
class Lamp : public Entity {
 public:
  // Walks the packet once for each class id, because the same command id means different things
  // under different classes: 0 is the on flag under Lamp but the offset under LampExtras. The ids
  // are also recorded in the order met, so a test can notice a missing or unexpected command, not
  // just a wrong value.
  explicit Lamp(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {
    for (PXD::CAttributeCommandIterator it(packet, H("Lamp")); !it.IsFinished(); ++it) {
      commands.push_back(it->GetCommandId());
      if (it->GetCommandId() == 0) on = it->GetAs_u8();
      if (it->GetCommandId() == 1) colour = it->GetAs_u32();
      if (it->GetCommandId() == 2) brightness = it->GetAs_f32();
      // Assigning to a std::string copies the characters, so the label does not depend on the
      // packet's memory after construction.
      if (it->GetCommandId() == 3) label = it->GetAs_char_ptr();
    }
    for (PXD::CAttributeCommandIterator it(packet, H("LampExtras")); !it.IsFinished(); ++it) {
      extras.push_back(it->GetCommandId());
      if (it->GetCommandId() == 0) offset = it->GetAs_ZwV3d();
    }
    // The placement arrives under the system class id as command 1, not as one of Lamp's own
    // commands.
    for (PXD::CAttributeCommandIterator it(packet, Entity::kSystemCommandsClassId); !it.IsFinished(); ++it)
      if (it->GetCommandId() == 1) it->GetCommandData(placement);
    // Counts constructions and is never lowered by a deletion, so tests on deletion have to look
    // at the entity pointer instead.
    ++s_made;
  }
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) {
    auto* lamp = new Lamp(packet);
    if (lamp != nullptr) lamp->HandleAttributes(packet);
    return lamp;
  }
  std::vector<std::uint32_t> commands, extras;
  std::uint8_t on = 0;
  std::uint32_t colour = 0;
  float brightness = 0;
  std::string label;
  ZwV3d offset{0, 0, 0};
  ZwMatrix placement;
  // Shared by all tests in the process, which is why SetUp sets it to zero.
  static inline int s_made = 0;
};

// The owner: an entity whose frame sits at (10, 0, 0).
struct Owner : MetaModelInstance::Client {
  // Holds a borrowed pointer, so the entity must outlive this client; TearDown resets the client
  // before the owner.
  explicit Owner(Entity* e) : entity(e) {}
  ZwFrame* GetFrame() override { return entity->m_pFrame; }
  Entity* GetRootLevelEntity() override { return entity; }
  Entity* entity;
};

// Copies an image into 64-bit words so that it starts on an 8-byte boundary, which a byte vector
// does not promise by type. The word count is rounded up with room to spare: 16 bytes take 3 words
// and 17 also take 3, so the copy always fits. The true byte count is kept apart in size.
struct Block {
  explicit Block(const std::vector<std::uint8_t>& b) : words(b.size() / 8 + 1), size(b.size()) {
    std::memcpy(words.data(), b.data(), b.size());
  }
  std::vector<std::uint64_t> words;
  std::size_t size;
};

class EntityPartTest : public ::testing::Test {
 protected:
  // The order matters: the engine is opened and started before the event handler, logic and
  // managers are built on it, and the factories and the Lamp class are registered before a test
  // makes its first instance.
  void SetUp() override {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Open();
    auto* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
    SimManager::SetStreamQuery(&kStreams);
    sim_ = std::make_unique<SimManager>(64, 64, heap, 2000, 4000);
    mgr_ = std::make_unique<MetaModelMgr>(heap, heap);
    mgr_->RegisterStateFactory(H("State"), &NS_MetaModel::State::Create);
    mgr_->RegisterDefaultPartFactory(&EntityPart::Create);
    PXD::CClassFactory::RegisterClass(H("Lamp"), "Lamp", &Lamp::MakeNew, sizeof(Lamp));
    // The first field is the stream id that kStreams knows. The lower half of the second field is
    // 0xFFFE, chosen so that child 0 gets 0xFFFF and child 1 wraps to 0x0000, which covers the
    // wrap with just two parts.
    ownerImage_ = quillmoor::writers::ChunkedPacketWriter("Entity").InstanceId(guid128_t(kStreamId, 0x0001FFFE, 7, 9)).Finish();
    ASSERT_TRUE(ownerPacket_.Bind(ownerImage_.data(), ownerImage_.size()));
    owner_ = std::make_unique<Entity>(ownerPacket_, Entity::kDefaultLinkPriority);
    // The owner is offset along x only and the lamp's Xform along y only, so the final placement
    // shows whether both were applied.
    const ZwV3d at{10, 0, 0};
    owner_->SetPosition(at);
    client_ = std::make_unique<Owner>(owner_.get());
    Lamp::s_made = 0;
    gNow = 10000;
    EntityPartSpawner::SetClock(&Clock);
  }
  void TearDown() override {
    // The spawner goes before the slicer, the reverse of Queue(). The instances go next, while the
    // client they were built with still exists, and pending entity deletions are then carried out
    // before the owner and the managers are torn down.
    spawner_.reset();
    slicer_.reset();
    EntityPartSpawner::SetClock(nullptr);
    instances_.clear();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    client_.reset();
    owner_.reset();
    sim_->DeleteAllEntities();
    mgr_.reset();
    sim_.reset();
    SimManager::SetStreamQuery(nullptr);
    PXD::MainLoop::Logic::Close();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }
  // The index of each attribute becomes the command id that Lamp reads, counted separately for
  // each scope, so On and Offset can both be 0. Label comes after the LampExtras attribute on
  // purpose: it must still end up among the Lamp commands. The matrix holds its translation in the
  // last row, here (0, 5, 0).
  static MetaModelObjectDesc LampPart(const std::string& label = "porch") {
    MetaModelObjectDesc lamp("Lamp", "lamp", {}, 0, 8);
    auto attr = [](const char* name, MetaModelValue v, const char* scope, std::uint32_t index) {
      MetaModelAttributeDesc a(name, std::move(v), scope);
      a.index = index;
      return a;
    };
    lamp.attributes = {
        attr("On", MetaModelValue::Bool(true), "Lamp", 0),
        attr("Colour", MetaModelValue::Rgba(1, 2, 3, 4), "Lamp", 1),
        attr("Brightness", MetaModelValue::Float(0.75f), "Lamp", 2),
        attr("Xform", MetaModelValue::Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}), "Lamp", 9),
        attr("Offset", MetaModelValue::Vector(0.5f, 1.5f, 2.5f), "LampExtras", 0),
        attr("Label", MetaModelValue::String(label), "Lamp", 3),
    };
    return lamp;
  }
  // One state holding `parts` parts: the first `entityParts` of them lamps,
  // the others simple parts without a factory.
  MetaModelInstance& Make(int entityParts, int simpleParts = 0, const std::string& label = "porch") {
    MetaModelContents c;
    MetaModelStateDesc s;
    for (int i = 0; i < entityParts; ++i) {
      c.parts.push_back(LampPart(label));
      // The state refers to parts by index, so this is the index of the part just added.
      s.parts.push_back(static_cast<int>(c.parts.size()) - 1);
    }
    for (int i = 0; i < simpleParts; ++i) {
      // Uses the same class name as the lamps but another last argument and no attributes, so the
      // class name alone does not lead to an entity part.
      c.parts.push_back(MetaModelObjectDesc("Lamp", "simple", {}, 0, 2));
      s.parts.push_back(static_cast<int>(c.parts.size()) - 1);
    }
    c.states = {s};
    // The metamodel is fixed up inside this block and the instance is built on it, so the block
    // has to stay alive as long as the instance. Blocks are kept until the fixture itself is
    // destroyed, after TearDown has cleared the instances.
    blocks_.push_back(std::make_unique<Block>(quillmoor::writers::WriteMetaModel(c)));
    MM_MetaModel* mm = MM_MetaModel::Fixup(blocks_.back()->words.data(), blocks_.back()->size);
    EXPECT_NE(nullptr, mm);
    instances_.push_back(std::make_unique<MetaModelInstance>(*client_, mm, nullptr));
    // Each instance has its own heap allocation, so this reference stays valid when a later call
    // makes the vector grow.
    return *instances_.back();
  }
  // The cast is unchecked. It holds because EntityPart::Create is the only part factory registered
  // here. The index counts the parts actually made, not the objects in the metamodel.
  static EntityPart* PartOf(MetaModelInstance& i, std::uint32_t k) { return static_cast<EntityPart*>(i.GetPartEntry(k).part); }
  // Call this before activating anything that should be queued: with no spawner, activation builds
  // the entity at once. The first spawner argument is the queue capacity, which the full-queue
  // test relies on.
  void Queue() {
    slicer_ = std::make_unique<TimeSlicer>(2);
    spawner_ = std::make_unique<EntityPartSpawner>(512, 1000, 1000, 1000);
  }

  ZwMemoryFunctions memory_{};
  int display_ = 0;
  std::unique_ptr<SimManager> sim_;
  std::unique_ptr<MetaModelMgr> mgr_;
  std::vector<std::uint8_t> ownerImage_;
  PXD::CAttributePacket ownerPacket_;
  std::unique_ptr<Entity> owner_;
  std::unique_ptr<Owner> client_;
  std::vector<std::unique_ptr<Block>> blocks_;
  std::vector<std::unique_ptr<MetaModelInstance>> instances_;
  std::unique_ptr<TimeSlicer> slicer_;
  std::unique_ptr<EntityPartSpawner> spawner_;
};

// A child id adds id + 1 to the lower 16 bits of the second field and drops the carry. For
// 0x1234FFFE and id 3, 0xFFFE + 4 is 0x10002, so the result is 0x12340002.
TEST_F(EntityPartTest, InstanceIdsOfChildParts) {
  struct Case {
    guid128_t base;
    std::uint16_t id;
    guid128_t expected;
  };
  const Case cases[] = {
      {{1, 0x00010000, 3, 4}, 0, {1, 0x00010001, 3, 4}},
      {{1, 0xABCD0005, 3, 4}, 1, {1, 0xABCD0007, 3, 4}},
      {{1, 0x0000FFFF, 3, 4}, 0, {1, 0x00000000, 3, 4}},  // the lower half wraps, the upper stays
      {{9, 0x1234FFFE, 8, 7}, 3, {9, 0x12340002, 8, 7}},
  };
  for (const Case& c : cases) {
    guid128_t out;
    EntityPart::BuildInstanceGUID(out, c.base, c.id);
    EXPECT_EQ(c.expected, out) << c.id;
  }
  // Only entity-part objects make parts; two of them take child ids 0 and 1.
  MetaModelInstance& i = Make(2, 1);
  // Three objects were written, but the simple one gets no entry.
  ASSERT_EQ(2u, i.GetNumParts());
  EXPECT_EQ(0, PartOf(i, 0)->GetInstanceID());
  EXPECT_EQ(1, PartOf(i, 1)->GetInstanceID());
}

TEST_F(EntityPartTest, ActivationSpawnsTheObjectsEntityAndDeactivationDeletesIt) {
  MetaModelInstance& i = Make(2);
  i.Activate();
  ASSERT_EQ(2, Lamp::s_made);
  auto* lamp = static_cast<Lamp*>(PartOf(i, 0)->GetEntity());
  ASSERT_NE(nullptr, lamp);
  EXPECT_EQ(kStream, lamp->GetStreamHandle());
  // Child 0 takes 0xFFFE + 1 = 0xFFFF. Child 1 takes 0xFFFE + 2, which wraps to 0x0000 and leaves
  // the upper half at 0x0001.
  EXPECT_EQ(guid128_t(kStreamId, 0x0001FFFF, 7, 9), lamp->GetInstanceId());
  EXPECT_EQ(guid128_t(kStreamId, 0x00010000, 7, 9), PartOf(i, 1)->GetEntity()->GetInstanceId());
  EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 2, 3}), lamp->commands) << "the Xform writes no command";
  EXPECT_EQ(1, lamp->on);
  EXPECT_EQ(0x01020304u, lamp->colour);
  EXPECT_FLOAT_EQ(0.75f, lamp->brightness);
  EXPECT_EQ("porch", lamp->label);
  EXPECT_EQ((std::vector<std::uint32_t>{0}), lamp->extras);
  EXPECT_FLOAT_EQ(1.5f, lamp->offset.y);
  // Placed by Xform x the owner's world matrix: (0, 5, 0) then (10, 0, 0).
  EXPECT_FLOAT_EQ(10.0f, lamp->placement.pos.x);
  EXPECT_FLOAT_EQ(5.0f, lamp->placement.pos.y);
  EXPECT_FLOAT_EQ(1.0f, lamp->placement.right.x);
  // Activating again keeps the entity.
  PartOf(i, 0)->Activate();
  EXPECT_EQ(2, Lamp::s_made);
  // Taken before the deactivation, because the raw pointer says nothing about whether the entity
  // still lives. The part drops its entity immediately, while the watch is checked only after the
  // delete messages have been processed.
  SafePtr<Entity> watch(lamp);
  PartOf(i, 0)->Deactivate();
  EXPECT_EQ(nullptr, PartOf(i, 0)->GetEntity());
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(nullptr, watch.Get());
}

TEST_F(EntityPartTest, NoStreamOrAPacketThatDoesNotFitSpawnsNothing) {
  // A packet larger than the 1024-byte buffer: refused whole, nothing spawned.
  MetaModelInstance& big = Make(1, 0, std::string(1500, 'x'));
  big.Activate();
  EXPECT_EQ(0, Lamp::s_made);
  EXPECT_EQ(nullptr, PartOf(big, 0)->GetEntity());
  // Calling BuildPacket directly shows that the refusal comes from building the packet, before any
  // spawning is tried.
  alignas(16) std::uint8_t buffer[EntityPart::kPacketBufferSize];
  std::uint32_t stream = 0;
  EXPECT_EQ(nullptr, PartOf(big, 0)->BuildPacket(buffer, stream));
  // An owner in no loaded stream.
  SimManager::SetStreamQuery(nullptr);
  MetaModelInstance& lost = Make(1);
  lost.Activate();
  EXPECT_EQ(0, Lamp::s_made);
  SimManager::SetStreamQuery(&kStreams);
  PartOf(lost, 0)->Activate();  // retried on its next activation
  EXPECT_EQ(1, Lamp::s_made);
}

TEST_F(EntityPartTest, QueuedRequestsRunInTheBudgetAndLeaveWhenDeactivated) {
  Queue();
  // From here activation only adds requests; entities appear when ProcessQueue runs or the queue
  // overflows.
  ASSERT_TRUE(spawner_->IsScheduling());
  MetaModelInstance& i = Make(3);
  i.Activate();
  EXPECT_EQ(0, Lamp::s_made);
  EXPECT_EQ(3u, spawner_->GetQueuedCount());
  // Deactivating a part still queued removes its request and deletes nothing.
  PartOf(i, 1)->Deactivate();
  EXPECT_EQ(2u, spawner_->GetQueuedCount());
  EXPECT_FALSE(spawner_->IsQueued(PartOf(i, 1)));
  // A budget of one field spawns the rest.
  EXPECT_FALSE(spawner_->ProcessQueue(1013513));
  EXPECT_EQ(2, Lamp::s_made);
  EXPECT_NE(nullptr, PartOf(i, 0)->GetEntity());
  EXPECT_EQ(nullptr, PartOf(i, 1)->GetEntity());
  EXPECT_NE(nullptr, PartOf(i, 2)->GetEntity());
  EXPECT_FALSE(spawner_->ProcessQueue(1013513));  // nothing left
}

TEST_F(EntityPartTest, APartDestroyedWithItsSpawnQueuedTakesTheRequestWithIt) {
  Queue();
  // A part listed only by state 16 keeps no state bit: it counts as always
  // active, so leaving the state never deactivates it, and the instance's
  // destruction deletes it with its request still queued.
  MetaModelContents c;
  c.parts.push_back(LampPart("high"));
  // Seventeen states are needed for index 16 to exist, and the other sixteen stay empty.
  c.states.resize(17);
  c.states[16].parts = {0};
  blocks_.push_back(std::make_unique<Block>(quillmoor::writers::WriteMetaModel(c)));
  MM_MetaModel* mm = MM_MetaModel::Fixup(blocks_.back()->words.data(), blocks_.back()->size);
  ASSERT_NE(nullptr, mm);
  // Held by the test and not by the fixture, so that it can be destroyed in the middle of the
  // test.
  auto high = std::make_unique<MetaModelInstance>(*client_, mm, nullptr);
  ASSERT_EQ(1u, high->GetNumParts());
  // Checks the premise first: without this flag the test would not cover the case described above.
  ASSERT_NE(0, high->GetPartEntry(0).flags & MetaModelInstance::kAlwaysActive);
  MetaModelInstance& other = Make(1);
  high->Activate();
  other.Activate();
  ASSERT_EQ(2u, spawner_->GetQueuedCount());
  // After the reset this pointer dangles. It serves only as a key for the lookup and must not be
  // dereferenced.
  const EntityPart* gone = PartOf(*high, 0);
  high.reset();
  EXPECT_EQ(1u, spawner_->GetQueuedCount());
  EXPECT_FALSE(spawner_->IsQueued(gone));
  EXPECT_TRUE(spawner_->IsQueued(PartOf(other, 0)));
  // Only the living part's entity is built.
  EXPECT_FALSE(spawner_->ProcessQueue(1013513));
  EXPECT_EQ(1, Lamp::s_made);
  EXPECT_NE(nullptr, PartOf(other, 0)->GetEntity());
}

TEST_F(EntityPartTest, AFullQueuePushesTheOldestThroughAndTheDeadlineIgnoresTheBudget) {
  Queue();
  MetaModelInstance& i = Make(1);
  // The parts below share this object and the instance that owns it. The instance's own part is
  // never activated, so it adds nothing to the counts.
  const MM_Object& object = *PartOf(i, 0)->m_pObject;
  std::vector<std::unique_ptr<EntityPart>> parts;
  for (int k = 0; k < 513; ++k) parts.push_back(std::make_unique<EntityPart>(object, i));
  for (int k = 0; k < 512; ++k) spawner_->Spawn(parts[k].get());
  EXPECT_EQ(512u, spawner_->GetQueuedCount());
  EXPECT_EQ(0, Lamp::s_made);
  gNow += 100;
  spawner_->Spawn(parts[512].get());  // the 513th: the oldest goes at once
  EXPECT_EQ(1, Lamp::s_made);
  EXPECT_NE(nullptr, parts[0]->GetEntity());
  EXPECT_EQ(512u, spawner_->GetQueuedCount());
  // Zero budget, 1000 ms limit: requests older than 1000 ms minus a field
  // (16 ms) go. The first 511 are 990 ms old, the newest 890 ms; the
  // catch-up step, which starts from a threshold of zero, spawns one of the
  // old ones before it has a rate.
  gNow += 890;
  // By now the clock reads 10990 and the cutoff is 1000 - 16 = 984 ms. The 511 requests from 10000
  // are 990 ms old and go, giving 1 + 511 = 512 lamps; the one from 10100 is 890 ms old and stays.
  // The result is true here with a request left over, and false below once the queue is empty.
  EXPECT_TRUE(spawner_->ProcessQueue(0));
  EXPECT_EQ(512, Lamp::s_made);
  EXPECT_EQ(1u, spawner_->GetQueuedCount());
  EXPECT_TRUE(spawner_->IsQueued(parts[512].get()));
  // The last request is now 990 ms old as well, past the same cutoff, so it goes without any
  // budget.
  gNow += 100;
  EXPECT_FALSE(spawner_->ProcessQueue(0));
  EXPECT_EQ(513, Lamp::s_made);
  // These parts belong to the test and not to an instance in the fixture, so their entities are
  // released here, while the parts still exist.
  for (auto& p : parts) p->Deactivate();
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
}

}  // namespace
