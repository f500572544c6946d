/*
 * Rule descriptions become a big-endian byte stream: a leading word, the file name, three counts,
 * then the records in their given order, each behind a type byte. Blend and Tint write bodies
 * shared by top-level records and slider positions, and Out supplies the primitive fields. Nothing
 * is validated, so inconsistent files can be produced on purpose through the count overrides.
 */
#include "writers/txr_writer.h"

#include <cstring>

#include "facegen/texturefx/texture_rules.h"

namespace writers {

namespace {

namespace fx = KZ::TextureFX;

struct Out {
  std::vector<std::uint8_t> b;
  void U8(std::uint8_t v) { b.push_back(v); }
  void S32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    // Highest byte first: 0x54585246 becomes 54 58 52 46. The shift works on the unsigned copy, so
    // negative values keep their two's complement bits.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(u >> s));
  }
  void F32(float f) {
    std::uint32_t u;
    // Copies the bits rather than converting the value; 1.0f goes out as 3F 80 00 00.
    std::memcpy(&u, &f, 4);
    S32(static_cast<std::int32_t>(u));
  }
  void Name(const std::string& s) {
    // A fixed-width field: short names are filled up with zeros, and a name of kTxrNameBytes or
    // more is cut and has no terminating zero.
    for (int i = 0; i < fx::kTxrNameBytes; ++i) b.push_back(i < static_cast<int>(s.size()) ? static_cast<std::uint8_t>(s[i]) : 0);
  }
};

// The type byte is left to the caller, as it is for Tint.
void Blend(Out& o, const TxrBlendRuleDesc& r) {
  o.Name(r.tag);
  o.Name(r.varGroup);
  o.Name(r.varSelection);
  o.U8(r.mode);
  o.F32(r.destU0);
  o.F32(r.destV0);
  o.F32(r.destU1);
  o.F32(r.destV1);
  o.U8(r.mirrored ? 1 : 0);
  o.S32(static_cast<std::int32_t>(r.params.size()));
  for (const auto& p : r.params) {
    o.F32(p.percent);
    o.F32(p.u0);
    o.F32(p.v0);
    o.F32(p.u1);
    o.F32(p.v1);
    o.Name(p.texName);
  }
}

void Tint(Out& o, const TxrTintRuleDesc& r) {
  o.Name(r.tag);
  o.U8(r.mode);
  o.Name(r.texName);
  // Nine floats with no count before them, so the array's size is part of the format.
  for (float p : r.params) o.F32(p);
  o.Name(r.maskName);
}

}  // namespace

std::vector<std::uint8_t> WriteTxrFile(const TxrFileDesc& d) {
  Out o;
  o.S32(static_cast<std::int32_t>(d.leadingWord));
  o.Name(d.name);
  // A slider counts both as a rule and as a slider: one texture, one tint and one slider give 1, 2
  // and 1. Blends and tints nested in slider positions are not counted.
  std::int32_t tex = 0, rules = 0, sliders = 0;
  for (const auto& r : d.records) {
    if (r.kind == TxrRecordDesc::kTexture) ++tex;
    else ++rules;
    if (r.kind == TxrRecordDesc::kSlider) ++sliders;
  }
  // An override replaces the header word alone; all records are still written.
  o.S32(d.texRuleCount.value_or(tex));
  o.S32(d.ruleCount.value_or(rules));
  o.S32(d.sliderCount.value_or(sliders));
  for (const auto& r : d.records) {
    // Only the member that matches kind is written; whatever the other three hold is ignored.
    switch (r.kind) {
      case TxrRecordDesc::kTexture:
        o.U8(fx::kTxrTypeTexture);
        o.Name(r.texture.tag);
        o.S32(static_cast<std::int32_t>(r.texture.entries.size()));
        for (const auto& e : r.texture.entries) {
          o.Name(e.entryName);
          o.Name(e.textureName);
          o.S32(e.scale);
          o.S32(static_cast<std::int32_t>(e.exclusions.size()));
          for (const auto& x : e.exclusions) {
            o.Name(x.category);
            o.Name(x.entry);
          }
        }
        break;
      case TxrRecordDesc::kBlend:
        o.U8(fx::kTxrTypeBlend);
        Blend(o, r.blend);
        break;
      case TxrRecordDesc::kTint:
        o.U8(fx::kTxrTypeTint);
        Tint(o, r.tint);
        break;
      case TxrRecordDesc::kSlider:
        o.U8(fx::kTxrTypeSlider);
        o.Name(r.slider.tag);
        o.Name(r.slider.slider);
        o.S32(static_cast<std::int32_t>(r.slider.positions.size()));
        for (const auto& p : r.slider.positions) {
          o.F32(p.percent);
          o.Name(p.name);
          // The blend count comes before the tint count, yet the tint bodies come before the blend
          // bodies. Reordering one pair without regard to this changes the layout.
          o.S32(static_cast<std::int32_t>(p.blends.size()));
          o.S32(static_cast<std::int32_t>(p.tints.size()));
          for (const auto& t : p.tints) {
            o.U8(fx::kTxrTypeTint);
            Tint(o, t);
          }
          for (const auto& b : p.blends) {
            o.U8(fx::kTxrTypeBlend);
            Blend(o, b);
          }
        }
        break;
    }
  }
  return o.b;
}

}  // namespace writers
