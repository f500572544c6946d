// The face lifetime manager: the held character, its save-game block and
// restores applied to the controller.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "facegen/counting_allocator.h"
#include "facegen/pelvan.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/stream_manager.h"
#include "writers/pntx_writer.h"
#include "writers/sample_face.h"

using namespace TULM::Pelvan;

namespace {

// Gives each test a controller over the sample database that is already Ready, with no streams or
// head behind it. The state is forced by hand, so restores need not wait for loading, and tests
// can set another state to make them wait.
class Lifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = std::make_unique<PelvanLifetimeManager>(&alloc, 2u);
    const std::vector<std::uint8_t> bytes = writers::WritePndb(writers::SamplePndb({1, 2, 3, 4}));
    // Whole words give the database 4-byte alignment. The division rounds down and one word is
    // added, so 10 bytes take 3 words and 12 bytes take 4. Binding fixes the data up in place, so
    // words must not be resized while the controller uses it.
    words.assign(bytes.size() / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    pelvan = std::make_unique<Pelvan>(&alloc);
    ASSERT_TRUE(pelvan->BindDatabase(words.data(), bytes.size()));
    // The arrays are sized by the bound database, so this has to follow the bind.
    ASSERT_TRUE(pelvan->AllocateSliderArrays());
    pelvan->SetState(Pelvan::Ready);
  }
  void TearDown() override {
    // A test may have reset either one already, and resetting an empty pointer does nothing. Both
    // must be gone before the live blocks are checked.
    manager.reset();
    pelvan.reset();
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
  }

  facetest::CountingAllocator alloc;
  std::vector<std::uint32_t> words;
  std::unique_ptr<PelvanLifetimeManager> manager;
  std::unique_ptr<Pelvan> pelvan;
  // Not registered as a message in these tests; it is passed where no listener waits for the
  // restore to end.
  PXD::CEventId done;
};

}  // namespace

TEST_F(Lifetime, NoCharacterStoresNothing) {
  EXPECT_EQ(manager->PersistableGetSize(PelvanLifetimeManager::kPersistableId), 0u);
  // Filled with 7 beforehand so that a store without a character would show.
  std::uint8_t buffer[4] = {7, 7, 7, 7};
  manager->PersistableStore(PelvanLifetimeManager::kPersistableId, buffer, 4);
  EXPECT_EQ(buffer[0], 7);
}

TEST_F(Lifetime, StoresTheHeldBlockAndReplacesCharacters) {
  ASSERT_TRUE(pelvan->SetPartState("HeadHair", 2));
  PelvanCharacter* first = pelvan->CreatePelvanCharacter(manager->GetAllocator());
  ASSERT_NE(first, nullptr);
  // Creating a character records the configuration only; its clump comes from a separate bake.
  EXPECT_EQ(first->m_pClump, nullptr);
  manager->SetPelvanCharacter(first);
  const std::uint32_t size = manager->PersistableGetSize(PelvanLifetimeManager::kPersistableId);
  EXPECT_EQ(size, first->m_nBytes);
  std::vector<std::uint8_t> saved(size);
  manager->PersistableStore(PelvanLifetimeManager::kPersistableId, saved.data(), size);
  EXPECT_EQ(std::memcmp(saved.data(), first->m_pConfiguration, size), 0);
  // A second character replaces the first, which the controller destroys.
  pelvan->m_pelvanChanged = true;
  // The old character is destroyed here, so first must not be used from now on. The controller's
  // changed flag, raised just above, is expected to reach the manager with the new character.
  manager->SetPelvanCharacter(pelvan->CreatePelvanCharacter(manager->GetAllocator()));
  EXPECT_TRUE(manager->m_pelvanChanged);
}

TEST_F(Lifetime, RestoringTheHeldBlockDoesNothing) {
  manager->SetPelvanCharacter(pelvan->CreatePelvanCharacter(manager->GetAllocator()));
  const PelvanCharacter* held = manager->GetPelvanCharacter();
  // A copy at another address, so the restore can recognise the held configuration only by its
  // bytes.
  std::vector<std::uint8_t> same(static_cast<const std::uint8_t*>(held->m_pConfiguration),
                                 static_cast<const std::uint8_t*>(held->m_pConfiguration) + held->m_nBytes);
  pelvan->SetPartState("HeadHair", 2);  // would be undone by an applied restore
  EXPECT_TRUE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, same.data(),
                                          static_cast<std::uint32_t>(same.size()), done));
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 2);
  EXPECT_EQ(manager->GetPelvanCharacter(), held);
}

TEST_F(Lifetime, RestoringAnotherBlockAppliesIt) {
  pelvan->SetStartingSliderValues();
  pelvan->SetPartState("HeadHair", 1);
  void* block = nullptr;
  std::uint32_t size = 0;
  // The block records hair state 1 and the controller is then set to 0, so finding 1 again below
  // shows that the restore was applied.
  ASSERT_TRUE(pelvan->GetConfiguration(&alloc, &block, &size));
  pelvan->SetPartState("HeadHair", 0);
  // The sets' source textures are not loaded yet: the restore stays pending.
  EXPECT_FALSE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, block, size, done));
  EXPECT_TRUE(manager->HasPendingRestore());
  writers::PntxDesc d;
  d.format = 2;
  d.width = d.height = 1;
  d.pixels = {0};
  d.palette.assign(256, 0xFFFF);
  std::vector<std::uint8_t> source = writers::WritePntx(d);
  for (const char* name : {"h_faceears", "h_hair_a", "h_brow_a"})
    Pelvan::GetTextureCache()->AddEntry(name, source.data(), static_cast<std::uint32_t>(source.size()));
  EXPECT_TRUE(manager->PelvanReady());  // the next load-complete retries
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 1);
  EXPECT_FALSE(manager->HasPendingRestore());
  // GetConfiguration allocated the block from alloc and left it to the caller; TearDown would
  // count it as live.
  alloc.Free(block, size);
}

TEST_F(Lifetime, RestoreWithoutABlockDropsTheCharacterAndAppliesDefaults) {
  pelvan->SetPartState("HeadHair", 2);
  manager->SetPelvanCharacter(pelvan->CreatePelvanCharacter(manager->GetAllocator()));
  // Unlike a restore with a block, this one completes at once although the test has cached no
  // source textures.
  EXPECT_TRUE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, nullptr, 0, done));
  EXPECT_EQ(manager->GetPelvanCharacter(), nullptr);
  EXPECT_TRUE(pelvan->AllDefaultValuesSet());
  EXPECT_EQ(pelvan->GetPartState("HeadHair"), 0);
  EXPECT_EQ(manager->PersistableGetSize(PelvanLifetimeManager::kPersistableId), 0u);
}

TEST_F(Lifetime, ARestoreWaitsUntilTheControllerIsReadyOrFails) {
  pelvan->SetState(Pelvan::Movie);  // Process does not move it on
  // The content does not matter: the first restore waits and is dropped by the failure, and the
  // last one has no controller to apply it to.
  std::vector<std::uint8_t> block(40, 0);
  EXPECT_FALSE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, block.data(), 40, done));
  EXPECT_TRUE(manager->HasPendingRestore());
  EXPECT_FALSE(manager->PelvanReady());
  manager->PelvanFailed();
  EXPECT_TRUE(manager->FailedLoad());
  EXPECT_FALSE(manager->HasPendingRestore());
  // Without a controller every restore completes at once.
  pelvan.reset();
  EXPECT_TRUE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, block.data(), 40, done));
  EXPECT_TRUE(manager->PelvanReady());
  EXPECT_TRUE(manager->PelvanUnloaded());
}

TEST_F(Lifetime, TheCompletionMessageIsHeldOnceAndSentWhenTheRestoreEnds) {
  struct Listener : PXD::CEventHandler {
    void HandleEvents(PXD::CMsg&) override { ++received; }
    int received = 0;
  } listener;
  PXD::CEventId restored;
  PXD::CEventHandler::RegisterMsg(restored, "iMsgFaceRestoreDone");
  listener.LinkMsg(restored);
  // Taken after the test's own registration and link, so a change from here on is the manager's.
  const int registrations = restored.pEventId->iCountRegistered;
  pelvan->SetState(Pelvan::Movie);
  std::vector<std::uint8_t> block(40, 0);
  EXPECT_FALSE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, block.data(), 40, restored));
  EXPECT_FALSE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, block.data(), 40, restored));
  // The second restore takes the place of the pending one, so the manager holds one registration,
  // not two.
  EXPECT_EQ(restored.pEventId->iCountRegistered, registrations + 1);
  manager->PelvanFailed();
  EXPECT_EQ(listener.received, 1);
  EXPECT_EQ(restored.pEventId->iCountRegistered, registrations);
  // Destroyed with a restore pending: the registration goes with it.
  EXPECT_FALSE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, block.data(), 40, restored));
  manager.reset();
  EXPECT_EQ(restored.pEventId->iCountRegistered, registrations);
  // The listener is unlinked before it goes out of scope, then the test's own registration is
  // undone.
  listener.UnLinkMsg(restored);
  PXD::CEventHandler::UnRegisterMsg(restored);
}

// A completed restore relinks the controller to the stream messages of
// every stream, so the next level's loads reach it again.
TEST_F(Lifetime, AReadyControllerIsRelinkedToTheStreamMessages) {
  // Made before the stream manager, the controller follows no stream yet.
  TULM::Framework::StreamManager streams(&alloc, TULM::Framework::STREAMING_MODEL_COPIED);
  const PXD::CEventId* const ids[] = {&TULM::Framework::iMsgStreamLoadComplete, &TULM::Framework::iMsgStreamCancel,
                                      &TULM::Framework::iMsgStreamUnloadComplete};
  for (const PXD::CEventId* id : ids) ASSERT_FALSE(pelvan->IsLinked(*id));
  // A restore without a block: the defaults, ready at once.
  ASSERT_TRUE(manager->PersistableRestore(PelvanLifetimeManager::kPersistableId, nullptr, 0, done));
  for (const PXD::CEventId* id : ids) EXPECT_TRUE(pelvan->IsLinked(*id));
  // The controller is linked to stream messages now, so it goes before the local stream manager,
  // which is destroyed when this body ends and thus ahead of TearDown.
  pelvan.reset();
}
