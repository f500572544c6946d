// Fuzz target for the placed scripted voice-over's packet: the input is
// bound as an attribute packet; a packet that binds makes a voice-over that
// reads its stream's section and its own (priority class, offset, time-out)
// and then hears its play message with no voice-over manager open, so
// nothing may speak; it is destroyed while nothing plays.
#include <cstdint>

#include "packet_fuzz_support.h"
#include "modules/dialog/play_voiceover.h"

namespace {

using qmfuzz::Check;
using TULM::Modules::PlayVoiceover;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::OpenLogicOnce();
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    auto* voiceover = static_cast<PlayVoiceover*>(PlayVoiceover::MakeNew(packet));
    voiceover->HandleAttributes(packet);
    Check(voiceover->m_priority ==
          PlayVoiceover::PriorityBase(voiceover->m_priorityClass) + voiceover->m_priorityOffset);
    voiceover->Activate();
    Check(!voiceover->m_bVoiceoverPending && voiceover->m_hStream == 0);
    delete voiceover;
  });
  return 0;
}
