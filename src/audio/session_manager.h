#pragma once
// Audio sessions: one loaded sound bank asset (or audio module bank) as the
// game audio layer sees it. The session keeps its own copy of the bank's
// session header (its stored offsets unchanged) and, once the header is
// processed, checked views of the header's pools and tables and the resolved
// emitters and instruments in side arrays. The manager keeps at most 30 live
// sessions and the 30 sound data regions the bank configurations size.
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "audio/audio_containers.h"
#include "audio/audio_options.h"
#include "audio/session_format.h"
#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"

namespace TULM::Audio {

inline constexpr unsigned kMaxSessions = 30;
inline constexpr unsigned kNumSoundDataRegions = 30;

struct SoundDataRegion {
  int soundDataAddr;  // start offset of the slot in the sound library's heap
  int soundDataSize;  // bytes; -1 for a slot the configuration did not define
  int wastedSpace;
  bool claimed;
};

// What a processed session header resolves to. Every view lies inside the
// header copy and was checked against its size before anything was read.
struct SessionTables {
  std::uint8_t* emitPool = nullptr;
  std::uint32_t emitPoolSize = 0;
  InstrumentBank* banks = nullptr;
  std::uint32_t numBanks = 0;
  std::uint8_t* insPool = nullptr;
  std::uint32_t insPoolSize = 0;
  std::uint8_t* cmdPool = nullptr;
  std::uint32_t cmdPoolSize = 0;
  TAudLookupTableItem* lookup[SessionFormat::kNumLookupTables] = {};
  std::uint32_t numItems[SessionFormat::kNumLookupTables] = {};
  // One per entry of the instrument table: the instrument, NoInstrument() or null.
  Instrument** instruments = nullptr;
  std::uint32_t numInstruments = 0;
  // One per emitter (the emitter table's order); null for an emitter that did not resolve.
  Emitter** emitters = nullptr;
  // Track 0 of each emitter: its instrument and the commands of its variation 0.
  Instrument** trackInstruments = nullptr;
  TrackCmd** trackCmds = nullptr;
  std::uint32_t numEmitters = 0;
};

// Checks every offset and count of a session header copy of size bytes
// (alignment 4) and builds its views; nothing is converted. Null on success,
// else why not (written into message); the caller frees the tables either way.
const char* BuildSessionTables(SessionHeader& header, std::uint32_t size, SessionTables& tables, char* message,
                               std::size_t n);
void FreeSessionTables(SessionTables& tables);

class Session {
 public:
  Session(std::uint32_t headerSize, SessionType type);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::uint32_t Guid() const { return pSessionHeader != nullptr ? pSessionHeader->sessionGuid.get() : 0; }
  bool IsProcessed() const {
    return pSessionHeader != nullptr && (pSessionHeader->runtimeFlags & SessionFormat::kRuntimeProcessed) != 0;
  }

  TListDblLink_S link;
  bool flushed = false;
  SessionHeader* pSessionHeader = nullptr;  // the session's own copy
  std::uint32_t sessionHeaderSize = 0;
  SoundDataRegion* pSoundDataRegion = nullptr;
  SessionType sessionType;
  int sessionHandle = 0;
  SessionTables tables;
};

struct SessionPool {
  std::uint32_t guidToPrep;
  TListDbl usedList;
  SoundDataRegion dataNodes[kNumSoundDataRegions];
};

class ASessionManager : public Singleton<ASessionManager> {
 public:
  ASessionManager();
  ~ASessionManager() override;
  ASessionManager(const ASessionManager&) = delete;
  ASessionManager& operator=(const ASessionManager&) = delete;

  bool Init(const SystemOpts& options);
  bool Shutdown();
  // Keeps a copy of the record (the caller's record may be temporary).
  bool AddBankConfig(const AudioConfigBankAssetHeader* config);
  bool InitSessionPool();
  Session* AllocSession(const SoundBankHeader* header);
  Session* AllocSession(std::uint32_t headerSize, std::uint32_t dataSize, SessionType type);
  bool FreeSession(Session* session);
  bool FreeAllSessions();
  bool ProcessHeader(Session& session);
  Emitter* FindAudioScript(std::uint32_t nameHash, std::uint8_t& sessionType, Session** session) const;
  Emitter* FindAudioScript(const TULM::Common::guid128_t& id, std::uint8_t& sessionType, Session** session) const;
  Instrument* FindInstrument(const Session& session, std::uint32_t id) const;
  Session* FindSession(std::uint32_t guid) const;
  Session* LookupOvrsSession(int handle) const;
  std::uint32_t GenerateSessionGuid() { return ++m_lastSessionGuid; }

  // A sound bank asset of size bytes as a processed session: the asset is
  // checked, a session and region are claimed, the session header copied
  // and processed. Null with a message when any step fails; nothing stays
  // claimed then.
  Session* LoadBankAsset(const void* asset, std::uint32_t size);

  // The table entry of id in table 0 or 1 of a processed session, or null.
  static const TAudLookupTableItem* LookupResource(std::uint32_t id, const Session& session, unsigned table);
  // Null when asset (size bytes) is a well-formed sound bank asset, else why not.
  static const char* CheckAsset(const void* asset, std::uint32_t size);

  const SessionPool& Pool() const { return m_sessionPool; }
  std::uint32_t NumSessions() const { return m_sessionPool.usedList.nitems; }
  bool UsesSlots() const { return m_bUseSlotBasedBankLoads; }
  // Where the sound data of a region lies: the pool is one block of the
  // console's second memory arena, which the voices can read. Null for a
  // region without memory or smaller than size bytes.
  void* SoundDataAddress(const SoundDataRegion* region, std::uint32_t size) const;

 private:
  bool PrepSession(std::uint32_t guid, SessionType type);
  bool GarbageCollectPool();
  SoundDataRegion* AllocSoundDataRegion(std::uint32_t size);
  void ResetPool();

  SessionPool m_sessionPool;
  std::uint32_t m_lastSessionGuid = 0;
  std::uint32_t m_numFailedSessionLoads = 0;
  Array<AudioConfigBankAssetHeader> m_arrBankConfigs;
  bool m_bUseSlotBasedBankLoads = false;
};

}  // namespace TULM::Audio
