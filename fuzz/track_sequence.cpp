// Fuzz target for the sequencer: a fuzzed command list (and the track's
// flags, variation choice, polyphony and tone count) becomes one audio
// script of a writer-built sound bank asset, which is played and run for two
// seconds of updates, stopped and unloaded. Nothing may crash or hang, and
// afterwards no performance, pool entry or session is left.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_system.h"
#include "audio/sequence.h"
#include "audio/session_manager.h"
#include "audio/sound_manager.h"
#include "console/ax.h"
#include "console/host.h"
#include "foundation/default_allocator.h"
#include "writers/sound_bank_asset_writer.h"
#include "fuzz_check.h"

namespace {

namespace A = TULM::Audio;
namespace W = quillmoor::writers;

using qmfuzz::Check;

bool Open() {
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
  return opened;
}

}  // namespace

// Input: flags (2 bytes, big-endian), varsel, voicePoly, variations (1..4),
// tones (0..7), emitter flags, then 8-byte commands {deltime, id, arg8, arg32}.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(Open());
  if (size < 7) return 0;
  W::SoundBankAssetDesc d;
  W::SessionInstrumentDesc ins;
  ins.id = 0x100;
  for (int i = 0; i < (data[5] & 7); ++i) ins.tones.push_back({i, 1.0f});
  d.banks = {{{ins}}};
  W::SessionEmitterDesc e;
  e.name = "fuzzed";
  e.instrument = (data[5] & 0x80) != 0 ? A::SessionFormat::kNoInstrument : 0x100;
  e.trackFlags = static_cast<std::uint32_t>(data[0] << 8 | data[1]);
  e.varsel = data[2];
  e.voicePoly = data[3];
  e.flags = data[6];
  e.polyMax = 4;
  const unsigned variations = 1 + (data[4] & 3);
  const std::size_t commands = (size - 7) / 8;
  const std::size_t perVariation = commands / variations;
  if (perVariation == 0 || perVariation > 255) return 0;
  const std::uint8_t* c = data + 7;
  for (unsigned v = 0; v < variations; ++v) {
    std::vector<W::SessionCommandDesc> list;
    for (std::size_t i = 0; i < perVariation; ++i, c += 8) {
      W::SessionCommandDesc cmd;
      cmd.deltime = static_cast<std::uint16_t>((c[0] << 8 | c[1]) % 3000);
      cmd.id = c[2];
      cmd.arg8 = static_cast<std::int8_t>(c[3]);
      cmd.arg32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(c[4]) << 24 | c[5] << 16 | c[6] << 8 | c[7]);
      list.push_back(cmd);
    }
    e.variations.push_back(list);
  }
  d.emitters = {e};
  d.bankImage.assign(64, 0);
  const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(d);
  A::ASessionManager& sessions = *A::ASessionManager::GetSingletonPtr();
  A::ASoundManager& sounds = *A::ASoundManager::GetSingletonPtr();
  A::Session* session = sessions.LoadBankAsset(asset.data(), static_cast<std::uint32_t>(asset.size()));
  if (session == nullptr) return 0;
  std::uint8_t type = 0;
  A::Emitter* emitter = sessions.FindAudioScript(TULM::Common::HashString_SDBM("fuzzed"), type, nullptr);
  static std::uint32_t now = 0;
  if (emitter != nullptr) {
    A::PlaybackOpts opts;
    for (int k = 0; k < 3; ++k) sounds.Play(*emitter, *session, opts);
    for (int frame = 0; frame < 60; ++frame) {
      now += 33;
      A::System::Update(now);
      if (frame == 30) sounds.Play(*emitter, *session, opts);
    }
  }
  Check(sessions.FreeSession(session));
  now += 33;
  A::System::Update(now);
  Check(sounds.NumUsedEntries() == 0);
  Check(A::Sequence_NumLive() == 0);
  return 0;
}
