#pragma once
// Writer of the placed render classes' packets: "ZoneWorld" (render
// messages, background, clip, the three fog sets, the building ring),
// "ZoneRender" and "SkyboxRender" zone meshes with their mesh resource, and
// "ZoneMeshEntity". Command ids come from
// framework/core/graphics/zone_packet_format.h, which the classes read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct FogColourDesc {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// One fog entry; the panorama and sky sets have no density command.
struct FogEntryDesc {
  float start = 0.0f;
  float stop = 0.0f;
  float density = 0.0f;
  FogColourDesc colour;
};

// A fog set written only when given: a world whose sky or panorama set is
// absent draws them with copies of its world set.
struct FogSetDesc {
  std::int32_t type = 1;
  std::array<FogEntryDesc, 4> entries{};
};

struct ZoneWorldDesc {
  std::string startRender;  // empty: no command 0 (the world never renders)
  std::string endRender;
  std::optional<std::int32_t> maxZoneMeshes;
  std::optional<FogColourDesc> background;
  std::optional<float> farClip;
  std::optional<FogSetDesc> world, pano, sky;
  std::optional<std::array<float, 2>> ringFog;          // start, stop
  std::optional<std::array<float, 4>> ringLight;        // per entry
};

struct ZoneRenderDesc {
  TULM::Common::guid128_t resource{};  // the mesh resource shown
  std::optional<TULM::Common::guid128_t> higherLod;
  std::optional<bool> foggable, canFade, forceFade;
  std::optional<float> fadeDelta;
};

struct SkyboxDesc {
  TULM::Common::guid128_t resource{};
  std::optional<std::int32_t> layer;  // the command's value (the layer is value + 20)
  std::array<float, 3> influence{0.0f, 0.0f, 0.0f};
  bool zWriteDisable = false;
  bool clearDepthAfter = false;
  bool foggable = true;
  std::array<float, 2> fogStart{256.0f, 256.0f};
  std::array<float, 2> fogStop{1024.0f, 1024.0f};
};

std::vector<std::uint8_t> WriteZoneWorldPacket(const ZoneWorldDesc& desc, const TULM::Common::guid128_t& instanceId);
std::vector<std::uint8_t> WriteZoneRenderPacket(const ZoneRenderDesc& desc, const TULM::Common::guid128_t& instanceId);
std::vector<std::uint8_t> WriteSkyboxPacket(const SkyboxDesc& desc, const TULM::Common::guid128_t& instanceId);
// The entity a zone mesh spawns for a metamodel resource.
std::vector<std::uint8_t> WriteZoneMeshEntityPacket(const TULM::Common::guid128_t& resource,
                                                    const TULM::Common::guid128_t& instanceId);

}  // namespace quillmoor::writers
