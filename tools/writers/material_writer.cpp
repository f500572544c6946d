/*
 * Serialises a material and its shader description into chunk payloads. The shader variant picks
 * one of the Write overloads, and the material payload puts its own fields first and the shader's
 * bytes last. Texture names are split in two: a marker among the fixed fields says whether there
 * is a name, and the names themselves follow after those fields.
 */
#include "writers/material_writer.h"

#include <cstring>

#include "framework/core/graphics/shader_format.h"
#include "writers/engine_chunk_writer.h"

namespace writers {

namespace {

void Marker(EngineChunkWriter& w, const ShaderTextureDesc& t) { w.U32(t.name ? 1 : 0); }

// A name fills a fixed number of bytes, padded with zeros or cut to fit; one that fills it
// completely has no terminating zero. Without a name nothing is written, in agreement with a
// marker of 0.
void Name(EngineChunkWriter& w, const ShaderTextureDesc& t) {
  if (!t.name) return;
  char bytes[TULM::kShaderTextureName] = {};
  std::memcpy(bytes, t.name->data(), t.name->size() < sizeof bytes ? t.name->size() : sizeof bytes);
  w.Bytes(bytes, sizeof bytes);
}

// Here the marker comes before the texture hash, while the other shaders write the hash first.
void Write(EngineChunkWriter& w, const DefaultShaderDesc& s) {
  w.U16(s.version).U8(s.flags).U8(s.blendMode);
  Marker(w, s.texture);
  w.U32(s.texture.hash).U32(s.unused);
  Name(w, s.texture);
}

void Write(EngineChunkWriter& w, const MultipassShaderDesc& s) {
  // The pass count is a single byte, so there can be at most 255 passes.
  w.U16(s.version).U8(s.finalBlendMode).U8(static_cast<std::uint8_t>(s.passes.size()));
  for (const MultipassPassDesc& p : s.passes) {
    w.U8(p.flags).U8(p.blendMode).U8(p.alpha).U8(p.coordSet).U32(p.texture.hash);
    Marker(w, p.texture);
    w.F32(p.scaleU).F32(p.scaleV).U32(p.unused);
  }
  for (const MultipassPassDesc& p : s.passes) Name(w, p.texture);
}

void Write(EngineChunkWriter& w, const ReflectionShaderDesc& s) {
  // The count written is the description's own passCount, while the loops go through every entry
  // of passes.
  w.U16(s.version).U8(s.flags).U8(s.passCount);
  for (const ReflectionPassDesc& p : s.passes) {
    w.U32(p.flags).F32(p.alpha).U32(p.texture.hash);
    Marker(w, p.texture);
  }
  w.U32(s.scrollTexture.hash);
  Marker(w, s.scrollTexture);
  w.F32(s.scrollSpeedScale);
  for (const ReflectionPassDesc& p : s.passes) Name(w, p.texture);
  // The scroll texture's name follows those of the passes, in the same order as the markers.
  Name(w, s.scrollTexture);
}

void Write(EngineChunkWriter& w, const WaterShaderDesc& s) {
  w.U16(s.version).U16(0);
  for (const WaterPassDesc& p : s.passes) {
    w.U32(p.flags).F32(p.alpha).U32(p.texture.hash);
    Marker(w, p.texture);
    w.F32(p.scaleU).F32(p.scaleV);
  }
  for (float f : s.bump) w.F32(f);
  for (const WaterPassDesc& p : s.passes) Name(w, p.texture);
}

// A material without a shader adds no bytes; std::visit still needs an overload for this
// alternative.
void Write(EngineChunkWriter&, const std::monostate&) {}

}  // namespace

std::uint32_t ShaderKind(const ShaderDesc& shader) {
  // The cases follow the order of the variant's alternatives, so reordering those would change the
  // kinds written.
  switch (shader.index()) {
    case 1: return TULM::kShaderKindDefault;
    case 2: return TULM::kShaderKindMultipass;
    case 3: return TULM::kShaderKindReflection;
    case 4: return TULM::kShaderKindWater;
    default: return 0;
  }
}

std::vector<std::uint8_t> WriteShaderPayload(const ShaderDesc& shader) {
  EngineChunkWriter w;
  std::visit([&w](const auto& s) { Write(w, s); }, shader);
  return w.Data();
}

std::vector<std::uint8_t> WriteMaterialDataPayload(const MaterialDataDesc& m) {
  EngineChunkWriter w;
  w.U16(m.version).U16(m.flags).U8(m.alphaTestRef).U8(m.cullingMode).U8(0);
  w.U8(m.extraBlock ? TULM::kMaterialExtraBlock : 0);
  // An override replaces only this kind word; the payload still follows the actual shader.
  w.U32(m.hash).U32(m.kindOverride ? *m.kindOverride : ShaderKind(m.shader));
  // Versions other than 1 carry 20 more bytes here: the id and four zero floats.
  if (m.version != 1) {
    w.U32(m.id);
    for (int i = 0; i < 4; ++i) w.F32(0.0f);
  }
  if (m.extraBlock) w.Bytes(m.extraBlock->data(), m.extraBlock->size());
  const std::vector<std::uint8_t> shader = WriteShaderPayload(m.shader);
  w.Bytes(shader.data(), shader.size());
  return w.Data();
}

}  // namespace writers
