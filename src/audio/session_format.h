#pragma once
// Layout of the sound bank asset: the 24-byte SoundBankHeader, the session
// header that follows it (96 bytes and the emitter table), its pools and
// lookup tables, and the sound library bank image. All big-endian; offsets
// inside the session header are from its own start. Shared by the session
// manager's reader and tools/writers/sound_bank_asset_writer.h.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Audio {

namespace SessionFormat {
inline constexpr std::uint32_t kBankHeaderSize = 24;
inline constexpr std::uint32_t kSessionHeaderOffset = 24;  // the session header follows the bank header
inline constexpr std::uint32_t kSessionHeaderSize = 96;    // fixed part, before the emitter table
inline constexpr std::uint32_t kNumLookupTables = 2;
inline constexpr std::uint32_t kLookupItemSize = 24;
inline constexpr std::uint32_t kEmitterSize = 16;
inline constexpr std::uint32_t kTrackSize = 52;
inline constexpr std::uint32_t kTrackCmdSize = 8;
inline constexpr std::uint32_t kInstrumentBankSize = 8;
inline constexpr std::uint32_t kInstrumentHeadSize = 4;
inline constexpr std::uint32_t kToneSize = 148;
inline constexpr std::uint32_t kEnvelopeSegments = 16;
// Instrument references that mean none.
inline constexpr std::uint32_t kNoInstrument = 0xDEADBEEF;
inline constexpr std::uint32_t kNoInstrumentAlt = 0xFFFFFFFF;
// runtimeFlags bit 0: the header has been processed.
inline constexpr std::uint8_t kRuntimeProcessed = 0x01;
}  // namespace SessionFormat

struct SoundBankHeader {
  BE<std::uint32_t> assetID;
  BE<std::uint32_t> version;
  BE<std::uint32_t> sessionHeaderSize;
  BE<std::uint32_t> sessionDataSize;
  BE<std::uint32_t> sessionDataOffset;
  BE<std::uint32_t> sessionManagedDataSize;
};

// The stored session header. The pointer words of the console's layout keep
// their stored offsets here; the host session (session_manager.h) holds what
// they resolve to.
struct SessionHeader {
  BE<std::uint32_t> version;
  BE<std::int32_t> fid;
  BE<std::uint32_t> weaveOffset;
  std::uint8_t sessionType;
  std::uint8_t runtimeFlags;
  std::uint8_t numStmClients;
  std::uint8_t pad;
  BE<std::uint32_t> sampPoolAddr;
  BE<std::uint32_t> sampPoolSize;
  BE<std::uint32_t> nSamples;
  BE<std::uint32_t> dlsBankPool;  // computed
  BE<std::uint32_t> nDlsBanks;
  BE<std::uint32_t> dlsInsTable;     // computed
  BE<std::uint32_t> dlsInsPoolAddr;  // computed
  BE<std::uint32_t> dlsInsPoolSize;
  BE<std::uint32_t> seqPoolAddr;  // computed: the command pool
  BE<std::uint32_t> seqPoolSize;
  BE<std::uint32_t> LookupTables[SessionFormat::kNumLookupTables];  // [0] stored, [1] computed
  BE<std::uint32_t> nItems[SessionFormat::kNumLookupTables];
  BE<std::uint32_t> nNameTableOffset;
  BE<std::uint32_t> sessionGuid;
  BE<std::uint32_t> nReserved2;
  BE<std::uint32_t> nReserved3;
  BE<std::uint32_t> emitPoolAddr;
  BE<std::uint32_t> emitPoolSize;
  // emiTable[nItems[0]] follows: offsets of the emitters inside the emitter pool.
};

struct TAudLookupTableItem {
  BE<std::uint32_t> guid;
  BE<std::uint32_t> index;
  BE<std::uint32_t> val[3];
  BE<std::uint32_t> hashedName;
};

struct Track {
  std::uint8_t varsel;
  std::uint8_t hwChan;
  std::uint8_t voicePoly;
  std::uint8_t ncmds;
  std::uint8_t id;
  std::uint8_t nvarsPerRange;
  std::uint8_t lastVar;
  std::uint8_t priority;
  BE<std::uint32_t> flags;
  BE<std::uint32_t> tempo;  // a float, sharing its word with adsr
  BE<float> distFactor;
  BE<float> pitchRange;
  BE<float> attnRange;
  BE<float> offsetRange;
  BE<float> dopplerScale;
  BE<float> volAttn;
  BE<float> azimuthOffset;
  BE<std::uint32_t> instr;  // instrument id
  BE<std::uint32_t> cmds;   // offset into the command pool
};

struct Emitter {
  BE<std::uint32_t> templateID;
  std::uint8_t priority;
  std::uint8_t polyMax;
  std::uint8_t polyCur;
  std::uint8_t flags;
  BE<float> radius;
  BE<std::uint32_t> mixCategory;
  // Track records follow; track 0 is the one used.
};

struct TrackCmd {
  BE<std::uint16_t> deltime;
  std::uint8_t id;
  std::int8_t arg8;
  BE<std::int32_t> arg32;
};

struct InstrumentBank {
  BE<std::uint32_t> nInstruments;
  BE<std::uint32_t> insTable;  // offset inside the instrument table
};

struct EnvelopeSegment {
  BE<float> volume;
  BE<float> seconds;
};

struct Envelope {
  BE<float> m_preEnvelopeVolume;
  EnvelopeSegment m_envelopeSegment[SessionFormat::kEnvelopeSegments];
  EnvelopeSegment m_releaseEnvelopeSegment;
  BE<std::int32_t> m_nEnvelopeSegments;
};

struct Tone {
  Envelope envelope;
  BE<std::int32_t> bankElementID;  // negative: none
};

struct Instrument {
  BE<std::uint16_t> ntones;
  std::uint8_t flags;
  std::uint8_t pad;
  // Tone records follow.
};

static_assert(sizeof(SoundBankHeader) == SessionFormat::kBankHeaderSize);
static_assert(sizeof(SessionHeader) == SessionFormat::kSessionHeaderSize);
static_assert(offsetof(SessionHeader, LookupTables) == 56 && offsetof(SessionHeader, sessionGuid) == 76);
static_assert(sizeof(TAudLookupTableItem) == SessionFormat::kLookupItemSize);
static_assert(sizeof(Track) == SessionFormat::kTrackSize && offsetof(Track, instr) == 44);
static_assert(sizeof(Emitter) == SessionFormat::kEmitterSize);
static_assert(sizeof(TrackCmd) == SessionFormat::kTrackCmdSize);
static_assert(sizeof(InstrumentBank) == SessionFormat::kInstrumentBankSize);
static_assert(sizeof(Envelope) == 144 && sizeof(Tone) == SessionFormat::kToneSize);
static_assert(sizeof(Instrument) == SessionFormat::kInstrumentHeadSize);

// The resolved instrument of a track or bank entry that names none (the
// stored 0xDEADBEEF): an address that is not null and is never read.
Instrument* NoInstrument();

}  // namespace TULM::Audio
