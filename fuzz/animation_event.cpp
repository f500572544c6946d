// Fuzz target for the animation-event parameter reader: the input is taken
// as a motion bank; one the bank check accepts is fixed up, and every event
// of its motions is sent to a character as the animation system sends it
// (a message under the event's name with its parameter block), so that the
// character's handler reads each event's parameters however few or odd
// they are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "animation/chr_cntl.h"
#include "framework/core/attribute_packet.h"
#include "sentient_fuzz_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

// The character the events reach, made once.
TULM::Modules::Sentient* Target() {
  static std::vector<std::uint8_t> bytes = quillmoor::writers::ChunkedPacketWriter("FuzzSentient").Finish();
  static PXD::CAttributePacket packet;
  static sentientfuzz::FuzzSentient* s = [] {
    if (!packet.Bind(bytes.data(), bytes.size())) return static_cast<sentientfuzz::FuzzSentient*>(nullptr);
    auto* made = new sentientfuzz::FuzzSentient(packet);
    if (made != nullptr) made->HandleAttributes(packet);
    return made;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!sentientfuzz::Open()) return 0;
  TULM::Modules::Sentient* target = Target();
  if (target == nullptr) return 0;
  // Exactly the input's bytes, aligned as a loaded block is.
  auto* block = static_cast<std::uint8_t*>(::operator new (size > 0 ? size : 1, std::align_val_t{16}));
  if (size > 0) std::memcpy(block, data, size);
  if (ChrCntl_Motion_CheckBank(block, size)) {
    auto* bank = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(block);
    ChrCntl_Motion_HookUpBankPointers(bank);
    for (int i = 0; i < bank->numMotions; ++i) {
      const ChrCntl_MotionRef_s* m = bank->Motion(i);
      for (int e = 0; e < m->numEvents; ++e) {
        const ChrCntl_EventInfo_s& ev = m->events.get()[e];
        PXD::CEventId id;
        PXD::CEventHandler::RegisterMsg(id, ev.eventName.get());
        PXD::CMsg msg(id, const_cast<ChrCntl_EventParamBlock*>(&ev.paramBlock));
        PXD::CEventHandler::SendMsgToEventHandler(msg, target);
        PXD::CEventHandler::UnRegisterMsg(id);
      }
    }
  }
  ::operator delete(block, std::align_val_t{16});
  return 0;
}
