// Fuzz target for the movie image and constant-table validator followed by
// resolution: the input is a 4-byte big-endian image length, the image, then
// the constant table. A refused movie keeps every byte; an accepted one is
// resolved, linked and un-resolved twice, both passes giving the same bytes
// and leaving no slot in use.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_player.h"
#include "fuzz_check.h"

namespace {

using namespace TULM::Vyx;

using qmfuzz::Check;

void* Alloc(unsigned long size) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* block) { std::free(block); }
void Quiet(const char*, ...) {}
void* Unit(void*, int index) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1)); }
void* Sound(void*, int index, const char*) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1)); }
void FreeHandle(void*) {}

bool PlayerUp() {
  gVyxFuncs.pfnMemAlloc = Alloc;
  gVyxFuncs.pfnMemFree = Free;
  gVyxFuncs.pfnDebugPrint = Quiet;
  gVyxFuncs.pfnLoadRenderingUnit = Unit;
  gVyxFuncs.pfnFreeRenderingUnit = FreeHandle;
  gVyxFuncs.pfnLoadSound = Sound;
  gVyxFuncs.pfnFreeSound = FreeHandle;
  gVyxFuncs.pfnLoadTexture = Unit;
  gVyxFuncs.pfnFreeTexture = FreeHandle;
  VyxAllocatorInitialize(65536, 65536, 65536, 65536);
  VyxInitialize(nullptr);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool up = PlayerUp();
  (void)up;
  if (size < 4) return 0;
  const std::size_t imageSize = VyxRead32(data);
  if (imageSize > size - 4) return 0;
  std::vector<std::uint64_t> imageWords(imageSize / 8 + 1);
  auto* image = reinterpret_cast<unsigned char*>(imageWords.data());
  std::memcpy(image, data + 4, imageSize);
  const std::vector<unsigned char> table(data + 4 + imageSize, data + size);
  const std::vector<unsigned char> stored(image, image + imageSize);
  VyxMovieImage movie;
  if (movie.Resolve(image, imageSize, table.data(), table.size(), nullptr)) {
    movie.Link();
    movie.Unresolve();
    // Run-time fields come back in their stored form (the label table 0,
    // the parent marker, item numbers in visiting order), so a second pass
    // must give the same bytes as the first.
    const std::vector<unsigned char> once(image, image + imageSize);
    Check(movie.Resolve(image, imageSize, table.data(), table.size(), nullptr));
    movie.Link();
    movie.Unresolve();
    Check(std::equal(once.begin(), once.end(), image));
  } else {
    Check(std::equal(stored.begin(), stored.end(), image));
  }
  Check(gVyxValueSlots.GetLiveCount() == 0 && gVyxHandleSlots.GetLiveCount() == 0 &&
        gVyxLabelSlots.GetLiveCount() == 0);
  return 0;
}
