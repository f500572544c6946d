/*
 * Turns a text description of chatter into the bytes of a chatter asset. The file reader loads the
 * text and hands it to the parser, which builds a ChatterAssetContents line by line. The writer
 * then works out every offset and the total size, allocates the buffer once and fills the records
 * in place. The parser refuses counts that do not fit the narrow count fields of the file, while
 * the writer only casts them, so contents built directly in code must keep the same limits.
 */
#include "writers/chatter_asset_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>

#include "foundation/hash.h"
#include "modules/dialog/chatter_asset_format.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

namespace F = TULM::ChatterAssetFormat;
using TULM::Framework::ChatterAssetAlias;
using TULM::Framework::ChatterAssetCategory;
using TULM::Framework::ChatterAssetHeader;
using TULM::Framework::ChatterAssetPhrase;

// Views the bytes at `offset` as a T. The offset is not checked, and the pointer is lost if the
// vector grows, so the buffer must have its full size before the first call.
template <typename T>
T* At(std::vector<std::uint8_t>& bytes, std::uint32_t offset) {
  return reinterpret_cast<T*>(bytes.data() + offset);
}

}  // namespace

// A given hash wins even when it is 0, because the optional tells "given" apart from "zero".
std::uint32_t ChatterCategoryHash(const ChatterCategoryContents& category) {
  return category.nameHash.value_or(TULM::Common::HashString_SDBM(category.name.c_str()));
}

std::vector<std::uint8_t> WriteChatterAsset(const ChatterAssetContents& contents) {
  const auto nCategories = static_cast<std::uint32_t>(contents.categories.size());
  const auto nAliases = static_cast<std::uint32_t>(contents.aliases.size());
  // Holds indices into contents.categories, so the input itself is not reordered. Hashes 30, 10,
  // 20 give the order 1, 2, 0. In the loops below, i is the place in the file and order[i] the
  // place in the input.
  std::vector<std::uint32_t> order(nCategories);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return ChatterCategoryHash(contents.categories[a]) < ChatterCategoryHash(contents.categories[b]);
  });

  const std::uint32_t categoriesAt = sizeof(ChatterAssetHeader);
  const std::uint32_t aliasesAt = categoriesAt + nCategories * sizeof(ChatterAssetCategory);
  std::uint32_t end = aliasesAt + nAliases * sizeof(ChatterAssetAlias);
  std::vector<std::uint32_t> phrasesAt(nCategories), namesAt(nCategories);
  // `end` is the next free offset. A category without phrases does not advance it and so shares
  // its offset with whatever comes next, which is why its phrase pointer is written as 0 further
  // down.
  for (std::uint32_t i = 0; i < nCategories; ++i) {
    phrasesAt[i] = end;
    end += static_cast<std::uint32_t>(contents.categories[order[i]].phrases.size() * sizeof(ChatterAssetPhrase));
  }
  // Names come after all the phrases because their lengths are arbitrary and would push records
  // behind them off alignment. The extra byte is the terminating zero.
  for (std::uint32_t i = 0; i < nCategories; ++i) {
    namesAt[i] = end;
    end += static_cast<std::uint32_t>(contents.categories[order[i]].name.size() + 1);
  }
  // Rounds the size up to a multiple of 4: 101 becomes 104, and 104 stays. The zero fill provides
  // the padding and the value of whatever is not assigned below.
  std::vector<std::uint8_t> bytes((end + 3) & ~3u, 0);

  auto& h = *At<ChatterAssetHeader>(bytes, 0);
  h.m_assetVersion = contents.version;
  h.m_localized = contents.localized;
  h.m_waitMinimum = contents.waitMinimum;
  h.m_waitRandom = contents.waitRandom;
  h.m_nCategories = static_cast<std::uint16_t>(nCategories);
  h.m_nAliases = static_cast<std::uint16_t>(nAliases);
  // An empty table gets offset 0, since its computed offset would point at the data that follows
  // it.
  h.m_pCategories = nCategories != 0 ? categoriesAt : 0;
  h.m_pAliases = nAliases != 0 ? aliasesAt : 0;
  for (std::uint32_t i = 0; i < nCategories; ++i) {
    const ChatterCategoryContents& in = contents.categories[order[i]];
    auto& c = At<ChatterAssetCategory>(bytes, categoriesAt)[i];
    c.m_nameHash = ChatterCategoryHash(in);
    c.m_percentSilence = in.percentSilence;
    c.m_timeSilent = in.timeSilent;
    c.m_postplaybacksilentseconds = in.postPlaybackSilentSeconds;
    c.m_weightScale = in.weightScale;
    c.m_minimumWait = in.minimumWait;
    c.m_priority = in.priority;
    c.m_streamCatFlags = in.flags;
    // The count has 8 bits, so a category must not hold more than 255 phrases; the parser refuses
    // the 256th.
    c.m_nPhrases = static_cast<std::uint8_t>(in.phrases.size());
    // Unlike the phrase pointer this is set for an empty name too, which still occupies one zero
    // byte.
    c.m_pCategoryName = namesAt[i];
    c.m_pPhrases = in.phrases.empty() ? 0 : phrasesAt[i];
    for (std::size_t k = 0; k < in.phrases.size(); ++k) {
      auto& p = At<ChatterAssetPhrase>(bytes, phrasesAt[i])[k];
      p.m_aliasindex = in.phrases[k].alias;
      p.m_playLimit = in.phrases[k].playLimit;
      p.m_weight = in.phrases[k].weight;
    }
    std::memcpy(bytes.data() + namesAt[i], in.name.c_str(), in.name.size() + 1);
  }
  // Aliases keep the order of the input. Phrases refer to them by index, so sorting them as the
  // categories are sorted would make phrases play other streams.
  for (std::uint32_t i = 0; i < nAliases; ++i) {
    auto& a = At<ChatterAssetAlias>(bytes, aliasesAt)[i];
    for (int w = 0; w < 4; ++w) a.m_streamGUID[w] = contents.aliases[i].stream.m_data[w];
    a.m_stringID = contents.aliases[i].stringId;
  }
  return bytes;
}

// Fills a local asset and moves it to *out only at the very end, so a failed parse leaves the
// caller's contents as they were.
bool ParseChatterAssetDescription(std::string_view text, ChatterAssetContents* out, std::string* error) {
  ChatterAssetContents asset;
  // The open category, or null between categories; it decides which set of statements is accepted.
  // It points into asset.categories and stays valid because a new category can only be added while
  // none is open.
  ChatterCategoryContents* category = nullptr;
  int line = 0;
  const auto u32 = [](const DescriptionToken& t, std::uint32_t max, std::uint32_t* v, std::string* e) {
    if (ParseDescriptionU32(t.text, v) && *v <= max) return true;
    *e = "\"" + t.text + "\" is no number up to " + std::to_string(max);
    return false;
  };
  const auto real = [](const DescriptionToken& t, float* v, std::string* e) {
    if (ParseDescriptionFloat(t.text, v)) return true;
    *e = "\"" + t.text + "\" is no number";
    return false;
  };
  // The word count n includes the keyword, so "wait 1 2" has n == 3. A known keyword with the
  // wrong number of words matches no branch and is reported as an unknown statement.
  const auto statement = [&](const std::vector<DescriptionToken>& w, std::string* e) -> bool {
    const std::string& k = w[0].text;
    const std::size_t n = w.size();
    std::uint32_t v = 0;
    if (category == nullptr) {
      if (k == "version" && n == 2) {
        if (!u32(w[1], 0xFFFF, &v, e)) return false;
        asset.version = static_cast<std::uint16_t>(v);
        return true;
      }
      if (k == "localized" && n == 1) {
        asset.localized = 1;
        return true;
      }
      if (k == "wait" && n == 3) return real(w[1], &asset.waitMinimum, e) && real(w[2], &asset.waitRandom, e);
      if (k == "alias" && (n == 2 || n == 4)) {
        ChatterAliasContents a;
        if (!ParseDescriptionGuid(w[1].text, &a.stream)) {
          *e = "\"" + w[1].text + "\" is no id";
          return false;
        }
        if (n == 4) {
          if (w[2].text != "string") {
            *e = "expected \"string\", not \"" + w[2].text + "\"";
            return false;
          }
          if (!u32(w[3], 0xFFFFFFFFu, &a.stringId, e)) return false;
        }
        asset.aliases.push_back(a);
        return true;
      }
      if (k == "category" && n == 2) {
        asset.categories.emplace_back();
        category = &asset.categories.back();
        category->name = w[1].text;
        return true;
      }
      *e = "unknown statement \"" + k + "\"";
      return false;
    }
    if (k == "end" && n == 1) {
      category = nullptr;
      return true;
    }
    if (k == "hash" && n == 2) {
      if (!u32(w[1], 0xFFFFFFFFu, &v, e)) return false;
      category->nameHash = v;
      return true;
    }
    // If the second number is bad the first is already stored, but the whole local asset is
    // dropped in that case.
    if (k == "silence" && n == 3) return real(w[1], &category->percentSilence, e) && real(w[2], &category->timeSilent, e);
    if (k == "postsilence" && n == 2) return real(w[1], &category->postPlaybackSilentSeconds, e);
    if (k == "weightscale" && n == 2) return real(w[1], &category->weightScale, e);
    if (k == "minimumwait" && n == 2) return real(w[1], &category->minimumWait, e);
    if (k == "priority" && n == 2) {
      if (!u32(w[1], 0xFF, &v, e)) return false;
      category->priority = static_cast<std::uint8_t>(v);
      return true;
    }
    if (k == "sequential" && n == 1) {
      category->flags |= F::kSequential;
      return true;
    }
    if (k == "once" && n == 1) {
      category->flags |= F::kSayOnce;
      return true;
    }
    if (k == "phrase" && n >= 2) {
      if (category->phrases.size() == 0xFF) {
        *e = "a category holds at most 255 phrases";
        return false;
      }
      ChatterPhraseContents p;
      // "none" keeps the default 0xFFFF. Numbers therefore end at 0xFFFE, so that no alias number
      // can be mistaken for it.
      if (w[1].text != "none") {
        if (!u32(w[1], 0xFFFE, &v, e)) return false;
        p.alias = static_cast<std::uint16_t>(v);
      }
      // Settings come in pairs after the alias, in any order, and a repeated one overwrites the
      // earlier value. For "phrase 3 limit 2 weight", n is 5: i = 2 reads the limit, then i = 4
      // finds no word after it and fails.
      for (std::size_t i = 2; i < n; i += 2) {
        if (i + 1 >= n) {
          *e = "\"" + w[i].text + "\" needs a value";
          return false;
        }
        if (w[i].text == "limit") {
          if (!u32(w[i + 1], 0xFFFF, &v, e)) return false;
          p.playLimit = static_cast<std::uint16_t>(v);
        } else if (w[i].text == "weight") {
          if (!real(w[i + 1], &p.weight, e)) return false;
        } else {
          *e = "unknown phrase setting \"" + w[i].text + "\"";
          return false;
        }
      }
      category->phrases.push_back(p);
      return true;
    }
    *e = "unknown category statement \"" + k + "\"";
    return false;
  };
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  // The text ran out while a category was still open.
  if (category != nullptr) {
    *error = "line " + std::to_string(line) + ": category \"" + category->name + "\" has no end";
    return false;
  }
  // Both counts are stored in 16 bits in the header.
  if (asset.categories.size() > 0xFFFF || asset.aliases.size() > 0xFFFF) {
    *error = "at most 65535 categories and aliases";
    return false;
  }
  *out = std::move(asset);
  return true;
}

bool ReadChatterAssetDescriptionFile(const std::string& path, ChatterAssetContents* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string fault;
  if (ParseChatterAssetDescription(text, out, &fault)) return true;
  *error = fault.rfind("line ", 0) == 0 ? path + ":" + fault.substr(5) : path + ": " + fault;
  return false;
}

}  // namespace quillmoor::writers
