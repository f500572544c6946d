// Sequence actors over real entities: an actor taken from the game stays
// when its sequence ends; one spawned for the sequence from its packet is
// deleted then, or with the persist flag kept disabled and handed to the
// sequence's instance, which deletes it when it clears its spawned entities.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cinematics/quorl_instance.h"
#include "cinematics/quorl_manager.h"
#include "cinematics/quorl_objects.h"
#include "engine/core/world_family_fixture.h"
#include "foundation/default_allocator.h"
#include "framework/core/animated_entity.h"
#include "framework/core/class_factory.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"

#include "../framework/core/message_test_support.h"
#include "quorl_test_support.h"

namespace quorltest {
namespace {

using TULM::Common::guid128_t;
using TULM::Framework::Animated;
using TULM::Framework::Base;
using TULM::Quorl::Quorl;
using TULM::Quorl::QuorlInstance;
using TULM::Quorl::Sequence;
using TULM::Quorl::SequenceBin;
using TULM::Quorl::SequenceParams;
namespace W = quillmoor::writers;

// An entity that can act: the class factory makes it from its packet.
class Extra : public Animated {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("CinematicExtra");
  explicit Extra(const PXD::CAttributePacket& packet) : Animated(packet, Animated::kTickPriority) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) {
    auto* e = new Extra(packet);
    e->HandleAttributes(packet);
    return e;
  }
};

// An object that cannot act, made by the factory too.
class Prop : public Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("CinematicProp");
  explicit Prop(const PXD::CAttributePacket& packet) : Base(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new Prop(packet); }
};

class ActorTest : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    if (TULM::Modules::iMsgFadeComplete.IsNull())
      PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgFadeComplete, "iMsgFadeComplete");
    PXD::CClassFactory::RegisterClass(Extra::kClassId, "CinematicExtra", &Extra::MakeNew, sizeof(Extra));
    PXD::CClassFactory::RegisterClass(Prop::kClassId, "CinematicProp", &Prop::MakeNew, sizeof(Prop));
    sim_ = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                         2000, 4000);
    TULM::Quorl::QuorlInterface::smpInterface = &game;
    manager_ = std::make_unique<TULM::Quorl::QuorlManager>(nullptr, 1u);
    Quorl::initialize();
    Quorl::smTimeScale = 1.0f;
  }
  void TearDown() override {
    instances_.clear();
    manager_.reset();  // stops what still plays from the masters
    Quorl::terminate();
    masters_.clear();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    for (const guid128_t& id : made_) {
      while (PXD::CAttributeHandler* h = sim_->Find(id)) delete h;
    }
    sim_.reset();
    TULM::Quorl::QuorlInterface::smpInterface = nullptr;
    PXD::CClassFactory::UnRegisterClass(Extra::kClassId);
    PXD::CClassFactory::UnRegisterClass(Prop::kClassId);
    PXD::MainLoop::Logic::Close();
    WorldFamilyTest::TearDown();
  }
  // A packet of the class under the id that the manager can spawn from.
  void Placed(const char* className, const guid128_t& id) {
    packets_.push_back(std::make_unique<Held>());
    Held& h = *packets_.back();
    h.bytes = W::ChunkedPacketWriter(className).InstanceId(id).Section(className).Finish();
    ASSERT_TRUE(h.packet.Bind(h.bytes.data(), h.bytes.size()));
    sim_->AddPacketToSpawnAttrs(h.packet, 0);
    made_.push_back(id);
  }
  // A master whose first binary creates the actor, waits a second and
  // ends; a second binary (when asked for) waits a second without it.
  TULM::Quorl::SequenceMaster* ActorMaster(const guid128_t& id, bool persist, bool second = false) {
    const std::uint32_t g[4] = {id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]};
    SequenceOp create(F::kActorCreate);
    create.Guid(g).Text("yardman", 32).F32(0.0f).U32(0).U32(persist ? 1 : 0).F32(0).F32(0).F32(0);
    const auto bin = static_cast<std::uint32_t>(2 * masters_.size() + 1);
    SequenceMasterDesc desc;
    desc.bins = {Bin("actor", bin, {create, Wait(1.0f), End()})};
    if (second) desc.bins.push_back(Bin("after", bin + 1, {Wait(1.0f), End()}));
    masters_.push_back(std::make_unique<Master>(desc));
    TULM::Quorl::SequenceMaster* m = masters_.back()->Parse();
    EXPECT_NE(nullptr, m);
    return m;
  }
  SequenceBin* ActorBin(const guid128_t& id, bool persist) {
    TULM::Quorl::SequenceMaster* m = ActorMaster(id, persist);
    return m != nullptr ? m->GetBin(0) : nullptr;
  }
  static void RunningTick(float dt) {
    TULM::Time::g_simFrameTimeInSec = dt;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  // Starts the binary as a simulate pass does, for the instance.
  Sequence* Play(SequenceBin* bin, QuorlInstance* instance) {
    SequenceParams params;
    params.mpSequenceBin = bin;
    params.mpTI = instance;
    Quorl::smbInsideSim = true;
    Sequence* s = Quorl::start(params);
    Quorl::smbInsideSim = false;
    if (s != nullptr) s->mIsStart = false;  // that simulate pass ends
    return s;
  }
  QuorlInstance* Instance() {
    const guid128_t id(0x1A5, 0x100, 0x200, static_cast<std::uint32_t>(instances_.size()));
    instances_.emplace_back(new QuorlInstance(&id, 0));
    return instances_.back().get();
  }
  // The live object under the id: found and not waiting for its delete.
  Base* Live(const guid128_t& id) const {
    Base* b = sim_->FindBase(id);
    return b != nullptr && !b->IsLinked(PXD::iMsgDeleteEntity) ? b : nullptr;
  }
  static void DeferredDeletes() { PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity); }

  struct Held {
    std::vector<std::uint8_t> bytes;
    PXD::CAttributePacket packet;
  };
  TestInterface game;
  std::unique_ptr<TULM::Framework::SimManager> sim_;
  std::unique_ptr<TULM::Quorl::QuorlManager> manager_;
  std::vector<std::unique_ptr<Held>> packets_;
  std::vector<std::unique_ptr<Master>> masters_;
  std::vector<std::unique_ptr<QuorlInstance>> instances_;
  std::vector<guid128_t> made_;
};

TEST_F(ActorTest, AnActorOfTheGameIsPossessedAndStaysWhenTheSequenceEnds) {
  const guid128_t id(0xAC7, 0, 0, 1);
  Placed("CinematicExtra", id);
  auto* extra = static_cast<Extra*>(sim_->SpawnEntity(id, false));
  ASSERT_NE(nullptr, extra);
  ASSERT_NE(nullptr, Play(ActorBin(id, false), Instance()));
  EXPECT_NE(nullptr, extra->GetPossessor()) << "the sequence holds it";
  EXPECT_EQ(1, game.Count("initActor yardman"));
  Quorl::simulate(1.5f);
  EXPECT_EQ(1, game.Count("dispossess"));
  EXPECT_EQ(nullptr, extra->GetPossessor());
  DeferredDeletes();
  EXPECT_EQ(extra, Live(id)) << "not the sequence's to delete";
  EXPECT_EQ(0, extra->m_uiDisableCount);
}

// An instance playing a master of two binaries: the actor spawned by the
// first is deleted as that binary ends, or with the persist flag kept
// disabled through the second and deleted when the instance ends.
TEST_F(ActorTest, SpawnedActorsGoAtTheEndUnlessTheyPersistWithTheirInstance) {
  for (const bool persist : {false, true}) {
    SCOPED_TRACE(persist);
    const guid128_t id(0xAC7, 0, persist ? 3 : 2, 1);
    Placed("CinematicExtra", id);
    ASSERT_EQ(nullptr, Live(id)) << "nothing of it exists before the sequence";
    QuorlInstance* ti = Instance();
    ti->AddMaster({ActorMaster(id, persist, true), "master", 11});
    ti->ResetMaster();
    ti->m_nonSequenceActorsActive = true;
    ASSERT_TRUE(ti->Activate(nullptr, 0.0f));
    RunningTick(0.25f);
    auto* extra = dynamic_cast<Extra*>(Live(id));
    ASSERT_NE(nullptr, extra) << "spawned from its packet";
    EXPECT_NE(nullptr, extra->GetPossessor());
    EXPECT_EQ(0, extra->m_uiDisableCount);
    for (int i = 0; i < 4; ++i) RunningTick(0.25f);  // the first binary ends, the second plays
    DeferredDeletes();
    ASSERT_NE(nullptr, ti->m_pActiveSequence) << "the second binary plays";
    if (!persist) {
      EXPECT_EQ(nullptr, Live(id)) << "deleted with its sequence";
    } else {
      ASSERT_EQ(extra, Live(id)) << "kept for its instance";
      EXPECT_GT(extra->m_uiDisableCount, 0) << "disabled";
      EXPECT_EQ(nullptr, extra->GetPossessor());
    }
    for (int i = 0; i < 6; ++i) RunningTick(0.25f);
    DeferredDeletes();
    EXPECT_EQ(nullptr, ti->m_pActiveSequence) << "the instance ended";
    EXPECT_EQ(nullptr, Live(id)) << "gone with the instance's spawned entities";
  }
}

TEST_F(ActorTest, AnObjectThatCannotActOrIsBeingDeletedIsNotTakenAsTheActor) {
  // Under the id a prop: spawning again gives no actor; the copy goes, the
  // placed prop stays, and the sequence plays on without its actor.
  const guid128_t propId(0xAC7, 0, 4, 1);
  Placed("CinematicProp", propId);
  Base* prop = Base::SafeCastToBasePtr(sim_->SpawnEntity(propId, false));
  ASSERT_NE(nullptr, prop);
  ASSERT_NE(nullptr, Play(ActorBin(propId, true), Instance()));
  EXPECT_EQ(0, game.Count("initActor yardman"));
  DeferredDeletes();
  EXPECT_EQ(prop, Live(propId));
  Quorl::simulate(1.5f);
  EXPECT_EQ(0, game.Count("dispossess"));

  // An actor whose entity waits for its delete: a fresh one is spawned.
  const guid128_t id(0xAC7, 0, 5, 1);
  Placed("CinematicExtra", id);
  auto* dying = static_cast<Extra*>(sim_->SpawnEntity(id, false));
  ASSERT_NE(nullptr, dying);
  PXD::CEventHandler::Delete(dying);
  ASSERT_NE(nullptr, Play(ActorBin(id, false), Instance()));
  auto* fresh = dynamic_cast<Extra*>(Live(id));
  ASSERT_NE(nullptr, fresh);
  EXPECT_NE(dying, fresh);
  EXPECT_EQ(nullptr, dying->GetPossessor()) << "the dying one is left alone";
  DeferredDeletes();
  Quorl::simulate(1.5f);
  DeferredDeletes();
  EXPECT_EQ(nullptr, Live(id));
}

}  // namespace
}  // namespace quorltest
