#pragma once
// The sound, stream and music managers and the sequencer's module calls
// that the audio system opens, drives and closes. Their bodies come with
// the sound manager, stream and music issue; until then each opens, updates
// and closes doing nothing (the SoundManager, Ovrs, StreamManager and
// MusicManager facades keep recording meanwhile).
#include <cstdint>

#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Audio {

class Session;

class ASoundManager : public Singleton<ASoundManager> {
 public:
  bool Init(KZ::Allocator::IAllocator*) { return true; }
  bool Shutdown() { return true; }
  bool Update(float seconds);  // pumps the provider and returns finished voices
  bool StopAll();              // deactivates every listener, as a level close does
  bool LevelClose() { return true; }
  bool FreeAllInstancesFromSessions(Session*) { return true; }
};

class AStreamManager : public Singleton<AStreamManager> {
 public:
  bool Init() { return true; }
  bool Shutdown() { return true; }
  bool Update() { return true; }
  bool ShutdownMap() { return true; }
};

class AMusicManager : public Singleton<AMusicManager> {
 public:
  bool Init(KZ::Allocator::IAllocator*) { return true; }
  bool Shutdown() { return true; }
  bool Update() { return true; }
  bool LevelClose() { return true; }
};

// Tracks, performances and sequences.
inline bool Track_InitModule() { return true; }
inline void Track_ExitSession() {}
inline bool Sequence_InitModule() { return true; }
inline void Sequence_ExitModule() {}

}  // namespace TULM::Audio
