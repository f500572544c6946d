// Fuzz target for the placed tutorial picture-in-picture lesson's packet:
// the input is bound as an attribute packet; a packet that binds makes a
// lesson that reads its section, is activated, sent every move message it
// knows (with and without a payload), ticked until any completion close has
// run, deactivated and destroyed. It never counts past its repetitions, and
// afterwards no lesson is shown or paused and no message record is left.
#include <cstddef>
#include <cstdint>

#include "packet_fuzz_support.h"
#include "framework/core/event_id.h"
#include "framework/core/event_scheduler.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "system/ui/ui_tutorial_pip.h"
#include "message_pool_fuzz_support.h"

namespace {

using TULM::Modules::UITutorialPiP;

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::OpenLogicOnce();
  TULM::Time::g_frameTimeSec = 1.0f / 60.0f;
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    const PXD::MsgPoolStats before = PXD::GetRecordPoolStats();
    auto* lesson = static_cast<UITutorialPiP*>(UITutorialPiP::MakeNew(packet));
    lesson->HandleAttributes(packet);
    if (lesson->GetActivateEvent().IsValid()) PXD::SendMsg(lesson->GetActivateEvent());
    TULM::Framework::BasePtrMsgData self(lesson);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < UITutorialPiP::kMovesUsed; ++i) {
        const PXD::CEventId& move = lesson->GetMoveTable()[i].id;
        PXD::SendMsg(move);
        PXD::SendMsg(move, &self);
        Check(lesson->GetNumTestsDone() <= lesson->GetNumTests());
      }
    }
    for (int tick = 0; tick < 120; ++tick) PXD::SendMsg(PXD::iMsgRunningTick);
    if (lesson->GetDeactivateEvent().IsValid()) PXD::SendMsg(lesson->GetDeactivateEvent());
    for (int tick = 0; tick < 4; ++tick) PXD::SendMsg(PXD::iMsgRunningTick);
    delete lesson;
    Check(!UITutorialPiP::TutorialPiPIsActive() && !UITutorialPiP::TutorialPipIsPaused());
    Check(qmfuzz::LiveEntries(PXD::GetRecordPoolStats()) == qmfuzz::LiveEntries(before));
  });
  return 0;
}
