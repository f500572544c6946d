// Fuzz target for the archive header and directory parser: the input is an
// archive (or its first bytes). Every entry served must lie inside both the
// header and the archive, lookups by index and by name must agree, and
// reporting must stay inside its buffers.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/archive/big.h"
#include "platform/debug/debug_channel.h"
#include "fuzz_check.h"

namespace {

namespace BF = KZ::Core::BigFormat;
using KZ::Core::Big;

using qmfuzz::Check;

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (Fold(*a) != Fold(*b)) return false;
  }
  return *a == *b;
}

class Formatter : public KZ::Core::Debug::Formatter {
 public:
  bool Format(KZ::Core::Debug::Channel*, char* buffer, int length, const char* format, va_list args) override {
    return std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args) >= 0;
  }
};

// Counts reports; prints nothing.
class Sink : public KZ::Core::Debug::Device {
 public:
  explicit Sink(Formatter* formatter) : Device(formatter, mBuffer, sizeof mBuffer) {}
  int count = 0;

 protected:
  void Output(const char* text, int length) override {
    Check(length >= 0 && static_cast<std::size_t>(length) < sizeof mBuffer && text[length] == '\0');
    ++count;
  }

 private:
  char mBuffer[256];
};

void Exercise(const std::uint8_t* header, std::size_t bytes, std::uint64_t archiveLength,
              KZ::Core::Debug::Channel* channel) {
  const Big big(header, bytes, archiveLength, channel, "fuzz");
  if (!big.IsValid()) {
    Check(big.GetEntryCount() == 0);
    Check(big.LocateEntry(nullptr, 0, nullptr, nullptr, nullptr, nullptr) == nullptr);
    return;
  }
  Check(big.GetHeaderSize() <= bytes && big.GetHeaderSize() <= archiveLength);
  Check(big.GetDirectoryEnd() <= big.GetHeaderSize());
  Check(big.GetEntryCount() <= big.GetParsedEntryCount());
  int version = -1;
  const int trailer = big.GetDebugInfo(version);
  Check(trailer == 0 || (trailer == 8 && version >= 0 && version <= 999));

  const char* begin = reinterpret_cast<const char*>(header);
  const char* dirEnd = begin + big.GetDirectoryEnd();
  int served = 0;
  for (int i = 0;; ++i) {
    std::uint32_t offset = 1;
    std::uint32_t size = 1;
    const void* entry = nullptr;
    int position = -1;
    const char* name = big.LocateEntry(nullptr, i, &offset, &size, &entry, &position);
    if (name == nullptr) {
      Check(offset == 0 && size == 0);
      break;
    }
    ++served;
    Check(position == i);
    Check(name > begin && name < dirEnd);
    Check(std::memchr(name, 0, static_cast<std::size_t>(dirEnd - name)) != nullptr);
    Check(static_cast<const char*>(entry) >= begin && static_cast<const char*>(entry) < name);
    Check(std::uint64_t{offset} + size <= archiveLength);

    // By name: the first entry with that name ignoring case, never a later one.
    std::uint32_t o2 = 0;
    std::uint32_t s2 = 0;
    int p2 = -1;
    const char* again = big.LocateEntry(name, 0, &o2, &s2, nullptr, &p2);
    Check(again != nullptr && p2 <= i && SameIgnoringCase(again, name));
    if (p2 == i) Check(again == name && o2 == offset && s2 == size);
  }
  Check(served == big.GetEntryCount());
  Check(big.LocateEntry(nullptr, -1, nullptr, nullptr, nullptr, nullptr) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Formatter formatter;
  static Sink sink(&formatter);
  static KZ::Core::Debug::Channel channel("fuzz");
  static const bool added = channel.AddDevice(&sink);
  (void)added;

  // An exactly sized copy, so the sanitizers see any access past it.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);

  // The input as a whole archive; as an archive that goes on past the input
  // (every member inside it); and as the 64 bytes a mount reads first.
  Exercise(copy, size, size, &channel);
  Exercise(copy, size, 0xFFFFFFFFull * 2, nullptr);
  const std::size_t probe = size < BF::kProbeSize ? size : BF::kProbeSize;
  const std::uint32_t headerSize = Big::GetHeaderSize(copy, probe);
  Check(headerSize == 0 || probe >= 4);
  Exercise(copy, probe, size, &channel);

  std::free(copy);
  return 0;
}
