// The game services: the global set made once, the front-end set in its
// static storage, the level set with its start gate and schedulers, opened
// and closed again. The global services live for the rest of the process,
// so every scenario runs in a child process of its own.
#include "main/game_services.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "console/host.h"
#include "console/os.h"
#include "console/vi.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/vector.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/render.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "framework/modules/logic/variable_manager.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "main/port_lock_manager.h"
#include "main/start_gate.h"
#include "writers/attribute_packet_writer.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/npc/npc.h"
#include "modules/sentient/sentient.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "uiplayer/game/ui_service.h"
#include "writers/shock_profile_writer.h"
#include "services_child.h"

namespace {

using TULM::Framework::EventScheduler;
using TULM::MainLoop::BeginSimOnStreamIdle;
using TULM::MainLoop::Services;
using TULM::MainLoop::s_pServices;


// Each Poll is one system tick, the unit in which the start gate counts idle time: after 4 ticks
// the gate is still there, and the fifth removes it. Tests that need logic running therefore call
// this with 5 after opening the level.
void SystemTicks(int n) {
  for (int i = 0; i < n; ++i) TULM::Framework::System::Poll();
}

// The fixture holds no services itself. Each test opens them inside its EXPECT_EXIT block, so
// singletons made there vanish with the child and no test depends on the order in which the others
// ran.
class GameServicesTest : public ::testing::Test {
 protected:
  // In the threadsafe style the child starts the test binary again and runs this test from its
  // beginning, instead of continuing from a copy of the parent's memory. Static pointers thus
  // start at their initial values in the child.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Creation must be repeatable: a second GameServices_Create has to leave s_pServices at the same
// address, or pointers taken from the first set would go stale. The same holds for the streaming
// policies, which are registered once more by a direct call and must still be found. The null
// check on s_zdFn has to come before the services open, since opening them is what installs the
// zone callback.
TEST_F(GameServicesTest, GlobalServicesMakeTheirManagersOnce) {
  // The parent sees the child only through its exit code, and the expectation holds for code 0
  // alone. Every check therefore has to sit inside the block, and FinishChild has to be its last
  // call.
  EXPECT_EXIT(
      {
        CHILD_CHECK(TULM::ZoneMesh::s_zdFn == nullptr);
        qmtest::OpenFrameworkAndServices();
        Services* first = s_pServices;
        TULM::MainLoop::GameServices_Create();  // a second call makes nothing new
        CHILD_CHECK(s_pServices == first && first != nullptr);
        CHILD_CHECK(TULM::Modules::BaseServiceManager::GetSingletonPtr() != nullptr);
        CHILD_CHECK(TULM::Modules::BaseServiceManager::GetSingletonPtr()->GetCategoryCount() == 25);
        CHILD_CHECK(TULM::Framework::PersistableRegistry::GetSingletonPtr() != nullptr);
        CHILD_CHECK(TULM::Framework::SimManager::GetSingletonPtr() != nullptr);
        CHILD_CHECK(TULM::Framework::InputDeviceManager::GetSingletonPtr() != nullptr);
        CHILD_CHECK(TULM::MainLoop::PortLockManager::GetSingletonPtr() != nullptr);
        CHILD_CHECK(TULM::Vyx::VyxManager::GetSingletonPtr() != nullptr);
        CHILD_CHECK(!TULM::MainLoop::GameServices_AreLevelServicesOpen());
        // Streaming memory policies, the first registration of an id kept.
        auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
        TULM::Framework::StreamingMemoryModel model{};
        CHILD_CHECK(streams->GetAllocatorFromMemPolicy(0x9D6870BC, model) != nullptr);
        CHILD_CHECK(model == TULM::Framework::STREAMING_MODEL_COPIED);
        CHILD_CHECK(streams->GetAllocatorFromMemPolicy(0x58B1F4D8, model) != nullptr);
        CHILD_CHECK(model == TULM::Framework::STREAMING_MODEL_INPLACE);
        Services::RegisterMemPolicies();
        CHILD_CHECK(streams->GetAllocatorFromMemPolicy(0x3CB06396, model) != nullptr);
        // The effect skeleton: the right arm starts at the left clavicle.
        int count = 0;
        const TULM::Fulgor::TSkeletonStrip* strips = TULM::Fulgor::VFXManager::GetSkeletonShape("res_skel_full", &count);
        CHILD_CHECK(strips != nullptr && count == 5);
        if (strips != nullptr) {
          // Strip 2 and entry 16 of the bone name table must give the same bone name, which is why
          // the first bone is checked here and the table entry just after. Reordering the strips
          // or the bone names means changing these indices as well. The surrounding test keeps the
          // reads off a null pointer when the shape is not found.
          CHILD_CHECK(std::string(strips[2].m_name) == "res_skel_rarm");
          CHILD_CHECK(std::string(strips[2].m_bones[0]) == "JO_clavicleScapula_L");
        }
        const TULM::Fulgor::VFXBoneNames* bones = TULM::Fulgor::VFXManager::GetBoneNames();
        CHILD_CHECK(bones != nullptr && std::string(bones->m_names[16]) == "JO_clavicleScapula_L");
        CHILD_CHECK(TULM::Fulgor::VFXManager_GetAllocator() != nullptr);
        // Zone meshes ask the world index for their zone: nothing dispatches
        // here, so there is no zone and no draw-distance limit.
        CHILD_CHECK(TULM::ZoneMesh::s_zdFn == &TULM::Modules::ZoneData::GetZoneMeshData);
        CHILD_CHECK(TULM::Modules::WorldGraphManager::GetSingletonPtr() != nullptr);
        if (TULM::ZoneMesh::s_zdFn != nullptr) {
          // A chunk with a type name and no attributes is enough to build a ZoneRender, so the
          // callback can be called without any level data.
          const std::vector<std::uint8_t> image = quillmoor::writers::ChunkedPacketWriter("ZoneRender").Finish();
          PXD::CAttributePacket packet;
          CHILD_CHECK(packet.Bind(image.data(), image.size()));
          const TULM::Modules::ZoneRender mesh(packet);
          ZwV3d center{};
          float radius = 5.0f;
          float drawDist = 0.0f;
          // The start values show which outputs are written. drawDist goes in as 0 and must come
          // back as FLT_MAX, so the callback sets it even when it returns false; radius goes in as
          // 5 and must still be 5, so it is left alone when no zone is found.
          CHILD_CHECK(!TULM::ZoneMesh::s_zdFn(mesh, center, radius, drawDist));
          CHILD_CHECK(drawDist == FLT_MAX && radius == 5.0f);
        }
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// The same request, 48 bytes with an empty tag, goes to both allocators, so the allocator is the
// only difference between the two blocks. The global heap's block must lie inside the region of
// the 48-byte pool and the movie service's block outside it. The first half matters: without it,
// the second would also pass if the pools were never used at all.
TEST_F(GameServicesTest, TheUIMovieServiceNeverTakesFixedPoolMemory) {
#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
  // GTEST_SKIP returns from the test body, so the block below is still compiled in this
  // configuration but does not run.
  GTEST_SKIP() << "no pools with the system allocator";
#endif
  // The heap and its fixed pools are set up before the services open, so the pools already exist
  // when the movie service gets its allocator. Each block is freed through the allocator that made
  // it, with the size it was requested with.
  EXPECT_EXIT(
      {
        using TULM::Allocator::GlobalHeapAllocator;
        GlobalHeapAllocator::GetSingleton_Safe();
        GlobalHeapAllocator::CreateFixedPools(TULM::Allocator::kFixedPoolDefinitions,
                                              TULM::Allocator::kFixedPoolDefinitionCount);
        qmtest::OpenFrameworkAndServices();
        KZ::Allocator::IAllocator* movies = TULM::Vyx::VyxManager::GetSingletonPtr()->GetAllocator();
        CHILD_CHECK(movies != nullptr);
        const TULM::Framework::FastPool* pool = GlobalHeapAllocator::GetFixedPool(48);
        CHILD_CHECK(pool != nullptr);
        // The heap itself serves a 48-byte block from its pool ...
        void* pooled = GlobalHeapAllocator::GetSingleton_Safe()->Alloc(48, KZ::TagValuePair{});
        CHILD_CHECK(pool != nullptr && pool->IsPointerInManagedRegion(pooled));
        GlobalHeapAllocator::GetSingleton_Safe()->Free(pooled, 48);
        // ... the movie service's allocator from the general heap.
        void* block = movies != nullptr ? movies->Alloc(48, KZ::TagValuePair{}) : nullptr;
        CHILD_CHECK(block != nullptr);
        CHILD_CHECK(pool != nullptr && !pool->IsPointerInManagedRegion(block));
        if (movies != nullptr) movies->Free(block, 48);
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// No system tick runs between opening and closing, so the gate is still up when the level closes.
// That makes this the case of a level left while loading, where the close itself has to delete the
// gate and bring logic and rendering back; the next test covers the gate that leaves by itself.
TEST_F(GameServicesTest, LevelServicesOpenBehindTheStartGateAndCloseOnce) {
  // The level set must start on a 16-byte boundary, which the mask with 15 checks: an address
  // ending in hex 0 passes, one ending in 8 does not. The persistable registry outlives the level,
  // so the lookup under 0x250A4F1D has to give the entity data manager while the level is open and
  // null afterwards; an entry left behind would point at a deleted object.
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::MainLoop::GameServices_OpenLevelServices();
        CHILD_CHECK(TULM::MainLoop::GameServices_AreLevelServicesOpen());
        Services::LevelServices* level = s_pServices->m_pLevelServices;
        TULM::MainLoop::GameServices_OpenLevelServices();  // already open: nothing new
        CHILD_CHECK(s_pServices->m_pLevelServices == level);
        CHILD_CHECK((reinterpret_cast<std::uintptr_t>(level) & 15u) == 0);
        // The gate holds logic and rendering off.
        CHILD_CHECK(BeginSimOnStreamIdle::GetSingletonPtr() != nullptr);
        CHILD_CHECK(level->m_pBeginSimOnStreamIdle.Get() == BeginSimOnStreamIdle::GetSingletonPtr());
        CHILD_CHECK(!PXD::MainLoop::Logic::IsEnabled());
        CHILD_CHECK(!PXD::MainLoop::Render::IsEnabled());
        // The level's scheduler: 1024 records in 2 contexts.
        CHILD_CHECK(EventScheduler::GetSingletonPtr() == &level->m_evScheduler);
        CHILD_CHECK(level->m_evScheduler.GetMaxEvents() == 1024 && level->m_evScheduler.GetContextCount() == 2);
        // The entity data manager persists under its key and filters spawns.
        std::uint32_t mask = 0;
        auto* data = TULM::Framework::EntityDataManager::GetSingletonPtr();
        CHILD_CHECK(data != nullptr);
        CHILD_CHECK(TULM::Framework::PersistableRegistry::GetSingletonPtr()->FindPersistable(0x250A4F1D, mask) == data);
        CHILD_CHECK(TULM::Modules::SavePointManager::GetSingletonPtr() == &level->m_savePointManager);
        // Eleven family groups, each with its combatant group, reserved in
        // the level's group manager; cameras with their first viewport.
        CHILD_CHECK(TULM::Framework::GroupManager::GetSingletonPtr() == &level->m_groupManager);
        for (int family = 0; family < TULM::Modules::Sentient::kNumFamilies; ++family) {
          // Both handle tables are indexed by the family number. 0 counts as a valid handle, so
          // the test is for >= 0; -1 is the value a family's entry goes back to when the level
          // closes, as checked for family 1 below. A family and its combatants must have different
          // groups, or members of one could not be told from members of the other.
          const int group = TULM::Modules::Sentient::m_familyHandles[family];
          const int combatants = TULM::Modules::CombatNPC::m_combatantHandles[family];
          CHILD_CHECK(group >= 0 && combatants >= 0 && group != combatants);
        }
        CHILD_CHECK(TULM::Framework::CameraManager::GetSingletonPtr() != nullptr);
        // A level closed while loading deletes the gate, which turns
        // logic and rendering back on.
        TULM::MainLoop::GameServices_CloseLevelServices();
        CHILD_CHECK(!TULM::MainLoop::GameServices_AreLevelServicesOpen());
        CHILD_CHECK(BeginSimOnStreamIdle::GetSingletonPtr() == nullptr);
        CHILD_CHECK(PXD::MainLoop::Logic::IsEnabled());
        CHILD_CHECK(PXD::MainLoop::Render::IsEnabled());
        CHILD_CHECK(EventScheduler::GetSingletonPtr() == nullptr);
        CHILD_CHECK(TULM::Framework::EntityDataManager::GetSingletonPtr() == nullptr);
        CHILD_CHECK(TULM::Framework::PersistableRegistry::GetSingletonPtr()->FindPersistable(0x250A4F1D, mask) == nullptr);
        CHILD_CHECK(TULM::Modules::Sentient::m_familyHandles[1] == -1);
        CHILD_CHECK(TULM::Framework::GroupManager::GetSingletonPtr() == nullptr);
        CHILD_CHECK(TULM::Framework::CameraManager::GetSingletonPtr() == nullptr);
        TULM::MainLoop::GameServices_CloseLevelServices();  // closing twice deletes once
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// The tick count is checked from both sides: after 4 ticks the gate must still exist, and one more
// must remove it, so a gate that opens early fails as much as one that stays. The level's handle
// to the gate must then read null, so that the later close does not find a gate that is already
// gone. The second open shows that nothing from the first level keeps the gate or the scheduler
// from being made again.
TEST_F(GameServicesTest, TheGateGoesOnItsOwnAndARestartMakesEverythingAgain) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::MainLoop::GameServices_OpenLevelServices();
        SystemTicks(4);
        CHILD_CHECK(BeginSimOnStreamIdle::GetSingletonPtr() != nullptr);
        SystemTicks(1);  // the fifth idle tick
        CHILD_CHECK(BeginSimOnStreamIdle::GetSingletonPtr() == nullptr);
        CHILD_CHECK(s_pServices->m_pLevelServices->m_pBeginSimOnStreamIdle.Get() == nullptr);
        CHILD_CHECK(PXD::MainLoop::Logic::IsEnabled());
        // A menu exit makes the shutdown manager; the level takes it along.
        TULM::Modules::ShutdownManager::Create();
        TULM::MainLoop::GameServices_CloseLevelServices();
        CHILD_CHECK(TULM::Modules::ShutdownManager::GetSingletonPtr() == nullptr);
        // Restart: a fresh level with a fresh gate and scheduler.
        TULM::MainLoop::GameServices_OpenLevelServices();
        CHILD_CHECK(BeginSimOnStreamIdle::GetSingletonPtr() != nullptr);
        CHILD_CHECK(EventScheduler::GetSingletonPtr() != nullptr);
        TULM::MainLoop::GameServices_CloseLevelServices();
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// The front-end scheduler is smaller than the level's, 512 records in 1 context against 1024 in 2,
// and both use the same singleton pointer, so that pointer must be null again after each close.
// Closing ends the objects but not their storage: the second open has to give the same address.
// After the close, first is only compared, not read through.
TEST_F(GameServicesTest, FrontEndServicesLiveInStaticStorage) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::MainLoop::GameServices_OpenFrontEndServices();
        Services::FrontEndServices* first = s_pServices->m_pFrontEndServices;
        CHILD_CHECK(first != nullptr);
        CHILD_CHECK(EventScheduler::GetSingletonPtr() == &first->m_evScheduler);
        CHILD_CHECK(first->m_evScheduler.GetMaxEvents() == 512 && first->m_evScheduler.GetContextCount() == 1);
        TULM::MainLoop::GameServices_CloseFrontEndServices();
        CHILD_CHECK(s_pServices->m_pFrontEndServices == nullptr);
        CHILD_CHECK(EventScheduler::GetSingletonPtr() == nullptr);
        TULM::MainLoop::GameServices_OpenFrontEndServices();
        CHILD_CHECK(s_pServices->m_pFrontEndServices == first);  // constructed again in the same place
        TULM::MainLoop::GameServices_CloseFrontEndServices();
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// Delayed messages of the level go out on running ticks by the game clock.
TEST_F(GameServicesTest, TheLevelSchedulerFollowsTheGameClock) {
  // The 5 ticks come first because logic is held off while the gate is up and the delayed message
  // would not go out. The delay of 0.1 is in seconds, so the game clock must show at least 100 ms
  // on delivery. The loop ends at the first delivery or after 30 passes, so a lost message fails
  // the check instead of hanging the child. The receiver is a local object and is unlinked before
  // the level closes.
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::MainLoop::GameServices_OpenLevelServices();
        SystemTicks(5);  // gate gone, logic back on
        PXD::CEventId id;
        PXD::CEventHandler::RegisterMsg(id, "iMsgTestGameServicesDelayed");
        struct Receiver : PXD::CEventHandler {
          // Counts instead of setting a flag, so that two deliveries within the same pass would
          // fail the check for exactly 1.
          void HandleEvents(PXD::CMsg&) override { ++heard; }
          int heard = 0;
        } receiver;
        receiver.LinkMsg(id);
        EventScheduler::GetSingletonPtr()->SendDelayedMsgToEventHandler(id, &receiver, 0.1f, nullptr, 0);
        for (int frame = 0; frame < 30 && receiver.heard == 0; ++frame) {
          // One pass stands for one frame: the system is polled first, then the logic.
          TULM::Framework::System::Poll();
          PXD::MainLoop::Logic::Poll();
        }
        CHILD_CHECK(receiver.heard == 1);
        CHILD_CHECK(TULM::Time::g_simTimeElapsedMSec >= 100);
        receiver.UnLinkMsg(id);
        TULM::MainLoop::GameServices_CloseLevelServices();
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// The level's variable manager is a member of the level services, second
// after the objective manager; closing the level ends every controller
// shock, and closing the front end closes the audio manager's level.
int gAudioLevelCloses = 0;
// The hook is a plain function without arguments, so the count has to live in a global. The test
// compares it with a value taken just before the level closes: that close must bring it to
// closesBefore + 1 and the front end's to closesBefore + 2.
void CountAudioLevelClose() { ++gAudioLevelCloses; }

// The member order is checked by address: objective manager, then variable manager, then mission
// manager. Moving one of these members in the level services breaks this test. The profile
// switches on at 0 ms and off at 500 ms, and no tick runs between starting it and closing the
// level, so the shock is still active when the close has to end it. The written profile is copied
// into an aligned 64-byte buffer; a longer profile needs a larger buffer.
TEST_F(GameServicesTest, ClosingALevelEndsShockAndTheFrontEndClosesTheAudioLevel) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::Framework::AudioManager::SetLevelCloseHook(&CountAudioLevelClose);
        TULM::MainLoop::GameServices_OpenLevelServices();
        Services::LevelServices* level = s_pServices->m_pLevelServices;
        using TULM::Framework::Modules::VariableManager;
        CHILD_CHECK(VariableManager::GetSingletonPtr() == &level->m_variableManager);
        const auto* at = reinterpret_cast<const unsigned char*>(&level->m_variableManager);
        CHILD_CHECK(reinterpret_cast<const unsigned char*>(&level->m_objectiveManager) < at);
        CHILD_CHECK(at < reinterpret_cast<const unsigned char*>(&level->m_missionManager));
        CHILD_CHECK(level->m_variableManager.GetCapacity() == 320);
        CHILD_CHECK(level->m_variableManager.GetFreeWatcherEntries() == 576);

        auto* shocks = TULM::Modules::ShockManager::GetSingletonPtr();
        CHILD_CHECK(shocks != nullptr);
        quillmoor::writers::ShockProfileContents contents;
        contents.name = "hit";
        quillmoor::writers::ShockCommandDesc on;
        on.timeMs = 0;
        on.value = 1;
        quillmoor::writers::ShockCommandDesc off;
        off.timeMs = 500;
        off.value = 0;
        contents.commands.push_back(on);
        contents.commands.push_back(off);
        const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteShockProfile(contents);
        alignas(8) unsigned char image[64];
        std::memset(image, 0, sizeof image);
        std::memcpy(image, bytes.data(), bytes.size());
        const TULM::Modules::ShockResource* profile = TULM::Modules::ShockResource::Bind(image, bytes.size());
        CHILD_CHECK(profile != nullptr);
        if (shocks != nullptr && profile != nullptr) {
          // The order matters: the profile is added before it is played by its name, "hit", and
          // client 0 is enabled before it is asked to play. The non-null list head proves that a
          // shock is really running; without it, the empty list after the close would prove
          // nothing.
          shocks->AddShockResource(profile);
          shocks->EnableShockClient(0, 1);
          CHILD_CHECK(shocks->PlayShockProfile(0, "hit"));
          CHILD_CHECK(shocks->GetShockClient(0)->m_pShockHead != nullptr);
        }
        const int closesBefore = gAudioLevelCloses;
        TULM::MainLoop::GameServices_CloseLevelServices();
        CHILD_CHECK(VariableManager::GetSingletonPtr() == nullptr);
        CHILD_CHECK(gAudioLevelCloses == closesBefore + 1);
        if (shocks != nullptr) {
          // An empty list alone could hide effects that were dropped but not given back, so the
          // free count must also be the full pool size again.
          CHILD_CHECK(shocks->GetShockClient(0)->m_pShockHead == nullptr);
          CHILD_CHECK(shocks->GetNumFreeEffects() == TULM::Modules::ShockManager::kPoolSize);
          // The shock manager is still in use after the level has closed, so the profile is
          // removed by hand before its local buffer goes away.
          if (profile != nullptr) shocks->RemoveShockResource(profile);
        }

        TULM::MainLoop::GameServices_OpenFrontEndServices();
        TULM::MainLoop::GameServices_CloseFrontEndServices();
        CHILD_CHECK(gAudioLevelCloses == closesBefore + 2);
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
