/*
 * Turns one text description of an effect sequence into one PNG by running the engine's own effect
 * code. The input files are read and parsed first; then the display, an optional named mesh and
 * the built-in textures are set up, the sequence is built in memory and spawned, its steps are
 * simulated and a single picture is drawn after the last. Each stage needs the one before, so
 * teardown goes the other way: handle, init, effects manager, dictionary, and then by scope the
 * mesh and the display.
 */
#include "qmtool/vfx_render.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "effects/gx/render_glue.h"
#include "engine/core/stream.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh_resource.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "qmtool/command.h"
#include "qmtool/model_engine.h"
#include "qmtool/model_view.h"
#include "writers/display_setup.h"
#include "writers/vfx_texture_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace qmtool {
namespace {

namespace W = quillmoor::writers;

// Given both to the texture dictionary and to the first word of the sequence's id, so the two
// carry the same number.
constexpr std::uint32_t kScope = 0x7EC0;
constexpr std::uint32_t kMeshType = 0x300FB84A;  // "TULM_MESH"

// The texture plug-in goes first; if it fails, the model plug-ins are not tried.
bool AttachForMeshes() { return TULM::Framework::TULMTexturePlugin_Attach() && AttachModelPlugins(true); }

// The mesh image loaded as a named mesh resource, with the material pipeline
// open, for as long as the object lives.
class NamedMesh {
 public:
  NamedMesh(const char* name, std::vector<std::uint8_t>& image) {
    // This return leaves open_ false and clump_ null, so Ok() is false and the destructor does
    // nothing.
    if (TULM::ZpShaderGCGenericEngineOpen() == nullptr) return;
    open_ = true;
    ZwStream stream{};
    stream.type = zwSTREAMMEMORY;
    stream.accessType = zwSTREAMREAD;
    stream.Type.memory.nSize = static_cast<std::uint32_t>(image.size());
    stream.Type.memory.memBlock = image.data();
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pName = name;
    info.m_typeID = kMeshType;
    info.m_pStream = &stream;
    info.m_dataSize = static_cast<std::uint32_t>(image.size());
    clump_ = handler_.LoadResource(info);
  }
  ~NamedMesh() {
    // The mesh is unloaded while the pipeline is still open; the pipeline is closed even when the
    // load had failed.
    if (clump_ != nullptr) {
      PXD::CResourceHandler::CResourceUnloadInfo info;
      info.m_typeID = kMeshType;
      info.m_pData = clump_;
      handler_.UnloadResource(info);
    }
    if (open_) TULM::ZpShaderGCGenericEngineClose();
  }
  // A copy would unload the same mesh and close the pipeline a second time.
  NamedMesh(const NamedMesh&) = delete;
  NamedMesh& operator=(const NamedMesh&) = delete;
  bool Ok() const { return clump_ != nullptr; }

 private:
  TULM::MeshResource handler_;
  bool open_ = false;
  void* clump_ = nullptr;
};

}  // namespace

int RenderEffectSequence(const char* command, const char* description, const char* png, int frames,
                         const char* meshName, const char* meshFile) {
  std::vector<std::uint8_t> text, meshImage;
  if (!ReadFile(command, description, &text)) return 1;
  if (meshFile != nullptr && !ReadFile(command, meshFile, &meshImage)) return 1;
  W::VFXSequenceDesc desc;
  std::string error;
  if (!W::ParseVFXSequenceDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                                      &error))
    return Fail(command, "%s: %s", description, error.c_str());
  quillmoor::tools::DisplaySetup::Options options;
  options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
  if (meshFile != nullptr) {
    options.attach = &AttachForMeshes;
    options.arenaBytes = kArenaBytes;
  }
  // Declared before mesh, so on return the mesh is unloaded while the engine still stands.
  quillmoor::tools::DisplaySetup display(options);
  if (!display.Ok()) return Fail(command, "the engine does not start");
  std::unique_ptr<NamedMesh> mesh;
  if (meshFile != nullptr) {
    mesh = std::make_unique<NamedMesh>(meshName, meshImage);
    if (!mesh->Ok()) return Fail(command, "%s: the mesh does not load", meshFile);
  }
  const std::vector<std::uint8_t> textures = W::WriteEffectTextures("vfx");
  TULM::Framework::TextureDictionaryRecord* dict =
      TULM::ITXDResourceManager::LoadITXD(kScope, textures.data(), textures.size(), false);
  if (dict == nullptr) return Fail(command, "the built-in textures do not load");
  using namespace TULM::Fulgor;
  VFXManager_Init(nullptr);
  TEffectType::InitAllEffectModules();
  VFXManager_Open();
  SFX_Misc_SetSeed2(0x5EED);
  std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  TULM::Common::guid128_t id{};
  id.m_data[0] = kScope;
  TSFXSequencerInit* init = VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &id);
  int rc = 0;
  // From here errors set rc instead of returning, so that the shutdown calls at the end still run.
  if (init == nullptr) {
    rc = Fail(command, "%s: the sequence is refused", description);
  } else {
    ModelView view;
    if (!view.Open({0.0f, 2.0f, -8.0f}, {0.0f, 1.0f, 0.0f})) {
      rc = Fail(command, "the engine refuses the camera");
    } else {
      SFX_SetMainCamera(view.camera);
      float m[4][4];
      Mat44Identity(m);
      VFXHandle handle = Create_FromInit(init, m, 0, 0, kSFXOwnerID_None);
      // With 30 frames the sequence ages one second; with 0 it is drawn as spawned.
      for (int k = 0; k < frames; ++k) {
        // Nothing is drawn between steps, so the count is set back to 0 before each one and cannot
        // build up.
        for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
        TEffectType::SimulateAll(1.0f / 30.0f);
        TFXSequencer::SimulateAll(1.0f / 30.0f, false);
      }
      view.Begin();
      RenderCtx ctx{};
      ctx.pCamera = view.camera;
      VFX_First_CallBack(0, &ctx);
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext)
        for (int i = 0; i < s->nevents; ++i)
          if (TEffect* e = s->Events()[i].pEffectInstance) e->Render();
      Glue_Post(view.camera, 0);
      Glue_Post(view.camera, 1);
      VFX_Last_CallBack(0, &ctx);
      if (!view.End(command, png)) rc = 1;
      // view ends with this block, so the effects library is made to drop the camera first.
      SFX_SetMainCamera(nullptr);
      // The handle goes before UnloadInit takes away the init it was created from.
      handle.Release();
    }
    VFXManager::UnloadInit(init);
  }
  VFXManager_Shutdown();
  TULM::ITXDResourceManager::UnLoadITXD(dict);
  return rc;
}

}  // namespace qmtool
