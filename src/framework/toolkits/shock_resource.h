#pragma once
// The "SHK" resource: a shock profile, a big-endian image kept in place. A
// 12-byte header is followed by 4-byte commands in ascending time order;
// each switches a motor on at a millisecond offset, and the last one ends the
// profile. The reader is inline so that tools and fuzz targets use it too.
#include <cstddef>
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/image.h"

namespace TULM::Modules {

struct ShockResource {
  static constexpr std::size_t kHeaderSize = 12;
  static constexpr std::int16_t kVersion = 1;
  static constexpr int kNumMotors = 3;
  // Profiles are named by their base file name.
  static constexpr std::uint32_t kNameHashFlags = Common::kHashFileNameOnly | Common::kHashStopAtDot;

  struct ShockCommand {
    BE<std::uint16_t> m_uTimeOffset;
    std::int8_t m_iMotorId;
    std::uint8_t m_uActuatorValue;
  };

  BE<std::uint32_t> m_uNameHash;
  BE<std::int16_t> m_iVersion;
  BE<std::int16_t> m_iCommandCount;
  // Offset of the commands from the header (12 once bound).
  BE<std::uint32_t> m_pShockCommands;

  std::uint32_t GetNameHash() const { return m_uNameHash.get(); }
  int GetCommandCount() const { return m_iCommandCount.get(); }
  const ShockCommand& GetCommand(int i) const {
    return reinterpret_cast<const ShockCommand*>(reinterpret_cast<const unsigned char*>(this) + kHeaderSize)[i];
  }

  static std::uint32_t HashName(const char* name) { return Common::HashString_SDBM(name, kNameHashFlags); }

  // Checks an image of `size` bytes and binds it in place. Null (with a
  // reason) when it is smaller than its header, of another version, or its
  // command count is negative or runs past the end.
  static ShockResource* Bind(void* data, std::size_t size, const char** error = nullptr) {
    auto fail = [error](const char* why) -> ShockResource* {
      if (error != nullptr) *error = why;
      return nullptr;
    };
    if (data == nullptr || size < kHeaderSize) return fail("smaller than its header");
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(ShockResource) != 0) return fail("misaligned");
    auto* shock = static_cast<ShockResource*>(data);
    if (shock->m_iVersion.get() != kVersion) return fail("not version 1");
    const int count = shock->m_iCommandCount.get();
    if (count < 0 || static_cast<std::size_t>(count) > (size - kHeaderSize) / sizeof(ShockCommand))
      return fail("command count past the end of the data");
    shock->m_pShockCommands = static_cast<std::uint32_t>(kHeaderSize);
    return shock;
  }
};

static_assert(sizeof(ShockResource) == ShockResource::kHeaderSize);
static_assert(sizeof(ShockResource::ShockCommand) == 4);

}  // namespace TULM::Modules
