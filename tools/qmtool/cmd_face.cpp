// qmtool face: the sample face made, applied, baked and drawn by the real
// face-creation code on the graphics chip.
//   face render [--config FILE | --random SEED] --png OUT
//       the sample head (writers/sample_face.h) with its database and source
//       textures steps to Ready with its defaults; a configuration block
//       (FILE) or random choices (the random table started at SEED) are
//       applied, the face is baked and the baked model drawn before a fixed
//       camera into a 320 x 240 picture
//   face head OUT
//       writes the sample head's model description (the sample disc's
//       wb_pelvan_final/head.model)
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/world.h"
#include "engine/driver/dl_instance.h"
#include "facegen/pelvan.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "foundation/default_allocator.h"
#include "foundation/rand_float.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/reinstance.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "qmtool/command.h"
#include "qmtool/model_engine.h"
#include "qmtool/model_view.h"
#include "writers/engine_chunk_writer.h"
#include "writers/model/model_builder.h"
#include "writers/sample_face.h"

namespace {

constexpr const char* kCmd = "face";
constexpr std::array<std::uint32_t, 4> kHeadGuid = {0x0C170073, 0, 0, 0xFACE};

// Random choices as the face-creation screen's "random face" makes them.
void Randomise(TULM::Pelvan::Pelvan& pelvan, const TULM::Pelvan::PelvanDB& db) {
  for (int i = 0; i < pelvan.GetNumSliders(); ++i)
    pelvan.SetRandomSliderPosition(db.Sliders()->mSliders.get()[i].mpName.get());
  for (int i = 0; i < pelvan.GetNumParts(); ++i)
    pelvan.SetRandomPartState(db.GetSwappablePart(static_cast<std::uint32_t>(i))->mpName.get());
  for (int i = 0; i < pelvan.GetNumMaterialSets(); ++i) {
    const char* set = db.GetSwappableMaterialSet(static_cast<std::uint32_t>(i))->mpName.get();
    // Selection and tint are both chosen by the set's name, the selection first.
    pelvan.SetRandomMaterialSetSelection(set);
    pelvan.SetRandomTint(set);
  }
  for (int f = 0; f < pelvan.GetNumTxrFiles(); ++f) {
    KZ::TextureFX::TXRFile* file = pelvan.GetTxrFile(f);
    for (int s = 0; s < file->GetNumSliders(); ++s)
      pelvan.SetRandomCompositeTextureSliderValue(file->GetName(), file->GetSliderName(s));
  }
  // Applied once, after all the texture sliders of all files have been set, and not after each
  // slider.
  pelvan.ApplyCompositeTextures(false);
}

int Render(int argc, char** argv) {
  const char* config = nullptr;
  const char* png = nullptr;
  // Minus one stands for no --random. Seeds count from 0, so `seed >= 0` is the test used from
  // here on, also to refuse --random together with --config.
  long seed = -1;
  for (int i = 2; i < argc; ++i) {
    // An option that comes last without its value fails the `i + 1 < argc` test and ends in the
    // unknown-option message.
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) config = argv[++i];
    else if (std::strcmp(argv[i], "--random") == 0 && i + 1 < argc) seed = std::strtol(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) png = argv[++i];
    else return qmtool::Fail(kCmd, "unknown option %s", argv[i]);
  }
  if (png == nullptr || (config != nullptr && seed >= 0))
    return qmtool::Fail(kCmd, "usage: qmtool face render [--config FILE | --random SEED] --png OUT");
  std::vector<std::uint8_t> block;
  // The file is read before the engine starts, so a bad path ends the command with nothing to
  // undo. An empty file leaves the block empty, and the face keeps its defaults.
  if (config != nullptr && !qmtool::ReadFile(kCmd, config, &block)) return 1;

  qmtool::Engine engine;
  if (!engine.Start(true)) return qmtool::Fail(kCmd, "the engine does not start");
  TULM::Mesh::InitRvlCompressedFormat();
  std::string error;
  writers::ModelDesc desc;
  writers::ModelObjects model;
  if (!writers::ParseModelDescription(writers::SampleHeadModel(), &desc, &error) ||
      !writers::BuildModel(desc, &model, &error))
    return qmtool::Fail(kCmd, "the sample head: %s", error.c_str());
  // The default shaders draw with their materials' textures, as a loaded head's do.
  for (ZpMaterial* m : model.materials)
    if (auto* data = TULM::ZpTULMMaterialGetData(m); data != nullptr && data->opShader != nullptr)
      static_cast<TULM::ShaderDefault*>(data->opShader)->m_texture.texture = m->texture;
  // The engine's object tree is built by hand: the clump has the root frame, a child frame hangs
  // below it, and the atomic joins that child frame to the model's geometry.
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* root = ZwFrameCreate();
  ZwFrame* frame = ZwFrameCreate();
  ZpAtomic* atomic = ZpAtomicCreate();
  ZpClumpSetFrame(clump, root);
  ZwFrameAddChild(root, frame);
  ZpAtomicSetFrame(atomic, frame);
  ZpAtomicSetGeometry(atomic, model.geometry, 0);
  _zpClumpAddAtomic(clump, atomic);
  ZpGeometry* g = model.geometry;
  // The geometry is instanced before the morph-target fixup and before any drawing below.
  _zwDlGeometryInstanceFast(g, g, &g->repEntry);

  KZ::Allocator::IAllocator* heap = TULM::Common::DefaultIAllocator::GetSingletonPtr();
  int result = 0;
  {
    // The inner block ends the lifetimes of the face and its manager before the clump and the
    // model are destroyed, as the face works on that clump. The manager is declared first and so
    // is destroyed after the face.
    TULM::Pelvan::PelvanLifetimeManager manager(heap, 2u);
    TULM::Pelvan::Pelvan pelvan(heap, "wb_pelvan_final");
    TULM::Framework::AtomicMorphTargetFixup(atomic);
    const std::vector<std::uint8_t> db = writers::WritePndb(writers::SamplePndb(kHeadGuid));
    // The database is copied into 32-bit words so that it starts at an address aligned for them.
    // The extra word covers a remainder: 10 bytes need 10 / 4 + 1 = 3 words. The real byte size is
    // passed on separately.
    std::vector<std::uint32_t> words(db.size() / 4 + 1, 0);
    std::memcpy(words.data(), db.data(), db.size());
    std::vector<writers::SampleFaceTexture> sources = writers::SampleFaceTextures();
    bool ok = pelvan.BindDatabase(words.data(), db.size());
    pelvan.SetClump(clump);
    // `ok` gathers the results, and after the first failure no further texture is added; the state
    // loop below is then skipped as well.
    for (writers::SampleFaceTexture& s : sources)
      ok = ok && TULM::Pelvan::Pelvan::GetTextureCache()->AddEntry(s.name.c_str(), s.pntx.data(),
                                                                    static_cast<std::uint32_t>(s.pntx.size()));
    pelvan.SetState(TULM::Pelvan::Pelvan::PreInitialize);
    // Each call to Process may move the face one step on, so it is repeated until Ready. The limit
    // of 64 calls turns a face that gets stuck into an error instead of an endless loop.
    for (int i = 0; ok && i < 64 && pelvan.GetState() != TULM::Pelvan::Pelvan::Ready; ++i) pelvan.Process();
    if (!ok || pelvan.GetState() != TULM::Pelvan::Pelvan::Ready) {
      result = qmtool::Fail(kCmd, "the sample face does not become ready");
    } else {
      if (seed >= 0) {
        RandTablePos = static_cast<std::uint32_t>(seed);
        Randomise(pelvan, *pelvan.GetDB());
      }
      // A block that does not apply sets the result, but the face is still baked and its character
      // destroyed; only the drawing is left out, by the `result == 0` test below.
      if (!block.empty() && !pelvan.SetConfiguration(block.data(), static_cast<std::uint32_t>(block.size()), false))
        result = qmtool::Fail(kCmd, "%s: the configuration does not apply", config);
      pelvan.Process();  // morphs the head
      TULM::Pelvan::PelvanCharacter* character = pelvan.CreatePelvanCharacter(heap);
      // Baking needs a character; if none was made, baked stays null and both cases end in the
      // same message.
      ZpClump* baked = character != nullptr ? pelvan.BakePelvanCharacter(character) : nullptr;
      if (baked == nullptr) {
        result = qmtool::Fail(kCmd, "the face does not bake");
      } else if (result == 0) {
        qmtool::ModelView view;
        if (!view.Open({0.0f, 0.1f, -3.4f}, {0.0f, 0.1f, 0.0f})) {
          result = qmtool::Fail(kCmd, "the engine refuses the camera");
        } else {
          // The head's ambient light lives in the model's world.
          if (model.world != nullptr) ZpWorldAddCamera(model.world, view.camera);
          view.Begin();
          const bool drawn = ZpClumpRender(baked) != nullptr;
          if (!view.End(kCmd, png)) result = 1;
          if (model.world != nullptr) ZpWorldAddCamera(nullptr, view.camera);
          else if (!drawn) result = qmtool::Fail(kCmd, "the baked face did not draw");
        }
      }
      // This comes after the drawing, which uses the clump baked from this character.
      pelvan.DestroyPelvanCharacter(character);
    }
  }
  // The clump goes before the model because its atomic refers to the model's geometry.
  ZpClumpDestroy(clump);
  model.Destroy();
  return result;
}

int Run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return Render(argc, argv);
  // Writing the description needs no engine: the text is built in memory and its bytes are written
  // unchanged. The argument count must be exact here, whereas render checks its own options.
  if (argc == 3 && std::strcmp(argv[1], "head") == 0) {
    const std::string text = writers::SampleHeadModel();
    if (!writers::WriteFileBytes(argv[2], std::vector<std::uint8_t>(text.begin(), text.end())))
      return qmtool::Fail(kCmd, "cannot write %s", argv[2]);
    return 0;
  }
  return qmtool::Fail(kCmd, "usage: face render [--config FILE | --random SEED] --png OUT | head OUT");
}

qmtool::Command command{"face", "render [--config FILE | --random SEED] --png OUT | head OUT",
                        "the sample face applied, baked and drawn", &Run};

}  // namespace
