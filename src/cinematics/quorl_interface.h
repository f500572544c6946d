#pragma once
// The callback interface through which the cinematic library drives the
// game. The game installs its one implementation in smpInterface; while that
// is null the library skips every call that needs it (a sequence does not
// even start). Positions are four floats, matrices 4 x 4 with rows as axes
// and the fourth row the position.
#include <cstdint>

namespace TULM::Framework {
class Animated;
}

namespace TULM::Quorl {

class QuorlInstance;
class Sequence;

class QuorlInterface {
 public:
  virtual ~QuorlInterface() = default;
  virtual void initialize() = 0;
  virtual void terminate() = 0;
  virtual void startIGC(QuorlInstance* instance) = 0;
  virtual void stopIGC() = 0;
  virtual void start(Sequence* sequence) = 0;
  virtual void stop(QuorlInstance* instance, bool interrupted) = 0;
  virtual bool interrupt(QuorlInstance* instance, bool force) = 0;
  virtual void tick(QuorlInstance* instance, float dt) = 0;
  virtual void enableActors() = 0;
  virtual void disableActors() = 0;
  virtual void enablePlayerControl() = 0;
  virtual void disablePlayerControl() = 0;
  virtual bool castRayWorldTerrain(const float (&from)[4], const float (&to)[4], float (&hitPos)[4],
                                   float (&hitNormal)[4]) = 0;
  // Mode 1 releases the master's stream; mode 0 loads it and stores its handle.
  virtual void quorlStream(QuorlInstance* instance, const char* name, std::uint32_t mode, std::uint32_t& handle) = 0;
  virtual void initActor(Framework::Animated* actor, const char* name) = 0;
  virtual bool isPossessed(Framework::Animated* actor) = 0;
  virtual void dispossess(Framework::Animated* actor) = 0;
  virtual void getActorPos(Framework::Animated* actor, float* pos) = 0;
  virtual void setActorPos(Framework::Animated* actor, float* pos) = 0;
  virtual void getActorMat(Framework::Animated* actor, float (&mat)[4][4]) = 0;
  virtual void setActorMat(Framework::Animated* actor, const float (&mat)[4][4]) = 0;
  virtual void tickActor(Framework::Animated* actor, float dt, bool translationDone, bool sequenceStarting) = 0;
  virtual void activateHeadTracking(Framework::Animated* actor) = 0;
  virtual void deactivateHeadTracking(Framework::Animated* actor) = 0;
  virtual void setHeadTrackingLookAtPos(Framework::Animated* actor, float* pos) = 0;
  virtual float getActorScale(Framework::Animated* actor) = 0;
  virtual void setActorScale(Framework::Animated* actor, float scale) = 0;
  virtual float getAnimSpeed(Framework::Animated* actor) = 0;
  virtual void setAnimSpeed(Framework::Animated* actor, float speed) = 0;
  virtual void registerJawMod(Framework::Animated* actor, void* boneMod) = 0;
  virtual void unregisterJawMod(Framework::Animated* actor, void* boneMod) = 0;
  virtual void actorEvent(Framework::Animated* actor, int type, int value, const char* text) = 0;
  virtual void initCamera() = 0;
  virtual void stopCamera() = 0;
  virtual void letterBoxOn(float seconds) = 0;
  virtual void letterBoxOff(float seconds) = 0;
  virtual void blurStart(bool a, bool hold, float seconds) = 0;
  virtual void blurStop(float seconds) = 0;
  virtual void blurSetIntensity(float intensity) = 0;
  virtual void blurSetColor(float r, float g, float b) = 0;
  virtual void bloomStart(bool a, bool hold, float seconds) = 0;
  virtual void bloomStop(float seconds) = 0;
  virtual void bloomSetIntensity(float intensity) = 0;
  virtual void bloomSetColor(float r, float g, float b) = 0;
  virtual void depthStart(bool a, bool hold, float seconds) = 0;
  virtual void depthStop(float seconds) = 0;
  virtual void depthSetIntensity(float intensity) = 0;
  virtual void depthSetColor(float r, float g, float b) = 0;
  virtual void depthSetDistance(float distance) = 0;
  // Covers the screen with the colour; the game sends iMsgFadeComplete when done.
  virtual void screenFadeIn(float r, float g, float b, float seconds) = 0;
  // Removes the cover.
  virtual void screenFadeOut(float r, float g, float b, float seconds) = 0;
  virtual void hudHide() = 0;
  virtual void hudShow() = 0;
  virtual void event(int type, int value, const char* text) = 0;
  // True with the soundtrack position in milliseconds.
  virtual bool getMillisecondPostion(QuorlInstance* instance, int& ms) = 0;
  virtual void audioUserDataCallbackImpl(void* data) = 0;
  virtual bool isStreamLoadDone() = 0;
  // Deletes the family picture a sequence's actor event made, if any.
  virtual void cleanupFamilyPictureManager() = 0;

  // The sound system's user-data callback: forwards to the installed interface.
  static void audioUserDataCallback(void* data);

  static inline QuorlInterface* smpInterface = nullptr;
};

}  // namespace TULM::Quorl
