// Fuzz target for the cheap-shot tuning section: a packet that binds is
// handed to the class handler in every pass; only passes 0 and 1 may change
// the tuning, the chances read as percentages stay finite, and a window then
// runs its cycle on whatever was read.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/attacker_info.h"
#include "modules/sentient/cheap_shot_tunable_data.h"
#include "packet_fuzz_support.h"

namespace {

using qmfuzz::Check;
using TULM::Modules::CheapShotTunableData;
using TULM::Modules::CheapShotTuning;

bool Same(const CheapShotTuning& a, const CheapShotTuning& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [](PXD::CAttributePacket& packet) {
    CheapShotTunableData tuning;
    const CheapShotTuning defaults = tuning;
    for (std::uint32_t pass : {2u, 3u, 0xFFFFFFFFu}) {
      Check(CheapShotTunableData::HandleAttributes(CheapShotTunableData::kClassId, {}, 0, packet, pass));
      Check(Same(defaults, tuning));
    }
    Check(CheapShotTunableData::HandleAttributes(CheapShotTunableData::kClassId, {}, 0, packet, 0));
    const CheapShotTuning first = tuning;
    Check(CheapShotTunableData::HandleAttributes(CheapShotTunableData::kClassId, {}, 0, packet, 1));
    Check(Same(first, tuning));
    for (float chance : {tuning.m_startChanceBase, tuning.m_startChanceIncreaseGrab, tuning.m_startChanceIncreaseStrangle})
      Check(std::isfinite(chance) && chance >= 0.0f);
    TULM::Time::g_simFrameTimeInSec = 0.5f;
    TULM::Modules::CheapShotWindow window;
    window.ForceClosed();
    for (int frame = 0; frame < 16; ++frame) {
      window.Update(nullptr);
      window.StartCheapShot();
      Check(window.m_windowState >= TULM::Modules::CheapShotWindow::WINDOW_STATE_CLOSED &&
            window.m_windowState <= TULM::Modules::CheapShotWindow::WINDOW_STATE_OCCUPIED);
    }
  });
  return 0;
}
