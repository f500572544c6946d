#pragma once
// Texture-rule files: the rules that composite a face texture on the
// processor. Blend rules blend source textures into the 32-bit workspace,
// tint rules tint a source (when it is read) or the workspace, slider rules
// interpolate blend and tint rules by a named slider value, and texture rules
// are the file's texture-state variables (which source an entry names).
//
// File (big-endian, names in fixed 20-byte fields): a leading word, the
// file's name, the texture-rule count, the rule count, the slider count, then
// the rule records, each a type byte and a body. The reader goes through a
// bounded cursor and refuses counts that do not fit the bytes, unknown nested
// types and records that end past the data. The writer in tools/writers uses
// these constants.
#include <cstddef>
#include <cstdint>

#include "facegen/texturefx/blender.h"
#include "facegen/texturefx/raw_texture.h"

namespace KZ::TextureFX {

inline constexpr int kTxrNameBytes = 20;
inline constexpr std::size_t kTxrHeadBytes = 36;
inline constexpr std::uint8_t kTxrTypeTexture = 0;
inline constexpr std::uint8_t kTxrTypeBlend = 1;
inline constexpr std::uint8_t kTxrTypeTint = 2;
inline constexpr std::uint8_t kTxrTypeSlider = 3;
inline constexpr std::size_t kTxrBlendParamBytes = 40;
inline constexpr std::size_t kTxrExclusionBytes = 40;
// Nesting and count limits of the reader.
inline constexpr std::int32_t kTxrMaxCount = 4096;

// A name field: up to 20 characters, always terminated here.
struct TXRName {
  char text[kTxrNameBytes + 1] = {};
  void Set(const char* s);
  bool Equals(const char* other) const;  // without regard to case
  bool Empty() const { return text[0] == '\0'; }
};

// The bounded reader of one file.
class TXRCursor {
 public:
  TXRCursor(const void* data, std::size_t size) : m_p(static_cast<const std::uint8_t*>(data)), m_left(size) {}
  std::uint8_t U8();
  std::int32_t S32();
  float F32();
  void Name(TXRName& out);
  void Skip(std::size_t bytes);
  // A count read as s32 that must be 0..kTxrMaxCount and leave room for
  // count x minBytes more bytes.
  std::int32_t Count(std::size_t minBytes, const char* what);
  bool Ok() const { return !m_failed; }
  const char* Error() const { return m_error; }
  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::size_t Left() const { return m_left; }

 private:
  const std::uint8_t* Take(std::size_t bytes);
  const std::uint8_t* m_p;
  std::size_t m_left;
  bool m_failed = false;
  char m_error[128] = "";
};

// An array of T from an allocator (placement-constructed, destroyed in order).
template <typename T>
class TXRArray {
 public:
  TXRArray() = default;
  TXRArray(const TXRArray&) = delete;
  TXRArray& operator=(const TXRArray&) = delete;
  ~TXRArray() { Release(); }
  bool Allocate(int count, KZ::Allocator::IAllocator* allocator);
  void Release();
  int Size() const { return m_count; }
  T& operator[](int i) { return m_items[i]; }
  const T& operator[](int i) const { return m_items[i]; }
  T* Data() { return m_items; }

 private:
  T* m_items = nullptr;
  int m_count = 0;
  KZ::Allocator::IAllocator* m_allocator = nullptr;
};

struct TexRule_ExclusionPair {
  TXRName texCategory;
  TXRName texEntry;
};

struct TexRule_DataPair {
  TXRName entryName;
  TXRName textureName;
  std::int32_t scaleVal = 1;
  TXRArray<TexRule_ExclusionPair> exclusions;  // kept, never consulted
};

class TXRTexRule {
 public:
  explicit TXRTexRule(KZ::Allocator::IAllocator* allocator = nullptr) : m_pAllocator(allocator) {}
  void SetAllocator(KZ::Allocator::IAllocator* allocator) { m_pAllocator = allocator; }
  bool ReadFromBuffer(TXRCursor& cursor);
  // False when unchanged; otherwise the state clamped into 0..pairs - 1.
  bool SetStateByIndex(std::int32_t state);
  // The current entry's texture name ("EMPTY" without entries) and scale.
  const char* GetActiveTextureName() const;
  std::int32_t GetActiveTextureScale() const;
  const char* GetActiveEntryName() const;

  TXRName mTagName;
  std::int32_t mNumPairs = 0;
  TXRArray<TexRule_DataPair> mPairs;
  std::int32_t mCurrentState = 0;
  KZ::Allocator::IAllocator* m_pAllocator;
};

struct TXRRule_TEXStateInfo {
  std::int32_t numTexRules = 0;
  TXRTexRule* texRules = nullptr;
};

class TXRRule {
 public:
  explicit TXRRule(KZ::Allocator::IAllocator* allocator = nullptr) : m_pAllocator(allocator) {}
  virtual ~TXRRule() = default;
  TXRRule(const TXRRule&) = delete;
  TXRRule& operator=(const TXRRule&) = delete;
  virtual bool ReadFromBuffer(TXRCursor& cursor) = 0;
  virtual void RunRule(int count, RawTexture** textures, const TXRRule_TEXStateInfo* texState,
                       Texture32b* workspace) = 0;
  virtual void ChangeNamesByPattern(const char* pattern, const char* replacement) = 0;

  // "CURRENT" gives the workspace (scale 1); otherwise the active texture of
  // the first texture rule tagged `name`, found among the supplied textures.
  static RawTexture* FindTexture(const char* name, RawTexture** textures, int count, Texture32b* workspace,
                                 const TXRRule_TEXStateInfo* texState, std::int32_t* scale);

  KZ::Allocator::IAllocator* m_pAllocator;
};

struct TXRBlendRuleParams {
  float percent = 0.0f;
  float u0 = 0.0f;
  float v0 = 0.0f;
  float u1 = 1.0f;
  float v1 = 1.0f;
  TXRName texName;
};

class TXRBlendRule : public TXRRule {
 public:
  using TXRRule::TXRRule;
  bool ReadFromBuffer(TXRCursor& cursor) override;
  void RunRule(int count, RawTexture** textures, const TXRRule_TEXStateInfo* texState, Texture32b* workspace) override;
  void ChangeNamesByPattern(const char*, const char*) override {}

  TXRName mTagName;
  TXRName mVarGroup;
  TXRName mVarSelection;
  TXRBlendRule_Mode mMode = TXRBLENDRULE_MODE_LERP;
  float mDestU0 = 0.0f;
  float mDestV0 = 0.0f;
  float mDestU1 = 1.0f;
  float mDestV1 = 1.0f;
  bool mMirrored = false;
  std::int32_t mNumParams = 0;
  TXRArray<TXRBlendRuleParams> mParams;
};

class TXRTintRule : public TXRRule {
 public:
  using TXRRule::TXRRule;
  bool ReadFromBuffer(TXRCursor& cursor) override;
  void RunRule(int count, RawTexture** textures, const TXRRule_TEXStateInfo* texState, Texture32b* workspace) override;
  void ChangeNamesByPattern(const char* pattern, const char* replacement) override;

  TXRName mTagName;
  TXRTintRule_Mode mMode = TXRTINTRULE_MODE_SCREEN;
  TXRName mTexName;
  float mTintParams[9] = {};
  TXRName mMaskName;
};

struct TXRSliderRule_SliderPosition {
  float percent = 0.0f;
  TXRName positionName;
  TXRArray<TXRBlendRule> blendRules;
  TXRArray<TXRTintRule> tintRules;
};

class TXRSliderRule : public TXRRule {
 public:
  using TXRRule::TXRRule;
  bool ReadFromBuffer(TXRCursor& cursor) override;
  void RunRule(int count, RawTexture** textures, const TXRRule_TEXStateInfo* texState, Texture32b* workspace) override;
  void ChangeNamesByPattern(const char* pattern, const char* replacement) override;
  // False when unchanged.
  bool SetSliderValue(float value);

  TXRName mTagName;
  TXRName mSliderName;
  std::int32_t mNumPositions = 0;
  TXRArray<TXRSliderRule_SliderPosition> mPositions;
  float mCurrentSliderValue = 0.0f;
};

// The merged rules of two slider positions at t (temporary objects).
void MergeTintRules(const TXRTintRule& a, const TXRTintRule& b, float t, TXRTintRule* out);
bool MergeBlendRules(const TXRBlendRule& a, const TXRBlendRule& b, float t, TXRBlendRule* out);

class TXRFile {
 public:
  explicit TXRFile(KZ::Allocator::IAllocator* allocator);
  ~TXRFile();
  TXRFile(const TXRFile&) = delete;
  TXRFile& operator=(const TXRFile&) = delete;

  // Reads a whole file; false (the file left empty, the reason in Error())
  // when the data does not hold it.
  bool ReadFromStream(const void* data, std::size_t size);
  const char* Error() const { return m_error; }

  const char* GetName() const { return mRuleName.text; }
  int GetNumTexStates() const { return mTexState.numTexRules; }
  const char* GetTexStateName(int i) const;
  int GetNumStates(const char* variable) const;
  int GetCurrentState(const char* variable) const;
  bool SetVariable(const char* variable, int state);
  int GetCurrentTextureListSize() const;
  // Fills up to n names; returns how many were written.
  int GetCurrentTextureList(const char** names, int n) const;
  bool SetSliderValue(const char* slider, float value);
  bool GetSliderValue(const char* slider, float* out) const;
  int GetNumSliders() const { return mNumSliders; }
  const char* GetSliderName(int i) const;
  void RunRule(RawTexture** textures, int count, Texture32b* workspace);
  int GetNumRules() const { return mNumRules; }
  TXRRule* GetRule(int i) const { return i >= 0 && i < mNumRules ? mRules[i] : nullptr; }
  const TXRTexRule* GetTexRule(int i) const {
    return i >= 0 && i < mTexState.numTexRules ? &mTexState.texRules[i] : nullptr;
  }

  float m_centerU = 0.5f;

 private:
  void Clear();

  TXRName mRuleName;
  std::int32_t mNumRules = 0;
  TXRRule** mRules = nullptr;
  TXRRule_TEXStateInfo mTexState;
  TXRArray<TXRTexRule> mTexRuleStorage;
  std::int32_t mNumSliders = 0;
  TXRSliderRule** mSliders = nullptr;
  KZ::Allocator::IAllocator* m_pAllocator;
  char m_error[128] = "";
};

// --------------------------------------------------------------------------

template <typename T>
bool TXRArray<T>::Allocate(int count, KZ::Allocator::IAllocator* allocator) {
  Release();
  if (count <= 0) return true;
  void* p = allocator->Alloc(sizeof(T) * static_cast<std::size_t>(count), KZ::TagValuePair(KZ::kTagAlignment, 16));
  if (p == nullptr) return false;
  m_items = static_cast<T*>(p);
  for (int i = 0; i < count; ++i) new (&m_items[i]) T();
  m_count = count;
  m_allocator = allocator;
  return true;
}

template <typename T>
void TXRArray<T>::Release() {
  if (m_items == nullptr) return;
  for (int i = 0; i < m_count; ++i) m_items[i].~T();
  m_allocator->Free(m_items, sizeof(T) * static_cast<std::size_t>(m_count));
  m_items = nullptr;
  m_count = 0;
}

}  // namespace KZ::TextureFX
