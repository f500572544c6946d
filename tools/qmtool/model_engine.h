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

struct Engine {
  GXRenderModeObj mode{};
  ZwDlDeviceOpenRecord record{};
  bool up = false;

  bool Start(bool gamePlugins = false, bool texturePlugin = false);
  ~Engine();
};

}  // namespace qmtool
