#include "framework/core/graphics/framework_plugins.h"

#include "engine/core/delta_morph.h"
#include "engine/core/hanim.h"
#include "engine/core/random.h"
#include "engine/core/skin.h"
#include "engine/core/user_data.h"
#include "engine/core/uv_anim.h"
#include "engine/core/world.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/tex_dictionary_manager.h"

namespace PXD::StartUp {

// The plug-ins built so far, in their places of the fixed order; the others
// join as their subsystems arrive (material effects, 4, with the driver's
// multitexture platform attach, which it ends with). Every one is attached
// even after a failure.
bool AttachFrameworkPlugins() {
  using Attach = bool (*)();
  static constexpr Attach kAttachFunctions[] = {
      [] { return TULM_ZpWorldPluginAttach(); },              // 0
      [] { return TULM_ZpDMorphPluginAttach(); },             // 1
      [] { return ZpSkinPluginAttach() != 0; },               // 2
      [] { return ZpHAnimPluginAttach(); },                   // 3
      [] { return TULM::ZpDisplayListPluginAttach() != 0; },  // 11
      [] { return ZpUVAnimPluginAttach(); },                  // 16
      [] { return ZpRandomPluginAttach() != 0; },             // 17
      [] { return ZpUserDataPluginAttach(); },                // 18
      [] { return TULM::Framework::TULMTexturePlugin_Attach(); },  // 20
  };
  bool ok = true;
  for (Attach attach : kAttachFunctions) ok = attach() && ok;
  return ok;
}

}  // namespace PXD::StartUp
