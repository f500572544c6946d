#include "modules/hud/street_map_handler.h"

namespace TULM {

StreetMapHandler::StreetMapHandler() = default;

}  // namespace TULM
