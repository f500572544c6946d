#include "ui_container_writer.h"

#include <cmath>
#include <cstring>

#include "uiplayer/game/ui_container_format.h"

namespace quillmoor::writers {

namespace F = TULM::Vyx::UixFormat;

namespace {

void Put32(std::vector<std::uint8_t>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

void PutFloat(std::vector<std::uint8_t>* out, float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  Put32(out, bits);
}

void Set32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void Pad4(std::vector<std::uint8_t>* out) {
  while (out->size() % F::kPayloadAlignment != 0) out->push_back(0);
}

// A block: tag, size (set once the payload is in), payload, padding.
void PutBlock(std::vector<std::uint8_t>* out, std::uint32_t tag, const std::vector<std::uint8_t>& payload) {
  const std::size_t start = out->size();
  Put32(out, tag);
  Put32(out, 0);
  out->insert(out->end(), payload.begin(), payload.end());
  Pad4(out);
  Set32(out, start + 4, static_cast<std::uint32_t>(out->size() - start));
}

std::int16_t Fixed(float v, bool sixteenths) {
  const float scaled = std::round(v * (sixteenths ? 16.0f : 32.0f));
  return static_cast<std::int16_t>(scaled < -32768.0f ? -32768.0f : scaled > 32767.0f ? 32767.0f : scaled);
}

}  // namespace

void UiQuadCommand(std::vector<std::int16_t>* commands, float x0, float y0, float x1, float y1, bool sixteenths) {
  commands->push_back(static_cast<std::int16_t>(sixteenths ? -F::kCommandQuad : F::kCommandQuad));
  for (float v : {x0, y0, x1, y1}) commands->push_back(Fixed(v, sixteenths));
}

void UiStripCommand(std::vector<std::int16_t>* commands, const std::vector<std::pair<float, float>>& points,
                    bool sixteenths) {
  const auto n = static_cast<std::int16_t>(points.size());
  commands->push_back(static_cast<std::int16_t>(sixteenths ? -n : n));
  for (const auto& [x, y] : points) {
    commands->push_back(Fixed(x, sixteenths));
    commands->push_back(Fixed(y, sixteenths));
  }
}

std::vector<std::uint8_t> WriteUiFillGroups(const std::vector<UiFillGroup>& groups) {
  std::vector<std::uint8_t> out;
  for (const UiFillGroup& g : groups) {
    const std::size_t start = out.size();
    Put32(&out, 0);
    Put32(&out, g.style);
    out.insert(out.end(), {g.red, g.green, g.blue, g.alpha});
    for (float f : g.texture) PutFloat(&out, f);
    Put32(&out, g.textureId);
    Put32(&out, 0);  // the texture word: bound at load, 0 in the file
    for (std::int16_t c : g.commands) {
      out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(c) >> 8));
      out.push_back(static_cast<std::uint8_t>(c));
    }
    out.push_back(0);
    out.push_back(0);
    Pad4(&out);
    Set32(&out, start + F::kGroupSize, static_cast<std::uint32_t>(out.size() - start));
  }
  return out;
}

std::vector<std::uint8_t> WriteUiContainer(const UiContainerDesc& desc) {
  std::vector<std::uint8_t> out;
  Put32(&out, F::kTagContainer);
  Put32(&out, F::kBlockHeadSize);
  std::vector<std::uint8_t> title(desc.title.begin(), desc.title.end());
  title.push_back(0);
  PutBlock(&out, F::kTagTitle, title);
  PutBlock(&out, F::kTagImage, desc.image);
  PutBlock(&out, F::kTagConstants, desc.table);
  if (!desc.units.empty()) {
    std::vector<std::uint8_t> units;
    for (const UiRenderingUnit& unit : desc.units) {
      const std::vector<std::uint8_t> data = WriteUiFillGroups(unit.groups);
      Put32(&units, unit.character);
      Put32(&units, static_cast<std::uint32_t>(F::kUnitHeadSize + data.size()));
      units.insert(units.end(), data.begin(), data.end());
    }
    PutBlock(&out, F::kTagRenderingUnits, units);
  }
  return out;
}

}  // namespace quillmoor::writers
