#pragma once
// The game's side of the cinematic sequence library: brackets a cinematic
// (the time-of-day clock nearly stopped, the HUD hidden, player control
// taken, the world's actors and physics disabled), serves the library's
// actor, stream, screen-effect and script-event callbacks, shows the two
// title lines, hands over subtitles captured in the audio stream and lets
// the player skip. Every call is also kept with its arguments and the time
// it came at, and reported on the "Cinematic" channel.
#include <cstddef>
#include <cstdint>

#include "cinematics/quorl_interface.h"
#include "foundation/locale/locale_format.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "platform/thread/mutex.h"

struct ZpClump;

namespace TULM::Locale {
class TextOverlayFile;
}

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
  // The closing fade to black of the last sequence has been started.
  static constexpr std::uint32_t kFlagClosingFadeStarted = 0x001;
  // The world's actors and physics are disabled.
  static constexpr std::uint32_t kFlagActorsDisabled = 0x010;
  // Raw subtitle data from the audio stream is waiting.
  static constexpr std::uint32_t kFlagRawSubtitleData = 0x200;
  // The skip button (controller 0).
  static constexpr std::uint16_t kSkipButton = 0x20;
  // Consecutive idle answers of the stream manager that end a cinematic.
  static constexpr std::uint32_t kIdleTicksToStop = 5;
  // Room in the disabled-actor list.
  static constexpr std::uint32_t kMaxDisabledAnimateds = 200;
  // The first word of a subtitle block (the bytes "1BOT").
  static constexpr std::uint32_t kSubtitleMagic = Locale::Format::kSubtitleBlockChunkID;
  // The user-data kind that carries a subtitle block.
  static constexpr std::uint32_t kUserDataSubtitles = 3;
  // Longest stream name a script event or a sequence builds.
  static constexpr std::size_t kMaxStreamPath = 128;
  // The time-of-day clock's scale while a cinematic runs (nearly still).
  static constexpr float kFrozenTimeScale = 1e-6f;
  // Frame limits in video fields, during a cinematic and in play.
  static constexpr unsigned kIgcMaxFrameFields = 10;
  static constexpr unsigned kGameMaxFrameFields = 5;
  // The closing fade of the last sequence starts this long before its end.
  static constexpr float kClosingFadeSeconds = 0.5f;
  // The group forced to dispatch for a sequence stream that cannot be found.
  static constexpr std::uint32_t kUnknownStreamGroup = 0xBADBADBA;
  // The stream messages a sequence's own streams send to their instance.
  static constexpr std::uint32_t kStreamMessageMask = 0x0E;
  // The animated flag script event 7 sets on the disabled actors.
  static constexpr std::uint32_t kAnimatedFlagIgcEvent = 0x20;

  // The path of a sequence's stream `name` in the folder named after the
  // instance's own stream file: "<folder>\<name>.str". False (nothing
  // written) for a name that is empty, too long, climbs with "..", names a
  // drive or starts at the root.
  static bool BuildStreamPath(const char* folderStream, const char* name, char (&out)[kMaxStreamPath]);
  // Shows a subtitle table's entries through the subtitle manager.
  void ProcessTextOverlayFile(const Locale::TextOverlayFile& file);

  // The user data the sound layer hands to audioUserDataCallbackImpl.
  struct UserData {
    std::uint32_t kind;
    const void* block;
    std::uint32_t size;
  };

  // The subtitle block the sound thread captured: one slot under its lock.
  // A copy starts with an empty slot of its own.
  struct RawSubtitleSlot {
    RawSubtitleSlot() = default;
    RawSubtitleSlot(const RawSubtitleSlot&) {}
    RawSubtitleSlot& operator=(const RawSubtitleSlot& other);
    ~RawSubtitleSlot();
    void Release();

    KZ::Thread::Mutex lock;
    void* mpRawSubtitleData = nullptr;
    std::int32_t muiRawSubtitleDataSize = 0;
    std::int32_t muiRawSubtitleBufferSize = 0;
    // Set by the capture; the main thread mirrors it into flag 0x200.
    bool waiting = false;
  };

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

  // Cancels the loading of the object starting a cinematic; a cancelled
  // start lifts its black and gives control back when it took it. The
  // starting object is forgotten in any case.
  void forcedWithdrawFromStartingIGC();
  void cachePlayerClump();
  void setHasDisabledPlayerControl() { SetFlag(kFlagPlayerControlDisabled, true); }
  void setHasHiddenHUD() { SetFlag(kFlagHUDHidden, true); }
  void setIGCStartingObj(Framework::Base* object) { mpIGCStartingObj = object; }
  bool isIGCRequested() const { return mpIGCStartingObj != nullptr; }
  void resumeGameTime();
  void setFadeUpOnStreamLoadComplete(bool fadeUp);
  // The title lines of the running cinematic (lines 1 and 2).
  const char* GetTitleLine(int line) const;
  // Whether a captured subtitle block waits for the next startIGC (main thread).
  bool HasRawSubtitleData();
  void setIsIGCPending(bool pending) { SetFlag(kFlagIGCPending, pending); }
  // A chained instance took over from the one whose last sequence faded
  // out: its own last sequence fades, and it may be skipped, anew.
  void nextInstanceStarted() { SetFlag(kFlagClosingFadeStarted, false); }
  bool isIGCPending() const { return (muiFlags & kFlagIGCPending) != 0; }
  // A sequence is playing, or a cinematic is pending.
  static bool InGameCinematicRuns();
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

  float mfGameTimeScale = 1.0f;
  float mfApparentTimeScale = 1.0f;
  std::uint32_t muiStreamIdleTickCount = 0;
  std::uint32_t muiStartIGCCount = 0;
  ZpClump* mpPlayerClump = nullptr;
  std::uint32_t muiFlags = 0;
  std::uint32_t muiNumHudHides = 0;
  std::uint32_t muiSubtitleSessionNumber = 0;
  // The object starting an in-game cinematic, or null.
  Framework::Base* mpIGCStartingObj = nullptr;

  // The one instance, for the whole run.
  static QuorlInterfaceProject smInterface;

 private:
  void SetFlag(std::uint32_t flag, bool on) { muiFlags = on ? (muiFlags | flag) : (muiFlags & ~flag); }
  void StopSubtitles();
  void HideTitleLines();
  // Takes the captured subtitle block (if any) and shows it when the options allow.
  void TakeRawSubtitleData();
  // Hands the disabled group's items, doors and phones their enable state.
  static void SetGroupPropsEnabled(bool enabled);
  void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The actor's place among those initActor was given, or -1.
  int FindActor(const Framework::Animated* actor) const;

  Call m_calls[kMaxCalls];
  std::uint32_t m_numCalls = 0;
  float m_clock = 0.0f;
  bool m_ownClock = false;
  bool m_quiet = false;
  SafePtr<Framework::Animated> m_actors[kMaxActors];
  String msTitleTextLine1;
  String msTitleTextLine2;
  SafePtr<Framework::Animated> m_disabledAnimateds[kMaxDisabledAnimateds];
  std::uint32_t m_numDisabledAnimateds = 0;
  RawSubtitleSlot m_rawSubtitles;
};

}  // namespace TULM::Modules
