// The player's pool, queue and per-frame tick, the soundtrack time scale,
// and the registry of loaded sequence binaries.
#include "cinematics/quorl.h"

#include <cstring>

#include "cinematics/quorl_instance.h"
#include "cinematics/quorl_interface.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Quorl {

// Plays cinematics from a fixed pool of sequences. parseResource checks loaded data, turns stored
// offsets into pointers and registers the binaries; start plays a request at once when called
// inside simulate and otherwise queues it, and simulate first drains the queue, then ticks what
// runs. Sequences and queued requests hold plain pointers to binaries, so freeResource has to run
// before the bytes go. The state is static, so there is one player, and initialize has to come
// before loading since it empties the registry.
Sequence Quorl::saSequenceList[kMaxSequences];

void QuorlInterface::audioUserDataCallback(void* data) {
  if (smpInterface != nullptr) smpInterface->audioUserDataCallbackImpl(data);
}

KZ::Core::Debug::Channel& Quorl::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Quorl");
  return channel;
}

void Quorl::initialize() {
  if (QuorlInterface::smpInterface != nullptr) QuorlInterface::smpInterface->initialize();
  for (SequenceBin*& entry : smapLoadedSequenceBinList) entry = nullptr;
  smLoadedSequenceBinCount = 0;
  for (Sequence& s : saSequenceList) s.initialize();
}

// smbInsideSim is cleared before the stops so that a start asked for by one of them is queued, not
// played, and the second zeroing of the count discards it. The interface is terminated last, after
// the sequences have been stopped.
void Quorl::terminate() {
  smQueuedSequencesCount = 0;
  smbInsideSim = false;
  smbIsIGCRunning = false;
  smbIsIGCRunningWithAudio = false;
  stop();
  // Nothing the stops asked for outlives the library.
  smQueuedSequencesCount = 0;
  if (QuorlInterface::smpInterface != nullptr) QuorlInterface::smpInterface->terminate();
}

// Null can mean refused, dropped or queued, so a caller cannot take it as failure. The pool is
// tested first: with no free slot the request is reported and not queued. A free slot alone is not
// enough, as the binary must be found and the call must come from inside simulate.
Sequence* Quorl::start(const SequenceParams& params) {
  Sequence* slot = nullptr;
  for (Sequence& s : saSequenceList) {
    if (!s.mRunning) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) {
    ReportChannel().Print("Quorl: all %d sequences are playing; start of sequence %d refused\n", kMaxSequences,
                          params.mSequenceId);
    return nullptr;
  }
  SequenceBin* bin = params.mpSequenceBin;
  if (bin == nullptr) bin = getSequenceBinFromId(static_cast<std::uint32_t>(params.mSequenceId));
  if (bin == nullptr || !smbInsideSim) {
    if (smQueuedSequencesCount < kMaxQueuedSequences) {
      SequenceParams& queued = smaQueuedSequences[smQueuedSequencesCount++];
      queued = params;
      queued.mDelayTilSimulate = false;
    } else {
      ReportChannel().Print("Quorl: start queue full; start of sequence %d dropped\n", params.mSequenceId);
    }
    return nullptr;
  }
  slot->initialize();
  slot->start(params, bin);
  return slot;
}

void Quorl::stop() {
  for (Sequence& s : saSequenceList) {
    if (s.mRunning) s.stop(true, 0.0f);
  }
}

void Quorl::simulate(float dt) {
  smbInsideSim = true;
  // A started request is replaced by the last one and i stays put, so the moved entry is looked at
  // next: of A, B, C with A started, C comes before B. Requests whose binary is not registered
  // stay for a later frame, and ones queued by a start are reached in this same loop.
  for (int i = 0; i < smQueuedSequencesCount;) {
    SequenceParams params = smaQueuedSequences[i];
    SequenceBin* bin = params.mpSequenceBin;
    if (bin == nullptr) bin = getSequenceBinFromId(static_cast<std::uint32_t>(params.mSequenceId));
    if (bin == nullptr) {
      ++i;
      continue;
    }
    // Out of the queue first: the start may queue again.
    smaQueuedSequences[i] = smaQueuedSequences[--smQueuedSequencesCount];
    params.mpSequenceBin = bin;
    Sequence* started = start(params);
    // A sequence that already ended inside its start is nobody's active one.
    if (params.mpTI != nullptr && started != nullptr && started->mRunning && started->Instance() == params.mpTI)
      params.mpTI->m_pActiveSequence = started;
  }
  for (Sequence& s : saSequenceList) {
    // A sequence with mIsStart set is not ticked here; the second loop clears the flag in place of
    // the game's tick, so ticking begins in the next simulate.
    if (s.mRunning && !s.mIsStart) s.tick(dt);
    QuorlInterface* game = QuorlInterface::smpInterface;
    if (s.mRunning && s.mIsIGC && game != nullptr && game->interrupt(s.Instance(), false)) s.stop(true, 0.0f);
  }
  for (Sequence& s : saSequenceList) {
    if (!s.mRunning) continue;
    if (s.mIsStart) {
      s.mIsStart = false;
    } else if (QuorlInterface* game = QuorlInterface::smpInterface) {
      game->tick(s.Instance(), dt);
    }
  }
  smbInsideSim = false;
}

void Quorl::adjustTimeScale(float dt) {
  if (!(dt > 0.0f)) return;
  QuorlInterface* game = QuorlInterface::smpInterface;
  if (game == nullptr) return;
  for (Sequence& s : saSequenceList) {
    if (!s.mRunning) continue;
    int ms = 0;
    if (!game->getMillisecondPostion(s.Instance(), ms) || ms <= 0) continue;
    const QuorlInstance* instance = s.Instance();
    // m_totalTime is carried from one binary or instance to the next by Activate, as the
    // soundtrack can span them; the sequence's own time serves when there is no instance.
    const float played = instance != nullptr ? instance->m_totalTime : s.mfSequenceTime;
    const float d = static_cast<float>(ms) / 1000.0f - played;
    const float rate = 1.0f + d / dt;
    if (d > kTimeScaleSlack) {
      smTimeScale = rate > kMaxTimeScale ? kMaxTimeScale : rate;
    } else if (d < -kTimeScaleSlack) {
      smTimeScale = rate < kMinTimeScale ? kMinTimeScale : rate;
    } else {
      smTimeScale = 1.0f;
    }
  }
}

// ---------------------------------------------------------------------------
// Registry

bool Quorl::registerBin(SequenceBin* bin) {
  // An id belongs to the first binary registered with it; a second one is turned away without a
  // report.
  if (getSequenceBinFromId(bin->mId.get()) != nullptr) return false;
  if (smLoadedSequenceBinCount >= kMaxLoadedSequenceBins) {
    ReportChannel().Print("Quorl: the registry holds %u binaries; \"%s\" (id %u) not registered\n",
                          kMaxLoadedSequenceBins, bin->maName, bin->mId.get());
    return false;
  }
  smapLoadedSequenceBinList[smLoadedSequenceBinCount++] = bin;
  return true;
}

// Works in place in a fixed order: alignment, header check, offset table, then each entry. Earlier
// entries are already pointers or null while later ones still hold offsets, which is why
// StoredOffset is read for entry i and get for the ones before it.
SequenceMaster* Quorl::parseResource(SequenceMaster* master, std::size_t dataSize) {
  if (master == nullptr) return nullptr;
  char error[256] = "";
  if (reinterpret_cast<std::uintptr_t>(master) % 4 != 0) {
    ReportChannel().Print("Quorl: sequence master refused: it does not lie on a 4-byte boundary\n");
    return nullptr;
  }
  if (!SequenceFormat::ValidateMaster(master, dataSize, error, sizeof error)) {
    ReportChannel().Print("Quorl: sequence master refused: %s\n", error);
    return nullptr;
  }
  const std::uint32_t size = master->mSizeInBytes.get();
  const std::uint32_t count = master->NumBins();
  ImageView image(master, size);
  if (!RecoverPtr(master->mpOffsetTable, image, count)) {
    ReportChannel().Print("Quorl: sequence master refused: %s\n", image.Error());
    return nullptr;
  }
  ImageRef<SequenceBin>* table = master->mpOffsetTable.get();
  const auto* bytes = reinterpret_cast<const unsigned char*>(master);
  const auto tableStart =
      table != nullptr ? static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(table) - bytes) : 0u;
  const std::uint64_t tableEnd = std::uint64_t{tableStart} + 4ull * count;
  auto overlap = [](std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1) {
    // Half-open ranges: 0..32 and 32..64 touch but do not overlap.
    return a0 < b1 && b0 < a1;
  };
  // The bytes a binary claims (its header at least).
  auto extent = [&](std::uint32_t at) -> std::uint64_t {
    // The first test keeps size - at from wrapping below zero. A header that does not fit gets a
    // one-byte extent, leaving its refusal to ValidateBin.
    if (at > size || size - at < SequenceFormat::kBinHeaderSize) return std::uint64_t{at} + 1;
    // Read by bytes: the header may not be on its boundary yet (ValidateBin refuses that).
    const std::uint32_t claimed = ReadU32(bytes + at + SequenceFormat::kBinSizeOffset);
    return std::uint64_t{at} + (claimed > SequenceFormat::kBinHeaderSize ? claimed : SequenceFormat::kBinHeaderSize);
  };
  for (std::uint32_t i = 0; table != nullptr && i < count; ++i) {
    const std::uint32_t offset = table[i].StoredOffset();
    // A binary named twice is the same binary (fixed up once); binaries that
    // overlap each other, the header or the table would be changed by each
    // other's fix-up.
    const std::uint64_t end = extent(offset);
    bool shared = false;
    bool overlaps = overlap(offset, end, 0, SequenceFormat::kMasterSize) ||
                    (count != 0 && overlap(offset, end, tableStart, tableEnd));
    for (std::uint32_t j = 0; j < i && !shared && !overlaps; ++j) {
      const SequenceBin* other = table[j].get();
      if (other == nullptr) continue;
      const auto at = static_cast<std::uint32_t>(reinterpret_cast<const unsigned char*>(other) - bytes);
      if (at == offset) {
        shared = true;
      } else {
        overlaps = overlap(offset, end, at, std::uint64_t{at} + other->mSizeInBytes.get());
      }
    }
    if (shared) {
      // No second fix-up: the shared binary's mpOperation is already a pointer and no longer an
      // offset.
      table[i].Set(reinterpret_cast<const SequenceBin*>(bytes + offset));
      continue;
    }
    if (overlaps) {
      ReportChannel().Print("Quorl: binary %u of the master not registered: at 0x%X it overlaps the table or "
                            "another binary\n",
                            i, offset);
      // Null in place of the raw offset keeps the entry from being used as a pointer, and the
      // later entries keep their indices.
      table[i].Set(nullptr);
      continue;
    }
    if (!SequenceFormat::ValidateBin(bytes, size, offset, error, sizeof error)) {
      ReportChannel().Print("Quorl: binary %u of the master not registered: %s\n", i, error);
      table[i].Set(nullptr);
      continue;
    }
    RecoverPtr(table[i], image);
    SequenceBin* bin = table[i].get();
    // The operation offset counts from the binary's own start and has to stay within its size, so
    // the view is the binary and not the master.
    ImageView binImage(bin, bin->mSizeInBytes.get());
    RecoverPtr(bin->mpOperation, binImage);
    registerBin(bin);
  }
  return master;
}

SequenceBin* Quorl::parseResource(SequenceBin* bin) {
  if (bin == nullptr) return nullptr;
  char error[256] = "";
  if (reinterpret_cast<std::uintptr_t>(bin) % 4 != 0) {
    ReportChannel().Print("Quorl: sequence binary not registered: it does not lie on a 4-byte boundary\n");
    return nullptr;
  }
  const std::uint32_t size = bin->mSizeInBytes.get();
  if (!SequenceFormat::ValidateBin(reinterpret_cast<const unsigned char*>(bin), size, 0, error, sizeof error)) {
    ReportChannel().Print("Quorl: sequence binary not registered: %s\n", error);
    return nullptr;
  }
  ImageView image(bin, size);
  RecoverPtr(bin->mpOperation, image);
  registerBin(bin);
  return bin;
}

// Unregisters, stops, then clears the queue, in that order: a start asked for by a stop can no
// longer find the binary by id, and a request the stops queue with this pointer is caught by the
// queue pass. Requests that name just an id stay queued. The bytes themselves are not released
// here.
void Quorl::freeResource(SequenceBin* bin) {
  if (bin == nullptr) return;
  for (std::uint32_t i = 0; i < smLoadedSequenceBinCount; ++i) {
    if (smapLoadedSequenceBinList[i] != bin) continue;
    smapLoadedSequenceBinList[i] = smapLoadedSequenceBinList[smLoadedSequenceBinCount - 1];
    smapLoadedSequenceBinList[--smLoadedSequenceBinCount] = nullptr;
    // Nothing may play or wait on the bytes once they go.
    for (Sequence& s : saSequenceList) {
      if (s.mRunning && s.mpSeqBin == bin) s.stop(true, 0.0f);
    }
    for (int q = 0; q < smQueuedSequencesCount;) {
      if (smaQueuedSequences[q].mpSequenceBin == bin) {
        smaQueuedSequences[q] = smaQueuedSequences[--smQueuedSequencesCount];
      } else {
        ++q;
      }
    }
    return;
  }
}

SequenceBin* Quorl::getSequenceBin(const char* name) {
  if (name == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < smLoadedSequenceBinCount; ++i) {
    SequenceBin* bin = smapLoadedSequenceBinList[i];
    // The stored name may fill its field without a terminator, so the compare is bounded. The
    // length test turns away a longer name that agrees in the first kBinNameSize characters.
    if (std::strncmp(bin->maName, name, SequenceFormat::kBinNameSize) == 0 &&
        std::strlen(name) < SequenceFormat::kBinNameSize)
      return bin;
  }
  return nullptr;
}

SequenceBin* Quorl::getSequenceBinFromId(std::uint32_t id) {
  for (std::uint32_t i = 0; i < smLoadedSequenceBinCount; ++i) {
    if (smapLoadedSequenceBinList[i]->mId.get() == id) return smapLoadedSequenceBinList[i];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// voidCallback designators

bool Quorl::registerVoidCallback(std::uint32_t designator, VoidCallback fn) {
  // Designator 0 marks a free entry and so cannot be registered. The table is searched for a match
  // before a free entry is taken, since the match may lie behind a hole left by unregistering.
  if (designator == 0 || fn == nullptr) return false;
  VoidCallbackEntry* free = nullptr;
  for (VoidCallbackEntry& e : smaVoidCallbacks) {
    if (e.designator == designator) {
      e.fn = fn;
      return true;
    }
    if (e.designator == 0 && free == nullptr) free = &e;
  }
  if (free == nullptr) {
    ReportChannel().Print("Quorl: callback table full; designator 0x%08X not registered\n", designator);
    return false;
  }
  free->designator = designator;
  free->fn = fn;
  return true;
}

void Quorl::unregisterVoidCallback(std::uint32_t designator) {
  for (VoidCallbackEntry& e : smaVoidCallbacks) {
    if (e.designator == designator && designator != 0) e = VoidCallbackEntry{};
  }
}

Quorl::VoidCallback Quorl::findVoidCallback(std::uint32_t designator) {
  if (designator == 0) return nullptr;
  for (const VoidCallbackEntry& e : smaVoidCallbacks) {
    if (e.designator == designator) return e.fn;
  }
  return nullptr;
}

}  // namespace TULM::Quorl
