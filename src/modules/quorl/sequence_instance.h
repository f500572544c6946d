#pragma once
// The game's placed cinematic. For now it takes its masters from the
// sequence resources attached to its packet and its start message from
// command 0 of its section, and reads nothing else; the rest of its
// behaviour is the library's instance.
#include <cstdint>

#include "cinematics/quorl_instance.h"
#include "foundation/hash.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace TULM::Modules {

class SequenceInstance : public Quorl::QuorlInstance, public TULM::Allocator::GlobalHeapAligned16 {
 public:
  using TULM::Allocator::GlobalHeapAligned16::operator new;
  using TULM::Allocator::GlobalHeapAligned16::operator delete;
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SequenceInstance");
  // Command of the class's section.
  static constexpr std::uint32_t kCommandStartMessage = 0;

  explicit SequenceInstance(const PXD::CAttributePacket& packet);

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t id, void*& out) override;
};

}  // namespace TULM::Modules
