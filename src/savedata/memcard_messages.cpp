/*
 * Turns localized strings into a table of 16-bit message texts, and reads the save banner's images
 * from disc. The caller owns the text table, while the banner lives in the one gBanner, which each
 * LoadSaveBanner call clears and fills again; a returned banner is therefore good until the next
 * load or free. Images come through ReadDiscFile, which starts an asynchronous read and waits for
 * it. Its two completion flags are shared by the whole file, so only one read may run at a time.
 */
#include "savedata/memcard_messages.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "console/dvd.h"
#include "console/os.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "savedata/memcard_handler.h"

namespace TULM::Persist {
namespace {

using Heap = Allocator::GlobalHeapAllocator;
constexpr std::uint32_t kNumTexts = kNumMessageTexts;
// At the two bytes a pixel of RGB5A3, 0x6000 bytes are 12288 pixels and an icon's 0x1200 bytes are
// 2304.
constexpr std::uint32_t kBannerImageSize = 0x6000;
constexpr std::uint32_t kIconImageSize = 0x1200;
constexpr int kNumIcons = 8;
constexpr std::size_t kDiscPathMax = 80;  // 79 characters and the terminator
constexpr s32 kReadPriority = 2;

struct NamedText {
  std::uint32_t id;
  const char* name;
};
// The id is the index into the text table, so it must stay below 67. Unused ids such as 0, 19 and
// 22 are filled in by BuildMessageTexts.
constexpr NamedText kTexts[] = {
    {1, "1.00.00"},
    {2, "LC_CONTINUE_WITHOUT_LOAD"},
    {3, "LC_RETRY"},
    {4, "LC_CONTINUE"},
    {5, "LC_CONTINUE_WITHOUT_SAVE"},
    {6, "LC_CANCEL"},
    {7, "LC_LOAD_FILE_NOT_FOUND"},
    {8, "LC_FORMAT_MEMORY_CARD"},
    {9, "LC_DELETE_FILE"},
    {10, "LC_OVERWRITE_FILE"},
    {11, "LC_YES"},
    {12, "LC_NO"},
    {13, "LC_PRESS_A_BUTTON"},
    {14, "LC_NO_MEMORY_CARD"},
    {15, "LC_WRONG_DEVICE"},
    {16, "LC_CORRUPT_CARD"},
    {17, "LC_DAMAGED_CARD"},
    {18, "LC_BOOTUP_INSUFFICIENT_SPACE_SINGLE_FILE_TYPE"},
    {20, "LC_BOOTUP_INSUFFICIENT_SPACE_MULTIPLE_FILE_TYPES_REQS"},
    {21, "LC_BOOTUP_INSUFFICIENT_SPACE_MULTIPLE_FILE_TYPES_END"},
    {23, "LC_CARD_NAME"},
    {24, "LC_FILE_EXISTS_OK_TO_PROCEED"},
    {25, "LC_SAVE_OVERWRITE_CONFIRM"},
    {26, "LC_SAVE_READY"},
    {27, "LC_SAVE_WARNING"},
    {28, "LC_SAVE_ERROR"},
    {29, "LC_FILE_CORRUPT"},
    {30, "LC_LOAD_READY"},
    {31, "LC_LOAD_WARNING"},
    {32, "LC_LOAD_ERROR"},
    {33, "LC_FORMAT_CONFIRM"},
    {34, "LC_FORMAT_WARNING"},
    {35, "LC_FORMAT_FAILED"},
    {36, "LC_DELETE_CONFIRM"},
    {37, "LC_DELETE_WARNING"},
    {38, "LC_DELETE_FAILED"},
    {40, "LC_SAVE_INSUFFICIENT_INODE"},
    {41, "LC_SAVE_INSUFFICIENT_BLOCK"},
    {47, "LC_MAXBLOCKS"},
    {48, "LC_MAXFILES"},
    {51, "LC_SYS_INSSPACE_START"},
    {56, "LC_BOOTUP_INSUFFICIENT_SYSTEM_START"},
    {60, "LC_CUSTOM_DELETE_SCREEN"},
    {61, "LC_HOME_INSUFFICIENT_EITHER"},
    {62, "LC_CONTINUE_WITHOUT_DELETE"},
    {63, "LC_BOOTUP_INSUFFICIENT_HOME_START"},
    {64, "LC_BOOTUP_INSUFFICIENT_SYSTEM_MULTIPLE_FILE_TYPES_REQS"},
    {65, "LC_SAVE_INSUFFICIENT_SYSTEM_INODES"},
    {66, "LC_RETURN_TO_WII_MENU"},
};

// Without a locale manager the result is an empty text, not null; null means that the allocation
// failed. The caller frees the block.
std::uint16_t* MakeText(const char* name) {
  String text;
  if (const auto* locale = Locale::LocaleManager::GetSingletonPtr())
    locale->GetLocalizedText(Common::HashString_SDBM(name), text);
  String full(text.c_str());
  // A looked-up text that starts with "0x" gets its name added, so "0x1A" for LC_YES becomes "0x1A
  // (=LC_YES)".
  if (std::strncmp(text.c_str(), "0x", 2) == 0) {
    full.append(" (=");
    full.append(name);
    full.append(")");
  }
  const std::size_t length = std::strlen(full.c_str());
  auto* out = static_cast<std::uint16_t*>(
      Heap::GetSingleton_Safe()->Alloc((length + 1) * 2, KZ::TagValuePair(KZ::kTagAlignment, 4)));
  if (out == nullptr) return nullptr;
  // The cast keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(full.c_str()[i]);
  out[length] = 0;
  return out;
}

// The banner and its images, kept for the run.
struct BannerState {
  Sarnmc::REVIconDataInfo icon;
  Sarnmc::REVBannerDataInfo banner;
  // Its pointers lead to the other members of this same object, so a copy of BannerState would
  // still point into the original.
  SarnmcIface::REVSaveBanner saveBanner;
  std::uint16_t comment1[33] = {};
  std::uint16_t comment2[1] = {};
  // Slots 0 to 7 are the icons and slot 8 is the banner; sizes runs in step and holds the
  // allocated sizes that Free is given.
  void* images[kNumIcons + 1] = {};
  std::uint32_t sizes[kNumIcons + 1] = {};
};
BannerState gBanner;

std::atomic<bool> gReadCalled{false};
std::atomic<bool> gReadDone{false};
void ReadCallback(s32 result, DVDFileInfo*) {
  // Set before gReadCalled, because the waiting loop ends on that flag and then reads this one. In
  // the other order a good read could be taken for a failed one.
  if (result >= 0) gReadDone = true;
  gReadCalled = true;
}

// One image of the save banner: a file shorter than the image is refused,
// since the library copies the image's whole size from it.
void* ReadBannerImage(const char* name, std::uint32_t imageSize, std::uint32_t* size) {
  std::uint32_t bytes = 0;
  void* image = ReadDiscFile("save/", name, size, &bytes);
  // Compares the file's true length, not the rounded buffer size: an icon of 4607 bytes gets a
  // 4608-byte buffer but is still refused.
  if (image == nullptr || bytes >= imageSize) return image;
  OSReport("memcard: save/%s holds %u bytes, less than its image of %u: not used\n", name, bytes, imageSize);
  Heap::GetSingleton_Safe()->Free(image, *size);
  *size = 0;
  return nullptr;
}

}  // namespace

const char* MessageTextName(std::uint32_t id) {
  for (const NamedText& t : kTexts) {
    if (t.id == id) return t.name;
  }
  return nullptr;
}

void BuildMessageTexts(std::uint16_t* table[67]) {
  // Frees what the table holds, so a new table must be all null before its first use.
  FreeMessageTexts(table);
  for (const NamedText& t : kTexts) table[t.id] = MakeText(t.name);
  for (std::uint32_t id = 0; id < kNumTexts; ++id) {
    // Also gives a second, shorter try to a text whose allocation failed, so an entry can still be
    // null afterwards.
    if (table[id] == nullptr) table[id] = MakeText("-");
  }
}

void FreeMessageTexts(std::uint16_t* table[67]) {
  for (std::uint32_t id = 0; id < kNumTexts; ++id) {
    if (table[id] != nullptr) Heap::GetSingleton_Safe()->Free(table[id]);
    table[id] = nullptr;
  }
}

// Two nulls count as the same text, one null does not. The loop stops at the first difference, so
// "AB" against "ABC" ends at index 2, without reading past the shorter text.
bool SameMessageText(const std::uint16_t* a, const std::uint16_t* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  for (std::size_t i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
}

// Blocks until the read ends. On success the caller owns the buffer: size is the allocated length
// to free it with, fileLength the file's own. On failure neither is written.
void* ReadDiscFile(const char* folder, const char* name, std::uint32_t* size, std::uint32_t* fileLength) {
  char path[kDiscPathMax];
  const int n = std::snprintf(path, sizeof path, "%s%s", folder != nullptr ? folder : "", name != nullptr ? name : "");
  DVDFileInfo file;
  // snprintf returns the length the full path would have had, so 80 or more means it was cut short
  // and must not be opened.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path || !DVDOpen(path, &file)) return nullptr;
  const std::uint32_t bytes = DVDGetLength(&file);
  // Disc reads go in multiples of 32 bytes: 100 becomes 128. An empty file stays 0 and is treated
  // as a failure.
  const std::uint32_t length = (bytes + 31u) & ~31u;
  void* buffer = length != 0 ? Heap::GetSingleton_Safe()->Alloc(length, KZ::TagValuePair(KZ::kTagAlignment, 32))
                             : nullptr;
  if (buffer == nullptr) {
    DVDClose(&file);
    return nullptr;
  }
  // Cleared before the read starts, since the callback may run before the loop below is reached.
  gReadCalled = false;
  gReadDone = false;
  const MemcardHooks& hooks = MemcardHandler::Hooks();
  bool read = false;
  if (DVDReadAsyncPrio(&file, buffer, static_cast<s32>(length), 0, ReadCallback, kReadPriority)) {
    while (!gReadCalled.load()) {
      if (hooks.setBatteryWarningAllowed != nullptr) hooks.setBatteryWarningAllowed(false);
      const s32 state = DVDGetCommandBlockStatus(&file.cb);
      // These states are reported but do not end the wait, so the read can still complete once the
      // drive recovers; only a cancelled read leaves the loop early.
      if (state == DVD_STATE_FATAL_ERROR || state == DVD_STATE_WRONG_DISK || state == DVD_STATE_NO_DISK ||
          state == DVD_STATE_RETRY) {
        if (hooks.reportDriveError != nullptr) hooks.reportDriveError(state);
      } else if (state == DVD_STATE_CANCELED) {
        break;
      }
      // A short sleep rather than a spin: on the virtual clock the sleeper
      // moves the clock on, so the read can complete.
      OSSleepTicks(OSMillisecondsToTicks(1));
    }
    read = gReadDone.load();
  }
  if (hooks.setBatteryWarningAllowed != nullptr) hooks.setBatteryWarningAllowed(true);
  DVDClose(&file);
  if (!read) {
    Heap::GetSingleton_Safe()->Free(buffer, length);
    return nullptr;
  }
  if (size != nullptr) *size = length;
  if (fileLength != nullptr) *fileLength = bytes;
  return buffer;
}

const SarnmcIface::REVSaveBanner* LoadSaveBanner(const std::uint16_t* title) {
  FreeSaveBanner();
  BannerState& b = gBanner;
  // Copies at most 32 units. The 33rd is still zero from FreeSaveBanner and ends the text.
  for (int i = 0; title != nullptr && i < 32 && title[i] != 0; ++i) b.comment1[i] = title[i];
  for (int i = 0; i < kNumIcons; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "icon%d.raw", i + 1);
    b.images[i] = ReadBannerImage(name, kIconImageSize, &b.sizes[i]);
    b.icon.imageData[i] = b.images[i];
    b.icon.animationPause[i] = Sarnmc::REVIS_8FRAMES;
  }
  b.icon.numIconFrames = b.images[0] != nullptr ? kNumIcons : 0;
  b.icon.imageFormat = Sarnmc::REVIF_RGB5A3;
  b.icon.animationLoop = Sarnmc::REVIL_REPEAT;
  b.images[kNumIcons] = ReadBannerImage("banner.raw", kBannerImageSize, &b.sizes[kNumIcons]);
  // A missing or short banner file is replaced by a zeroed block of the full size, so the library
  // has an image to copy. If that allocation fails too, the icons stay in gBanner until the next
  // free.
  if (b.images[kNumIcons] == nullptr) {
    b.images[kNumIcons] = Heap::GetSingleton_Safe()->Alloc(kBannerImageSize, KZ::TagValuePair(KZ::kTagAlignment, 32));
    if (b.images[kNumIcons] == nullptr) return nullptr;
    std::memset(b.images[kNumIcons], 0, kBannerImageSize);
    b.sizes[kNumIcons] = kBannerImageSize;
  }
  b.banner.imageFormat = Sarnmc::REVIF_RGB5A3;
  b.banner.imageData = b.images[kNumIcons];
  b.saveBanner.mComment1 = b.comment1;
  b.saveBanner.mComment2 = b.comment2;
  b.saveBanner.mIconDataInfo = &b.icon;
  b.saveBanner.mBannerDataInfo = &b.banner;
  return &b.saveBanner;
}

void FreeSaveBanner() {
  for (int i = 0; i <= kNumIcons; ++i) {
    if (gBanner.images[i] != nullptr) Heap::GetSingleton_Safe()->Free(gBanner.images[i], gBanner.sizes[i]);
  }
  // Clears the freed pointers as well, so a second call frees nothing.
  gBanner = BannerState{};
}

}  // namespace TULM::Persist
