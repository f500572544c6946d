// Fuzz target for sound bank assets: the asset check, the session header
// copy and its processing into a session, then every lookup the session
// answers (scripts by id and by name, instruments by id, tones by index),
// and the session given back. What a lookup returns must lie inside the
// session's header copy.
#include <cstdint>
#include <cstring>

#include "audio/audio_system.h"
#include "audio/session_manager.h"
#include "audio/voice.h"
#include "console/ax.h"
#include "console/host.h"
#include "foundation/default_allocator.h"
#include "fuzz_check.h"

namespace {

namespace A = TULM::Audio;
namespace F = TULM::Audio::SessionFormat;

using qmfuzz::Check;

// The first test keeps the difference from being negative when it is cast. With a 100-byte header,
// 8 bytes at offset 92 fit and at 93 do not.
bool Inside(const A::Session& s, const void* p, std::size_t bytes) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(s.pSessionHeader);
  const auto* at = static_cast<const std::uint8_t*>(p);
  return at >= begin && static_cast<std::size_t>(at - begin) + bytes <= s.sessionHeaderSize;
}

// The audio system is set up on the first call and kept for the whole run. Each step runs only if
// the one before succeeded, and a failure is remembered, so the check below then fails on every
// call.
A::ASessionManager& Sessions() {
  static const bool opened = [] {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink("none");
    A::SystemOpts options;
    if (!A::System::Init(TULM::Common::DefaultIAllocator::GetSingletonPtr(), options, false)) return false;
    A::AudioConfigBankAssetHeader config{};
    config.size = 1;
    config.quantity = 30;
    return A::System::AddBankConfig(&config) && A::System::InitSessionPool();
  }();
  Check(opened);
  return *A::ASessionManager::GetSingletonPtr();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  A::ASessionManager& manager = Sessions();
  // The loader is given a 32-bit size; 0x100000001 would be cut to 1.
  if (size > 0xFFFFFFFFu) return 0;
  A::Session* s = manager.LoadBankAsset(data, static_cast<std::uint32_t>(size));
  if (s == nullptr) {
    // This holds from one input to the next because each accepted session is freed at the end of
    // its run.
    Check(manager.NumSessions() == 0);
    return 0;
  }
  Check(s->IsProcessed());
  const A::SessionTables& t = s->tables;
  // A lookup may find nothing, but what it finds must belong to this session, the only one loaded.
  for (std::uint32_t i = 0; i < t.numItems[0]; ++i) {
    std::uint8_t type = 0;
    A::Session* found = nullptr;
    const std::uint32_t key = t.lookup[0][i].guid.get();
    if (A::Emitter* e = manager.FindAudioScript(TULM::Common::guid128_t{key, 0, 0, 0}, type, &found))
      Check(found == s && Inside(*s, e, F::kEmitterSize + F::kTrackSize));
    if (A::Emitter* e = manager.FindAudioScript(t.lookup[0][i].hashedName.get(), type, &found))
      Check(found == s && Inside(*s, e, F::kEmitterSize + F::kTrackSize));
  }
  for (std::uint32_t i = 0; i < t.numItems[1]; ++i) {
    A::Instrument* ins = manager.FindInstrument(*s, t.lookup[1][i].guid.get());
    if (ins == nullptr) continue;
    // The head must be inside before ntones is read from it.
    Check(Inside(*s, ins, F::kInstrumentHeadSize));
    // Goes one index past the last tone: with 3 tones, k = 3 must give null. The 0xFFFF bound
    // stops the 16-bit k from wrapping to 0 and looping for ever when ntones is 0xFFFF.
    for (std::uint16_t k = 0; k <= ins->ntones.get() && k < 0xFFFF; ++k) {
      A::Tone* tone = A::Instrument_GetTone(ins, k);
      Check(k < ins->ntones.get() ? tone != nullptr && Inside(*s, tone, F::kToneSize) : tone == nullptr);
    }
  }
  for (std::uint32_t i = 0; i < t.numEmitters; ++i) {
    // Emitter head and first track are checked as one stretch, since the track read next starts
    // right behind the head.
    Check(t.emitters[i] != nullptr && Inside(*s, t.emitters[i], F::kEmitterSize + F::kTrackSize));
    const A::Track& track = *reinterpret_cast<const A::Track*>(reinterpret_cast<const std::uint8_t*>(t.emitters[i]) +
                                                               F::kEmitterSize);
    // An emitter may have no command pointer; otherwise the whole array, ranges times commands,
    // must fit in the header copy.
    if (t.trackCmds[i] != nullptr)
      Check(Inside(*s, t.trackCmds[i], std::size_t{track.nvarsPerRange} * track.ncmds * F::kTrackCmdSize));
  }
  Check(manager.FreeSession(s));
  return 0;
}
