// qmtool cht: `cht build DESC OUT` writes the chatter asset ("CHT") of a text
// description (writers/chatter_asset_writer.h); `cht dump FILE` checks an
// asset as the chatter resource handler reads it and prints the header,
// every category with its phrases, and every alias; a damaged asset is
// refused with the reader's reason. `cht seeds DIR` writes the fuzz seeds
// (fuzz/corpus/chatter_asset).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "modules/dialog/chatter_asset_format.h"
#include "qmtool/command.h"
#include "writers/chatter_asset_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace F = TULM::ChatterAssetFormat;

constexpr const char* kCmd = "cht";

// Unpacks a big-endian float and widens it to double, the type that %g takes from a variadic call.
double D(const BE<float>& f) { return static_cast<double>(f.get()); }

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  // image is built on the bytes of data and view is filled from image, so data has to stay alive
  // and unchanged until the last line is printed.
  ImageView image(data.data(), data.size());
  F::View view;
  // Nothing of the asset is printed before this check passes. The reason comes from image, which
  // Open leaves holding the error text.
  if (!F::Open(image, view)) return qmtool::Fail(kCmd, "%s: not a usable chatter asset: %s", path, image.Error());
  const auto& h = *view.header;
  std::printf("%s: chatter asset, %zu bytes\n", path, data.size());
  // printf cannot convert a wrapper such as BE<float> by itself, so each field becomes a plain
  // number first: through D, through get(), or through unsigned{}, whose braces also refuse a
  // narrowing conversion at compile time.
  std::printf("m_assetVersion %u\nm_localized %u\nm_waitMinimum %g\nm_waitRandom %g\n", unsigned{h.m_assetVersion},
              unsigned{h.m_localized}, D(h.m_waitMinimum), D(h.m_waitRandom));
  std::printf("m_nCategories %u\nm_nAliases %u\nm_pCategories 0x%X\nm_pAliases 0x%X\n", unsigned{h.m_nCategories},
              unsigned{h.m_nAliases}, h.m_pCategories.get(), h.m_pAliases.get());
  for (unsigned i = 0; i < h.m_nCategories; ++i) {
    const auto& c = view.categories[i];
    const char* name = view.Name(c);
    const unsigned flags = c.m_streamCatFlags;
    // A category may have no name. The null pointer is replaced by an empty string because passing
    // null to %s is undefined.
    std::printf("category %u \"%s\": m_nameHash 0x%08X\n", i, name != nullptr ? name : "", c.m_nameHash.get());
    std::printf("  m_percentSilence %g\n  m_timeSilent %g\n  m_postplaybacksilentseconds %g\n", D(c.m_percentSilence),
                D(c.m_timeSilent), D(c.m_postplaybacksilentseconds));
    // The raw flag byte is printed next to the words for the two known bits, so a bit without a
    // word still shows in the hex value.
    std::printf("  m_weightScale %g\n  m_minimumWait %g\n  m_priority %u\n  m_streamCatFlags 0x%02X%s%s\n",
                D(c.m_weightScale), D(c.m_minimumWait), unsigned{c.m_priority}, flags,
                (flags & F::kSequential) != 0 ? " sequential" : "", (flags & F::kSayOnce) != 0 ? " once" : "");
    const auto* phrases = view.Phrases(c);
    for (unsigned k = 0; k < c.m_nPhrases; ++k) {
      const unsigned alias = phrases[k].m_aliasindex;
      std::printf("  phrase %u: alias ", k);
      // The no-alias marker is tested before the range check, since it is not an index and would
      // otherwise be reported as one out of range. A real index beyond the table is marked, not
      // refused: with 3 aliases, 2 prints as "2" and 3 prints as "3 (none such)".
      if (alias == F::kNoAlias) {
        std::printf("none");
      } else {
        std::printf("%u%s", alias, alias >= h.m_nAliases ? " (none such)" : "");
      }
      std::printf(" limit %u weight %g\n", unsigned{phrases[k].m_playLimit}, D(phrases[k].m_weight));
    }
  }
  for (unsigned i = 0; i < h.m_nAliases; ++i) {
    const auto& a = view.aliases[i];
    // In the text form the description gives it.
    TULM::Common::guid128_t id = a.StreamGuid();
    // id is a local copy, so swapping it leaves the loaded asset as it was.
    id.SwapEndianness();
    TULM::Common::guidstr_t stream;
    stream.Set(id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]);
    std::printf("alias %u: stream %s string %u\n", i, stream.c_str(), a.m_stringID.get());
  }
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  W::ChatterAssetContents contents;
  std::string error;
  // The description is read completely before the output is opened, so a bad description leaves an
  // existing file at outPath untouched.
  if (!W::ReadChatterAssetDescriptionFile(descPath, &contents, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  const std::vector<std::uint8_t> bytes = W::WriteChatterAsset(contents);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::printf("%s: %zu categories, %zu aliases, %zu bytes\n", outPath, contents.categories.size(),
              contents.aliases.size(), bytes.size());
  return 0;
}

// The seeds: an empty asset, a townsperson's asset (a weighted, a
// sequential and a say-once category sharing aliases), and that asset with a
// category's phrase array moved past the end.
int Seeds(const char* dir) {
  // The phrase numbers are indices into the three alias lines, counted from 0. The third alias has
  // no string, and "greet" ends with a phrase that has no alias, which covers both optional cases.
  const char* text = R"(
wait 2.5 1.5
alias {0A000001-0000-0000-0000-000000000001} string 501
alias {0A000001-0000-0000-0000-000000000002} string 502
alias {0A000001-0000-0000-0000-000000000003}
category "greet"
  silence 10 2
  weightscale 0.5
  minimumwait 4
  priority 20
  phrase 0 limit 3 weight 1
  phrase 1 weight 2
  phrase none weight 0.5
end
category "directions"
  sequential
  phrase 0
  phrase 1
  phrase 2
end
category "farewell"
  once
  postsilence 6
  phrase 2 limit 1
end
)";
  W::ChatterAssetContents town;
  std::string error;
  if (!W::ParseChatterAssetDescription(text, &town, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  std::vector<std::uint8_t> broken = W::WriteChatterAsset(town);
  // Byte 24 is taken as the start of the first category record. This depends on the layout
  // WriteChatterAsset produces; if the records moved, the patch below would land in some other
  // field.
  auto* first = reinterpret_cast<TULM::Framework::ChatterAssetCategory*>(broken.data() + 24);
  // The array now begins four bytes before the end of the file, for example at 196 in a file of
  // 200 bytes. That leaves room for a single float, while "greet" has three phrases that each
  // carry a float weight, so the start is inside the file and the array runs out of it.
  first->m_pPhrases = static_cast<std::uint32_t>(broken.size() - 4);
  const qmtool::Seed seeds[] = {
      {"empty.cht", W::WriteChatterAsset(W::ChatterAssetContents{})},
      {"town.cht", W::WriteChatterAsset(town)},
      {"phrases_past_end.cht", broken},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  // The argument counts are exact, so a surplus argument leads to the usage text and is not
  // ignored.
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: cht build DESC OUT | dump FILE | seeds DIR");
}

}  // namespace

static qmtool::Command cht{"cht", "build DESC OUT | dump FILE | seeds DIR",
                           "build a chatter asset from a description, check and print one", &Run};
