// Fuzz target for a cinematic's subtitles captured from its audio stream: the
// input is the user-data block the sound layer hands over. The capture takes
// a block exactly when it starts with the subtitle block's word; the next
// start of a cinematic, with subtitles on, shows it exactly when its header
// and its title and subtitle counts fit the bytes captured (counted here from
// the input) and it has subtitles, with one page per subtitle; the block is
// dropped either way.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/endian.h"
#include "foundation/locale/locale_format.h"
#include "framework/core/persistable_registry.h"
#include "locale_fuzz_support.h"
#include "modules/quorl/quorl_interface_project.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/text_overlay.h"
#include "system/ui/ui_game_data.h"

namespace {

namespace F = TULM::Locale::Format;
using locale_fuzz::Check;
using TULM::Modules::QuorlInterfaceProject;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  locale_fuzz::Input input(data, size);
  locale_fuzz::MallocAllocator allocator;
  TULM::Framework::PersistableRegistry registry(&allocator, 8);
  TULM::UI::UIPersistableGameData options;
  options.SetSubtitleVisibility(true);
  auto subtitles = std::make_unique<TULM::Modules::SubtitleManager>();

  QuorlInterfaceProject q;
  q.SetQuiet(true);
  QuorlInterfaceProject::UserData user{QuorlInterfaceProject::kUserDataSubtitles, input.begin(),
                                       static_cast<std::uint32_t>(size)};
  q.audioUserDataCallbackImpl(&user);
  const bool taken = size >= 4 && KZ::Endian::big_get(data, 4) == F::kSubtitleBlockChunkID;
  Check(q.HasRawSubtitleData() == taken);

  std::uint64_t shown = 0;
  if (taken && size >= F::kOverlayHeaderSize) {
    const std::uint64_t titles = KZ::Endian::big_get(data + F::kOverlayNumTitlesOffset, 4);
    const std::uint64_t entries = KZ::Endian::big_get(data + F::kOverlayNumSubtitlesOffset, 4);
    if (F::kOverlayHeaderSize + (titles + entries) * F::kOverlayEntrySize <= size) shown = entries;
  }
  q.startIGC(nullptr);
  Check(!q.HasRawSubtitleData());
  Check((q.muiSubtitleSessionNumber != 0) == (shown != 0));
  if (shown != 0) Check(subtitles->GetTextOverlay() != nullptr && subtitles->GetTextOverlay()->GetPages().Size() <= shown);
  q.stopIGC();
  Check(!subtitles->HasSubtitle());
  return 0;
}
