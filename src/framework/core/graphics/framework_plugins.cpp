#include "framework/core/graphics/framework_plugins.h"

#include "framework/core/graphics/display_list.h"

namespace PXD::StartUp {

// Only the deferred draw list is attached so far; the other plug-ins of the
// list join it here, in their places, as scene rendering grows.
bool AttachFrameworkPlugins() {
  using Attach = int (*)();
  static constexpr Attach kAttachFunctions[] = {
      &TULM::ZpDisplayListPluginAttach,
  };
  bool ok = true;
  for (Attach attach : kAttachFunctions) ok = attach() != 0 && ok;
  return ok;
}

}  // namespace PXD::StartUp
