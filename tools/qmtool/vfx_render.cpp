#include "qmtool/vfx_render.h"

#include <cmath>
#include <string>
#include <vector>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/sfx_random.h"
#include "effects/gx/render_glue.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "qmtool/command.h"
#include "qmtool/model_view.h"
#include "writers/display_setup.h"
#include "writers/itxd_writer.h"
#include "writers/vfx_sequence_writer.h"

namespace qmtool {
namespace {

namespace W = quillmoor::writers;

constexpr std::uint32_t kScope = 0x7EC0;

std::uint32_t Rgba(float r, float g, float b, float a) {
  auto byte = [](float v) { return static_cast<std::uint32_t>(v <= 0.0f ? 0 : v >= 1.0f ? 255 : v * 255.0f); };
  return (byte(r) << 24) | (byte(g) << 16) | (byte(b) << 8) | byte(a);
}

// A soft white disc; a flame strip of four frames across (each narrower and
// yellower than the last); a vertical streak; a small drop.
std::vector<std::uint8_t> Textures() {
  W::ItxdDesc d;
  d.name = "vfx";
  d.nDictPlugins = 1;
  d.nTexPlugins = 2;
  std::vector<std::uint32_t> spot(16 * 16), flame(64 * 16), streak(16 * 16), drop(8 * 8);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const float dx = (static_cast<float>(x) - 7.5f) / 8.0f, dy = (static_cast<float>(y) - 7.5f) / 8.0f;
      const float r = std::sqrt(dx * dx + dy * dy);
      spot[y * 16 + x] = Rgba(1, 1, 1, 1.0f - r);
      streak[y * 16 + x] = Rgba(1, 1, 1, (1.0f - std::fabs(dx) * 1.6f) * (1.0f - std::fabs(dy)));
      for (int f = 0; f < 4; ++f) {
        const float w = 1.0f - 0.15f * static_cast<float>(f);
        const float ex = dx / w, ey = dy;
        const float e = std::sqrt(ex * ex + ey * ey * 0.6f);
        flame[y * 64 + f * 16 + x] = Rgba(1.0f, 0.35f + 0.15f * static_cast<float>(f) + 0.4f * (1.0f - e), 0.1f, 1.0f - e);
      }
    }
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const float dx = (static_cast<float>(x) - 3.5f) / 4.0f, dy = (static_cast<float>(y) - 3.5f) / 4.0f;
      drop[y * 8 + x] = Rgba(0.7f, 0.8f, 1.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
    }
  d.textures = {W::ItxdRgbaTexture("spot", 16, 16, spot), W::ItxdRgbaTexture("flame", 64, 16, flame),
                W::ItxdRgbaTexture("streak", 16, 16, streak), W::ItxdRgbaTexture("drop", 8, 8, drop)};
  return W::WriteItxd(d);
}

}  // namespace

int RenderEffectSequence(const char* command, const char* description, const char* png, int frames) {
  std::vector<std::uint8_t> text;
  if (!ReadFile(command, description, &text)) return 1;
  W::VFXSequenceDesc desc;
  std::string error;
  if (!W::ParseVFXSequenceDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                                      &error))
    return Fail(command, "%s: %s", description, error.c_str());
  quillmoor::tools::DisplaySetup::Options options;
  options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
  quillmoor::tools::DisplaySetup display(options);
  if (!display.Ok()) return Fail(command, "the engine does not start");
  const std::vector<std::uint8_t> textures = Textures();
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
      for (int k = 0; k < frames; ++k) {
        for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
        TEffectType::SimulateAll(1.0f / 30.0f);
        TFXSequencer::SimulateAll(1.0f / 30.0f, false);
      }
      view.Begin();
      Glue_Start(view.camera);
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext)
        for (int i = 0; i < s->nevents; ++i)
          if (TEffect* e = s->Events()[i].pEffectInstance) e->Render();
      if (!view.End(command, png)) rc = 1;
      SFX_SetMainCamera(nullptr);
      handle.Release();
    }
    VFXManager::UnloadInit(init);
  }
  VFXManager_Shutdown();
  TULM::ITXDResourceManager::UnLoadITXD(dict);
  return rc;
}

}  // namespace qmtool
