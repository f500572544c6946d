#pragma once
// The cinematic player: a fixed pool of sequences, a queue of start requests
// that cannot run yet, the per-frame tick, the time scale that keeps the
// sequence clock on its soundtrack, and the registry of loaded binaries.
#include <cstddef>
#include <cstdint>

#include "cinematics/sequence.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Quorl {

class Quorl {
 public:
  static constexpr int kMaxSequences = 16;
  static constexpr int kMaxQueuedSequences = 8;
  static constexpr std::uint32_t kMaxLoadedSequenceBins = 256;
  static constexpr float kMinTimeScale = 0.5f;
  static constexpr float kMaxTimeScale = 2.0f;
  static constexpr float kTimeScaleSlack = 0.016666668f;

  // A function a voidCallback operation may call, with that operation.
  using VoidCallback = void (*)(const Operation* op);
  static constexpr int kMaxVoidCallbacks = 16;

  static void initialize();
  static void terminate();
  static Sequence* start(const SequenceParams& params);
  static void stop();
  static void simulate(float dt);
  static void adjustTimeScale(float dt);
  static void display() {}

  // Validates and fixes up a master of `dataSize` loaded bytes in place and
  // registers its binaries; null (reported, nothing registered) when the
  // master is refused. A refused binary is reported and left out.
  static SequenceMaster* parseResource(SequenceMaster* master, std::size_t dataSize);
  // A binary on its own (bounded by its own size): validated, fixed up, registered.
  static SequenceBin* parseResource(SequenceBin* bin);
  static void freeResource(SequenceBin* bin);
  static SequenceBin* getSequenceBin(const char* name);
  static SequenceBin* getSequenceBinFromId(std::uint32_t id);

  // The callback table of voidCallback designators (0 is never a designator).
  // Registering a designator again replaces its function; false when the
  // table is full or the designator is 0.
  static bool registerVoidCallback(std::uint32_t designator, VoidCallback fn);
  static void unregisterVoidCallback(std::uint32_t designator);
  static VoidCallback findVoidCallback(std::uint32_t designator);

  // Where the library reports refused data and refused additions.
  static KZ::Core::Debug::Channel& ReportChannel();

  // An in-game cinematic is running (read by the frame for the render flag
  // and by the controller port lock).
  static inline bool smbIsIGCRunning = false;
  // It has an audio stream.
  static inline bool smbIsIGCRunningWithAudio = false;
  static inline bool smbInsideSim = false;
  static inline float smTimeScale = 1.0f;

  static Sequence saSequenceList[kMaxSequences];
  static inline SequenceParams smaQueuedSequences[kMaxQueuedSequences];
  static inline int smQueuedSequencesCount = 0;

  static inline SequenceBin* smapLoadedSequenceBinList[kMaxLoadedSequenceBins] = {};
  static inline std::uint32_t smLoadedSequenceBinCount = 0;

  // An event callback slot the library never calls; the game's event handling may.
  static inline void (*smQuorlEventCbfn)(int type, int value, const char* text) = nullptr;

 private:
  static bool registerBin(SequenceBin* bin);

  struct VoidCallbackEntry {
    std::uint32_t designator;
    VoidCallback fn;
  };
  static inline VoidCallbackEntry smaVoidCallbacks[kMaxVoidCallbacks] = {};
};

}  // namespace TULM::Quorl
