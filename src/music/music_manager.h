#pragma once
// The game's front to the interactive-music engine: one music stream whose
// map and names file are registered with the engine, whose track plays a
// streamed music file; event names become event numbers through the names
// file; events, control values and the mixer's music volume are forwarded;
// everything is torn down at level close and shutdown. Game code reaches it
// through the static facade MusicManager (stream index 0). Main thread only.
#include <cstddef>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace Fennic {
class IFennicTrack;
}

namespace TULM::Audio {

struct MusicOpts {
  MusicOpts() { SetDefaults(); }
  void SetDefaults() { mixCategory = 0; }

  std::uint32_t mixCategory;
};

inline constexpr int kMusicTrackHandle = 0x11000001;
inline constexpr std::size_t kMusicNameBlock = 64;   // a name keeps at most 63 characters
inline constexpr std::size_t kMusicTokenLength = 255;
inline constexpr std::size_t kTerminatedNames = static_cast<std::size_t>(-1);

// Reads a names file of size bytes (it need not be terminated): "numevents"
// (any case), a count N >= 1, then up to N name:number tokens; each is handed
// to add(name, number, context) with the name cut to 63 characters. The
// number of tokens handed over, or -1 when the text does not start as a
// names file.
int ParseMusicNames(const char* text, std::size_t size, void (*add)(const char* name, int number, void* context),
                    void* context);

class AMusicManager : public Singleton<AMusicManager> {
 public:
  enum StreamState : std::int32_t {
    STREAM_SILENT = 0,
    STREAM_PAUSED = 1,
    STREAM_PLAY = 2,
    STREAM_FADE_OUT = 3,
    STREAM_FADE_IN = 4,
    STREAM_INVALID_STATE = 5,
  };

  class MusicStream {
   public:
    struct Event {
      char* name;  // a block of kMusicNameBlock bytes from the stream's allocator
      int number;
    };

    void Reset();
    bool Claim(KZ::Allocator::IAllocator* allocator, void* map, void* names, const MusicOpts& opts,
               std::size_t namesSize);
    void Release();
    // Reads at most namesSize bytes, and never past a terminator.
    bool PopulateEventMap(const char* names, std::size_t namesSize);
    // The number of a name, or -1.
    int FindEvent(const char* name) const;
    void AddEvent(const char* name, int number);

    int m_nStreamBufferIndex = 0;
    StreamState m_eState = STREAM_SILENT;
    StreamState m_ePrePauseState = STREAM_SILENT;
    void* m_pMapfile = nullptr;
    void* m_pNamefile = nullptr;
    bool m_bStreamClaimed = false;
    float m_fVolume = -1.0f;
    std::uint8_t m_uControlValue = 0;
    float m_fAuxAttenuation = 1.0f;
    Fennic::IFennicTrack* m_pFennicTrack = nullptr;
    int m_nFennicTrackID = kMusicTrackHandle;
    Array<Event>* m_pEventMap = nullptr;
    MusicOpts m_musicOpts;
    KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  };

  AMusicManager() = default;
  ~AMusicManager() override;
  AMusicManager(const AMusicManager&) = delete;
  AMusicManager& operator=(const AMusicManager&) = delete;

  bool Init(KZ::Allocator::IAllocator* allocator);
  bool Shutdown();
  bool LevelClose();
  bool Update();
  // The map image holds mapSize bytes and is validated against them first;
  // namesSize bounds the names text (kTerminatedNames: it ends at its terminator).
  bool InitStream(void* map, void* names, const char* musicfile, const MusicOpts& opts, int& index,
                  std::uint32_t mapSize, std::size_t namesSize = kTerminatedNames);
  bool DestroyStream(int index);
  bool StopStream(int index);
  bool ResumeStream(int index);
  bool StopAll();
  bool DestroyAll();
  bool SetVolume(int index, float volume);
  bool Event(int index, unsigned id);
  bool Event(int index, const char* name);
  bool GetEvent(int index, const char* name, int& id) const;
  bool ControlMessage(int index, unsigned value);
  std::uint32_t GetTimeRemaining() const;
  bool SetMixCategory(int index, unsigned category);
  int LookupFennicHandle(int index) const;
  bool IsValidStream(int index) const { return index == 0; }
  bool IsActiveStream(int index) const { return index == 0 && m_pStream[0].m_eState != STREAM_SILENT; }
  bool UpdateVolumes();
  int GetAvailableBufIndex() const { return m_pStream[0].m_bStreamClaimed ? -1 : 0; }

  bool IsPrimed() const { return m_bStreamInitialized; }
  const MusicStream& Stream() const { return m_pStream[0]; }

 private:
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  MusicStream m_pStream[1];
  bool m_bSystemInitialized = false;
  bool m_bStreamInitialized = false;
  float m_fSystemVolume = 0.0f;
  int m_nNextStreamID = 1;
  void* m_pStreamCache = nullptr;
};

class MusicManager {
 public:
  static bool Prime(void* map, void* names, const char* musicfile, const MusicOpts& options, std::uint32_t mapSize,
                    std::size_t namesSize = kTerminatedNames);
  static bool Event(const char* name);
  static bool Event(int index);
  // True and the index when the event exists.
  static bool GetEvent(const char* name, int& index);
  static bool ControlMessage(int value);
  static bool SetMixCategory(std::uint32_t categoryHash);
  static std::uint32_t GetTimeRemaining();
  // Destroys the music stream, not only stops it.
  static bool StopAll();
};

}  // namespace TULM::Audio
