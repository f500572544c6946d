// The recording cinematic interface: each call kept and reported with its
// arguments; actors moved on their entities.
#include "modules/quorl/quorl_interface_project.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cinematics/quorl.h"
#include "cinematics/quorl_instance.h"
#include "engine/core/matrix.h"
#include "framework/core/animated_entity.h"
#include "foundation/hash.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/igc/render_to_texture.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

using Framework::Animated;

QuorlInterfaceProject QuorlInterfaceProject::smInterface;

namespace {

// A printable name of an actor: its instance id's first word.
unsigned ActorId(const Animated* actor) { return actor != nullptr ? actor->GetInstanceId().m_data[0] : 0u; }

const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

KZ::Core::Debug::Channel& QuorlInterfaceProject::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Cinematic");
  return channel;
}

void QuorlInterfaceProject::Record(const char* format, ...) {
  Call& call = m_calls[m_numCalls % kMaxCalls];
  call.time = m_ownClock ? m_clock : Time::g_simTimeElapsedInSec;
  va_list args;
  va_start(args, format);
  std::vsnprintf(call.text, sizeof call.text, format, args);
  va_end(args);
  ++m_numCalls;
  if (!m_quiet) ReportChannel().Print("IGC %8.3f %s\n", call.time, call.text);
}

const QuorlInterfaceProject::Call& QuorlInterfaceProject::GetCall(std::uint32_t i) const {
  const std::uint32_t first = m_numCalls > kMaxCalls ? m_numCalls - kMaxCalls : 0;
  return m_calls[(first + i) % kMaxCalls];
}

int QuorlInterfaceProject::FindActor(const Animated* actor) const {
  if (actor == nullptr) return -1;
  for (int i = 0; i < kMaxActors; ++i) {
    if (m_actors[i].Get() == actor) return i;
  }
  return -1;
}

FamilyPictureManager::FamilyPictureManager() : m_pRenderToTexture(new RenderToTexture) {}

FamilyPictureManager::~FamilyPictureManager() { delete m_pRenderToTexture; }

void QuorlInterfaceProject::initialize() {
  Record("initialize()");
  cleanupFamilyPictureManager();
}

void QuorlInterfaceProject::cleanupFamilyPictureManager() {
  delete m_pFamilyPictureManager;
  m_pFamilyPictureManager = nullptr;
}

void QuorlInterfaceProject::terminate() {
  Record("terminate()");
  while (muiStartIGCCount > 0) stopIGC();
  for (SafePtr<Animated>& a : m_actors) a = nullptr;
  cleanupFamilyPictureManager();
}

void QuorlInterfaceProject::startIGC(Quorl::QuorlInstance* instance) {
  Record("startIGC(%s)", instance != nullptr ? "instance" : "null");
  if (muiStartIGCCount++ == 0) Quorl::Quorl::smbIsIGCRunning = true;
  // The cinematic a manual load set left pending has started: the pause menu may open again once it ends.
  setIsIGCPending(false);
  // A cinematic that stops the world lifts the black its start faded in.
  if (instance != nullptr && !instance->m_nonSequenceActorsActive) screenFadeOut(0.0f, 0.0f, 0.0f, 0.5f);
}

void QuorlInterfaceProject::stopIGC() {
  Record("stopIGC()");
  if (muiStartIGCCount == 0) return;
  if (--muiStartIGCCount == 0) {
    Quorl::Quorl::smbIsIGCRunning = false;
    Quorl::Quorl::smbIsIGCRunningWithAudio = false;
    Time::SetSimTimeScale(1.0f);
  }
}

void QuorlInterfaceProject::start(Quorl::Sequence* sequence) {
  const Quorl::SequenceBin* bin = sequence != nullptr ? sequence->mpSeqBin : nullptr;
  Record("start(\"%s\")", bin != nullptr ? bin->maName : "");
}

void QuorlInterfaceProject::stop(Quorl::QuorlInstance* instance, bool interrupted) {
  Record("stop(%s, %s)", instance != nullptr ? "instance" : "null", interrupted ? "interrupted" : "ended");
}

bool QuorlInterfaceProject::interrupt(Quorl::QuorlInstance*, bool force) {
  // The skip button arrives with the game's controls; a forced skip is recorded.
  if (force) Record("interrupt(force)");
  return false;
}

void QuorlInterfaceProject::tick(Quorl::QuorlInstance*, float) {}

void QuorlInterfaceProject::enableActors() { Record("enableActors()"); }
void QuorlInterfaceProject::disableActors() { Record("disableActors()"); }
void QuorlInterfaceProject::enablePlayerControl() { Record("enablePlayerControl()"); }
void QuorlInterfaceProject::disablePlayerControl() { Record("disablePlayerControl()"); }

bool QuorlInterfaceProject::castRayWorldTerrain(const float (&)[4], const float (&)[4], float (&)[4],
                                                float (&)[4]) {
  return false;
}

void QuorlInterfaceProject::quorlStream(Quorl::QuorlInstance*, const char* name, std::uint32_t mode,
                                        std::uint32_t& handle) {
  Record("quorlStream(\"%s\", %u, %u)", Text(name), mode, handle);
  if (mode == 1) handle = 0;
}

void QuorlInterfaceProject::initActor(Animated* actor, const char* name) {
  Record("initActor(0x%08X, \"%s\")", ActorId(actor), Text(name));
  if (actor == nullptr || FindActor(actor) >= 0) return;
  for (SafePtr<Animated>& a : m_actors) {
    if (a.Get() == nullptr) {
      a = actor;
      return;
    }
  }
}

bool QuorlInterfaceProject::isPossessed(Animated* actor) { return FindActor(actor) >= 0; }

void QuorlInterfaceProject::dispossess(Animated* actor) {
  Record("dispossess(0x%08X)", ActorId(actor));
  const int i = FindActor(actor);
  if (i >= 0) m_actors[i] = nullptr;
}

void QuorlInterfaceProject::getActorPos(Animated* actor, float* pos) {
  if (actor == nullptr || pos == nullptr) return;
  const ZwV3d p = actor->GetPosition();
  pos[0] = p.x;
  pos[1] = p.y;
  pos[2] = p.z;
}

void QuorlInterfaceProject::setActorPos(Animated* actor, float* pos) {
  if (actor == nullptr || pos == nullptr) return;
  Record("setActorPos(0x%08X, %.3f %.3f %.3f)", ActorId(actor), pos[0], pos[1], pos[2]);
  actor->SetPosition(ZwV3d{pos[0], pos[1], pos[2]});
}

void QuorlInterfaceProject::getActorMat(Animated* actor, float (&mat)[4][4]) {
  const ZwMatrix* m = actor != nullptr ? actor->GetMatrix() : nullptr;
  if (m == nullptr) return;
  const ZwV3d rows[4] = {m->right, m->up, m->at, m->pos};
  for (int r = 0; r < 4; ++r) {
    mat[r][0] = rows[r].x;
    mat[r][1] = rows[r].y;
    mat[r][2] = rows[r].z;
    mat[r][3] = r == 3 ? 1.0f : 0.0f;
  }
}

void QuorlInterfaceProject::setActorMat(Animated* actor, const float (&mat)[4][4]) {
  if (actor == nullptr) return;
  Record("setActorMat(0x%08X, at %.3f %.3f %.3f, pos %.3f %.3f %.3f)", ActorId(actor), mat[2][0], mat[2][1],
         mat[2][2], mat[3][0], mat[3][1], mat[3][2]);
  ZwMatrix m;
  m.right = ZwV3d{mat[0][0], mat[0][1], mat[0][2]};
  m.up = ZwV3d{mat[1][0], mat[1][1], mat[1][2]};
  m.at = ZwV3d{mat[2][0], mat[2][1], mat[2][2]};
  m.pos = ZwV3d{mat[3][0], mat[3][1], mat[3][2]};
  actor->SetMatrix(m);
}

void QuorlInterfaceProject::tickActor(Animated* actor, float dt, bool, bool sequenceStarting) {
  // The actor's own tick is unlinked while it is possessed: its animation runs from here.
  if (actor != nullptr && (dt != 0.0f || sequenceStarting)) actor->UpdateAnim(dt, true);
}

void QuorlInterfaceProject::activateHeadTracking(Animated* actor) {
  Record("activateHeadTracking(0x%08X)", ActorId(actor));
}
void QuorlInterfaceProject::deactivateHeadTracking(Animated* actor) {
  Record("deactivateHeadTracking(0x%08X)", ActorId(actor));
}
void QuorlInterfaceProject::setHeadTrackingLookAtPos(Animated* actor, float* pos) {
  if (pos != nullptr) Record("setHeadTrackingLookAtPos(0x%08X, %.3f %.3f %.3f)", ActorId(actor), pos[0], pos[1], pos[2]);
}

float QuorlInterfaceProject::getActorScale(Animated*) { return 1.0f; }
void QuorlInterfaceProject::setActorScale(Animated* actor, float scale) {
  Record("setActorScale(0x%08X, %.3f)", ActorId(actor), scale);
}
float QuorlInterfaceProject::getAnimSpeed(Animated*) { return 1.0f; }
void QuorlInterfaceProject::setAnimSpeed(Animated* actor, float speed) {
  Record("setAnimSpeed(0x%08X, %.3f)", ActorId(actor), speed);
}
void QuorlInterfaceProject::registerJawMod(Animated* actor, void*) { Record("registerJawMod(0x%08X)", ActorId(actor)); }
void QuorlInterfaceProject::unregisterJawMod(Animated* actor, void*) {
  Record("unregisterJawMod(0x%08X)", ActorId(actor));
}
void QuorlInterfaceProject::actorEvent(Animated* actor, int type, int value, const char* text) {
  Record("actorEvent(0x%08X, %d, %d, \"%s\")", ActorId(actor), type, value, Text(text));
  if (text == nullptr) return;
  Framework::MetaModelInstance* metamodel = actor != nullptr ? actor->GetMetaModelInstance() : nullptr;
  switch (type) {
    case 0:
      if (metamodel != nullptr) metamodel->ApplyTint(TULM::Common::HashString_SDBM(text));
      break;
    case 1:
      if (metamodel != nullptr) {
        const std::uint8_t on = std::atoi(text) != 0 ? 1 : 0;
        metamodel->SetVariable(kIgcVariableA, on);
        metamodel->SetVariable(kIgcVariableB, on);
      }
      break;
    case 2:
      if (metamodel != nullptr) metamodel->ApplyTexSwap(TULM::Common::HashString_SDBM(text));
      break;
    case 3: {
      if (m_pFamilyPictureManager == nullptr) m_pFamilyPictureManager = new FamilyPictureManager;
      // The first token, then the quad's four corners as twelve numbers.
      const char* at = text;
      while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
      char token[kMaxEventToken + 1] = {};
      std::size_t n = 0;
      while (at[n] != '\0' && at[n] != ' ' && at[n] != '\t' && at[n] != '\n' && at[n] != '\r' && n < kMaxEventToken) {
        token[n] = at[n];
        ++n;
      }
      if (strcasecmp(token, "textureSnapAndShow") != 0) break;
      float v[12] = {};
      if (std::sscanf(at + n, "%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                      &v[7], &v[8], &v[9], &v[10], &v[11]) != 12) {
        for (float& f : v) f = 0.0f;
      }
      RenderToTexture* picture = m_pFamilyPictureManager->m_pRenderToTexture;
      picture->init(actor, ZwV3d{v[0], v[1], v[2]}, ZwV3d{v[3], v[4], v[5]}, ZwV3d{v[6], v[7], v[8]},
                    ZwV3d{v[9], v[10], v[11]});
      picture->m_render = 1;
      break;
    }
    default:
      break;
  }
}
void QuorlInterfaceProject::initCamera() { Record("initCamera()"); }
void QuorlInterfaceProject::stopCamera() { Record("stopCamera()"); }
void QuorlInterfaceProject::letterBoxOn(float seconds) {
  Record("letterBoxOn(%.3f)", seconds);
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->lbx.Start(seconds, ScreenFX::DIRECTION_IN, true);
}
void QuorlInterfaceProject::letterBoxOff(float seconds) {
  Record("letterBoxOff(%.3f)", seconds);
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->lbx.Stop(seconds);
}
void QuorlInterfaceProject::blurStart(bool a, bool hold, float seconds) {
  Record("blurStart(%d, %d, %.3f)", a, hold, seconds);
}
void QuorlInterfaceProject::blurStop(float seconds) { Record("blurStop(%.3f)", seconds); }
void QuorlInterfaceProject::blurSetIntensity(float v) { Record("blurSetIntensity(%.3f)", v); }
void QuorlInterfaceProject::blurSetColor(float r, float g, float b) { Record("blurSetColor(%.3f %.3f %.3f)", r, g, b); }
void QuorlInterfaceProject::bloomStart(bool a, bool hold, float seconds) {
  Record("bloomStart(%d, %d, %.3f)", a, hold, seconds);
}
void QuorlInterfaceProject::bloomStop(float seconds) { Record("bloomStop(%.3f)", seconds); }
void QuorlInterfaceProject::bloomSetIntensity(float v) { Record("bloomSetIntensity(%.3f)", v); }
void QuorlInterfaceProject::bloomSetColor(float r, float g, float b) {
  Record("bloomSetColor(%.3f %.3f %.3f)", r, g, b);
}
void QuorlInterfaceProject::depthStart(bool a, bool hold, float seconds) {
  Record("depthStart(%d, %d, %.3f)", a, hold, seconds);
}
void QuorlInterfaceProject::depthStop(float seconds) { Record("depthStop(%.3f)", seconds); }
void QuorlInterfaceProject::depthSetIntensity(float v) { Record("depthSetIntensity(%.3f)", v); }
void QuorlInterfaceProject::depthSetColor(float r, float g, float b) {
  Record("depthSetColor(%.3f %.3f %.3f)", r, g, b);
}
void QuorlInterfaceProject::depthSetDistance(float d) { Record("depthSetDistance(%.3f)", d); }
// The sequences' colours are real colours (0 to 1 a channel); the fade takes
// them opaque, in the default context.
namespace {
ZwRGBA OpaqueColour(float r, float g, float b) {
  const auto channel = [](float v) {
    const float scaled = v * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(!(scaled > 0.0f) ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
  };
  return ZwRGBA{channel(r), channel(g), channel(b), 255};
}
}  // namespace

void QuorlInterfaceProject::screenFadeIn(float r, float g, float b, float seconds) {
  Record("screenFadeIn(%.3f %.3f %.3f, %.3f)", r, g, b, seconds);
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeIn(OpaqueColour(r, g, b), seconds, false, CONTEXT_DEFAULT);
}
void QuorlInterfaceProject::screenFadeOut(float r, float g, float b, float seconds) {
  Record("screenFadeOut(%.3f %.3f %.3f, %.3f)", r, g, b, seconds);
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeOut(OpaqueColour(r, g, b), seconds, false, CONTEXT_DEFAULT);
}
void QuorlInterfaceProject::hudHide() { Record("hudHide()"); }
void QuorlInterfaceProject::hudShow() { Record("hudShow()"); }
void QuorlInterfaceProject::event(int type, int value, const char* text) {
  Record("event(%d, %d, \"%s\")", type, value, Text(text));
}
bool QuorlInterfaceProject::getMillisecondPostion(Quorl::QuorlInstance*, int&) { return false; }
void QuorlInterfaceProject::audioUserDataCallbackImpl(void*) { Record("audioUserDataCallbackImpl()"); }
bool QuorlInterfaceProject::isStreamLoadDone() { return true; }

}  // namespace TULM::Modules
