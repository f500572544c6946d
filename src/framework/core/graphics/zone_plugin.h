#pragma once
// The zone plug-in (0xC328): the zone-mesh data of an atomic, the zone mesh
// that draws it and where its frame stood when it was registered. It has no
// stream chunk; a copy of an atomic keeps the translation and belongs to no
// zone mesh.
#include <cstdint>

#include "engine/core/vector.h"

struct ZpAtomic;

namespace TULM {
class ZoneMesh;
}

namespace TULM::Modules {

inline constexpr std::uint32_t kZonePluginID = 0xC328;

struct ZonePluginData {
  ZoneMesh* opZoneMesh;  // null: the atomic belongs to no zone mesh
  ZwV3d sTranslation;
};

// Attaches the zone-mesh data of atomics; true on success.
bool ZonePlugin_Attach();

// The atomic's record, null while the extension is not registered.
ZonePluginData* ZonePlugin_GetData(ZpAtomic* atomic);

// The fade alpha of the zone mesh the atomic belongs to, 255 for none: the
// material dispatch's zone-entity alpha, installed by ZonePlugin_Attach.
std::uint8_t ZonePlugin_EntityAlpha(ZpAtomic* atomic);

}  // namespace TULM::Modules
