#pragma once
// Payloads of the game material chunk (0xC313, an extension sub-chunk of a
// material): the header of version 1 or 2 and the payload of its shader
// (default, multipass, water or reflection), in the layout the material and
// shader readers take.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace writers {

inline constexpr std::uint32_t kMaterialDataChunk = 0xC313;

// A texture reference: a 32-byte name (written with its marker) or a hash.
struct ShaderTextureDesc {
  std::optional<std::string> name;
  std::uint32_t hash = 0;
};

struct DefaultShaderDesc {
  std::uint16_t version = 2;
  std::uint8_t flags = 0;
  std::uint8_t blendMode = 0;
  ShaderTextureDesc texture;
  std::uint32_t unused = 0;
};

struct MultipassPassDesc {
  std::uint8_t flags = 0;
  std::uint8_t blendMode = 0;
  std::uint8_t alpha = 255;
  std::uint8_t coordSet = 0;
  ShaderTextureDesc texture;
  float scaleU = 1.0f;
  float scaleV = 1.0f;
  std::uint32_t unused = 0;
};

struct MultipassShaderDesc {
  std::uint16_t version = 1;
  std::uint8_t finalBlendMode = 0;
  std::vector<MultipassPassDesc> passes;  // the count byte is the vector's size
};

struct ReflectionPassDesc {
  std::uint32_t flags = 0;
  float alpha = 1.0f;
  ShaderTextureDesc texture;
};

struct ReflectionShaderDesc {
  std::uint16_t version = 2;
  std::uint8_t flags = 0;
  std::uint8_t passCount = 0;
  std::array<ReflectionPassDesc, 3> passes;
  ShaderTextureDesc scrollTexture;
  float scrollSpeedScale = 1.0f;
};

struct WaterPassDesc {
  std::uint32_t flags = 0;
  float alpha = 0.5f;
  ShaderTextureDesc texture;
  float scaleU = 1.0f;
  float scaleV = 1.0f;
};

struct WaterShaderDesc {
  std::uint16_t version = 6;
  std::array<WaterPassDesc, 2> passes;
  std::array<float, 10> bump{0.0f, 1.0f, 0.1f, 0.3f, 0.0f, 0.1f, 0.0f, 1.0f, 0.25f, 1.0f};
};

using ShaderDesc =
    std::variant<std::monostate, DefaultShaderDesc, MultipassShaderDesc, ReflectionShaderDesc, WaterShaderDesc>;

struct MaterialDataDesc {
  std::uint16_t version = 2;  // 1: the 16-byte header, no id
  std::uint16_t flags = 0;
  std::uint8_t alphaTestRef = 0;
  std::uint8_t cullingMode = 0;
  std::optional<std::array<std::uint8_t, 24>> extraBlock;  // sets extra-flags bit 0
  std::uint32_t hash = 0;
  std::uint32_t id = 0;
  ShaderDesc shader;
  std::optional<std::uint32_t> kindOverride;  // a kind word other than the shader's
};

// The shader kind word of a description (0 without shader).
std::uint32_t ShaderKind(const ShaderDesc& shader);
// The shader's payload alone.
std::vector<std::uint8_t> WriteShaderPayload(const ShaderDesc& shader);
// The chunk's payload: the header and the shader payload.
std::vector<std::uint8_t> WriteMaterialDataPayload(const MaterialDataDesc& material);

}  // namespace writers
