/*
 * Encodes zone world settings, zone rendering, skyboxes and zone mesh entities as chunked packets.
 * Each writer names the packet type, gives the instance id, and the resource where the packet
 * takes one that way, then opens a section, emits numbered commands and returns the finished
 * bytes. Optional fields that are unset produce no command. The order of commands matters in
 * places, as one may use state set by an earlier one.
 */
#include "writers/zone_packet_writer.h"

#include "framework/core/graphics/zone_packet_format.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

namespace F = TULM::Modules::ZonePacketFormat;

// Packs red into the top byte and alpha into the lowest: r 0x10, g 0x20, b 0x30, a 0xFF give
// 0x102030FF. The shifted channels are widened first, so moving red up by 24 stays unsigned.
std::uint32_t Word(const FogColourDesc& c) {
  return std::uint32_t{c.r} << 24 | std::uint32_t{c.g} << 16 | std::uint32_t{c.b} << 8 | c.a;
}

}  // namespace

std::vector<std::uint8_t> WriteZoneWorldPacket(const ZoneWorldDesc& d, const TULM::Common::guid128_t& instanceId) {
  ChunkedPacketWriter w("ZoneWorld");
  w.InstanceId(instanceId).Section("ZoneWorld");
  if (!d.startRender.empty()) w.Text(F::kWorldStartRender, d.startRender);
  if (!d.endRender.empty()) w.Text(F::kWorldEndRender, d.endRender);
  if (d.maxZoneMeshes) w.Word(F::kWorldMaxZoneMeshes, static_cast<std::uint32_t>(*d.maxZoneMeshes));
  if (d.background) w.Word(F::kWorldBackground, Word(*d.background));
  if (d.farClip) w.Float(F::kWorldFarClip, *d.farClip);
  if (d.world) {
    w.Word(F::kWorldFogType, static_cast<std::uint32_t>(d.world->type));
    for (std::uint32_t e = 0; e < 4; ++e) {
      const FogEntryDesc& entry = d.world->entries[e];
      // Entry 0 has a base command of its own; entries 1 to 3 follow from kWorldFogEntry1 at a
      // fixed stride, so entry 3 starts at kWorldFogEntry1 + 2 * kWorldFogCommandsPerEntry.
      const std::uint32_t base = e == 0 ? F::kWorldFogEntry0 : F::kWorldFogEntry1 + (e - 1) * F::kWorldFogCommandsPerEntry;
      w.Float(base, entry.start).Float(base + 1, entry.stop).Float(base + 2, entry.density);
      w.Word(base + 3, Word(entry.colour));
    }
  }
  if (d.pano) {
    w.Word(F::kPanoFogType, static_cast<std::uint32_t>(d.pano->type));
    for (std::uint32_t e = 0; e < 4; ++e) {
      // Start and stop alternate, so entry 2 uses commands +4 and +5, while the colours form a run
      // of their own. No density is sent here, unlike the world fog.
      w.Float(F::kPanoFogStartStop0 + 2 * e, d.pano->entries[e].start);
      w.Float(F::kPanoFogStartStop0 + 2 * e + 1, d.pano->entries[e].stop);
      w.Word(F::kPanoFogColour0 + e, Word(d.pano->entries[e].colour));
    }
  }
  if (d.sky) {
    w.Word(F::kSkyFogType, static_cast<std::uint32_t>(d.sky->type));
    // The colours first: the start of entry 0 takes entry 0's colour as the current one.
    for (std::uint32_t e = 0; e < 4; ++e) w.Word(F::kSkyFogColour0 + e, Word(d.sky->entries[e].colour));
    for (std::uint32_t e = 0; e < 4; ++e) {
      w.Float(F::kSkyFogStartStop0 + 2 * e, d.sky->entries[e].start);
      w.Float(F::kSkyFogStartStop0 + 2 * e + 1, d.sky->entries[e].stop);
    }
  }
  if (d.ringFog) w.Float(F::kRingFogStart, (*d.ringFog)[0]).Float(F::kRingFogStop, (*d.ringFog)[1]);
  if (d.ringLight) {
    for (std::uint32_t e = 0; e < 4; ++e) w.Float(F::kRingLight0 + e, (*d.ringLight)[e]);
  }
  return w.Finish();
}

std::vector<std::uint8_t> WriteZoneRenderPacket(const ZoneRenderDesc& d, const TULM::Common::guid128_t& instanceId) {
  ChunkedPacketWriter w("ZoneRender");
  w.InstanceId(instanceId).Resource(d.resource).Section("ZoneRender");
  if (d.higherLod) w.Guid(F::kZoneHigherLod, *d.higherLod);
  // Tests whether the field is set, not its value: a field set to false still writes a command.
  // The same holds for the two flags below.
  if (d.foggable) w.Word(F::kZoneFoggable, F::BoolWord(*d.foggable));
  if (d.canFade) w.Word(F::kZoneCanFade, F::BoolWord(*d.canFade));
  if (d.forceFade) w.Word(F::kZoneForceFade, F::BoolWord(*d.forceFade));
  if (d.fadeDelta) w.Float(F::kZoneFadeDelta, *d.fadeDelta);
  return w.Finish();
}

std::vector<std::uint8_t> WriteSkyboxPacket(const SkyboxDesc& d, const TULM::Common::guid128_t& instanceId) {
  ChunkedPacketWriter w("SkyboxRender");
  w.InstanceId(instanceId).Resource(d.resource).Section("SkyboxRender");
  // Depth writes first: the layer command sets the atomics' keys with them.
  w.Word(F::kSkyZWriteDisable, F::BoolWord(d.zWriteDisable));
  // The layer is the one optional field of this packet; the others are written whatever they hold.
  if (d.layer) w.Word(F::kSkyLayer, static_cast<std::uint32_t>(*d.layer));
  w.Float(F::kSkyInfluenceX, d.influence[0]).Float(F::kSkyInfluenceY, d.influence[1]);
  w.Float(F::kSkyInfluenceZ, d.influence[2]);
  w.Word(F::kSkyRenderOptions, d.clearDepthAfter ? 1u : 0u);
  w.Word(F::kSkyFoggable, F::BoolWord(d.foggable));
  w.Float(F::kSkyFogStart0, d.fogStart[0]).Float(F::kSkyFogStop0, d.fogStop[0]);
  w.Float(F::kSkyFogStart1, d.fogStart[1]).Float(F::kSkyFogStop1, d.fogStop[1]);
  return w.Finish();
}

// The resource goes in as command 1 of the section, not through Resource() as in the render and
// skybox packets, and the section is not named after the packet type.
std::vector<std::uint8_t> WriteZoneMeshEntityPacket(const TULM::Common::guid128_t& resource,
                                                    const TULM::Common::guid128_t& instanceId) {
  ChunkedPacketWriter w("ZoneMeshEntity");
  w.InstanceId(instanceId).Section("Entity").Guid(1, resource);
  return w.Finish();
}

}  // namespace quillmoor::writers
