#pragma once
// Layout of the game material chunk (0xC313) and of the shader payloads that
// follow its header, shared by the readers and the writers. Payloads are
// little-endian.
#include <cstdint>

namespace TULM {

inline constexpr std::uint32_t kTULMMaterialPluginID = 0xC313;

// Shader kinds, as stored in the chunk header and in each shader.
inline constexpr std::uint32_t kShaderKindDefault = 0x44464C54;     // 'DFLT'
inline constexpr std::uint32_t kShaderKindMultipass = 0x4D554C50;   // 'MULP'
inline constexpr std::uint32_t kShaderKindWater = 0x57415452;       // 'WATR'
inline constexpr std::uint32_t kShaderKindReflection = 0x5245464C;  // 'REFL'

// Chunk header: version u16, flags u16, alpha reference u8, culling mode u8,
// reserved u8, extra flags u8, hash u32, shader kind u32; version 2 adds the
// id u32 and four reserved floats.
inline constexpr std::uint32_t kMaterialHeaderV1 = 16;
inline constexpr std::uint32_t kMaterialHeaderV2 = 36;
inline constexpr std::uint8_t kMaterialExtraBlock = 0x01;  // extra flags: a block follows the header
inline constexpr std::uint32_t kMaterialExtraBlockBytes = 24;

// Material flag bits (uiFlags).
enum : std::uint16_t {
  kMaterialAlphaTest = 0x0004,
  kMaterialTwoPassAlpha = 0x0008,
  kMaterialPartHidden = 0x0020,
  kMaterialTintSlotMask = 0x00C0,
  kMaterialTexSwapSlotMask = 0x0600,
};

inline constexpr std::uint32_t kShaderTextureName = 32;  // bytes of a stored texture name

// Default: version u16, flags u8, blend u8, name marker u32, hash u32,
// unused u32, then the optional name.
inline constexpr std::uint32_t kShaderDefaultBytes = 16;
// Multipass: version u16, final blend u8, pass count u8, then per pass
// {flags u8, blend u8, alpha u8, coordinate set u8, hash u32, name marker
// u32, scale U f32, scale V f32, unused u32}, then the names in pass order.
inline constexpr std::uint32_t kShaderMultipassHeader = 4;
inline constexpr std::uint32_t kShaderMultipassPass = 24;
inline constexpr std::uint32_t kShaderMultipassMaxPasses = 4;
// Reflection: version u16, flags u8, pass count u8, three passes {flags u32,
// alpha f32, hash u32, name marker u32}, scroll hash u32, scroll name marker
// u32, scroll speed scale f32; then the pass names and the scroll name.
inline constexpr std::uint32_t kShaderReflectionBytes = 64;
inline constexpr std::uint32_t kShaderReflectionPasses = 3;
// Water: version u16, two reserved bytes, two passes {flags u32, alpha f32,
// hash u32, name marker u32, scale U f32, scale V f32}, ten bump floats;
// then the pass names.
inline constexpr std::uint32_t kShaderWaterBytes = 92;
inline constexpr std::uint32_t kShaderWaterPasses = 2;
inline constexpr std::uint32_t kShaderWaterBumpFloats = 10;

inline constexpr std::uint16_t kShaderDefaultVersion = 2;
inline constexpr std::uint16_t kShaderMultipassVersion = 1;
inline constexpr std::uint16_t kShaderReflectionVersion = 2;
inline constexpr std::uint16_t kShaderWaterVersion = 6;

}  // namespace TULM
