/*
 * Reads a binary rule file through a bounds-checked big-endian cursor, then applies its blend,
 * tint and slider rules to a 32-bit workspace texture. Texture rules map a variable's tag to a
 * list of entries, and the chosen entry decides which texture the other rules find under that tag.
 * Variables and sliders are set between reading and running; a run resolves names afresh, so the
 * same loaded rules can be run again with other choices. Sliders hold nested blend and tint rules
 * per position and run interpolated copies of them. Once a read fails, the cursor stays failed and
 * the file object empties itself, so no partly loaded rule set can run.
 */
#include "facegen/texturefx/texture_rules.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "facegen/texturefx/tinter.h"
#include "foundation/endian.h"

namespace KZ::TextureFX {

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);

// The cast keeps bytes above 127 positive where char is signed, so both sides of a comparison use
// the range 0..255.
int Lower(char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : static_cast<unsigned char>(c); }

// Null equals nothing, not even another null, so a missing name cannot match by accident.
bool EqualNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != '\0' && *b != '\0') {
    if (Lower(*a) != Lower(*b)) return false;
    ++a;
    ++b;
  }
  // At least one text has ended here, so this is true only if both have: "skin" against "skin2"
  // compares the terminator with '2' and fails.
  return *a == *b;
}

// Overwrites the characters of name from the first occurrence of pattern on
// with those of the replacement (within the field).
void ReplacePattern(TXRName& name, const char* pattern, const char* replacement) {
  if (pattern == nullptr || replacement == nullptr || pattern[0] == '\0') return;
  char* at = std::strstr(name.text, pattern);
  if (at == nullptr) return;
  // The tail is not moved and the replacement's terminator is not copied, so lengths matter: in
  // "skin_aa", replacing "aa" with "bb" gives "skin_bb", while replacing it with "b" gives
  // "skin_ba". The search is case-sensitive, unlike the name comparisons.
  for (const char* r = replacement; *r != '\0' && at < name.text + kTxrNameBytes; ++r, ++at) *at = *r;
}

float Lerp(float a, float b, float t) { return a + t * (b - a); }

// The first rule with the tag wins when several share it.
const TXRTexRule* FindTexRule(const TXRRule_TEXStateInfo* texState, const char* tag) {
  if (texState == nullptr) return nullptr;
  for (int i = 0; i < texState->numTexRules; ++i)
    if (texState->texRules[i].mTagName.Equals(tag)) return &texState->texRules[i];
  return nullptr;
}

// Smallest encoded sizes, used by Count to reject impossible counts before memory is allocated.
// They must follow the ReadFromBuffer methods field by field: here three names, the mode byte,
// four floats for the destination, the mirror byte and the parameter count.
constexpr std::size_t kBlendBodyBytes = 3 * kTxrNameBytes + 1 + 16 + 1 + 4;
// Tag name, mode byte, texture name, nine floats (36 bytes) and mask name.
constexpr std::size_t kTintBodyBytes = kTxrNameBytes + 1 + kTxrNameBytes + 36 + kTxrNameBytes;
// Entry and texture names, then the scale and the exclusion count.
constexpr std::size_t kPairBytes = 2 * kTxrNameBytes + 8;
// The percent, the position name and the two nested rule counts.
constexpr std::size_t kPositionBytes = 4 + kTxrNameBytes + 8;

}  // namespace

// ---------------------------------------------------------------- names, cursor

void TXRName::Set(const char* s) {
  std::memset(text, 0, sizeof text);
  if (s != nullptr) std::strncpy(text, s, kTxrNameBytes);
}

bool TXRName::Equals(const char* other) const { return EqualNoCase(text, other); }

// Hands out the next bytes and moves past them, or returns null and consumes nothing. After a
// failure it returns null at once, so the typed reads yield zeros and callers can check Ok() after
// a group of reads instead of after each one.
const std::uint8_t* TXRCursor::Take(std::size_t bytes) {
  if (m_failed) return nullptr;
  if (bytes > m_left) {
    Fail("a record needs %zu bytes where %zu are left", bytes, m_left);
    return nullptr;
  }
  const std::uint8_t* p = m_p;
  m_p += bytes;
  m_left -= bytes;
  return p;
}

void TXRCursor::Fail(const char* format, ...) {
  // Keeps only the first message, which names the cause; failures that follow from it do not
  // overwrite it.
  if (m_failed) return;
  m_failed = true;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_error, sizeof m_error, format, args);
  va_end(args);
}

std::uint8_t TXRCursor::U8() {
  const std::uint8_t* p = Take(1);
  return p != nullptr ? *p : 0;
}

std::int32_t TXRCursor::S32() {
  const std::uint8_t* p = Take(4);
  return p != nullptr ? static_cast<std::int32_t>(KZ::Endian::big_get(p, 4)) : 0;
}

float TXRCursor::F32() {
  const std::uint8_t* p = Take(4);
  if (p == nullptr) return 0.0f;
  // The value is assembled as an integer first and its bits copied, which needs no alignment of
  // the data. NaN and infinity pass through unchanged.
  const std::uint32_t bits = KZ::Endian::big_get(p, 4);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void TXRCursor::Name(TXRName& out) {
  const std::uint8_t* p = Take(kTxrNameBytes);
  std::memset(out.text, 0, sizeof out.text);
  if (p != nullptr) std::memcpy(out.text, p, kTxrNameBytes);
}

void TXRCursor::Skip(std::size_t bytes) { Take(bytes); }

// Reads an element count and accepts it only if that many elements of minBytes could still follow.
// With 12 bytes left after the count and minBytes 5, 2 passes and 3 fails. Dividing the bytes left
// avoids an overflowing product; minBytes 0 leaves only the range check against kTxrMaxCount.
std::int32_t TXRCursor::Count(std::size_t minBytes, const char* what) {
  const std::int32_t n = S32();
  if (m_failed) return 0;
  if (n < 0 || n > kTxrMaxCount || (minBytes != 0 && static_cast<std::size_t>(n) > m_left / minBytes)) {
    Fail("%s count %d does not fit the %zu bytes left", what, n, m_left);
    return 0;
  }
  return n;
}

// ---------------------------------------------------------------- texture rules

bool TXRTexRule::ReadFromBuffer(TXRCursor& c) {
  c.Name(mTagName);
  mNumPairs = c.Count(kPairBytes, "texture-rule entry");
  if (!c.Ok() || !mPairs.Allocate(mNumPairs, m_pAllocator)) {
    mNumPairs = 0;
    if (c.Ok()) c.Fail("no memory for %d texture-rule entries", mNumPairs);
    return false;
  }
  for (int i = 0; i < mNumPairs && c.Ok(); ++i) {
    TexRule_DataPair& pair = mPairs[i];
    c.Name(pair.entryName);
    c.Name(pair.textureName);
    pair.scaleVal = c.S32();
    const std::int32_t exclusions = c.Count(kTxrExclusionBytes, "exclusion");
    if (!c.Ok()) break;
    if (!pair.exclusions.Allocate(exclusions, m_pAllocator)) {
      c.Fail("no memory for %d exclusions", exclusions);
      break;
    }
    for (int k = 0; k < exclusions; ++k) {
      c.Name(pair.exclusions[k].texCategory);
      c.Name(pair.exclusions[k].texEntry);
    }
  }
  return c.Ok();
}

// Clamps the request into the entry list: with 3 entries, 7 selects 2 and -4 selects 0. With no
// entries the state becomes 0, which the getters below treat as out of range.
bool TXRTexRule::SetStateByIndex(std::int32_t state) {
  if (state == mCurrentState) return false;
  if (state > mNumPairs - 1) state = mNumPairs - 1;
  if (state < 0) state = 0;
  mCurrentState = state;
  return true;
}

const char* TXRTexRule::GetActiveTextureName() const {
  // "EMPTY" is also a value an entry may carry; FindTexture and GetCurrentTextureList both take it
  // to mean that no texture is selected.
  if (mCurrentState < 0 || mCurrentState >= mNumPairs) return "EMPTY";
  return mPairs[mCurrentState].textureName.text;
}

std::int32_t TXRTexRule::GetActiveTextureScale() const {
  if (mCurrentState < 0 || mCurrentState >= mNumPairs) return 1;
  return mPairs[mCurrentState].scaleVal;
}

const char* TXRTexRule::GetActiveEntryName() const {
  if (mCurrentState < 0 || mCurrentState >= mNumPairs) return "";
  return mPairs[mCurrentState].entryName.text;
}

// Resolves a name used in a rule. "CURRENT" is the workspace itself; any other name is a
// texture-rule tag, whose active entry gives the real texture name to look for in the array. Null
// means unknown tag, empty selection or texture not supplied, and scale is then 1.
RawTexture* TXRRule::FindTexture(const char* name, RawTexture** textures, int count, Texture32b* workspace,
                                 const TXRRule_TEXStateInfo* texState, std::int32_t* scale) {
  if (scale != nullptr) *scale = 1;
  if (EqualNoCase(name, "CURRENT")) return workspace;
  const TXRTexRule* rule = FindTexRule(texState, name);
  if (rule == nullptr) return nullptr;
  const char* active = rule->GetActiveTextureName();
  if (EqualNoCase(active, "EMPTY")) return nullptr;
  HashString wanted;
  // HashString holds 16 characters, so longer names are matched on their first 16 only, and the
  // first match in the array wins.
  wanted.Set(active);
  for (int i = 0; i < count; ++i) {
    if (textures[i] != nullptr && textures[i]->Name().IsEquals(wanted)) {
      if (scale != nullptr) *scale = rule->GetActiveTextureScale();
      return textures[i];
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- blend rules

bool TXRBlendRule::ReadFromBuffer(TXRCursor& c) {
  c.Name(mTagName);
  c.Name(mVarGroup);
  c.Name(mVarSelection);
  mMode = static_cast<TXRBlendRule_Mode>(c.U8());
  mDestU0 = c.F32();
  mDestV0 = c.F32();
  mDestU1 = c.F32();
  mDestV1 = c.F32();
  mMirrored = c.U8() != 0;
  mNumParams = c.Count(kTxrBlendParamBytes, "blend parameter");
  if (!c.Ok()) {
    mNumParams = 0;
    return false;
  }
  // Count has already bounded the number by the bytes left, so a damaged count cannot ask for an
  // oversized block.
  if (!mParams.Allocate(mNumParams, m_pAllocator)) {
    mNumParams = 0;
    c.Fail("no memory for blend parameters");
    return false;
  }
  for (int i = 0; i < mNumParams; ++i) {
    TXRBlendRuleParams& p = mParams[i];
    p.percent = c.F32();
    p.u0 = c.F32();
    p.v0 = c.F32();
    p.u1 = c.F32();
    p.v1 = c.F32();
    c.Name(p.texName);
  }
  return c.Ok();
}

void TXRBlendRule::RunRule(int count, RawTexture** textures, const TXRRule_TEXStateInfo* texState,
                           Texture32b* workspace) {
  if (mNumParams <= 0 || workspace == nullptr) return;
  // A rule with a group is conditional: it runs only while that variable's active entry name
  // equals mVarSelection. An unknown group counts as no match; an empty one means the rule is
  // unconditional.
  if (!mVarGroup.Empty()) {
    const TXRTexRule* group = FindTexRule(texState, mVarGroup.text);
    if (group == nullptr || !EqualNoCase(group->GetActiveEntryName(), mVarSelection.text)) return;
  }
  constexpr int kMax = 32;
  // The arrays below live on the stack, so a rule with more than 32 layers is skipped whole rather
  // than cut short.
  if (mNumParams > kMax) return;
  RawTexture* sources[kMax];
  std::int32_t scales[kMax];
  TexBlendParams params[kMax];
  bool anyLayer = false;
  for (int i = 0; i < mNumParams; ++i) {
    sources[i] = FindTexture(mParams[i].texName.text, textures, count, workspace, texState, &scales[i]);
    // One unresolved layer cancels the entire blend, before the workspace has been touched.
    if (sources[i] == nullptr) return;
    params[i].u0 = mParams[i].u0;
    params[i].u1 = mParams[i].u1;
    params[i].v0 = mParams[i].v0;
    params[i].v1 = mParams[i].v1;
    params[i].percent = mParams[i].percent;
    // Only a layer other than the workspace with a positive percent counts as work; without one
    // the rule ends before blending.
    if (sources[i] != workspace && mParams[i].percent > 0.0f) anyLayer = true;
  }
  int n = mNumParams;
  // Drops layers without weight, but stops at two layers. Percents {1, 0, 0} become {1, 0}: index
  // 1 is removed, then n is 2 and the loop ends. The three arrays shift together because they
  // share an index, and i stays put after a removal to test the layer that moved in.
  for (int i = 0; i < n && n >= 3;) {
    if (params[i].percent <= 0.0f) {
      for (int k = i; k + 1 < n; ++k) {
        sources[k] = sources[k + 1];
        scales[k] = scales[k + 1];
        params[k] = params[k + 1];
      }
      --n;
    } else {
      ++i;
    }
  }
  if (!anyLayer) return;
  const float w = static_cast<float>(workspace->Width());
  const float h = static_cast<float>(workspace->Height());
  // The last two values are extents, not end coordinates: at width 256 with U from 0.25 to 0.75
  // the rectangle starts at 64 and is 128 wide.
  const TexBlendRect rect{TruncToInt(w * mDestU0), TruncToInt(h * mDestV0), TruncToInt(w * (mDestU1 - mDestU0)),
                          TruncToInt(h * (mDestV1 - mDestV0))};
  BlendTextures(mMode, workspace, rect, n, sources, scales, params, mMirrored, m_pAllocator);
}

// ---------------------------------------------------------------- tint rules

bool TXRTintRule::ReadFromBuffer(TXRCursor& c) {
  c.Name(mTagName);
  mMode = static_cast<TXRTintRule_Mode>(c.U8());
  c.Name(mTexName);
  for (float& p : mTintParams) p = c.F32();
  c.Name(mMaskName);
  return c.Ok();
}

// Works in two ways. For "CURRENT" the workspace pixels are tinted right here; for another name
// the source texture only has tinting switched on, which takes effect when a later rule reads it.
// This method does not switch it off again.
void TXRTintRule::RunRule(int count, RawTexture** textures, const TXRRule_TEXStateInfo* texState,
                          Texture32b* workspace) {
  // The mask may be null, when its name resolves to nothing; the tint still goes ahead.
  RawTexture* mask = FindTexture(mMaskName.text, textures, count, workspace, texState, nullptr);
  if (!EqualNoCase(mTexName.text, "CURRENT")) {
    RawTexture* target = FindTexture(mTexName.text, textures, count, workspace, texState, nullptr);
    if (target != nullptr) target->TurnOnTinting(mask, mTintParams, mMode);
    return;
  }
  if (workspace == nullptr) return;
  Tinter* tinter = CreateTinter(mMode, m_pAllocator);
  if (tinter == nullptr) return;
  workspace->TintTexture(tinter, mTintParams, mask);
  DestroyTinter(tinter, m_pAllocator);
}

void TXRTintRule::ChangeNamesByPattern(const char* pattern, const char* replacement) {
  ReplacePattern(mTexName, pattern, replacement);
  ReplacePattern(mMaskName, pattern, replacement);
}

// Only the nine parameters are interpolated; mode and names come from a, even at t = 1.
void MergeTintRules(const TXRTintRule& a, const TXRTintRule& b, float t, TXRTintRule* out) {
  out->mTagName = a.mTagName;
  out->mMode = a.mMode;
  out->mTexName = a.mTexName;
  out->mMaskName = a.mMaskName;
  for (int i = 0; i < 9; ++i) out->mTintParams[i] = Lerp(a.mTintParams[i], b.mTintParams[i], t);
}

// Interpolates the layer percents and source rectangles, while mode, group, mirroring, destination
// and texture names come from a. The layer count is a's too, so extra layers of b are ignored.
// False means the layer array could not be allocated.
bool MergeBlendRules(const TXRBlendRule& a, const TXRBlendRule& b, float t, TXRBlendRule* out) {
  out->mTagName = a.mTagName;
  out->mVarGroup = a.mVarGroup;
  out->mVarSelection = a.mVarSelection;
  out->mMode = a.mMode;
  out->mMirrored = a.mMirrored;
  out->mDestU0 = a.mDestU0;
  out->mDestV0 = a.mDestV0;
  out->mDestU1 = a.mDestU1;
  out->mDestV1 = a.mDestV1;
  // Set to zero before allocating, so a failed allocation leaves a rule that RunRule ignores.
  out->mNumParams = 0;
  if (!out->mParams.Allocate(a.mNumParams, out->m_pAllocator)) return false;
  out->mNumParams = a.mNumParams;
  for (int i = 0; i < a.mNumParams; ++i) {
    const TXRBlendRuleParams& pa = a.mParams[i];
    // A shorter partner contributes nothing beyond its own parameters.
    const TXRBlendRuleParams& pb = i < b.mNumParams ? b.mParams[i] : pa;
    TXRBlendRuleParams& o = out->mParams[i];
    o.percent = Lerp(pa.percent, pb.percent, t);
    o.u0 = Lerp(pa.u0, pb.u0, t);
    o.v0 = Lerp(pa.v0, pb.v0, t);
    o.u1 = Lerp(pa.u1, pb.u1, t);
    o.v1 = Lerp(pa.v1, pb.v1, t);
    o.texName = pa.texName;
  }
  return true;
}

// ---------------------------------------------------------------- slider rules

bool TXRSliderRule::ReadFromBuffer(TXRCursor& c) {
  c.Name(mTagName);
  c.Name(mSliderName);
  mNumPositions = c.Count(kPositionBytes, "slider position");
  if (!c.Ok() || !mPositions.Allocate(mNumPositions, m_pAllocator)) {
    if (c.Ok()) c.Fail("no memory for slider positions");
    mNumPositions = 0;
    return false;
  }
  for (int i = 0; i < mNumPositions && c.Ok(); ++i) {
    TXRSliderRule_SliderPosition& p = mPositions[i];
    p.percent = c.F32();
    c.Name(p.positionName);
    const std::int32_t blends = c.Count(1 + kBlendBodyBytes, "nested blend rule");
    const std::int32_t tints = c.Count(1 + kTintBodyBytes, "nested tint rule");
    if (!c.Ok()) break;
    if (!p.blendRules.Allocate(blends, m_pAllocator) || !p.tintRules.Allocate(tints, m_pAllocator)) {
      c.Fail("no memory for nested rules");
      break;
    }
    int b = 0, t = 0;
    // Blend and tint records may be mixed in any order, each led by its type byte. The tests
    // against blends and tints keep b and t inside their arrays, and a surplus record of either
    // type is an error.
    for (int k = 0; k < blends + tints && c.Ok(); ++k) {
      const std::uint8_t type = c.U8();
      if (type == kTxrTypeBlend && b < blends) {
        // The nested rule needs its allocator before reading, since its parameter array is
        // allocated from it.
        p.blendRules[b].m_pAllocator = m_pAllocator;
        p.blendRules[b++].ReadFromBuffer(c);
      } else if (type == kTxrTypeTint && t < tints) {
        p.tintRules[t].m_pAllocator = m_pAllocator;
        p.tintRules[t++].ReadFromBuffer(c);
      } else if (c.Ok()) {
        c.Fail("nested rule %d of position %d has type %u where %d blend and %d tint rules are due", k, i, type, blends,
               tints);
      }
    }
  }
  return c.Ok();
}

bool TXRSliderRule::SetSliderValue(float value) {
  if (value == mCurrentSliderValue) return false;
  mCurrentSliderValue = value;
  return true;
}

// Picks the two positions around the slider value and runs the upper one's rules, interpolated
// from the lower one's. Tints go first because a tint switched on for a source texture must be
// active when the blends read it.
void TXRSliderRule::RunRule(int count, RawTexture** textures, const TXRRule_TEXStateInfo* texState,
                            Texture32b* workspace) {
  if (mNumPositions <= 0) return;
  // A single position has nothing to interpolate with, so its rules run as stored, whatever the
  // slider value.
  if (mNumPositions == 1) {
    TXRSliderRule_SliderPosition& p = mPositions[0];
    for (int i = 0; i < p.tintRules.Size(); ++i) p.tintRules[i].RunRule(count, textures, texState, workspace);
    for (int i = 0; i < p.blendRules.Size(); ++i) p.blendRules[i].RunRule(count, textures, texState, workspace);
    return;
  }
  const float v = mCurrentSliderValue;
  // Finds the upper end of the segment, assuming percents ascend. With positions at 0, 0.5 and 1
  // and a value of 0.7, e ends at 2 and t is 0.2 / 0.5 = 0.4.
  int e = 1;
  while (e < mNumPositions && !(v <= mPositions[e].percent)) ++e;
  if (e > mNumPositions - 1) e = mNumPositions - 1;
  const TXRSliderRule_SliderPosition& lo = mPositions[e - 1];
  const TXRSliderRule_SliderPosition& hi = mPositions[e];
  // Values outside the positions are clamped to the nearest end below. Two positions with equal
  // percents divide by zero; the resulting NaN becomes 0 and positive infinity becomes 1.
  float t = (v - lo.percent) / (hi.percent - lo.percent);
  if (!(t >= 0.0f)) t = 0.0f;  // NaN too
  if (t > 1.0f) t = 1.0f;
  for (int i = 0; i < hi.tintRules.Size(); ++i) {
    TXRTintRule merged(m_pAllocator);
    // A rule the lower position lacks is merged with itself, so it applies at full strength across
    // the segment instead of fading in.
    MergeTintRules(i < lo.tintRules.Size() ? lo.tintRules[i] : hi.tintRules[i], hi.tintRules[i], t, &merged);
    merged.RunRule(count, textures, texState, workspace);
  }
  for (int i = 0; i < hi.blendRules.Size(); ++i) {
    TXRBlendRule merged(m_pAllocator);
    if (MergeBlendRules(i < lo.blendRules.Size() ? lo.blendRules[i] : hi.blendRules[i], hi.blendRules[i], t, &merged))
      merged.RunRule(count, textures, texState, workspace);
  }
}

void TXRSliderRule::ChangeNamesByPattern(const char* pattern, const char* replacement) {
  ReplacePattern(mSliderName, pattern, replacement);
  for (int i = 0; i < mNumPositions; ++i) {
    for (int k = 0; k < mPositions[i].blendRules.Size(); ++k)
      mPositions[i].blendRules[k].ChangeNamesByPattern(pattern, replacement);
    for (int k = 0; k < mPositions[i].tintRules.Size(); ++k)
      mPositions[i].tintRules[k].ChangeNamesByPattern(pattern, replacement);
  }
}

// ---------------------------------------------------------------- files

TXRFile::TXRFile(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {}

TXRFile::~TXRFile() { Clear(); }

// Rules were built by placement new in allocator memory, so each is destroyed explicitly and then
// freed. mSliders holds pointers to rules that mRules owns, so only its array is freed. Safe to
// repeat, as all pointers and counts are reset.
void TXRFile::Clear() {
  for (int i = 0; i < mNumRules; ++i) {
    if (mRules[i] == nullptr) continue;
    mRules[i]->~TXRRule();
    m_pAllocator->Free(mRules[i], 0);
  }
  if (mRules != nullptr) m_pAllocator->Free(mRules, 0);
  if (mSliders != nullptr) m_pAllocator->Free(mSliders, 0);
  mRules = nullptr;
  mSliders = nullptr;
  mNumRules = 0;
  mNumSliders = 0;
  mTexRuleStorage.Release();
  // mTexState points into the storage just released, so it must be reset with it.
  mTexState = TXRRule_TEXStateInfo{};
}

bool TXRFile::ReadFromStream(const void* data, std::size_t size) {
  Clear();
  m_error[0] = '\0';
  if (m_pAllocator == nullptr || data == nullptr) {
    std::snprintf(m_error, sizeof m_error, "no data or allocator");
    return false;
  }
  TXRCursor c(data, size);
  c.Skip(4);
  c.Name(mRuleName);
  const std::int32_t texRules = c.Count(1 + kTxrNameBytes + 4, "texture rule");
  const std::int32_t rules = c.Count(1, "rule");
  const std::int32_t sliders = c.Count(0, "slider");
  // Each record starts with a type byte, so both counts together cannot exceed the bytes left; the
  // separate checks above do not cover the sum.
  if (c.Ok() && (static_cast<std::size_t>(texRules) + static_cast<std::size_t>(rules)) > c.Left())
    c.Fail("%d texture rules and %d rules do not fit the %zu bytes left", texRules, rules, c.Left());
  if (c.Ok() && sliders > rules) c.Fail("%d sliders among %d rules", sliders, rules);
  bool ok = c.Ok();
  if (ok && !mTexRuleStorage.Allocate(texRules, m_pAllocator)) ok = false;
  if (ok && rules > 0) {
    mRules = static_cast<TXRRule**>(m_pAllocator->Alloc(sizeof(TXRRule*) * static_cast<std::size_t>(rules), kAlign16));
    // Sized for all rules, not for the slider count in the head. That count is compared only after
    // the loop, and until then more sliders than announced may be stored.
    mSliders = static_cast<TXRSliderRule**>(
        m_pAllocator->Alloc(sizeof(TXRSliderRule*) * static_cast<std::size_t>(rules), kAlign16));
    ok = mRules != nullptr && mSliders != nullptr;
  }
  if (!ok && c.Ok()) c.Fail("no memory for %d rules", rules);
  mTexState.texRules = mTexRuleStorage.Data();
  int texRead = 0;
  for (int i = 0; i < texRules + rules && c.Ok(); ++i) {
    const std::uint8_t type = c.U8();
    if (!c.Ok()) break;
    if (type == kTxrTypeTexture) {
      if (texRead >= texRules) {
        c.Fail("record %d is a texture rule beyond the %d counted", i, texRules);
        break;
      }
      TXRTexRule& t = mTexRuleStorage[texRead++];
      t.SetAllocator(m_pAllocator);
      // The visible count grows with the records read, so a file with fewer texture rules than
      // counted exposes no unread ones.
      mTexState.numTexRules = texRead;
      t.ReadFromBuffer(c);
      continue;
    }
    TXRRule* rule = nullptr;
    if (type == kTxrTypeBlend) rule = AllocateObject<TXRBlendRule>(m_pAllocator, m_pAllocator);
    else if (type == kTxrTypeTint) rule = AllocateObject<TXRTintRule>(m_pAllocator, m_pAllocator);
    else if (type == kTxrTypeSlider) rule = AllocateObject<TXRSliderRule>(m_pAllocator, m_pAllocator);
    else continue;  // another type has no body and makes no rule
    if (rule == nullptr || mNumRules >= rules) {
      if (rule != nullptr) {
        rule->~TXRRule();
        m_pAllocator->Free(rule, 0);
      }
      c.Fail(rule == nullptr ? "no memory for rule %d" : "record %d is a rule beyond the %d counted", i, rules);
      break;
    }
    // Stored before its body is read, so that Clear releases it if the read fails. The order of
    // storing is also the order of running.
    mRules[mNumRules++] = rule;
    rule->ReadFromBuffer(c);
    if (type == kTxrTypeSlider) mSliders[mNumSliders++] = static_cast<TXRSliderRule*>(rule);
  }
  if (c.Ok() && mNumSliders != sliders)
    c.Fail("%d slider rules where the head counts %d", mNumSliders, sliders);
  if (!c.Ok()) {
    std::snprintf(m_error, sizeof m_error, "%s", c.Error());
    Clear();
    return false;
  }
  return true;
}

const char* TXRFile::GetTexStateName(int i) const {
  return i >= 0 && i < mTexState.numTexRules ? mTexState.texRules[i].mTagName.text : nullptr;
}

int TXRFile::GetNumStates(const char* variable) const {
  const TXRTexRule* r = FindTexRule(&mTexState, variable);
  return r != nullptr ? r->mNumPairs : 0;
}

int TXRFile::GetCurrentState(const char* variable) const {
  const TXRTexRule* r = FindTexRule(&mTexState, variable);
  return r != nullptr ? r->mCurrentState : -1;
}

// Sets every texture rule with this tag, whereas the two getters above report the first one. True
// if at least one accepted the state.
bool TXRFile::SetVariable(const char* variable, int state) {
  bool changed = false;
  for (int i = 0; i < mTexState.numTexRules; ++i)
    if (mTexState.texRules[i].mTagName.Equals(variable) && mTexState.texRules[i].SetStateByIndex(state)) changed = true;
  return changed;
}

// A null array makes the list function count without writing.
int TXRFile::GetCurrentTextureListSize() const { return GetCurrentTextureList(nullptr, kTxrMaxCount); }

// Writes at most n names and returns how many. Names are not merged, so a texture active under two
// variables appears twice. The pointers refer to text inside the rules and end with the next Clear
// or read.
int TXRFile::GetCurrentTextureList(const char** names, int n) const {
  int k = 0;
  for (int i = 0; i < mTexState.numTexRules && k < n; ++i) {
    const char* active = mTexState.texRules[i].GetActiveTextureName();
    if (EqualNoCase(active, "EMPTY")) continue;
    if (names != nullptr) names[k] = active;
    ++k;
  }
  return k;
}

bool TXRFile::SetSliderValue(const char* slider, float value) {
  bool changed = false;
  for (int i = 0; i < mNumSliders; ++i)
    if (mSliders[i]->mSliderName.Equals(slider) && mSliders[i]->SetSliderValue(value)) changed = true;
  return changed;
}

// Reports the first slider of that name and leaves out untouched when there is none.
bool TXRFile::GetSliderValue(const char* slider, float* out) const {
  for (int i = 0; i < mNumSliders; ++i)
    if (mSliders[i]->mSliderName.Equals(slider)) {
      if (out != nullptr) *out = mSliders[i]->mCurrentSliderValue;
      return true;
    }
  return false;
}

const char* TXRFile::GetSliderName(int i) const {
  return i >= 0 && i < mNumSliders ? mSliders[i]->mSliderName.text : nullptr;
}

void TXRFile::RunRule(RawTexture** textures, int count, Texture32b* workspace) {
  SetBlendCenterU(m_centerU);
  // File order matters: a rule may read the workspace as "CURRENT" with the results of earlier
  // rules in it, and source tints switched on earlier affect later blends.
  for (int i = 0; i < mNumRules; ++i) mRules[i]->RunRule(count, textures, &mTexState, workspace);
  // The centre is set through a function rather than passed to the rules, so it is put back to 0.5
  // to keep this file's value from reaching later blends.
  SetBlendCenterU(0.5f);
}

}  // namespace KZ::TextureFX
