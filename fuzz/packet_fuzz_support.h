#pragma once
// Shared by the fuzz targets over attribute packets: the input is copied
// exactly sized and 16-byte aligned (so the sanitizers see any access past
// it), bound as a packet, and handed to the target's body when it binds.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "fuzz_check.h"

namespace qmfuzz {

// The logic loop's frame messages, registered once for the whole run, for
// the targets whose objects link to them.
inline void OpenLogicOnce() {
  static const bool opened = [] {
    PXD::MainLoop::Logic::Open();
    return true;
  }();
  (void)opened;
}

template <typename Body>
void WithBoundPacket(const std::uint8_t* data, std::size_t size, Body body) {
  const std::size_t rounded = (size + 15) / 16 * 16;
  auto* image = static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
  if (size != 0) std::memcpy(image, data, size);
  {
    PXD::CAttributePacket packet;
    if (packet.Bind(image, size)) body(packet);
  }
  std::free(image);
}

}  // namespace qmfuzz
