#pragma once
// The engine as qmtool's model commands run it: opened on the display device
// over the C heap with the framework's plug-ins attached, on the virtual
// clock; stopped and closed when the object goes. With `gamePlugins` the
// mesh, game atomic and light-map records are attached too, as the material
// pipeline reads them; with `texturePlugin` the framework's texture record,
// which dictionaries and texture look-ups by name need.
#include "console/gx.h"
#include "engine/driver/dl_device.h"

namespace qmtool {

// The engine's resource arena for models (bytes).
inline constexpr unsigned kArenaBytes = 4u << 20;

// Attaches the framework's model plug-ins (with `gamePlugins` the mesh, game
// atomic and light-map records too), between the engine's initialisation and
// its opening; false when one is refused.
bool AttachModelPlugins(bool gamePlugins);

struct Engine {
  GXRenderModeObj mode{};
  ZwDlDeviceOpenRecord record{};
  bool up = false;

  bool Start(bool gamePlugins = false, bool texturePlugin = false);
  ~Engine();
};

}  // namespace qmtool
