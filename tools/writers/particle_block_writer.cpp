/*
 * Reads and changes particle blocks by field name. One table gives each name its offset, kind and
 * number of values, and both the setter and the text dump work from it. A block is held in memory
 * exactly as its bytes are stored, big-endian, so named fields go through byte offsets and not
 * through struct members. ApplyParticleStatement joins the pieces for one statement: bytes to
 * block, one field set, block back to bytes.
 */
#include "particle_block_writer.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "description_words.h"
#include "effects/core/vfx_name.h"

namespace quillmoor::writers {

namespace PF = TULM::Fulgor::ParticleFormat;

namespace {

enum class Kind { kFloat, kU32, kS16, kU16, kS8, kU8, kName };

// One named run of values of the same kind, lying one after another from offset.
struct Field {
  const char* name;
  std::size_t offset;  // in the block
  Kind kind;
  int count;
  const char* reciprocal;  // the field set to 1/value with it, or null
};

// Where the two parts lie in the block; the default block also stores these as its pPartA and
// pPartB.
constexpr std::size_t kA = offsetof(ParticleBlock, a);
constexpr std::size_t kB = offsetof(ParticleBlock, b);

// Takes name and offset from the same member, so the two cannot drift apart. Fields with a
// reciprocal, or nested in another struct, are written out in full instead.
#define QA(f, k, n) Field{#f, kA + offsetof(PF::PartA, f), Kind::k, n, nullptr}
#define QB(f, k, n) Field{#f, kB + offsetof(PF::PartB, f), Kind::k, n, nullptr}

// DescribeParticleBlock prints in this order. A field with a reciprocal stands before that
// reciprocal, so when lines are applied in the same order, the reciprocal's own line has the last
// word.
const Field kFields[] = {
    Field{"initFlags", offsetof(ParticleBlock, init) + offsetof(PF::Init, flags), Kind::kU32, 1, nullptr},
    Field{"pPartA", offsetof(ParticleBlock, init) + offsetof(PF::Init, pPartA), Kind::kU32, 1, nullptr},
    Field{"pPartB", offsetof(ParticleBlock, init) + offsetof(PF::Init, pPartB), Kind::kU32, 1, nullptr},
    QA(textureName, kName, 1), QA(texture2Name, kName, 1), QA(onDeathVFXName, kName, 1),
    QA(onCollisionVFXName, kName, 1),
    Field{"shaderType", kA + offsetof(PF::PartA, shaderParams) + offsetof(PF::ShaderParams, type), Kind::kU8, 1, nullptr},
    Field{"shaderFlags", kA + offsetof(PF::PartA, shaderParams) + offsetof(PF::ShaderParams, flags), Kind::kU8, 1, nullptr},
    Field{"shaderIntValue", kA + offsetof(PF::PartA, shaderParams) + offsetof(PF::ShaderParams, intValue), Kind::kU16, 1,
          nullptr},
    Field{"shaderFloatValues", kA + offsetof(PF::PartA, shaderParams) + offsetof(PF::ShaderParams, floatValue),
          Kind::kFloat, 3, nullptr},
    QA(systemSize, kFloat, 3), QA(initialSize, kFloat, 1), QA(offsetPosition, kFloat, 3),
    QA(initialSizeRange, kFloat, 1), QA(colorMixerBase, kFloat, 3), QA(burstPeriod, kFloat, 1),
    QA(colorMixerRange, kFloat, 3), QA(burstPeriodRange, kFloat, 1), QA(oneOverEmitterSpeedForMaxBurst, kFloat, 1),
    QA(burstParticleCountScalerMinusOne, kFloat, 1), QA(systemLifetime, kFloat, 1), QA(particleLifetime, kFloat, 1),
    QA(rotSpeed_stretchingSpeed, kFloat, 1), QA(minVelocity, kFloat, 1), QA(diffVelocity, kFloat, 1),
    QA(minRadius, kFloat, 1), QA(diffRadius, kFloat, 1), QA(minDispersionAngle, kFloat, 1),
    QA(diffDispersionAngle, kFloat, 1), QA(yaw, kFloat, 1), QA(pitch, kFloat, 1), QA(roll, kFloat, 1),
    QA(yawRotationSpeed, kFloat, 1), QA(pitchRotationSpeed, kFloat, 1), QA(flags, kU32, 1), QA(flags2, kU32, 1),
    QA(particleReservoir, kS16, 1), QA(maxParticles, kS16, 1), QA(hardLifetime, kFloat, 1),
    QA(burstParticleCount, kS16, 1), QA(burstParticleCountRange, kS16, 1), QA(shadowAttenuationFactor, kFloat, 1),
    QA(boxLightCullBoxExtend, kFloat, 1), QA(RandomAlphaRange, kFloat, 1), QA(initialAngle_initStretch, kFloat, 1),
    QA(arcAngle, kFloat, 1), QA(angleLimit_stretchRange, kFloat, 1), QA(useEmitterVelocity, kFloat, 1),
    QA(particleType, kS8, 1), QA(particleBounce, kS8, 1), QA(particleFriction, kS8, 1), QA(rotationAxis, kS8, 1),
    QA(particleFlags, kU8, 1), QA(iUVMirroring, kS8, 1), QA(uiAlphaTestValue, kU8, 1), QA(useme1, kU8, 1),
    Field{"uvanimPeriod", kA + offsetof(PF::PartA, uvanimPeriod), Kind::kFloat, 1, "uvanimOOPeriod"},
    QA(uvanimOOPeriod, kFloat, 1), QA(radiusSpeed, kFloat, 1), QA(radiusDrag, kFloat, 1), QA(scaleU, kFloat, 1),
    QA(scaleV, kFloat, 1), QA(maxSize, kFloat, 1), QA(maxSizeRange, kFloat, 1), QA(sizeDelta, kFloat, 1),
    QA(sizeDeltaRange, kFloat, 1),
    QB(K0, kFloat, 3), QB(randomFirstFrameMultiplier, kFloat, 1), QB(RGBA_delta, kFloat, 4), QB(RGBAmin, kFloat, 4),
    QB(RGBAmax, kFloat, 4), QB(RGBA0, kFloat, 4), QB(offsetU, kFloat, 1), QB(offsetV, kFloat, 1),
    QB(rotDragTime_stretchingTime, kFloat, 1), QB(rotationDeceleration_stretchingDeceleration, kFloat, 1),
    Field{"Drag", kB + offsetof(PF::PartB, Drag), Kind::kFloat, 1, "oneOverDrag"},
    QB(notUsed_KeptForPaddingAndExpansion, kFloat, 1), QB(size_deltaDelta, kFloat, 1), QB(oneOverDrag, kFloat, 1),
    QB(animSpeedU, kFloat, 1), QB(animSpeedV, kFloat, 1), QB(AlphaInRate, kFloat, 1), QB(AlphaIn0, kFloat, 1),
    Field{"nbFramesU", kB + offsetof(PF::PartB, nbFramesU), Kind::kFloat, 1, "oneOverNbFramesU"},
    Field{"nbFramesV", kB + offsetof(PF::PartB, nbFramesV), Kind::kFloat, 1, "oneOverNbFramesV"},
    QB(oneOverNbFramesU, kFloat, 1), QB(oneOverNbFramesV, kFloat, 1),
};

#undef QA
#undef QB

// Names must match exactly, including case; null when there is none.
const Field* FindField(const std::string& name) {
  for (const Field& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

// Also the step from one value of a field to the next.
std::size_t KindSize(Kind k) {
  switch (k) {
    case Kind::kFloat:
    case Kind::kU32:
      return 4;
    case Kind::kS16:
    case Kind::kU16:
      return 2;
    case Kind::kS8:
    case Kind::kU8:
      return 1;
    case Kind::kName:
      return 16;
  }
  return 0;
}

// Writes the low bytes of v, highest first: 0x1234 in two bytes gives 12 34. Higher bits are
// dropped, so the caller checks the range.
void PutBE(std::uint8_t* at, std::uint32_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * (bytes - 1 - i)));
}
// Does not extend the sign; callers cast to the signed type of the field's width.
std::uint32_t GetBE(const std::uint8_t* at, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | at[i];
  return v;
}

// Copies the bit pattern and converts nothing: 1.0f is stored as 3F 80 00 00.
void PutFloat(ParticleBlock& block, std::size_t offset, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  PutBE(reinterpret_cast<std::uint8_t*>(&block) + offset, bits, 4);
}

}  // namespace

ParticleBlock DefaultParticleBlock() {
  ParticleBlock b;
  // Clears padding and every field not set below, so equal blocks also have equal bytes.
  std::memset(static_cast<void*>(&b), 0, sizeof b);
  b.init.flags = 0;
  // Offsets from the start of the block, not addresses.
  b.init.pPartA = static_cast<std::uint32_t>(kA);
  b.init.pPartB = static_cast<std::uint32_t>(kB);
  b.a.initialSize = 0.5f;
  b.a.burstPeriod = 1.0f;
  b.a.particleLifetime = 1.0f;
  b.a.particleReservoir = -1;
  b.a.maxParticles = 8;
  b.a.burstParticleCount = 1;
  b.a.particleBounce = -1;
  b.a.scaleU = 1.0f;
  b.a.scaleV = 1.0f;
  b.a.maxSize = 1e6f;
  // These assignments bypass SetParticleField, so a value and its reciprocal must be kept in step
  // by hand, here and for the frame counts below.
  b.a.uvanimPeriod = 1.0f;
  b.a.uvanimOOPeriod = 1.0f;
  b.a.colorMixerBase = PF::BEVec3{1.0f, 1.0f, 1.0f};
  for (PF::BEVec4* c : {&b.b.RGBAmax, &b.b.RGBA0}) *c = PF::BEVec4{255.0f, 255.0f, 255.0f, 255.0f};
  b.b.offsetU = 1.0f;
  b.b.offsetV = 1.0f;
  b.b.AlphaIn0 = 255.0f;
  b.b.nbFramesU = 1.0f;
  b.b.nbFramesV = 1.0f;
  b.b.oneOverNbFramesU = 1.0f;
  b.b.oneOverNbFramesV = 1.0f;
  return b;
}

// A plain copy will do, since the block already has its stored byte order.
std::vector<std::uint8_t> ParticleBlockBytes(const ParticleBlock& block) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
  return std::vector<std::uint8_t>(p, p + sizeof block);
}

// Bytes past the block are ignored; with too few, *out is left untouched.
bool ReadParticleBlock(const std::vector<std::uint8_t>& bytes, ParticleBlock* out) {
  if (bytes.size() < sizeof(ParticleBlock)) return false;
  std::memcpy(static_cast<void*>(out), bytes.data(), sizeof(ParticleBlock));
  return true;
}

// Values are written as they are read, so when the second of three is bad, the first is already in
// the block. A caller that needs all or nothing should work on a copy, as ApplyParticleStatement
// does.
bool SetParticleField(ParticleBlock& block, const std::string& name, const std::vector<std::string>& values,
                      std::string* error) {
  const Field* f = FindField(name);
  // The comma operator stores the message, then yields false as the result.
  if (f == nullptr) return *error = "\"" + name + "\" is not a particle field", false;
  if (static_cast<int>(values.size()) != f->count)
    return *error = "\"" + name + "\" takes " + std::to_string(f->count) + " value(s)", false;
  auto* base = reinterpret_cast<std::uint8_t*>(&block) + f->offset;
  const std::size_t size = KindSize(f->kind);
  for (int i = 0; i < f->count; ++i) {
    const std::string& text = values[static_cast<std::size_t>(i)];
    std::uint8_t* at = base + size * static_cast<std::size_t>(i);
    if (f->kind == Kind::kName) {
      TULM::Fulgor::VFXName_ packed;
      // A lone "-" passes a null pointer in place of text. The packed bytes are then copied as
      // they stand, without a change of byte order.
      packed.Pack(text == "-" ? nullptr : text.c_str());
      std::memcpy(at, packed.m_bytes, 16);
      continue;
    }
    if (f->kind == Kind::kFloat) {
      float v = 0.0f;
      if (!ParseDescriptionFloat(text, &v)) return *error = "\"" + text + "\" is not a number", false;
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      PutBE(at, bits, 4);
      if (f->reciprocal != nullptr) {
        const Field* r = FindField(f->reciprocal);
        // Keeps the stored reciprocal in step: nbFramesU 4 makes oneOverNbFramesU 0.25. Zero gives
        // 0 rather than infinity.
        PutFloat(block, r->offset, v != 0.0f ? 1.0f / v : 0.0f);
      }
      continue;
    }
    // Integers: decimal or hex, a leading minus for the signed kinds.
    const bool negative = !text.empty() && text[0] == '-';
    std::uint32_t u = 0;
    if (!ParseDescriptionU32(negative ? text.substr(1) : text, &u))
      return *error = "\"" + text + "\" is not a number", false;
    const bool isSigned = f->kind == Kind::kS16 || f->kind == Kind::kS8;
    // Looks at the minus sign and not the value, so even "-0" is refused for an unsigned field.
    if (negative && !isSigned) return *error = "\"" + name + "\" is not signed", false;
    // 64 bits hold the negative of any 32-bit value, so the range check sees the true number.
    const std::int64_t v = negative ? -static_cast<std::int64_t>(u) : static_cast<std::int64_t>(u);
    // One byte gives -128 to 127 signed or 0 to 255 unsigned; two bytes give -32768 to 32767 or 0
    // to 65535.
    const std::int64_t lo = isSigned ? -(std::int64_t{1} << (8 * size - 1)) : 0;
    const std::int64_t hi = isSigned ? (std::int64_t{1} << (8 * size - 1)) - 1 : (std::int64_t{1} << (8 * size)) - 1;
    // The one four-byte kind to get here is kU32, and u cannot exceed its range.
    if (size < 4 && (v < lo || v > hi)) return *error = "\"" + text + "\" does not fit \"" + name + "\"", false;
    // The cast keeps the two's complement bits, so -1 in a kS16 field is stored as FF FF.
    PutBE(at, static_cast<std::uint32_t>(v), size);
  }
  return true;
}

// words[0] is the statement's keyword and is not examined; the field name and its values follow
// it.
bool ApplyParticleStatement(std::vector<std::uint8_t>& params, const std::vector<std::string>& words,
                            std::string* error) {
  if (words.size() < 3) return *error = "\"prt\" needs a field and its value(s)", false;
  // Empty parameters start from this default block; otherwise the existing block replaces it, so
  // earlier statements keep their effect.
  ParticleBlock block = DefaultParticleBlock();
  if (!params.empty() && !ReadParticleBlock(params, &block))
    return *error = "\"prt\" lines need the event's parameters to be a particle block", false;
  if (!SetParticleField(block, words[1], std::vector<std::string>(words.begin() + 2, words.end()), error)) return false;
  std::vector<std::uint8_t> bytes = ParticleBlockBytes(block);
  // Carries over whatever followed the block in the old parameters.
  if (params.size() > bytes.size()) bytes.insert(bytes.end(), params.begin() + static_cast<long>(bytes.size()), params.end());
  // Assigned only after everything has succeeded, so a failed statement leaves params as they
  // were.
  params = bytes;
  return true;
}

// Gives one line per table entry, with all the values of a field on it, whether or not they differ
// from the defaults.
std::string DescribeParticleBlock(const ParticleBlock& block) {
  std::string out;
  const auto* base = reinterpret_cast<const std::uint8_t*>(&block);
  char line[160];
  for (const Field& f : kFields) {
    out += "prt ";
    out += f.name;
    const std::size_t size = KindSize(f.kind);
    for (int i = 0; i < f.count; ++i) {
      const std::uint8_t* at = base + f.offset + size * static_cast<std::size_t>(i);
      switch (f.kind) {
        case Kind::kName: {
          TULM::Fulgor::VFXName_ n;
          std::memcpy(n.m_bytes, at, 16);
          char text[24];
          n.Unpack(text);
          std::snprintf(line, sizeof line, " \"%s\"", text);
          break;
        }
        case Kind::kFloat: {
          const std::uint32_t bits = GetBE(at, 4);
          float v;
          std::memcpy(&v, &bits, 4);
          // %g keeps six significant digits, so 0.1234567 prints as 0.123457 and the text may not
          // give back the exact bits.
          std::snprintf(line, sizeof line, " %g", static_cast<double>(v));
          break;
        }
        case Kind::kU32:
          std::snprintf(line, sizeof line, " 0x%08X", GetBE(at, 4));
          break;
        case Kind::kS16:
          // The narrow cast restores the sign: FF FF is read as 65535 and printed as -1.
          std::snprintf(line, sizeof line, " %d", static_cast<int>(static_cast<std::int16_t>(GetBE(at, 2))));
          break;
        case Kind::kU16:
          std::snprintf(line, sizeof line, " %u", GetBE(at, 2));
          break;
        case Kind::kS8:
          std::snprintf(line, sizeof line, " %d", static_cast<int>(static_cast<std::int8_t>(GetBE(at, 1))));
          break;
        case Kind::kU8:
          // Printed in decimal and hex, since the one-byte fields hold flags as well as numbers.
          std::snprintf(line, sizeof line, " %u (0x%02X)", GetBE(at, 1), GetBE(at, 1));
          break;
      }
      out += line;
    }
    out += "\n";
  }
  return out;
}

}  // namespace quillmoor::writers
