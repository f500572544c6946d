/*
 * Serialises plug-in data into payload bytes, using an EngineChunkWriter local to each function
 * that needs one. The results are bare payloads, apart from the UV animation material and
 * light-map ones, which open a nested chunk of their own, and WriteExtensionChunk, which wraps
 * finished payloads. Array sizes and flags are taken from the descriptions without cross-checks.
 */
#include "writers/engine_plugin_writer.h"

#include <cstring>

#include "writers/engine_chunk_writer.h"

namespace writers {

namespace {

// The stored length counts the terminator, so a missing text (0) differs from an empty one (1 and
// a zero byte); "ab" is stored as 3, 'a', 'b', 0.
void Text(EngineChunkWriter& w, const std::optional<std::string>& text) {
  if (!text) {
    w.U32(0);
    return;
  }
  w.U32(static_cast<std::uint32_t>(text->size() + 1));
  w.Text(*text);
  w.U8(0);
}

// Cuts names to 31 characters so that the fixed 32-byte field ends in a zero.
void Name32(EngineChunkWriter& w, const std::string& name) {
  char bytes[32] = {};
  std::memcpy(bytes, name.data(), name.size() < 31 ? name.size() : 31);
  w.Bytes(bytes, sizeof(bytes));
}

}  // namespace

std::vector<std::uint8_t> WriteUserDataPayload(const std::vector<UserDataArrayDesc>& arrays) {
  EngineChunkWriter w;
  w.U32(static_cast<std::uint32_t>(arrays.size()));
  for (const UserDataArrayDesc& a : arrays) {
    Text(w, a.name);
    w.U32(static_cast<std::uint32_t>(a.format));
    switch (a.format) {
      case 1:
        w.U32(static_cast<std::uint32_t>(a.ints.size()));
        for (std::int32_t v : a.ints) w.U32(static_cast<std::uint32_t>(v));
        break;
      case 2:
        w.U32(static_cast<std::uint32_t>(a.reals.size()));
        for (float v : a.reals) w.F32(v);
        break;
      case 3:
        w.U32(static_cast<std::uint32_t>(a.strings.size()));
        for (const auto& s : a.strings) Text(w, s);
        break;
      // The unknown format number is still written, followed by a count of 0 and no values.
      default:
        w.U32(0);
        break;
    }
  }
  return w.Data();
}

std::vector<std::uint8_t> WriteDeltaMorphPayload(const std::vector<DeltaMorphTargetDesc>& targets) {
  EngineChunkWriter w;
  w.U32(static_cast<std::uint32_t>(targets.size()));
  for (const DeltaMorphTargetDesc& t : targets) {
    Text(w, t.name);
    w.U32(t.flags).U32(t.secondWord).U32(static_cast<std::uint32_t>(t.pointRuns.size())).U32(t.numPoints);
    w.Bytes(t.pointRuns.data(), t.pointRuns.size());
    // The arrays follow in the order 0x2, 0x10, 0x8, 0x4, which is not bit order; the bounding
    // sphere is written whatever the flags are.
    if (t.flags & 0x2)
      for (const auto& p : t.positions) w.F32(p[0]).F32(p[1]).F32(p[2]);
    if (t.flags & 0x10)
      for (const auto& n : t.normals) w.F32(n[0]).F32(n[1]).F32(n[2]);
    if (t.flags & 0x8)
      for (const auto& c : t.preLitColours) w.Bytes(c.data(), 4);
    if (t.flags & 0x4)
      for (const auto& uv : t.texCoords) w.F32(uv[0]).F32(uv[1]);
    for (float f : t.boundingSphere) w.F32(f);
  }
  return w.Data();
}

// Encodes alternating gaps and marked runs as bytes, with the count in the low seven bits and 0x80
// set for marked vertices. {2, 3, 4, 10} gives 02 83 05 81. Indices must be strictly ascending, as
// the unsigned gap would wrap on a duplicate. Vertices after the last marked one get no run.
std::vector<std::uint8_t> DeltaMorphPointRuns(const std::vector<std::uint32_t>& vertices) {
  std::vector<std::uint8_t> runs;
  auto emit = [&runs](std::uint32_t count, std::uint8_t carry) {
    while (count > 0) {
      // Longer runs are split: 200 marked vertices become 0xFF (127) and 0xC9 (73).
      const std::uint32_t n = count < 127 ? count : 127;
      runs.push_back(static_cast<std::uint8_t>(carry | n));
      count -= n;
    }
  };
  std::uint32_t next = 0;  // first vertex not yet covered
  std::size_t i = 0;
  while (i < vertices.size()) {
    emit(vertices[i] - next, 0x00);
    std::size_t j = i + 1;
    while (j < vertices.size() && vertices[j] == vertices[j - 1] + 1) ++j;
    emit(static_cast<std::uint32_t>(j - i), 0x80);
    next = vertices[j - 1] + 1;
    i = j;
  }
  return runs;
}

std::vector<std::uint8_t> WriteUVAnimMaterialPayload(const std::array<std::optional<std::string>, 8>& slots) {
  std::uint32_t mask = 0;
  for (std::size_t j = 0; j < slots.size(); ++j)
    if (slots[j]) mask |= 1u << j;
  EngineChunkWriter w;
  // Names carry no slot number, so the mask alone tells whose they are: slots 0 and 2 give mask 5
  // and two names in that order.
  w.Begin(1, 0x37002, 45).U32(mask);
  for (const auto& slot : slots)
    if (slot) Name32(w, *slot);
  w.End();
  return w.Data();
}

// The stream holds no key-frame count; 68 bytes of head are followed by 32 bytes per key frame.
std::vector<std::uint8_t> WriteUVAnimKeyFrameStream(const UVAnimStreamDesc& animation) {
  EngineChunkWriter w;
  w.U32(0);
  Name32(w, animation.name);
  for (std::uint32_t channel : animation.uvChannelOfNode) w.U32(channel);
  for (const UVAnimKeyFrameDesc& k : animation.keyFrames) {
    w.F32(k.time);
    for (float v : k.values) w.F32(v);
    w.U32(static_cast<std::uint32_t>(k.previous));
  }
  return w.Data();
}

std::vector<std::uint8_t> WriteExtensionChunk(const std::vector<SubChunk>& subChunks) {
  EngineChunkWriter w;
  w.Begin(3);
  for (const SubChunk& s : subChunks) w.Chunk(s.type, s.payload);
  w.End();
  return w.Data();
}

std::vector<std::uint8_t> WriteInstancedMarkerPayload() { return {}; }

std::vector<std::uint8_t> WriteLightMapPayload(std::uint16_t flags) {
  EngineChunkWriter w;
  if (flags == 0) return w.Data();
  w.Begin(kLightMapChunk, 0x37002, 45).U16(0).U16(flags).End();
  return w.Data();
}

}  // namespace writers
