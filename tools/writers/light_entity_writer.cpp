/*
 * Builds attribute packets for single lights from the same descriptions the light table uses. Both
 * public functions go through Packet, which writes the placement and light sections; the box
 * variant then adds a third section before finishing. Angles and flags are converted on the way,
 * because the packet holds degrees and an index where the description holds radians and a flags
 * byte.
 */
#include "writers/light_entity_writer.h"

#include <cmath>

#include "engine/core/matrix.h"
#include "framework/core/graphics/light_entity_format.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

namespace E = TULM::LightEntityFormat;
using Matrix = std::array<std::array<float, 4>, 4>;

// Flattens row by row into 16 floats, so the position row ends up at indexes 12 to 15.
std::vector<float> Floats(const Matrix& m) {
  std::vector<float> out;
  for (const auto& row : m) out.insert(out.end(), row.begin(), row.end());
  return out;
}

std::vector<CompactAttribute> LightSection(const LightRecordDesc& l) {
  // The packet stores the index at which the flags byte stands in kFlagsByIndex; a value found at
  // none of the three indexes is written as index 0.
  std::uint32_t flags = 0;
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (E::kFlagsByIndex[i] == l.flags) flags = i;
  }
  // Red takes the highest byte: 255, 128, 0, 255 becomes 0xFF8000FF.
  const std::uint32_t colour = (std::uint32_t{l.colour[0]} << 24) | (std::uint32_t{l.colour[1]} << 16) |
                               (std::uint32_t{l.colour[2]} << 8) | l.colour[3];
  // The attributes are given by position without names, so their order must stay as it is.
  // Dividing by the degree factor turns the default cone of 0.7853982 radians into 45.
  return {CompactAttribute::Word(l.type),
          CompactAttribute::Float(l.coneAngle / E::kDegreesToRadians),
          CompactAttribute::Float(l.radius),
          CompactAttribute::Word(flags),
          CompactAttribute::Word(colour),
          CompactAttribute::Float(l.intensity),
          CompactAttribute::Float(l.fullBrightAngle / E::kDegreesToRadians),
          CompactAttribute::Float(l.fullBrightRadius),
          CompactAttribute::Float(l.diffuseAmbient),
          CompactAttribute::Word(l.insideOutside)};
}

// Returns the writer unfinished so that the box variant can still append its own section; the
// caller has to call Finish.
CompactPacketWriter Packet(std::uint32_t classId, const LightRecordDesc& l, const TULM::Common::guid128_t& id) {
  CompactPacketWriter p(classId);
  p.InstanceId(id);
  p.Block(E::kSystemCommandsSection, {CompactAttribute::Zero(), CompactAttribute::Floats(Floats(l.matrix))});
  p.Block(E::kLightSection, LightSection(l));
  return p;
}

}  // namespace

std::vector<std::uint8_t> WriteLightEntityPacket(const LightRecordDesc& light, const TULM::Common::guid128_t& instanceId) {
  return Packet(E::kTULMLightClassName, light, instanceId).Finish();
}

std::vector<std::uint8_t> WriteBoxLightEntityPacket(const BoxLightRecordDesc& box,
                                                    const TULM::Common::guid128_t& instanceId) {
  // Box to world: the inverse of the world-to-box transform.
  ZwMatrix inv, boxToWorld;
  ZwV3d* rows[4] = {&inv.right, &inv.up, &inv.at, &inv.pos};
  // Only three components of each row are taken over; the fourth column is put back as 0, 0, 0, 1
  // below.
  for (int r = 0; r < 4; ++r) *rows[r] = ZwV3d{box.invBoxTransform[r][0], box.invBoxTransform[r][1], box.invBoxTransform[r][2]};
  ZwMatrixInvert(&boxToWorld, &inv);
  // For a box centred at (10, 0, 0) with sizes 2, 4, 6, the incoming rows have 0.5 as right.x and
  // -5 as pos.x; inverted, right.x is 2 and pos.x is 10.
  const Matrix m{{{boxToWorld.right.x, boxToWorld.right.y, boxToWorld.right.z, 0},
                  {boxToWorld.up.x, boxToWorld.up.y, boxToWorld.up.z, 0},
                  {boxToWorld.at.x, boxToWorld.at.y, boxToWorld.at.z, 0},
                  {boxToWorld.pos.x, boxToWorld.pos.y, boxToWorld.pos.z, 1}}};
  CompactPacketWriter p = Packet(E::kTULMBoxLightClassName, box.light, instanceId);
  p.Block(E::kBoxLightSection,
          {CompactAttribute::Floats(Floats(m)),
           CompactAttribute::Floats({box.minBoxFalloff[0], box.minBoxFalloff[1], box.minBoxFalloff[2]}),
           CompactAttribute::Floats({box.maxBoxFalloff[0], box.maxBoxFalloff[1], box.maxBoxFalloff[2]}),
           CompactAttribute::Word(box.insideMarker)});
  return p.Finish();
}

}  // namespace quillmoor::writers
