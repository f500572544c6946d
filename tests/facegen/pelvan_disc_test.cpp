// The sample disc's face streams, "wb_pelvan_final\Pelvan.str" and
// "wb_pelvan_final\PelvanTextures.str", built from data/sample by the disc
// builder's own writers, loaded through the stream manager and the resource
// handlers (the head's mesh image, the database, the source textures): the
// controller steps to Ready, a face is chosen, baked and kept, and unloading
// lets go of both streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../engine/driver/driver_fixture.h"
#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/texture.h"
#include "facegen/counting_allocator.h"
#include "facegen/host_engine.h"
#include "facegen/pelvan.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "facegen/working_texture.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/mesh_resource.h"
#include "framework/core/graphics/tulm_material.h"
#include "support/channel_reports.h"
#include "writers/model/mesh_image_model.h"
#include "writers/model/model_builder.h"
#include "writers/stream_description.h"

using namespace TULM::Pelvan;
namespace fs = std::filesystem;
namespace W = quillmoor::writers;

namespace {

// The head's mesh image, made on the engine the test runs.
bool HeadImage(std::string_view text, std::vector<std::uint8_t>* image, std::string* error) {
  // The model is destroyed whether or not its image could be written, so the result is kept aside
  // first; a text that does not parse or build returns false before that.
  writers::ModelDesc desc;
  writers::ModelObjects model;
  if (!writers::ParseModelDescription(text, &desc, error) || !writers::BuildModel(desc, &model, error)) return false;
  const bool written = writers::WriteModelMeshImage(model, image, error);
  model.Destroy();
  return written;
}

// Runs the face controller on a real engine with its streams read from a temporary disc folder.
// SetUp writes the two stream files, then opens the layers up to the stream manager; TearDown
// closes them in the opposite order.
class DiscFace : public drivertest::DriverTest {
 protected:
  std::uint32_t ArenaSize() const override { return 4u << 20; }
  void AttachPlugins() override { ASSERT_TRUE(PXD::StartUp::AttachFrameworkPlugins()); }
  void SetUp() override {
    // Has to precede the driver fixture's SetUp: once an engine is running this call returns
    // without doing anything.
    facetest::PrepareHostFileSystem();
    DriverTest::SetUp();
    OpenAndStart();
    ASSERT_NE(streamtest::InstallHostFileSystem(), nullptr);  // registered with this engine
    // The process id keeps test processes that run side by side in separate folders; remove_all
    // clears what an earlier process with the same id may have left.
    base = fs::temp_directory_path() / ("quillmoor_face_disc_" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "disc" / "wb_pelvan_final");
    // The hook is set only while the streams are written, and cleared before the failure check so
    // that a failed build does not leave it behind.
    W::SetMeshImageBuilder(&HeadImage);
    for (const char* name : {"Pelvan", "PelvanTextures"}) BuildStream(name);
    W::SetMeshImageBuilder(nullptr);
    // An ASSERT inside BuildStream leaves only BuildStream, so the loop carries on and SetUp has
    // to stop here itself.
    if (HasFatalFailure()) return;
    DVDInit();
    console::host::SetDiscRoot((base / "disc").string());
    TULM::Framework::System::Open();
    PXD::CResourceManager::Open();
    PXD::CStreamHandler::RegisterStreamChunkHandlers();
    streams = new TULM::Framework::StreamManager(&streamAlloc, TULM::Framework::STREAMING_MODEL_COPIED);
    streams->RegisterCompressor(&vornic);
    meshes = std::make_unique<TULM::MeshResource>();
  }
  void TearDown() override {
    // The controller's handlers go only after its streams: unloading their
    // resources still reaches them.
    if (pelvan != nullptr && pelvan->GetState() != Pelvan::Unloaded) {
      // Read before UnloadAssets: a handle can read 0 once unloading has begun, and StreamGone
      // takes 0 as gone, so a later read could end the wait at once.
      const std::uint32_t main = pelvan->GetMainStream(), textures = Pelvan::GetTextureStream();
      pelvan->UnloadAssets();
      EXPECT_TRUE(Pump([&] { return StreamGone(main) && StreamGone(textures); }));
    }
    pelvan.reset();
    manager.reset();
    if (streams != nullptr) streams->Purge();
    meshes.reset();
    delete streams;
    streams = nullptr;
    EXPECT_EQ(streamAlloc.Outstanding(), 0u);
    PXD::CResourceManager::Close();
    TULM::Framework::System::Close();
    console::host::SetDriveState(DVD_STATE_END);
    fs::remove_all(base);
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    EXPECT_EQ(alloc.badFrees, 0);
    DriverTest::TearDown();
  }

  // data/sample/streams/wb_pelvan_final/NAME.stream as the disc builder makes it.
  void BuildStream(const std::string& name) {
    W::StreamDescription desc;
    std::string error;
    const std::string source = std::string(QUILLMOOR_SAMPLE_DIR) + "/streams/wb_pelvan_final/" + name + ".stream";
    ASSERT_TRUE(W::ReadStreamDescriptionFile(source, "wb_pelvan_final\\" + name, &desc, &error)) << error;
    std::vector<std::uint8_t> file;
    ASSERT_TRUE(W::WorldStreamWriter::Build(desc.file, &file, &error)) << error;
    std::ofstream out(base / "disc" / "wb_pelvan_final" / (name + ".str"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  bool StreamGone(std::uint32_t handle) const { return handle == 0 || streams->StreamFromHandle(handle) == nullptr; }
  // Ticks and dispatches until done() holds (the file worker reads meanwhile).
  bool Pump(const std::function<bool()>& done) {
    // Bounds the wait: 20000 rounds with a sleep of at least 100 microseconds each come to 2
    // seconds or more, after which a stream that never finishes fails the caller's check instead
    // of hanging the run. done() is asked after the tick, so at least one round of work is done.
    for (int i = 0; i < 20000; ++i) {
      streams->ForceTick();
      streams->ProcessDispatchTimeSlice(60750000);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }

  fs::path base;
  streamtest::CountingAllocator streamAlloc;
  // Registered with the stream manager by address, so it has to outlive streams, which TearDown
  // deletes while this member still exists.
  TULM::Compression::VornicCompressor vornic;
  TULM::Framework::StreamManager* streams = nullptr;
  std::unique_ptr<TULM::MeshResource> meshes;
  // Serves the lifetime manager and the controller; both are reset before TearDown expects no live
  // block and no bad free.
  facetest::CountingAllocator alloc;
  std::unique_ptr<PelvanLifetimeManager> manager;
  std::unique_ptr<Pelvan> pelvan;
};

}  // namespace

TEST_F(DiscFace, TheDiscStreamsLoadAFaceThatBakes) {
  manager = std::make_unique<PelvanLifetimeManager>(&alloc, 2u);
  pelvan = std::make_unique<Pelvan>(&alloc, "wb_pelvan_final");
  // The controller's constructor has already asked for both streams, so the handles are set before
  // the first step. They are kept for the wait after unloading.
  const std::uint32_t main = pelvan->GetMainStream(), textures = Pelvan::GetTextureStream();
  ASSERT_NE(main, 0u);
  ASSERT_NE(textures, 0u);
  qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
  // Stepping drives the streams too, so no Pump is needed here; on failure the text gathered from
  // the resource handlers' channel is printed.
  ASSERT_TRUE(pelvan->StepUntilReady()) << reports.text;
  EXPECT_FALSE(manager->FailedLoad());
  ASSERT_NE(pelvan->GetDB(), nullptr);
  EXPECT_EQ(pelvan->GetNumSliders(), 2);
  EXPECT_EQ(pelvan->GetNumParts(), 2);
  EXPECT_EQ(pelvan->GetNumMaterialSets(), 3);
  EXPECT_EQ(pelvan->GetNumTints("Hair", 0), 11);
  EXPECT_EQ(pelvan->GetNumTxrFiles(), 1);
  // The head's 'DFLT' materials draw with working textures the defaults filled.
  ASSERT_EQ(pelvan->NumWorkingTextures(), 4u);
  for (const char* name : {"h_faceskin", "h_faceears", "h_hair_a", "h_brow_a"}) {
    WorkingTexture* working = pelvan->GetWorkingTexture(name);
    ASSERT_NE(working, nullptr) << name;
    EXPECT_NE(working->GetTexture()->raster, nullptr) << name;
  }

  // A face of its own: another hair tint (the brows follow), the scar.
  ASSERT_TRUE(pelvan->SetTint("Hair", 4));
  EXPECT_EQ(pelvan->GetTint("Brows"), 4);
  // The last argument also applies the value to the head's working texture, so success here
  // depends on the head having been loaded.
  ASSERT_TRUE(pelvan->SetCompositeTextureSliderValue("h_faceskin", "blendfcscarleftchk", 1.0f, true));
  PelvanCharacter* character = pelvan->CreatePelvanCharacter(manager->GetAllocator());
  ASSERT_NE(character, nullptr);
  ZpClump* baked = pelvan->BakePelvanCharacter(character);
  ASSERT_NE(baked, nullptr);
  ASSERT_EQ(ZpClumpGetNumAtomics(baked), 1);
  ZpGeometry* g = ZpAtomicGetGeometry(TULM::ZpClumpGetNthAtomic(baked, 0));
  ASSERT_NE(g, nullptr);
  for (int m = 0; m < g->matList.numMaterials; ++m) {
    ZwTexture* t = g->matList.materials[m]->texture;
    ASSERT_NE(t, nullptr) << m;
    EXPECT_NE(t->raster, nullptr) << m;
  }
  // The character keeps the chosen face across the controller's end.
  manager->SetPelvanCharacter(character);
  // The saved size is that of the character's configuration block; the baked clump is not counted
  // in it.
  EXPECT_EQ(manager->PersistableGetSize(0x76B9A55F), character->m_nBytes);

  pelvan->UnloadAssets();
  ASSERT_TRUE(Pump([&] { return StreamGone(main) && StreamGone(textures); }));
  // Pump works the streams but does not step the controller, which still needs a Process to go
  // from Unloading to Unloaded.
  pelvan->Process();
  EXPECT_EQ(pelvan->GetState(), Pelvan::Unloaded);
  pelvan.reset();
  ASSERT_NE(manager->GetPelvanCharacter(), nullptr);
  EXPECT_NE(manager->GetPelvanCharacter()->m_pClump, nullptr);
  manager->SetPelvanCharacter(nullptr);
}
