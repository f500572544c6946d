// The controller's stepped loading: the initialising step waits for the
// database, the head and every source texture, the defaults are spread over
// one frame per material set, and stepping to Ready ends when the data can
// no longer arrive instead of spinning.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../framework/core/stream_test_support.h"
#include "engine/core/clump.h"
#include "facegen/counting_allocator.h"
#include "facegen/host_engine.h"
#include "facegen/pelvan.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "framework/core/stream_manager.h"
#include "writers/pntx_writer.h"
#include "writers/sample_face.h"

using namespace TULM::Pelvan;

namespace {

std::vector<std::uint8_t> OnePixelP8() {
  writers::PntxDesc d;
  d.format = 2;
  d.width = 1;
  d.height = 1;
  d.pixels = {0};
  d.palette.assign(256, 0xFFFF);
  return writers::WritePntx(d);
}

void* AlignedAlloc(std::size_t size, std::size_t alignment) {
  const std::size_t a = alignment < 16 ? 16 : alignment;
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}
void AlignedFree(void* p, std::size_t, std::size_t) { std::free(p); }

class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = writers::WritePndb(writers::SamplePndb({1, 2, 3, 4}));
    FreshDatabase();
    manager = std::make_unique<PelvanLifetimeManager>(&alloc, 2u);
    pelvan = std::make_unique<Pelvan>(&alloc, "wb_pelvan_final");
    engine.Begin();
    ASSERT_NE(streamtest::InstallHostFileSystem(), nullptr);  // brings the engine up
    // The engine's default memory has no aligned blocks; the head's clump needs them.
    ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
    if (mem.zwmallocaligned == nullptr) {
      mem.zwmallocaligned = &AlignedAlloc;
      mem.zwfreealigned = &AlignedFree;
    }
    clump = ZpClumpCreate();
    ASSERT_NE(clump, nullptr);
    source = OnePixelP8();
  }
  void TearDown() override {
    pelvan.reset();
    manager.reset();
    if (clump != nullptr) ZpClumpDestroy(clump);
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    engine.End();
  }
  // The database is fixed up in place when bound: each bind takes a fresh copy.
  void FreshDatabase() {
    dbSize = bytes.size();
    words.assign(bytes.size() / 4 + 1, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  void CacheSources() {
    for (const char* name : {"h_faceears", "h_hair_a", "h_brow_a", "src_skin", "src_scar"})
      ASSERT_NE(Pelvan::GetTextureCache()->AddEntry(name, source.data(), static_cast<std::uint32_t>(source.size())),
                nullptr);
  }
  void GiveEverything() {
    ASSERT_TRUE(pelvan->BindDatabase(words.data(), dbSize));
    pelvan->SetClump(clump);
    CacheSources();
  }

  facetest::HostEngine engine;
  facetest::CountingAllocator alloc;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> words;
  std::size_t dbSize = 0;
  std::vector<std::uint8_t> source;
  std::unique_ptr<PelvanLifetimeManager> manager;
  std::unique_ptr<Pelvan> pelvan;
  ZpClump* clump = nullptr;
};

}  // namespace

TEST_F(Loading, InitialisingWaitsForEachPieceInTurn) {
  pelvan->SetState(Pelvan::PreInitialize);
  pelvan->Process();
  ASSERT_EQ(pelvan->GetState(), Pelvan::Initializing);
  // No database: however often it is stepped, it waits.
  for (int i = 0; i < 3; ++i) {
    pelvan->Process();
    EXPECT_TRUE(pelvan->IsWaiting());
    EXPECT_EQ(pelvan->GetState(), Pelvan::Initializing);
  }
  ASSERT_TRUE(pelvan->BindDatabase(words.data(), dbSize));
  // The head is not among the resources yet.
  pelvan->Process();
  EXPECT_TRUE(pelvan->IsWaiting());
  pelvan->SetClump(clump);
  pelvan->Process();  // the working textures
  EXPECT_FALSE(pelvan->IsWaiting());
  // The source textures of the current choices are missing, then arrive.
  pelvan->Process();
  EXPECT_TRUE(pelvan->IsWaiting());
  EXPECT_EQ(pelvan->GetState(), Pelvan::Initializing);
  CacheSources();
  pelvan->Process();
  EXPECT_FALSE(pelvan->IsWaiting());
  EXPECT_EQ(pelvan->GetState(), Pelvan::Initializing);
  pelvan->Process();
  EXPECT_EQ(pelvan->GetState(), Pelvan::ResetingDefaults);
}

TEST_F(Loading, DefaultsTakeOneFramePerMaterialSetThenOneMore) {
  GiveEverything();
  pelvan->SetState(Pelvan::PreInitialize);
  while (pelvan->GetState() != Pelvan::ResetingDefaults) {
    pelvan->Process();
    ASSERT_FALSE(pelvan->IsWaiting());
  }
  ASSERT_EQ(pelvan->GetNumMaterialSets(), 3);
  // Steps 0, 1 and 2 set the three sets; step 3 finishes; the next frame is Ready.
  for (int step = 0; step < 4; ++step) {
    EXPECT_FALSE(pelvan->AllDefaultValuesSet()) << step;
    pelvan->Process();
    EXPECT_EQ(pelvan->GetState(), Pelvan::ResetingDefaults) << step;
  }
  EXPECT_TRUE(pelvan->AllDefaultValuesSet());
  pelvan->Process();
  EXPECT_EQ(pelvan->GetState(), Pelvan::Ready);
  EXPECT_NE(pelvan->CurrentSliderPositions(), nullptr);  // allocated by step 0
  EXPECT_EQ(pelvan->GetMaterialSetSelection("Hair"), 0);
  EXPECT_FALSE(manager->FailedLoad());
}

TEST_F(Loading, ResettingDefaultsWaitsWhenASourceGoes) {
  GiveEverything();
  pelvan->SetState(Pelvan::PreInitialize);
  while (pelvan->GetState() != Pelvan::ResetingDefaults) pelvan->Process();
  pelvan->SetClump(nullptr);
  pelvan->Process();
  EXPECT_TRUE(pelvan->IsWaiting());
  EXPECT_FALSE(pelvan->AllDefaultValuesSet());
  EXPECT_EQ(pelvan->GetState(), Pelvan::ResetingDefaults);
}

TEST_F(Loading, SteppingToReadyEndsWhenNothingMoreCanArrive) {
  // Without streams nothing brings the missing pieces: each case ends with
  // face creation unloading and the failure recorded, rather than a spin.
  struct Row {
    const char* what;
    bool database, head, sources;
  } rows[] = {
      {"no database", false, false, false},
      {"no head", true, false, false},
      {"no source textures", true, true, false},
  };
  for (const Row& r : rows) {
    pelvan.reset();
    manager.reset();
    manager = std::make_unique<PelvanLifetimeManager>(&alloc, 2u);
    pelvan = std::make_unique<Pelvan>(&alloc, "wb_pelvan_final");
    FreshDatabase();
    if (r.database) {
      ASSERT_TRUE(pelvan->BindDatabase(words.data(), dbSize));
    }
    if (r.head) pelvan->SetClump(clump);
    if (r.sources) CacheSources();
    EXPECT_FALSE(pelvan->StepUntilReady()) << r.what;
    EXPECT_EQ(pelvan->GetState(), Pelvan::Unloading) << r.what;
    EXPECT_TRUE(manager->FailedLoad()) << r.what;
    pelvan->Process();
    EXPECT_EQ(pelvan->GetState(), Pelvan::Unloaded) << r.what;
    // Once unloaded it ends at once again.
    EXPECT_FALSE(pelvan->StepUntilReady()) << r.what;
  }
}

TEST_F(Loading, SteppingToReadyLeavesControllersThatAreNotLoading) {
  GiveEverything();
  for (std::int32_t state : {static_cast<std::int32_t>(Pelvan::Unloading), static_cast<std::int32_t>(Pelvan::Unloaded),
                             9, -1}) {
    pelvan->SetState(state);
    EXPECT_FALSE(pelvan->StepUntilReady()) << state;
    EXPECT_EQ(pelvan->GetState(), state);
    EXPECT_FALSE(manager->FailedLoad()) << state;  // not a failed load
  }
}

TEST_F(Loading, SteppingToReadyStartsFromTheMovieAndArrives) {
  GiveEverything();
  ASSERT_EQ(pelvan->GetState(), Pelvan::Movie);
  EXPECT_TRUE(pelvan->StepUntilReady());
  EXPECT_EQ(pelvan->GetState(), Pelvan::Ready);
  EXPECT_TRUE(pelvan->AllDefaultValuesSet());
  EXPECT_FALSE(manager->FailedLoad());
  // Ready already: nothing more to do.
  EXPECT_TRUE(pelvan->StepUntilReady());
}

TEST_F(Loading, UnloadingWaitsForTheTextureCacheToEmpty) {
  CacheSources();
  pelvan->UnloadAssets();
  pelvan->Process();
  EXPECT_EQ(pelvan->GetState(), Pelvan::Unloading);
  for (int i = 0; i < 5; ++i) {
    PXD::CResourceHandler::CResourceUnloadInfo unload;
    unload.m_pData = source.data();
    Pelvan::GetTextureCache()->UnloadResource(unload);
  }
  pelvan->Process();
  EXPECT_EQ(pelvan->GetState(), Pelvan::Unloaded);
}

TEST_F(Loading, ACancelOfAStreamNotItsOwnChangesNothing) {
  GiveEverything();
  TULM::Framework::StreamEvent ev;
  ev.m_ID = TULM::Framework::STREAM_EV_CANCEL;
  PXD::CMsg msg(TULM::Framework::iMsgStreamCancel, &ev);
  pelvan->HandleEvents(msg);
  EXPECT_FALSE(manager->FailedLoad());
  EXPECT_TRUE(pelvan->StepUntilReady());
}

namespace {

// Through the stream manager: the controller's streams come from the root
// folder on the disc.
class LoadingStreams : public streamtest::StreamFixture {
 protected:
  void SetUp() override {
    engine.Begin();
    streamtest::StreamFixture::SetUp();
  }
  void TearDown() override {
    pelvan.reset();
    manager.reset();
    streamtest::StreamFixture::TearDown();
    engine.End();
  }
  facetest::HostEngine engine;
  facetest::CountingAllocator faceAlloc;
  std::unique_ptr<PelvanLifetimeManager> manager;
  std::unique_ptr<Pelvan> pelvan;
};

}  // namespace

TEST_F(LoadingStreams, AMissingStreamEndsFaceCreation) {
  manager = std::make_unique<PelvanLifetimeManager>(&faceAlloc, 2u);
  pelvan = std::make_unique<Pelvan>(&faceAlloc, "wb_pelvan_final");
  ASSERT_NE(pelvan->GetMainStream(), 0u);
  ASSERT_NE(Pelvan::GetTextureStream(), 0u);
  EXPECT_FALSE(pelvan->StepUntilReady());
  EXPECT_TRUE(manager->FailedLoad());
  EXPECT_EQ(pelvan->GetState(), Pelvan::Unloading);
  EXPECT_EQ(Pelvan::GetTextureStream(), 0u);
}

TEST_F(LoadingStreams, StreamsWithoutTheDatabaseEndFaceCreation) {
  // Both streams load and dispatch, but neither holds the database: once
  // the streams are idle nothing more can arrive.
  WriteSimple("wb_pelvan_final/Pelvan.str", 1);
  WriteSimple("wb_pelvan_final/PelvanTextures.str", 2);
  manager = std::make_unique<PelvanLifetimeManager>(&faceAlloc, 2u);
  pelvan = std::make_unique<Pelvan>(&faceAlloc, "wb_pelvan_final");
  const std::uint32_t main = pelvan->GetMainStream();
  EXPECT_FALSE(pelvan->StepUntilReady());
  EXPECT_TRUE(manager->FailedLoad());
  EXPECT_EQ(streamtest::Delivered::payloads.size(), 2u);
  // Unloading lets go of both streams; the controller then reaches Unloaded.
  ASSERT_TRUE(Pump([&] { return sm_->StreamFromHandle(main) == nullptr; }));
  pelvan->Process();
  EXPECT_EQ(pelvan->GetState(), Pelvan::Unloaded);
}

TEST_F(Loading, UnloadingAReplacedDatabaseKeepsTheNewOne) {
  std::vector<std::uint32_t> first = words;
  ASSERT_TRUE(pelvan->BindDatabase(first.data(), dbSize));
  ASSERT_TRUE(pelvan->BindDatabase(words.data(), dbSize));
  ASSERT_TRUE(pelvan->AllocateSliderArrays());
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  unload.m_pData = first.data();
  pelvan->UnloadResource(unload);
  EXPECT_NE(pelvan->GetDB(), nullptr);
  EXPECT_NE(pelvan->CurrentSliderPositions(), nullptr);
  unload.m_pData = words.data();
  pelvan->UnloadResource(unload);
  EXPECT_EQ(pelvan->GetDB(), nullptr);
  EXPECT_EQ(pelvan->GetNumTxrFiles(), 0);
  EXPECT_EQ(pelvan->CurrentSliderPositions(), nullptr);  // sized by the database that went
}
