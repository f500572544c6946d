// Fuzz target for the car's audio sections: a packet that binds is read by
// the car audio (its own section, then the simple audio's) and by the
// complex audio's library. Whatever the values, the repaired ranges hold
// (each maximum above or at its minimum, the derived bends their
// differences), the module is never lent without one, and the switches to
// and from the complex audio, the horn, the push and the tear-down run
// without a sound library.
#include "modules/vehicles/car_audio.h"

#include <cstdint>

#include "packet_fuzz_support.h"
#include "sentient_fuzz_support.h"

namespace {

using qmfuzz::Check;

void CheckRanges(const TULM::Vehicles::SimpleCarAudio& a) {
  // A maximum equals its minimum only where the repair's increment is lost:
  // at the largest rpm, and for pitches too large for 0.25 to count.
  Check(a.m_iMinRpm >= 0 && (a.m_iMaxRpm > a.m_iMinRpm || a.m_iMaxRpm == INT32_MAX));
  Check(a.m_fMinRpmPitch >= 0.01f || a.m_fMinRpmPitch != a.m_fMinRpmPitch);
  Check(!(a.m_fMaxRpmPitch < a.m_fMinRpmPitch) || a.m_fMaxRpmPitch != a.m_fMaxRpmPitch);
  Check(a.m_fMaxRpmPitch != a.m_fMinRpmPitch || a.m_fMinRpmPitch + 0.25f == a.m_fMinRpmPitch);
  Check(a.m_fMinTireHumVolume >= 0.0f && a.m_fMinTireHumVolume <= 1.0f);
  Check(a.m_fMaxTireHumVolume >= a.m_fMinTireHumVolume && a.m_fMaxTireHumVolume <= 1.0f);
  Check(a.m_fTireHumVolumeBendRange >= 0.0f);
  Check(a.m_fInvRpmRange >= 0.0f);
  Check(a.m_fInvTireHumRange >= 0.0f || a.m_fInvTireHumRange != a.m_fInvTireHumRange);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The library is an entity: the engine and framework are open.
  if (!sentientfuzz::Open()) return 0;
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    {
      TULM::Vehicles::CarAudio audio(packet);
      CheckRanges(audio.m_SimpleCarAudio);
      audio.HandleAttributes(packet);
      CheckRanges(audio.m_SimpleCarAudio);
      for (int rpm :
           {-1, 0, audio.m_SimpleCarAudio.m_iMinRpm, audio.m_SimpleCarAudio.m_iMaxRpm, 0x7FFFFFFF}) {
        audio.m_SimpleCarAudio.m_iRpm = rpm;
        const float pitch = audio.m_SimpleCarAudio.EnginePitch();
        Check(!(pitch < audio.m_SimpleCarAudio.m_fMinRpmPitch) || pitch != pitch);
      }
      audio.SetRunning(true);
      audio.SetOvrsCarActive(true);
      Check(!audio.HoldsComplexModule());
      audio.m_SimpleCarAudio.CommitMemberData();
      Check(!audio.HonkHorn());
      Check(!audio.PushPlaybackAttributes());
      audio.SetOvrsCarActive(false);
      audio.SetRunning(false);
    }
    TULM::Vehicles::ComplexCarAudioLibrary library(packet, 0x4000);
    library.HandleAttributes(packet);
    TULM::Framework::OvrsModule* module = nullptr;
    Ulbo::QM_auto* car = nullptr;
    Check(!library.GetModule(module, car));
    library.ReleaseModule();
  });
  return 0;
}
