/*
 * Reads, writes and checks the big-endian configuration block that stores a face. FixUp proves
 * that every array lies inside the block and then keeps pointers into it without copying, so the
 * block must outlive the PnConfiguration. ConfigurationSize and WriteConfiguration walk the same
 * state and must agree on the layout, because the writer has no bounds check of its own.
 * ConfigurationIsValid comes after FixUp and compares the values with the loaded database and
 * texture files.
 */
#include "facegen/pn_configuration.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/endian.h"

namespace TULM::Pelvan {

namespace {

using KZ::Endian::big_get;
using KZ::Endian::big_put;

// Formats the reason if there is a buffer for it and returns false, so a caller can refuse and
// return in one statement. The attribute sits on a separate declaration because GCC does not
// accept it after the declarator of a function definition.
bool Refuse(char* error, std::size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Refuse(char* error, std::size_t errorSize, const char* format, ...) {
  if (error != nullptr && errorSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, errorSize, format, args);
    va_end(args);
  }
  return false;
}

// An array of count 4-byte values at the offset stored at `field`.
const std::uint8_t* Place(const std::uint8_t* base, std::size_t size, std::size_t field, std::uint64_t count,
                          std::size_t entryBytes, const char* what, bool* ok, char* error, std::size_t errorSize) {
  // Once one array has failed, later calls do nothing, so the first reason stays in the error
  // buffer.
  if (!*ok) return nullptr;
  const std::uint32_t offset = big_get(base + field, 4);
  // The product is taken in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits and
  // seem to fit.
  const std::uint64_t bytes = count * entryBytes;
  // The offset is compared with the size first, so the subtraction cannot wrap. With 100 bytes and
  // an offset of 60, 40 bytes remain: 10 values fit and 11 do not. An empty array may have an
  // offset inside the head or exactly at the end, which is what the writer stores for an empty
  // last array.
  if (offset % 4 != 0 || offset > size || bytes > size - offset || (count != 0 && offset < kPnConfigurationHeadBytes)) {
    *ok = Refuse(error, errorSize, "%s: %llu entries at offset 0x%X do not fit the %zu bytes", what,
                 static_cast<unsigned long long>(count), offset, size);
    return nullptr;
  }
  return base + offset;
}

// Copies the bit pattern instead of converting the value, so 1.0f is stored as 3F 80 00 00.
void PutFloat(std::uint8_t* p, float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  big_put(p, u, 4);
}

}  // namespace

// Has no bounds check; the index must be below the count that FixUp proved for this array. Index 3
// reads bytes 12 to 15.
std::uint32_t PnConfiguration::Word(const std::uint8_t* p, std::uint32_t i) { return big_get(p + 4u * i, 4); }

float PnConfiguration::Float(const std::uint8_t* p, std::uint32_t i) {
  const std::uint32_t u = Word(p, i);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// A record holds the slider count at byte 0, the slider offset at 4, the state count at 8 and the
// state offset at 12. Both offsets count from the start of the block, not from the record.
const std::uint8_t* PnConfiguration::RecordArray(std::uint32_t t, int which) const {
  const std::uint8_t* r = m_records + kPnTextureRecordBytes * t;
  return m_base + big_get(r + (which == 0 ? 4 : 12), 4);
}

// The count is signed, but FixUp has refused negative ones, so callers may cast it to unsigned for
// a loop bound.
std::int32_t PnConfiguration::TextureSliderCount(std::uint32_t t) const {
  return static_cast<std::int32_t>(big_get(m_records + kPnTextureRecordBytes * t, 4));
}
float PnConfiguration::TextureSliderValue(std::uint32_t t, std::uint32_t i) const { return Float(RecordArray(t, 0), i); }
std::int32_t PnConfiguration::TextureSwapCount(std::uint32_t t) const {
  return static_cast<std::int32_t>(big_get(m_records + kPnTextureRecordBytes * t + 8, 4));
}
std::int32_t PnConfiguration::TextureSwapValue(std::uint32_t t, std::uint32_t i) const {
  return static_cast<std::int32_t>(Word(RecordArray(t, 1), i));
}

// Resets the object first and fills it only after every check has passed, so a refused block
// leaves a default object and no pointers into rejected data.
bool PnConfiguration::FixUp(const void* block, std::size_t size, char* error, std::size_t errorSize) {
  *this = PnConfiguration();
  const auto* b = static_cast<const std::uint8_t*>(block);
  if (b == nullptr || size < kPnConfigurationHeadBytes)
    return Refuse(error, errorSize, "%zu bytes are fewer than the %zu-byte head", size, kPnConfigurationHeadBytes);
  bool ok = true;
  const std::uint32_t version = big_get(b, 4);
  const std::uint32_t parts = big_get(b + 4, 4);
  const std::uint32_t sliders = big_get(b + 12, 4);
  const std::uint32_t sets = big_get(b + 20, 4);
  const std::uint32_t textures = big_get(b + 32, 4);
  // The second argument is the position in the head of the word that holds the offset. Selections
  // and tints share one count, since each material set has one of both.
  const std::uint8_t* partValues = Place(b, size, 8, parts, 4, "part states", &ok, error, errorSize);
  const std::uint8_t* sliderValues = Place(b, size, 16, sliders, 4, "slider positions", &ok, error, errorSize);
  const std::uint8_t* selections = Place(b, size, 24, sets, 4, "material selections", &ok, error, errorSize);
  const std::uint8_t* tints = Place(b, size, 28, sets, 4, "tints", &ok, error, errorSize);
  const std::uint8_t* records =
      Place(b, size, 36, textures, kPnTextureRecordBytes, "texture records", &ok, error, errorSize);
  // The loop must test ok first, because records is null when an earlier array was refused.
  for (std::uint32_t t = 0; ok && t < textures; ++t) {
    const std::size_t r = static_cast<std::size_t>(records - b) + kPnTextureRecordBytes * t;
    const auto sliderCount = static_cast<std::int32_t>(big_get(b + r, 4));
    const auto swapCount = static_cast<std::int32_t>(big_get(b + r + 8, 4));
    // Tested before the casts below, which would turn a count of -1 into 4294967295.
    if (sliderCount < 0 || swapCount < 0) {
      ok = Refuse(error, errorSize, "texture record %u has negative counts", t);
      break;
    }
    // The returned pointers are dropped: these calls only prove the ranges, and RecordArray finds
    // the arrays again from the stored offsets.
    Place(b, size, r + 4, static_cast<std::uint32_t>(sliderCount), 4, "texture slider values", &ok, error, errorSize);
    Place(b, size, r + 12, static_cast<std::uint32_t>(swapCount), 4, "texture-state values", &ok, error, errorSize);
  }
  if (!ok) return false;
  m_base = b;
  m_version = version;
  m_parts = parts;
  m_sliders = sliders;
  m_sets = sets;
  m_textures = textures;
  m_partValues = partValues;
  m_sliderValues = sliderValues;
  m_selections = selections;
  m_tints = tints;
  m_records = records;
  return true;
}

// Must count exactly what WriteConfiguration writes. A set takes 8 bytes, one word for its
// selection and one for its tint, so 3 parts, 10 sliders and 2 sets add 12 + 40 + 16 = 68 bytes to
// the head.
std::size_t ConfigurationSize(const PnFaceState& s) {
  std::size_t size = kPnConfigurationHeadBytes;
  if (s.db != nullptr) {
    if (s.db->Parts() != nullptr) size += 4u * s.db->Parts()->mPartCount.get();
    if (s.db->Sliders() != nullptr) size += 4u * s.db->Sliders()->mSlidersSize.get();
    if (s.db->Materials() != nullptr) size += 8u * s.db->Materials()->mSetCount.get();
  }
  for (int i = 0; i < s.numFiles; ++i)
    size += kPnTextureRecordBytes + 4u * static_cast<std::size_t>(s.files[i]->GetNumSliders() + s.files[i]->GetNumTexStates());
  return size;
}

// The buffer must hold ConfigurationSize bytes for the same state, with nothing changed in
// between. Missing database sections are written as empty arrays.
void WriteConfiguration(const PnFaceState& s, std::uint8_t* out) {
  const std::uint32_t parts = s.db != nullptr && s.db->Parts() != nullptr ? s.db->Parts()->mPartCount.get() : 0;
  const std::uint32_t sliders = s.db != nullptr && s.db->Sliders() != nullptr ? s.db->Sliders()->mSlidersSize.get() : 0;
  const std::uint32_t sets = s.db != nullptr && s.db->Materials() != nullptr ? s.db->Materials()->mSetCount.get() : 0;
  const auto files = static_cast<std::uint32_t>(s.numFiles);
  // This running offset is stored in the head just before the array it describes is written, and
  // each array then moves it on. With 3 parts, the slider offset is 12 above the part offset.
  std::uint32_t at = kPnConfigurationHeadBytes;
  big_put(out, kPnConfigurationVersion, 4);
  big_put(out + 4, parts, 4);
  big_put(out + 8, at, 4);
  for (std::uint32_t i = 0; i < parts; ++i, at += 4) big_put(out + at, s.db->GetSwappablePart(i)->mCurrentState.get(), 4);
  big_put(out + 12, sliders, 4);
  big_put(out + 16, at, 4);
  for (std::uint32_t i = 0; i < sliders; ++i, at += 4)
    PutFloat(out + at, s.sliderPositions != nullptr ? s.sliderPositions[i] : 0.0f);
  big_put(out + 20, sets, 4);
  big_put(out + 24, at, 4);
  for (std::uint32_t i = 0; i < sets; ++i, at += 4) big_put(out + at, s.db->GetSwappableMaterialSet(i)->mCurrentSelection.get(), 4);
  big_put(out + 28, at, 4);
  for (std::uint32_t i = 0; i < sets; ++i, at += 4) {
    const KZ::Murrin::SwappableMaterialSet* set = s.db->GetSwappableMaterialSet(i);
    const std::uint32_t sel = set->mCurrentSelection.get();
    // Only the tint of the current selection is saved. A selection past the end has no entry to
    // read, so its tint is written as 0.
    big_put(out + at, sel < set->mSelectionCount.get() ? set->mpSelections.get()[sel].mCurrentTint.get() : 0, 4);
  }
  big_put(out + 32, files, 4);
  big_put(out + 36, at, 4);
  const std::uint32_t records = at;
  // Space for all the records is skipped first, so they lie together. The values follow file by
  // file: the sliders of file 0, its states, then the sliders of file 1.
  at += static_cast<std::uint32_t>(kPnTextureRecordBytes) * files;
  for (std::uint32_t f = 0; f < files; ++f) {
    KZ::TextureFX::TXRFile* file = s.files[f];
    std::uint8_t* r = out + records + kPnTextureRecordBytes * f;
    big_put(r, static_cast<std::uint32_t>(file->GetNumSliders()), 4);
    big_put(r + 4, at, 4);
    for (int i = 0; i < file->GetNumSliders(); ++i, at += 4) {
      // Zero is what gets stored if the lookup by name does not set a value.
      float v = 0.0f;
      file->GetSliderValue(file->GetSliderName(i), &v);
      PutFloat(out + at, v);
    }
    big_put(r + 8, static_cast<std::uint32_t>(file->GetNumTexStates()), 4);
    big_put(r + 12, at, 4);
    for (int i = 0; i < file->GetNumTexStates(); ++i, at += 4)
      big_put(out + at, static_cast<std::uint32_t>(file->GetCurrentState(file->GetTexStateName(i))), 4);
  }
}

// Takes a configuration that FixUp has accepted and decides whether its values suit this database
// and these files. Counts must match exactly, and they are compared before the loops that use them
// as bounds on both sides.
bool ConfigurationIsValid(const PnConfiguration& c, const PnFaceState& s) {
  if (c.Version() != kPnConfigurationVersion || s.db == nullptr || s.db->Parts() == nullptr ||
      s.db->Sliders() == nullptr || s.db->Materials() == nullptr)
    return false;
  if (c.NumParts() != s.db->Parts()->mPartCount.get() || c.NumSliders() != s.db->Sliders()->mSlidersSize.get() ||
      c.NumMaterialSets() != s.db->Materials()->mSetCount.get())
    return false;
  // A state is an index, so a part with 3 states accepts 0, 1 and 2, and a part without states
  // refuses every value.
  for (std::uint32_t i = 0; i < c.NumParts(); ++i)
    if (c.PartState(i) >= s.db->GetSwappablePart(i)->mStateCount.get()) return false;
  // NaN and infinities are refused here; finite positions are not limited to a range.
  for (std::uint32_t i = 0; i < c.NumSliders(); ++i)
    if (!std::isfinite(c.SliderValue(i))) return false;
  for (std::uint32_t i = 0; i < c.NumMaterialSets(); ++i) {
    const KZ::Murrin::SwappableMaterialSet* set = s.db->GetSwappableMaterialSet(i);
    // The selection is checked before it indexes mpSelections on the next line.
    if (c.Selection(i) >= set->mSelectionCount.get()) return false;
    const std::uint32_t tints = set->mpSelections.get()[c.Selection(i)].mTints.mCount.get();
    // A selection without tints accepts any stored tint, because there is no entry for it to
    // match.
    if (tints != 0 && c.Tint(i) >= tints) return false;
  }
  if (c.NumTextures() != static_cast<std::uint32_t>(s.numFiles)) return false;
  for (std::uint32_t t = 0; t < c.NumTextures(); ++t) {
    KZ::TextureFX::TXRFile* file = s.files[t];
    if (c.TextureSliderCount(t) != file->GetNumSliders() || c.TextureSwapCount(t) != file->GetNumTexStates())
      return false;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(c.TextureSliderCount(t)); ++i)
      if (!std::isfinite(c.TextureSliderValue(t, i))) return false;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(c.TextureSwapCount(t)); ++i) {
      const std::int32_t v = c.TextureSwapValue(t, i);
      // The value is signed, so the lower bound needs its own test. The limit is looked up by the
      // name of each texture state, since the state counts can differ within a file.
      if (v < 0 || v >= file->GetNumStates(file->GetTexStateName(static_cast<int>(i)))) return false;
    }
  }
  return true;
}

}  // namespace TULM::Pelvan
