// Fuzz target for the effect-sequence reader ("VFX"): the input is the
// sequence image. It is patched against the library's registered types (and
// one test type that makes effects); an accepted sequence is registered,
// spawned, simulated for a few steps and drawn twice through a camera on the
// software chip with the glue's post passes (coronas, flares, lights and
// screen effects read their blocks there), and unloaded again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/render_glue.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/display_setup.h"
#include "writers/vfx_texture_writer.h"

using namespace TULM::Fulgor;

namespace {

class FuzzEffect : public TEffect {
 public:
  explicit FuzzEffect(const TEffectCtx& ctx);
  TEffectType* GetType() const override;
  void Simulate(float) override {
    if (++steps > 3) effectFlags |= kDone;
  }
  int steps = 0;
};

class FuzzType : public TEffectType {
 public:
  FuzzType() : TEffectType("Fuzz", VFXSequenceFormat::TypeCode(".tst"), 0, 1) {}
  std::uint32_t GetParamSize() override { return 8; }
  int GetEffectSize(void*, int& align) override {
    align = 8;
    return sizeof(FuzzEffect);
  }
  TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override { return new (memory) FuzzEffect(ctx); }
};

FuzzType g_type;
FuzzEffect::FuzzEffect(const TEffectCtx& ctx) : TEffect(ctx) {}
TEffectType* FuzzEffect::GetType() const { return &g_type; }

// The engine on the display device with a camera 10 units before the
// origin looking at it, and the effects' built-in textures; kept for the
// whole run.
ZwCamera* Camera() {
  static ZwCamera* camera = [] {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = [] { return TULM::Framework::TULMTexturePlugin_Attach(); };
    options.camera = true;
    static auto* display = new quillmoor::tools::DisplaySetup(options);
    if (!display->Ok()) return static_cast<ZwCamera*>(nullptr);
    static const std::vector<std::uint8_t> textures = quillmoor::writers::WriteEffectTextures("fuzz_vfx");
    TULM::ITXDResourceManager::LoadITXD(0xF022, textures.data(), textures.size(), false);
    ZwCamera* c = display->Camera();
    ZwFrame* frame = ZwFrameCreate();
    ZwMatrix m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 1, -10};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwCameraSetFrame(c, frame);
    ZwCameraSetNearClipPlane(c, 0.5f);
    ZwCameraSetFarClipPlane(c, 200.0f);
    return c;
  }();
  return camera;
}

// Every live effect drawn through the camera, then the glow and post passes.
void Draw(ZwCamera* camera) {
  ZwRGBA black{0, 0, 0, 255};
  ZwCameraClear(camera, &black, 3);
  ZwCameraBeginUpdate(camera);
  RenderCtx ctx{};
  ctx.pCamera = camera;
  VFX_First_CallBack(0, &ctx);
  for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext)
    for (int i = 0; i < s->nevents; ++i)
      if (TEffect* e = s->Events()[i].pEffectInstance) e->Render();
  Glue_Post(camera, 0);
  Glue_Post(camera, 1);
  VFX_Last_CallBack(0, &ctx);
  ZwCameraEndUpdate(camera);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZwCamera* camera = Camera();
  if (camera == nullptr) return 0;
  static const bool ready = [] {
    TEffectType::InitAllEffectModules();
    TEffectType::AddType(&g_type);
    VFXManager_Init(nullptr);
    VFXManager_Open();
    SFX_SetMainCamera(Camera());
    return true;
  }();
  (void)ready;
  if (size > 0x100000) return 0;
  // The image is used in place on a 32-byte boundary and ends where the input ends.
  auto* image = static_cast<std::uint8_t*>(::operator new(size + 1, std::align_val_t{32}));
  std::memcpy(image, data, size);
  TULM::Common::guid128_t id{};
  id.m_data[0] = 0xF022;
  TSFXSequencerInit* init = VFXManager::LoadInit(image, static_cast<std::uint32_t>(size), &id);
  if (init != nullptr) {
    float m[4][4];
    Mat44Identity(m);
    VFXHandle h = Create_FromInit(init, m, 0, 0x1 | 0x4, kSFXOwnerID_None);
    for (int k = 0; k < 8; ++k) {
      TEffectType::SimulateAll(0.05f);
      TFXSequencer::SimulateAll(0.05f, false);
      if (k == 1 || k == 6) Draw(camera);
    }
    VFXManager::UnloadInit(init);
    TFXSequencer::SimulateAll(0.0f, false);
    TEffectType::CleanupEffectFreeLists();
  }
  ::operator delete(image, std::align_val_t{32});
  return 0;
}
