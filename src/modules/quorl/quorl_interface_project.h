#pragma once
// The game's side of the cinematic sequence library. For now a recording
// implementation of the cinematic interface: every call is kept with its
// arguments and the time it came at, and reported on the "Cinematic"
// channel. It moves actors on their entities (positions and matrices), keeps
// the running flags of the library, and otherwise answers as a game with
// nothing else to offer: no terrain hit, no soundtrack position, streams
// always loaded, no skip. It also keeps the state a starting cinematic
// leaves on it (the object starting it and the flag word others read).
#include <cstddef>
#include <cstdint>

#include "cinematics/quorl_interface.h"
#include "foundation/safe_ptr.h"

namespace TULM::Framework {
class Base;
}

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

class RenderToTexture;

// The family picture a cinematic's actor event asks for; deleting the
// manager deletes the picture.
struct FamilyPictureManager {
  FamilyPictureManager();
  ~FamilyPictureManager();
  FamilyPictureManager(const FamilyPictureManager&) = delete;
  FamilyPictureManager& operator=(const FamilyPictureManager&) = delete;

  RenderToTexture* m_pRenderToTexture = nullptr;
};

class QuorlInterfaceProject : public Quorl::QuorlInterface {
 public:
  // muiFlags.
  // Player control was disabled by a starting cinematic.
  static constexpr std::uint32_t kFlagPlayerControlDisabled = 0x002;
  // The HUD was hidden for a starting cinematic.
  static constexpr std::uint32_t kFlagHUDHidden = 0x004;
  // A cinematic is pending (the port lock opens no popup while it is set).
  static constexpr std::uint32_t kFlagIGCPending = 0x020;
  // The event scheduler was pushed for the cinematic.
  static constexpr std::uint32_t kFlagPushedEventScheduler = 0x040;

  // One recorded call.
  struct Call {
    float time;
    char text[120];
  };
  static constexpr std::uint32_t kMaxCalls = 512;
  static constexpr int kMaxActors = 16;

  void initialize() override;
  void terminate() override;
  void startIGC(Quorl::QuorlInstance* instance) override;
  void stopIGC() override;
  void start(Quorl::Sequence* sequence) override;
  void stop(Quorl::QuorlInstance* instance, bool interrupted) override;
  bool interrupt(Quorl::QuorlInstance* instance, bool force) override;
  void tick(Quorl::QuorlInstance* instance, float dt) override;
  void enableActors() override;
  void disableActors() override;
  void enablePlayerControl() override;
  void disablePlayerControl() override;
  bool castRayWorldTerrain(const float (&from)[4], const float (&to)[4], float (&hitPos)[4],
                           float (&hitNormal)[4]) override;
  void quorlStream(Quorl::QuorlInstance* instance, const char* name, std::uint32_t mode,
                   std::uint32_t& handle) override;
  void initActor(Framework::Animated* actor, const char* name) override;
  bool isPossessed(Framework::Animated* actor) override;
  void dispossess(Framework::Animated* actor) override;
  void getActorPos(Framework::Animated* actor, float* pos) override;
  void setActorPos(Framework::Animated* actor, float* pos) override;
  void getActorMat(Framework::Animated* actor, float (&mat)[4][4]) override;
  void setActorMat(Framework::Animated* actor, const float (&mat)[4][4]) override;
  void tickActor(Framework::Animated* actor, float dt, bool translationDone, bool sequenceStarting) override;
  void activateHeadTracking(Framework::Animated* actor) override;
  void deactivateHeadTracking(Framework::Animated* actor) override;
  void setHeadTrackingLookAtPos(Framework::Animated* actor, float* pos) override;
  float getActorScale(Framework::Animated* actor) override;
  void setActorScale(Framework::Animated* actor, float scale) override;
  float getAnimSpeed(Framework::Animated* actor) override;
  void setAnimSpeed(Framework::Animated* actor, float speed) override;
  void registerJawMod(Framework::Animated* actor, void* boneMod) override;
  void unregisterJawMod(Framework::Animated* actor, void* boneMod) override;
  void actorEvent(Framework::Animated* actor, int type, int value, const char* text) override;
  void initCamera() override;
  void stopCamera() override;
  void letterBoxOn(float seconds) override;
  void letterBoxOff(float seconds) override;
  void blurStart(bool a, bool hold, float seconds) override;
  void blurStop(float seconds) override;
  void blurSetIntensity(float intensity) override;
  void blurSetColor(float r, float g, float b) override;
  void bloomStart(bool a, bool hold, float seconds) override;
  void bloomStop(float seconds) override;
  void bloomSetIntensity(float intensity) override;
  void bloomSetColor(float r, float g, float b) override;
  void depthStart(bool a, bool hold, float seconds) override;
  void depthStop(float seconds) override;
  void depthSetIntensity(float intensity) override;
  void depthSetColor(float r, float g, float b) override;
  void depthSetDistance(float distance) override;
  void screenFadeIn(float r, float g, float b, float seconds) override;
  void screenFadeOut(float r, float g, float b, float seconds) override;
  void hudHide() override;
  void hudShow() override;
  void event(int type, int value, const char* text) override;
  bool getMillisecondPostion(Quorl::QuorlInstance* instance, int& ms) override;
  void audioUserDataCallbackImpl(void* data) override;
  bool isStreamLoadDone() override;
  void cleanupFamilyPictureManager() override;

  void cachePlayerClump() {}
  void setIsIGCPending(bool pending) { SetFlag(kFlagIGCPending, pending); }
  bool isIGCPending() const { return (muiFlags & kFlagIGCPending) != 0; }
  void setHasPushedEventScheduler(bool pushed) { SetFlag(kFlagPushedEventScheduler, pushed); }
  bool hasPushedEventScheduler() const { return (muiFlags & kFlagPushedEventScheduler) != 0; }

  // The recording: the calls kept (the newest kMaxCalls), oldest first.
  std::uint32_t NumCalls() const { return m_numCalls < kMaxCalls ? m_numCalls : kMaxCalls; }
  const Call& GetCall(std::uint32_t i) const;
  // Calls made since the recording began (also those no longer kept).
  std::uint32_t TotalCalls() const { return m_numCalls; }
  void ClearCalls() { m_numCalls = 0; }
  // The time calls are stamped with: the simulation clock, or a clock set here.
  void SetClock(float seconds) {
    m_clock = seconds;
    m_ownClock = true;
  }
  void UseSimulationClock() { m_ownClock = false; }
  // Calls are reported on the channel unless quiet.
  void SetQuiet(bool quiet) { m_quiet = quiet; }
  static KZ::Core::Debug::Channel& ReportChannel();

  // The picture of the running cinematic's "textureSnapAndShow", or null.
  FamilyPictureManager* m_pFamilyPictureManager = nullptr;
  // The two metamodel variables a cinematic switches on its actors.
  static constexpr std::uint32_t kIgcVariableA = 0xE143E67D;
  static constexpr std::uint32_t kIgcVariableB = 0xBE171EFB;
  // Longest first token of a picture event's text.
  static constexpr std::size_t kMaxEventToken = 20;

  // The object starting an in-game cinematic, or null.
  Framework::Base* mpIGCStartingObj = nullptr;
  std::uint32_t muiFlags = 0;
  std::uint32_t muiStartIGCCount = 0;

  // The one instance, for the whole run.
  static QuorlInterfaceProject smInterface;

 private:
  void SetFlag(std::uint32_t flag, bool on) { muiFlags = on ? (muiFlags | flag) : (muiFlags & ~flag); }
  void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The actor's place among those initActor was given, or -1.
  int FindActor(const Framework::Animated* actor) const;

  Call m_calls[kMaxCalls];
  std::uint32_t m_numCalls = 0;
  float m_clock = 0.0f;
  bool m_ownClock = false;
  bool m_quiet = false;
  SafePtr<Framework::Animated> m_actors[kMaxActors];
};

}  // namespace TULM::Modules
