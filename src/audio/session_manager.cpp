/*
 * Turns sound bank assets into live sessions and finds emitters and instruments in them.
 * LoadBankAsset checks the asset, AllocSession claims a sound data region and creates the session,
 * and ProcessHeader resolves the copied header through BuildSessionTables before marking it
 * processed. Both FindAudioScript lookups search only sessions with that mark. The sessions hang
 * on the manager's used list, while their sound data regions are offsets into one memory block
 * shared through file-level variables. Init comes first, then AddBankConfig for each
 * configuration, then InitSessionPool to size the regions, and only then the loading of banks.
 * FreeSession undoes a load and has to stop whatever still plays from the session before its
 * memory goes.
 */
#include "audio/session_manager.h"

#include <console/os.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/sound_manager.h"
#include "audio/track.h"
#include "audio/audio_system.h"
#include "audio/voice.h"
#include "sound/voice_memory.h"

namespace TULM::Audio {

namespace F = SessionFormat;

namespace {
// The cast holds only while link is the first member of Session and Session has no virtual
// functions; moving the member would make every list walk yield wrong pointers.
Session* AsSession(TListDblLink_S* link) { return reinterpret_cast<Session*>(link); }

// [offset, offset + bytes) lies inside size bytes and offset is a multiple of 4.
bool Fits(std::uint64_t offset, std::uint64_t bytes, std::uint64_t size) {
  // The offset is compared with size before the subtraction, so size - offset cannot wrap. With
  // size 16, offset 8 takes up to 8 bytes; 12 bytes are refused because 12 > 8.
  return offset % 4 == 0 && offset <= size && bytes <= size - offset;
}

// Both values are widened to unsigned long long, so a format may use only %llu, at most twice. The
// result is the caller's own buffer, with a long text cut to n - 1 characters.
const char* Fail(char* message, std::size_t n, const char* format, std::uint64_t a, std::uint64_t b = 0) {
  std::snprintf(message, n, format, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  return message;
}

}  // namespace

// Deletes only the four side arrays; the other views, and the instruments and emitters the arrays
// point to, lie in the session's header copy. The reset leaves null pointers, so a second call, as
// the destructor makes after a failed ProcessHeader, does nothing.
void FreeSessionTables(SessionTables& t) {
  delete[] t.instruments;
  delete[] t.emitters;
  delete[] t.trackInstruments;
  delete[] t.trackCmds;
  t = SessionTables{};
}

// Works in two passes: first the range of each pool and table is proved, then the records inside
// them. A range failure returns before t is touched, while a later one leaves t partly filled,
// which is why the caller must free it in both cases.
const char* BuildSessionTables(SessionHeader& h, std::uint32_t size, SessionTables& t, char* message,
                               std::size_t n) {
  auto* base = reinterpret_cast<std::uint8_t*>(&h);
  const std::uint64_t numEmitters = h.nItems[0].get();
  const std::uint64_t numInstruments = h.nItems[1].get();
  // The size test comes first because the subtraction after it would wrap for a smaller header.
  // Dividing the room that is left, rather than multiplying the count, gives the number of 4-byte
  // entries that fit.
  if (size < F::kSessionHeaderSize || numEmitters > (size - F::kSessionHeaderSize) / 4)
    return Fail(message, n, "emitter table of %llu entries does not fit the %llu-byte session header", numEmitters,
                size);
  const std::uint64_t emitPool = h.emitPoolAddr.get();
  const std::uint64_t emitPoolSize = h.emitPoolSize.get();
  if (!Fits(emitPool, emitPoolSize, size) || emitPoolSize % 4 != 0)
    return Fail(message, n, "emitter pool at %llu of %llu bytes lies outside the session header", emitPool,
                emitPoolSize);
  // Only the emitter pool's place is stored. The instrument banks, the instrument table, the
  // instrument pool and the command pool follow it back to back, each start being the end of the
  // one before: a table at 400 with 10 entries puts the instrument pool at 440.
  const std::uint64_t bankPool = emitPool + emitPoolSize;
  const std::uint64_t numBanks = h.nDlsBanks.get();
  if (!Fits(bankPool, numBanks * F::kInstrumentBankSize, size))
    return Fail(message, n, "%llu instrument banks at %llu lie outside the session header", numBanks, bankPool);
  const std::uint64_t insTable = bankPool + numBanks * F::kInstrumentBankSize;
  if (!Fits(insTable, numInstruments * 4, size))
    return Fail(message, n, "instrument table of %llu entries at %llu lies outside the session header",
                numInstruments, insTable);
  const std::uint64_t insPool = insTable + numInstruments * 4;
  const std::uint64_t insPoolSize = h.dlsInsPoolSize.get();
  if (!Fits(insPool, insPoolSize, size) || insPoolSize % 4 != 0)
    return Fail(message, n, "instrument pool at %llu of %llu bytes lies outside the session header", insPool,
                insPoolSize);
  // The command pool has no stored size; it runs to the end of the header copy. The instrument
  // pool check above ensures that cmdPool is at most size, so the pool size computed below cannot
  // wrap.
  const std::uint64_t cmdPool = insPool + insPoolSize;
  const std::uint64_t lookup0 = h.LookupTables[0].get();
  if (!Fits(lookup0, (numEmitters + numInstruments) * F::kLookupItemSize, size))
    return Fail(message, n, "lookup tables at %llu of %llu entries lie outside the session header", lookup0,
                numEmitters + numInstruments);

  t.emitPool = base + emitPool;
  t.emitPoolSize = static_cast<std::uint32_t>(emitPoolSize);
  t.banks = reinterpret_cast<InstrumentBank*>(base + bankPool);
  t.numBanks = static_cast<std::uint32_t>(numBanks);
  t.insPool = base + insPool;
  t.insPoolSize = static_cast<std::uint32_t>(insPoolSize);
  t.cmdPool = base + cmdPool;
  t.cmdPoolSize = static_cast<std::uint32_t>(size - cmdPool);
  t.lookup[0] = reinterpret_cast<TAudLookupTableItem*>(base + lookup0);
  // The two lookup tables are one run of records, emitters first. With 3 emitters and 2
  // instruments the run holds 5 records, and table 1 starts at record 3.
  t.lookup[1] = t.lookup[0] + numEmitters;
  t.numItems[0] = static_cast<std::uint32_t>(numEmitters);
  t.numItems[1] = static_cast<std::uint32_t>(numInstruments);
  t.numInstruments = static_cast<std::uint32_t>(numInstruments);
  t.numEmitters = static_cast<std::uint32_t>(numEmitters);

  // Instrument banks: their slice of the instrument table, and each
  // instrument with its tones inside the instrument pool.
  for (std::uint32_t b = 0; b < t.numBanks; ++b) {
    const std::uint64_t at = t.banks[b].insTable.get();
    const std::uint64_t count = t.banks[b].nInstruments.get();
    // A bank's insTable is a byte offset into the instrument table, not an index. With 10
    // instruments the table is 40 bytes, so a bank at 32 may hold 2 entries but not 3.
    if (!Fits(at, count * 4, numInstruments * 4))
      return Fail(message, n, "instrument bank %llu names %llu entries outside the instrument table", b, count);
  }
  const auto* table = reinterpret_cast<const BE<std::uint32_t>*>(base + insTable);
  // The extra element keeps the arrays from being empty when a count is 0, and the trailing
  // parentheses set every pointer to null. If one allocation fails, the others stay in t for the
  // caller to free.
  t.instruments = new (std::nothrow) Instrument*[numInstruments + 1]();
  t.emitters = new (std::nothrow) Emitter*[numEmitters + 1]();
  t.trackInstruments = new (std::nothrow) Instrument*[numEmitters + 1]();
  t.trackCmds = new (std::nothrow) TrackCmd*[numEmitters + 1]();
  if (t.instruments == nullptr || t.emitters == nullptr || t.trackInstruments == nullptr || t.trackCmds == nullptr)
    return Fail(message, n, "no memory for the tables of %llu emitters", numEmitters);
  for (std::uint32_t i = 0; i < numInstruments; ++i) {
    const std::uint32_t off = table[i].get();
    if (off == F::kNoInstrument) {
      t.instruments[i] = NoInstrument();
      continue;
    }
    // The fixed head has to fit before ntones can be read from it; the second check then covers
    // the head together with all its tones.
    if (!Fits(off, F::kInstrumentHeadSize, insPoolSize))
      return Fail(message, n, "instrument %llu at %llu lies outside the instrument pool", i, off);
    auto* instrument = reinterpret_cast<Instrument*>(t.insPool + off);
    const std::uint64_t tones = instrument->ntones.get();
    if (!Fits(off, F::kInstrumentHeadSize + tones * F::kToneSize, insPoolSize))
      return Fail(message, n, "instrument %llu has %llu tones, more than the instrument pool holds", i, tones);
    t.instruments[i] = instrument;
  }
  // Emitters with their track 0 inside the emitter pool.
  const auto* emiTable = reinterpret_cast<const BE<std::uint32_t>*>(base + F::kSessionHeaderSize);
  for (std::uint32_t i = 0; i < numEmitters; ++i) {
    const std::uint64_t off = emiTable[i].get();
    // Track 0 lies directly behind its emitter, so both are checked as one range. TrackOf relies
    // on this and checks nothing itself.
    if (!Fits(off, F::kEmitterSize + F::kTrackSize, emitPoolSize))
      return Fail(message, n, "emitter %llu at %llu does not hold its track inside the emitter pool", i, off);
  }
  return nullptr;
}

namespace {
Track& TrackOf(Emitter* emitter) {
  return *reinterpret_cast<Track*>(reinterpret_cast<std::uint8_t*>(emitter) + F::kEmitterSize);
}
}  // namespace

// --- Session ---

Session::Session(std::uint32_t headerSize, SessionType type) : link{nullptr, nullptr}, sessionType(type) {
  // Only sound bank sessions own a header. A constructor cannot return failure, so a header that
  // is too short or a failed allocation shows as a null pSessionHeader, which AllocSession tests.
  if (type == SESSION_TYPE_SOUNDBANK && headerSize >= F::kSessionHeaderSize) {
    void* storage = System::Allocate(headerSize, 4, "session header");
    if (storage != nullptr) {
      // Zeroed memory keeps IsProcessed false until ProcessHeader has succeeded, so the script
      // lookups pass over a session that is still being loaded.
      std::memset(storage, 0, headerSize);
      pSessionHeader = static_cast<SessionHeader*>(storage);
      sessionHeaderSize = headerSize;
    }
  }
}

Session::~Session() {
  FreeSessionTables(tables);
  if (pSessionHeader != nullptr) System::Free(pSessionHeader);
}

// --- ASessionManager ---

namespace {

// The pool's memory, taken once from the top of the second arena and kept
// for the run (arena memory is never given back); a larger pool takes a
// larger block.
std::uint8_t* g_poolMemory = nullptr;
std::uint64_t g_poolMemorySize = 0;

// When no larger block is to be had, the earlier block and its size stay in force, and
// SoundDataAddress returns null for requests that end beyond it.
void ReservePoolMemory(std::uint64_t size) {
  if (size <= g_poolMemorySize) return;
  void* block = Snd::VoiceMemory::TakeBlock(size);
  if (block == nullptr) {
    OSReport("audio: no room in the second arena for a sound data pool of %llu bytes\n",
             static_cast<unsigned long long>(size));
    return;
  }
  g_poolMemory = static_cast<std::uint8_t*>(block);
  g_poolMemorySize = size;
}

}  // namespace

// Negative values are refused before the casts, since the -1 of an undefined region would turn
// into a huge unsigned size. The request must fit both the region and the block: in a block of
// 1536 bytes, a region of 1024 bytes at 1024 yields an address for 512 bytes and null for 513.
void* ASessionManager::SoundDataAddress(const SoundDataRegion* region, std::uint32_t size) const {
  if (region == nullptr || g_poolMemory == nullptr || region->soundDataAddr < 0 || region->soundDataSize < 0) return nullptr;
  const auto start = static_cast<std::uint64_t>(region->soundDataAddr);
  if (size > static_cast<std::uint64_t>(region->soundDataSize) || start + size > g_poolMemorySize) return nullptr;
  return g_poolMemory + start;
}

ASessionManager::ASessionManager() { ResetPool(); }

ASessionManager::~ASessionManager() { FreeAllSessions(); }

// Empties the list without deleting sessions, so they have to be freed first. The regions are left
// alone; Init and InitSessionPool set those themselves.
void ASessionManager::ResetPool() {
  m_sessionPool.guidToPrep = 0;
  UList_Reset(&m_sessionPool.usedList, kMaxSessions);
}

bool ASessionManager::Init(const SystemOpts& options) {
  m_bUseSlotBasedBankLoads = options.m_useBankSlotMechanism;
  FreeAllSessions();
  ResetPool();
  // Size -1 marks a region as undefined. In slot mode no bank can be allocated until
  // InitSessionPool has given some regions a size.
  for (SoundDataRegion& region : m_sessionPool.dataNodes) region = SoundDataRegion{0, -1, 0, false};
  return Voice_InitSession();
}

// Sessions go first, because FreeSession still calls into the track code that Track_ExitSession
// closes. The result tells only whether every session could be freed.
bool ASessionManager::Shutdown() {
  const bool freed = FreeAllSessions();
  ResetPool();
  Voice_ExitSession();
  Track_ExitSession();
  return freed;
}

bool ASessionManager::AddBankConfig(const AudioConfigBankAssetHeader* config) {
  if (config == nullptr) return false;
  m_arrBankConfigs.Add(*config);
  return true;
}

// Uses up the collected configurations, which are cleared on every path. True means that some
// regions were asked for, even if the pool was cut short or no memory was found for it; false
// means that none were asked for or that live sessions blocked the change.
bool ASessionManager::InitSessionPool() {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < m_arrBankConfigs.Size(); ++i) total += m_arrBankConfigs[i].quantity;
  if (total > 0 && m_sessionPool.usedList.nitems > 0) {
    // Re-carving under live banks would forget their sessions and hand their
    // regions, with the sample data their voices read, to the next banks: the
    // pool stays as it is until they are gone.
    OSReport("audio: %u sessions live; the session pool is kept as it is\n", m_sessionPool.usedList.nitems);
    m_arrBankConfigs.Clear();
    return false;
  }
  if (total > 0) {
    ResetPool();
    for (SoundDataRegion& region : m_sessionPool.dataNodes) region = SoundDataRegion{0, -1, 0, false};
    if (total > kNumSoundDataRegions) {
      OSReport("audio: the bank configurations ask for %llu sound data regions; the pool holds %u\n",
               static_cast<unsigned long long>(total), kNumSoundDataRegions);
    }
    std::uint64_t offset = 0;
    unsigned k = 0;
    bool full = false;
    // The index k runs on across configurations. One of size 100 with quantity 2, then one of size
    // 50 with quantity 1, give regions starting at 0, 102400 and 204800, and a pool of 256000
    // bytes.
    for (std::uint32_t i = 0; i < m_arrBankConfigs.Size() && k < kNumSoundDataRegions && !full; ++i) {
      const AudioConfigBankAssetHeader& config = m_arrBankConfigs[i];
      const std::uint64_t bytes = std::uint64_t{config.size} * 1024;
      for (std::uint32_t q = 0; q < config.quantity && k < kNumSoundDataRegions; ++q, ++k) {
        // Addresses and sizes are stored as int, so a region may not end past 0x7FFFFFFF. The
        // break leaves only the inner loop; full ends the outer one.
        if (offset + bytes > 0x7FFFFFFF) {
          OSReport("audio: sound data region %u of bank configuration \"%s\" passes 2 GiB; the pool stops there\n",
                   k, config.bankName);
          full = true;
          break;
        }
        m_sessionPool.dataNodes[k].soundDataAddr = static_cast<int>(offset);
        m_sessionPool.dataNodes[k].soundDataSize = static_cast<int>(bytes);
        // Starts each region on a 64-byte boundary. Sizes in whole KiB already land there: 102400
        // is 1600 * 64.
        offset = (offset + bytes + 63) / 64 * 64;
      }
    }
    OSReport("audio: session pool of %u sound data regions, %llu bytes\n", k, static_cast<unsigned long long>(offset));
    ReservePoolMemory(offset);
  }
  m_arrBankConfigs.Clear();
  return total > 0;
}

// Without slots the first unclaimed region is taken whatever its size. With slots the smallest one
// that fits wins, the earlier one on a tie: of 4096, 1024 and 2048 bytes, a request for 1500 gets
// 2048. The region is returned already claimed, so a caller that fails later has to release it.
SoundDataRegion* ASessionManager::AllocSoundDataRegion(std::uint32_t size) {
  SoundDataRegion* best = nullptr;
  for (SoundDataRegion& region : m_sessionPool.dataNodes) {
    if (region.claimed) continue;
    if (!m_bUseSlotBasedBankLoads) {
      best = &region;
      break;
    }
    // The sign is tested first, because -1 cast to unsigned would be 4294967295 and pass as large
    // enough for any bank.
    if (region.soundDataSize < 0 || static_cast<std::uint32_t>(region.soundDataSize) < size) continue;
    if (best == nullptr || region.soundDataSize < best->soundDataSize) best = &region;
  }
  if (best != nullptr) best->claimed = true;
  return best;
}

// Refuses a guid that an unflushed session already carries. For a sound bank the guid waits in
// guidToPrep until the next ProcessHeader writes it into a header; for other types 0 is stored,
// which leaves a header's own guid in place.
bool ASessionManager::PrepSession(std::uint32_t guid, SessionType type) {
  for (TListDblLink_S* l = m_sessionPool.usedList.phead; l != nullptr; l = l->pnext) {
    const Session* s = AsSession(l);
    if (!s->flushed && s->Guid() == guid) {
      m_sessionPool.guidToPrep = 0;
      return false;
    }
  }
  m_sessionPool.guidToPrep = type == SESSION_TYPE_SOUNDBANK ? guid : 0;
  return true;
}

// A session is still listed as flushed when an earlier FreeSession gave up on it, so this is where
// it is tried again. At most one is handled per call, and the loop must stop there because
// FreeSession may have deleted the node that l points to.
bool ASessionManager::GarbageCollectPool() {
  for (TListDblLink_S* l = m_sessionPool.usedList.phead; l != nullptr; l = l->pnext) {
    if (AsSession(l)->flushed) {
      FreeSession(AsSession(l));
      break;
    }
  }
  return m_sessionPool.usedList.nitems < kMaxSessions;
}

Session* ASessionManager::AllocSession(const SoundBankHeader* header) {
  if (header == nullptr) return nullptr;
  return AllocSession(header->sessionHeaderSize.get(), header->sessionManagedDataSize.get(), SESSION_TYPE_SOUNDBANK);
}

// Only one guid can wait at a time, so a sound bank session should be processed before the next
// one is allocated; otherwise it would take the later guid.
Session* ASessionManager::AllocSession(std::uint32_t headerSize, std::uint32_t dataSize, SessionType type) {
  const std::uint32_t id = GenerateSessionGuid();
  if (!PrepSession(id, type)) return nullptr;
  if (!GarbageCollectPool()) return nullptr;
  SoundDataRegion* region = AllocSoundDataRegion(dataSize);
  if (region == nullptr) return nullptr;
  auto* session = new (std::nothrow) Session(headerSize, type);
  // A sound bank session without its header copy is useless, so it counts as a failed allocation.
  // It is not on the list yet, so deleting it and releasing the region undoes everything claimed
  // so far.
  if (session == nullptr || (type == SESSION_TYPE_SOUNDBANK && session->pSessionHeader == nullptr)) {
    delete session;
    region->claimed = false;
    return nullptr;
  }
  session->pSoundDataRegion = region;
  UList_PushTail(&m_sessionPool.usedList, &session->link);
  return session;
}

// On success the session is deleted and the caller's pointer is dead. On failure it stays listed
// and flushed, with its memory intact.
bool ASessionManager::FreeSession(Session* session) {
  if (session == nullptr) return false;
  // Flush: its performances stop (none until the sequencer plays them).
  session->flushed = true;
  if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) {
    // Instances that could not be freed may still read the header copy, so the session has to
    // outlive them.
    if (!sounds->FreeAllInstancesFromSessions(session)) return false;
  }
  // Performances left without an instance (stolen or restarting ones) read
  // the session's tracks and commands: they go before its memory does.
  Track_FreeAllPerformancesFromSession(session);
  SoundDataRegion* region = session->pSoundDataRegion;
  if (region == nullptr || !region->claimed) return false;
  region->claimed = false;
  session->flushed = false;
  // The guid lives in the header copy and the list node inside the session, so both the message
  // and the unlinking come before the delete.
  if (session->IsProcessed()) OSReport("audio: session %u freed\n", session->Guid());
  UList_DeleteAt(&m_sessionPool.usedList, &session->link);
  delete session;
  return true;
}

bool ASessionManager::FreeAllSessions() {
  bool all = true;
  for (TListDblLink_S* l = m_sessionPool.usedList.phead; l != nullptr;) {
    // The next node is read beforehand because FreeSession deletes the session that contains l.
    // One failure does not stop the walk.
    TListDblLink_S* next = l->pnext;
    if (!FreeSession(AsSession(l))) all = false;
    l = next;
  }
  return all;
}

// Resolves each emitter's track to an instrument and its commands, and sets the processed flag
// only if all of them resolve. After a failure some tracks may already have gone through
// Track_Check, so the session should be freed, as LoadBankAsset does, and not processed again.
bool ASessionManager::ProcessHeader(Session& session) {
  SessionHeader* h = session.pSessionHeader;
  if (h == nullptr) return false;
  // Each field is converted once: a processed header is not processed again.
  if ((h->runtimeFlags & F::kRuntimeProcessed) != 0) return true;
  h->runtimeFlags = 0;
  if (m_sessionPool.guidToPrep != 0) {
    h->sessionGuid = m_sessionPool.guidToPrep;
    m_sessionPool.guidToPrep = 0;
  }
  char message[160];
  FreeSessionTables(session.tables);
  if (const char* why = BuildSessionTables(*h, session.sessionHeaderSize, session.tables, message, sizeof message)) {
    OSReport("audio: session %u refused: %s\n", h->sessionGuid.get(), why);
    FreeSessionTables(session.tables);
    return false;
  }
  SessionTables& t = session.tables;
  const auto* emiTable = reinterpret_cast<const BE<std::uint32_t>*>(reinterpret_cast<std::uint8_t*>(h) +
                                                                   F::kSessionHeaderSize);
  bool failed = false;
  for (std::uint32_t i = 0; i < t.numEmitters; ++i) {
    auto* emitter = reinterpret_cast<Emitter*>(t.emitPool + emiTable[i].get());
    Track& track = TrackOf(emitter);
    const std::uint32_t instr = track.instr.get();
    Instrument* instrument = nullptr;
    if (instr == F::kNoInstrument || instr == F::kNoInstrumentAlt) {
      instrument = NoInstrument();
    } else {
      // FindInstrument needs only the tables, so it works before the processed flag is set. It
      // returns null for a table entry that holds NoInstrument(), so a track that names such an
      // entry by id makes the header fail.
      instrument = FindInstrument(session, instr);
    }
    TrackCmd* cmds = nullptr;
    if (instrument != nullptr) {
      const std::uint64_t at = track.cmds.get();
      // Covers the commands of all variations, though cmds points at the first: 2 variations of 5
      // commands need 10 records. The 64-bit first factor makes the whole product 64-bit.
      const std::uint64_t bytes = std::uint64_t{track.nvarsPerRange} * track.ncmds * F::kTrackCmdSize;
      if (Fits(at, bytes, t.cmdPoolSize)) {
        cmds = reinterpret_cast<TrackCmd*>(t.cmdPool + at);
      } else {
        OSReport("audio: session %u emitter %u: %llu command bytes at %llu lie outside the command pool\n",
                 h->sessionGuid.get(), i, static_cast<unsigned long long>(bytes),
                 static_cast<unsigned long long>(at));
        instrument = nullptr;
      }
    } else {
      OSReport("audio: session %u emitter %u names unknown instrument 0x%08X\n", h->sessionGuid.get(), i, instr);
    }
    // Once set, failed stays set. Later emitters are still examined, so that each bad one is
    // reported, but they are no longer converted and their entries become null.
    if (instrument == nullptr) failed = true;
    // Each track's commands are repaired once, when its header is processed.
    if (!failed) Track_Check(&track, instrument, cmds);
    t.emitters[i] = failed ? nullptr : emitter;
    t.trackInstruments[i] = failed ? nullptr : instrument;
    t.trackCmds[i] = failed ? nullptr : cmds;
  }
  if (failed) return false;
  h->runtimeFlags = F::kRuntimeProcessed;
  return true;
}

// Binary search, so the records must ascend by guid; BuildSessionTables does not check that order.
// For id 12 among 3, 8, 12, 20 it probes 8, moves low to 2 and finds 12. The result points into
// the header copy and lasts as long as the session.
const TAudLookupTableItem* ASessionManager::LookupResource(std::uint32_t id, const Session& session,
                                                           unsigned table) {
  if (table >= F::kNumLookupTables || session.tables.lookup[table] == nullptr) return nullptr;
  const TAudLookupTableItem* items = session.tables.lookup[table];
  std::int64_t low = 0;
  // Signed, so that an empty table gives -1 and the loop does not run.
  std::int64_t high = static_cast<std::int64_t>(session.tables.numItems[table]) - 1;
  while (low <= high) {
    const std::int64_t mid = (low + high) / 2;
    const std::uint32_t key = items[mid].guid.get();
    if (key == id) return &items[mid];
    if (key < id) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return nullptr;
}

Instrument* ASessionManager::FindInstrument(const Session& session, std::uint32_t id) const {
  const SessionTables& t = session.tables;
  // Without instrument banks nothing can be found (the clamp would name bank -1).
  if (id == 0 || t.numBanks == 0 || t.instruments == nullptr) return nullptr;
  const TAudLookupTableItem* item = LookupResource(id, session, 1);
  if (item == nullptr) return nullptr;
  // Bank and index are clamped to the last valid one, not refused. With 2 banks, bank 7 becomes 1;
  // if that bank has 4 instruments and starts at byte 32, index 9 becomes 3 and the slot is 32 / 4
  // + 3 = 11.
  std::uint32_t bank = item->val[0].get();
  if (bank > t.numBanks - 1) bank = t.numBanks - 1;
  const std::uint32_t count = t.banks[bank].nInstruments.get();
  if (count == 0) return nullptr;
  std::uint32_t index = item->index.get();
  if (index > count - 1) index = count - 1;
  // The bank's record is read again here: checked when the tables were
  // built, it may since have been rewritten by a conversion of data that
  // overlaps it, so its slot is bounded by the table once more.
  const std::uint64_t slot = std::uint64_t{t.banks[bank].insTable.get()} / 4 + index;
  if (slot >= t.numInstruments) return nullptr;
  Instrument* instrument = t.instruments[slot];
  return instrument == NoInstrument() ? nullptr : instrument;
}

// The tables are ordered by guid, so a name hash takes a linear scan. Sessions are tried in the
// order they were loaded, and the first match decides, even if its index is out of range. The
// outputs are written only for a valid index, and session may be null.
Emitter* ASessionManager::FindAudioScript(std::uint32_t nameHash, std::uint8_t& sessionType,
                                          Session** session) const {
  for (TListDblLink_S* l = m_sessionPool.usedList.phead; l != nullptr; l = l->pnext) {
    Session* s = AsSession(l);
    if (!s->IsProcessed()) continue;
    const SessionTables& t = s->tables;
    for (std::uint32_t i = 0; i < t.numItems[0]; ++i) {
      if (t.lookup[0][i].hashedName.get() != nameHash) continue;
      const std::uint32_t index = t.lookup[0][i].index.get();
      if (index >= t.numEmitters) return nullptr;
      sessionType = s->pSessionHeader->sessionType;
      if (session != nullptr) *session = s;
      return t.emitters[index];
    }
  }
  return nullptr;
}

Emitter* ASessionManager::FindAudioScript(const TULM::Common::guid128_t& id, std::uint8_t& sessionType,
                                          Session** session) const {
  const std::uint32_t key = Common::ToGuid32(id).m_data;
  if (key == 0) return nullptr;
  for (TListDblLink_S* l = m_sessionPool.usedList.phead; l != nullptr; l = l->pnext) {
    Session* s = AsSession(l);
    if (!s->IsProcessed()) continue;
    const TAudLookupTableItem* item = LookupResource(key, *s, 0);
    if (item == nullptr) continue;
    const std::uint32_t index = item->index.get();
    // A match in a flushed session ends the search with null; later sessions holding the same id
    // are not tried.
    if (s->flushed || index >= s->tables.numEmitters) return nullptr;
    sessionType = s->pSessionHeader->sessionType;
    if (session != nullptr) *session = s;
    return s->tables.emitters[index];
  }
  return nullptr;
}

Session* ASessionManager::FindSession(std::uint32_t guid) const {
  // Guid() is 0 for a session without a header, so a search for 0 would return one of those.
  if (guid == 0) return nullptr;
  for (TListDblLink_S* l = m_sessionPool.usedList.phead; l != nullptr; l = l->pnext) {
    if (AsSession(l)->Guid() == guid) return AsSession(l);
  }
  return nullptr;
}

// Module sessions own no header and so have no guid to be found by; the handle, which starts at 0,
// is their only key here.
Session* ASessionManager::LookupOvrsSession(int handle) const {
  for (TListDblLink_S* l = m_sessionPool.usedList.phead; l != nullptr; l = l->pnext) {
    Session* s = AsSession(l);
    if (s->sessionType == SESSION_TYPE_OVRSMODULE && s->sessionHandle == handle) return s;
  }
  return nullptr;
}

// Checks only the outer ranges; the offsets within the session header are left to
// BuildSessionTables. The message sits in a static buffer, so the next failing call overwrites it.
const char* ASessionManager::CheckAsset(const void* asset, std::uint32_t size) {
  static char message[160];
  if (asset == nullptr || size < F::kBankHeaderSize)
    return Fail(message, sizeof message, "sound bank asset of %llu bytes is shorter than its %llu-byte header", size,
                F::kBankHeaderSize);
  const auto* header = static_cast<const SoundBankHeader*>(asset);
  const std::uint64_t headerSize = header->sessionHeaderSize.get();
  if (headerSize < F::kSessionHeaderSize || headerSize > size - F::kSessionHeaderOffset)
    return Fail(message, sizeof message, "session header of %llu bytes does not fit the asset of %llu bytes",
                headerSize, size);
  const std::uint64_t dataOffset = header->sessionDataOffset.get();
  const std::uint64_t dataSize = header->sessionDataSize.get();
  // The first test keeps the subtraction from wrapping. In an asset of 1000 bytes, data at 900 may
  // be 100 bytes long but not 101.
  if (dataOffset > size || dataSize > size - dataOffset)
    return Fail(message, sizeof message, "bank image at %llu of %llu bytes lies outside the asset", dataOffset,
                dataSize);
  return nullptr;
}

// Copies the session header only; the region is claimed, but no sound data is written to it here.
Session* ASessionManager::LoadBankAsset(const void* asset, std::uint32_t size) {
  if (const char* why = CheckAsset(asset, size)) {
    OSReport("audio: sound bank asset refused: %s\n", why);
    return nullptr;
  }
  const auto* header = static_cast<const SoundBankHeader*>(asset);
  Session* session = AllocSession(header);
  if (session == nullptr) {
    OSReport("audio: no session or sound data region for a bank of %u managed bytes\n",
             header->sessionManagedDataSize.get());
    return nullptr;
  }
  // AllocSession took sessionHeaderSize from the same field that CheckAsset bounded, so the copy
  // stays inside both the asset and the new header.
  std::memcpy(session->pSessionHeader, static_cast<const std::uint8_t*>(asset) + F::kSessionHeaderOffset,
              session->sessionHeaderSize);
  // The copy carries whatever run-time flags were stored; it has not been processed here.
  session->pSessionHeader->runtimeFlags = 0;
  if (!ProcessHeader(*session)) {
    // The session is already listed and holds its region, so it has to go through FreeSession; a
    // plain delete would leave a dangling node and a claimed region.
    FreeSession(session);
    return nullptr;
  }
  return session;
}

}  // namespace TULM::Audio
