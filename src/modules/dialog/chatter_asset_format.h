#pragma once
// Chatter assets (resource type "CHT"): one big-endian image of a 24-byte
// header, its categories (36 bytes each, by ascending name hash), each
// category's name and phrases (8 bytes each) and the aliases (20 bytes each:
// the voice stream and the subtitle string of a phrase). Offsets count from
// the image's start, 0 for none. The image is used where it lies through a
// checked view; shared by the chatter resource handler and the project's
// writer.
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/image.h"

namespace TULM::Framework {

struct ChatterAssetHeader {
  BE<std::uint16_t> m_assetVersion;
  BE<std::uint8_t> m_localized;
  BE<std::uint8_t> _padding;
  BE<float> m_waitMinimum;
  BE<float> m_waitRandom;
  BE<std::uint16_t> m_nCategories;
  BE<std::uint16_t> m_nAliases;
  BE<std::uint32_t> m_pCategories;
  BE<std::uint32_t> m_pAliases;
};
static_assert(sizeof(ChatterAssetHeader) == 24);

struct ChatterAssetCategory {
  BE<std::uint32_t> m_nameHash;
  BE<float> m_percentSilence;
  BE<float> m_timeSilent;
  BE<float> m_postplaybacksilentseconds;
  BE<float> m_weightScale;
  BE<float> m_minimumWait;
  BE<std::uint8_t> m_priority;
  BE<std::uint8_t> m_streamCatFlags;
  BE<std::uint8_t> m_nPhrases;
  BE<std::uint8_t> _padding;
  BE<std::uint32_t> m_pCategoryName;
  BE<std::uint32_t> m_pPhrases;
};
static_assert(sizeof(ChatterAssetCategory) == 36);

struct ChatterAssetPhrase {
  BE<std::uint16_t> m_aliasindex;
  BE<std::uint16_t> m_playLimit;
  BE<float> m_weight;
};
static_assert(sizeof(ChatterAssetPhrase) == 8);

struct ChatterAssetAlias {
  BE<std::uint32_t> m_streamGUID[4];
  BE<std::uint32_t> m_stringID;

  Common::guid128_t StreamGuid() const {
    return Common::guid128_t(m_streamGUID[0], m_streamGUID[1], m_streamGUID[2], m_streamGUID[3]);
  }
};
static_assert(sizeof(ChatterAssetAlias) == 20);

}  // namespace TULM::Framework

namespace TULM::ChatterAssetFormat {

inline constexpr const char* kTypeName = "CHT";
inline constexpr std::uint16_t kVersion = 3;
// m_streamCatFlags.
inline constexpr std::uint8_t kSequential = 0x1;
inline constexpr std::uint8_t kSayOnce = 0x4;
inline constexpr std::uint16_t kNoAlias = 0xFFFF;

// A checked asset: every array lies inside the image and every category name
// ends inside it.
struct View {
  const Framework::ChatterAssetHeader* header = nullptr;
  const Framework::ChatterAssetCategory* categories = nullptr;
  const Framework::ChatterAssetAlias* aliases = nullptr;
  const unsigned char* base = nullptr;

  const Framework::ChatterAssetPhrase* Phrases(const Framework::ChatterAssetCategory& c) const {
    return FixupPtr<const Framework::ChatterAssetPhrase>(c.m_pPhrases.get(), base);
  }
  const char* Name(const Framework::ChatterAssetCategory& c) const {
    return FixupPtr<const char>(c.m_pCategoryName.get(), base);
  }
};

namespace detail {

// count records of T at the stored offset, or null (with the failure
// recorded) when they do not fit or are not aligned; no records need no
// offset.
template <typename T>
inline const T* Array(ImageView& image, std::uint32_t offset, std::size_t count, const char* what) {
  if (count == 0) return nullptr;
  if (offset == 0 || offset % alignof(T) != 0) {
    image.Fail("%zu %s at offset 0x%X", count, what, offset);
    return nullptr;
  }
  return image.At<const T>(offset, count);
}

}  // namespace detail

// Checks the asset against the image: its alignment, the header, the
// version, the category and alias arrays, each category's phrases and name.
// False with the failure recorded in the image (Error()) when the asset is
// unusable.
inline bool Open(ImageView& image, View& view) {
  using namespace Framework;
  view = View{};
  if (reinterpret_cast<std::uintptr_t>(image.Data()) % alignof(ChatterAssetHeader) != 0) {
    image.Fail("the image does not start on a 4-byte boundary");
    return false;
  }
  const auto* h = image.At<const ChatterAssetHeader>(0);
  if (h == nullptr) return false;
  if (h->m_assetVersion.get() != kVersion) {
    image.Fail("version %u, not %u", unsigned{h->m_assetVersion.get()}, unsigned{kVersion});
    return false;
  }
  const std::size_t nCategories = h->m_nCategories.get();
  const std::size_t nAliases = h->m_nAliases.get();
  const auto* categories =
      detail::Array<ChatterAssetCategory>(image, h->m_pCategories.get(), nCategories, "categories");
  const auto* aliases = detail::Array<ChatterAssetAlias>(image, h->m_pAliases.get(), nAliases, "aliases");
  if (!image.Ok()) return false;
  for (std::size_t i = 0; i < nCategories; ++i) {
    const ChatterAssetCategory& c = categories[i];
    detail::Array<ChatterAssetPhrase>(image, c.m_pPhrases.get(), c.m_nPhrases.get(), "phrases");
    const std::uint32_t name = c.m_pCategoryName.get();
    if (name != 0 &&
        (name >= image.Size() || !image.ContainsString(reinterpret_cast<const char*>(image.Data() + name))))
      image.Fail("the name of category %zu at offset 0x%X does not end inside the image", i, name);
    if (!image.Ok()) return false;
  }
  view.header = h;
  view.categories = categories;
  view.aliases = aliases;
  view.base = image.Data();
  return true;
}

}  // namespace TULM::ChatterAssetFormat
