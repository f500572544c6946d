#pragma once
// Option records and enumerations the game audio layer's callers fill.
#include <cstdint>

#include "foundation/guid.h"
#include "platform/allocator/allocator.h"

namespace TULM::Audio {

enum TrackPlayMode : std::int32_t {
  TRACK_PLAYMODE_INTERRUPT = 0,
  TRACK_PLAYMODE_IGNORED = 1,
  TRACK_PLAYMODE_PRIME = 2,
  TRACK_PLAYMODE_OVERRIDE = 3,
};
enum TrackCallbackReason : std::int32_t { TRACK_CB_END = 0, TRACK_CB_LOOP = 1, TRACK_CB_PRIMED = 2 };
enum PositioningType : std::int32_t { POSITION_TYPE_DYNAMIC = 0, POSITION_TYPE_STATIC = 1 };
enum CoordinateMode : std::int32_t { COORDINATE_MODE_WORLD = 0, COORDINATE_MODE_CAMERA = 1 };
enum FadeType : std::int32_t {
  FADE_TYPE_NONE = 0,
  FADE_TYPE_LINEAR = 1,
  FADE_TYPE_EXPONENTIAL = 2,
  FADE_TYPE_INVALID = 3,
};
enum BankLoadStatus : std::int32_t { BANK_LOAD_COMPLETE = 0, BANK_LOAD_FAILED = 1 };
enum SessionType : std::int32_t { SESSION_TYPE_SOUNDBANK = 0, SESSION_TYPE_OVRSMODULE = 1 };

using TrackCallback = void (*)(std::uint32_t handle, TrackCallbackReason reason, void* userData);
using BankLoadCallback = void (*)(std::uint32_t bank, BankLoadStatus status, void* userData);
using StreamStatusCallback = void (*)(std::uint32_t handle, std::int32_t status, void* userData);
using UserDataCallback = void (*)(void* userData);

struct PlaybackOpts {
  PlaybackOpts() { SetDefaults(); }
  void SetDefaults();

  std::uint32_t variation;
  TrackPlayMode mode;
  PositioningType positionType;
  CoordinateMode coordinateMode;
  TrackCallback cb;
  void* pUserData;
};

struct AttnOpts {
  AttnOpts() { SetDefaults(); }
  void SetDefaults();

  bool doppler;
  bool spatialize;
  bool azimuthOverride;
  float dopplerScale;
  float falloffBeginDistance;
  float maxDistance;
  std::uint32_t mixCategory;
  std::uint32_t location;
  std::uint16_t azimuth[2];
};

struct FadeOpts {
  FadeType fadeType = FADE_TYPE_LINEAR;
  float seconds = 0.0f;
  float targetAttenuation = 0.0f;
  bool cancelCallbacks = false;
};

struct StreamOpts {
  StreamOpts() { SetDefaults(); }
  void SetDefaults();

  StreamStatusCallback cbFunc;
  bool looping;
  bool exclusive;
  bool autoDuck;
  FadeOpts fadeInOpts;
  AttnOpts attnOpts;
  float volume;
  float pitch;
  float timeMult;
  std::int32_t priority;
  std::uint32_t streamCategory;
  void* pUserData;
};

struct BankLoadOpts {
  BankLoadCallback cbFunc = nullptr;
  bool asynchronous = true;
  void* pUserData = nullptr;
};

// A mix channel's automation kind; MIX_TYPE_INVALID marks a free slot.
enum SnapshotType : std::int32_t { MIX_TYPE_INVALID = -1, MIX_TYPE_COMBINE = 0, MIX_TYPE_REPLACE = 1 };

// One mix channel request of a mixer snapshot.
struct MixOpts {
  MixOpts() { SetDefaults(); }
  void SetDefaults();
  // Levels at most 1, times, multiplier and pitch at least 0.
  bool VerifyOpts() const;

  float absolute;        // level to set; negative = not given
  float defaultLevel;    // new default level of the channel (replace only); negative = keep
  float fxSend;          // new reverb send of the channel (replace only); negative = keep
  float multiplier;      // level factor when absolute is not given
  float pitch;           // 0 or less pauses
  float attackSeconds;
  float releaseSeconds;  // combine only
  SnapshotType type;
  TULM::Common::guid128_t assetGuid;  // identifies a combine mix
  bool micLocationConditional;        // applies only to sounds in the other location than the listener
};

// A bank configuration record of the audio configuration, its name
// terminated.
struct AudioConfigBankAssetHeader {
  char bankName[33];
  std::uint32_t size;
  std::uint32_t quantity;
};

// Options of the audio system; the held allocator is referenced while held.
class SystemOpts {
 public:
  SystemOpts() = default;
  ~SystemOpts();
  SystemOpts(const SystemOpts&) = delete;
  SystemOpts& operator=(const SystemOpts&) = delete;

  void SetAllocator(KZ::Allocator::IAllocator* allocator);
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

  bool m_useBankSlotMechanism = false;
  std::uint32_t m_heapSize = 81920;

 private:
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
};

}  // namespace TULM::Audio
