/*
 * Runs a face-creation session by stepping the face object on UI ticks and comparing its state
 * with m_ePrevState, so that each reaction happens on a change of state. InitializePelvan moves
 * the object out of Movie, the change from ResetingDefaults to Ready binds the face model to the
 * preview character, and EndPelvan starts the unload. The tick that finds the object Unloaded
 * deletes the handler itself. The object is reached through its singleton, since m_pPelvan is set
 * only when this handler created it. A load that cannot finish sets m_bLoadFailed, which
 * IsPelvanReady counts as ready.
 */
#include "system/ui/pelvan_event_handler.h"

#include "facegen/pelvan.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "framework/core/animated_entity.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_custom_interface.h"
#include "system/ui/ui_pelvan_screen.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::UI {

namespace {

using State = Pelvan::Pelvan::State;

// The logic's pause reason of face creation, and the fade back into the game.
constexpr unsigned int kFacePauseReason = 0x10;
constexpr float kFadeBackSeconds = 0.5f;
constexpr ZwRGBA kBlack{0, 0, 0, 255};

}  // namespace

PelvanEventHandler::PelvanEventHandler(UIPelvanScreen* screen) : m_pScreen(screen), m_ePrevState(Pelvan::Pelvan::Movie) {
  LinkMsg(Vyx::iMsgVyxTick);
  CreatePelvan();
}

PelvanEventHandler::~PelvanEventHandler() {
  // The running tick is linked only while a one-off preview animation plays, but it is unlinked
  // here in case the handler goes during one.
  UnLinkMsg(Vyx::iMsgVyxTick);
  UnLinkMsg(PXD::iMsgRunningTick);
  if (m_pPelvan != nullptr) {
    // An object still loading keeps its streams until it is deleted.
    delete m_pPelvan;
    m_pPelvan = nullptr;
  }
}

void PelvanEventHandler::CreatePelvan() {
  // One face-creation object exists at a time: one made elsewhere is used.
  if (Pelvan::Pelvan* existing = Pelvan::Pelvan::GetSingletonPtr()) {
    // Left null to mark that this handler does not own the object: the deletes in the destructor
    // and in HandleEvents then leave it alone. Its present state becomes the starting point for
    // the comparisons in HandleEvents.
    m_pPelvan = nullptr;
    m_ePrevState = existing->GetState();
    return;
  }
  m_pPelvan = new Pelvan::Pelvan(UIScreenManager::GetServiceAllocator(), kDataStreamName, nullptr);
  m_ePrevState = Pelvan::Pelvan::Movie;
}

// A handler without a screen counts as not in game, so it skips the fades, the return of the HUD
// and logic, and the player flag.
bool PelvanEventHandler::InGame() const { return m_pScreen != nullptr && !m_pScreen->IsFrontEndScreenOpen(); }

void PelvanEventHandler::InitializePelvan() {
  Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr();
  // Loading can start only from Movie, so a second call changes nothing.
  if (pelvan == nullptr || pelvan->GetState() != Pelvan::Pelvan::Movie) return;
  pelvan->SetState(Pelvan::Pelvan::PreInitialize);
  m_ePrevState = Pelvan::Pelvan::PreInitialize;
  // Without its main stream the face data can never arrive.
  if (s_bMissingStreamFailsLoad && pelvan->GetMainStream() == 0) m_bLoadFailed = true;
}

void PelvanEventHandler::InitializePelvanCheat() {
  Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr();
  if (pelvan == nullptr) return;
  float a = 0.0f;
  float b = 0.0f;
  const Modules::ScoreKeeper* scores = Modules::ScoreKeeper::GetSingletonPtr();
  // Both values must be found before they are compared, so two missing scores do not pass as 0 >=
  // 0. Values of 5 and 5 lift the limit; 4 and 5 keep it.
  const bool unlocked = scores != nullptr && scores->GetScoreValue(kCheatScoreA, a) &&
                        scores->GetScoreValue(kCheatScoreB, b) && a >= b;
  pelvan->m_limitRandom = !unlocked;
}

void PelvanEventHandler::SynchPelvanConfiguration(bool bake) {
  Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr();
  Pelvan::PelvanLifetimeManager* lifetime = Pelvan::PelvanLifetimeManager::GetSingletonPtr();
  if (pelvan == nullptr || lifetime == nullptr || pelvan->GetState() != Pelvan::Pelvan::Ready) return;
  // The lifetime manager's old character is taken out before a new one is created from the same
  // manager's allocator. If creation returns null, the manager is left without a character and
  // nothing is baked.
  lifetime->SetPelvanCharacter(nullptr);
  Pelvan::PelvanCharacter* character = pelvan->CreatePelvanCharacter(lifetime->GetAllocator());
  lifetime->SetPelvanCharacter(character);
  if (bake && character != nullptr) pelvan->BakePelvanCharacter(character);
}

// May be called more than once: the preview is released only while it is held, the unload starts
// only if it has not started yet, and m_bEnding lets the return to the game run a single time.
void PelvanEventHandler::EndPelvan() {
  UnLinkMsg(PXD::iMsgRunningTick);
  // The preview must let go of the face's model before UnloadAssets below is called, or it would
  // still refer to a clump of the object being unloaded.
  if (Framework::Animated* preview = m_pPelvanEntity.Get()) {
    HidePelvanEntity();
    // The face's clump stays the face-creation object's.
    preview->AttachModel(static_cast<ZpClump*>(nullptr));
    m_pPelvanEntity = nullptr;
    // Deleted after the running tick, not under a caller that still holds it.
    PXD::CEventHandler::Delete(preview);
  }
  Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr();
  if (pelvan != nullptr && pelvan->GetState() != Pelvan::Pelvan::Unloading &&
      pelvan->GetState() != Pelvan::Pelvan::Unloaded) {
    pelvan->UnloadAssets();
    m_ePrevState = pelvan->GetState();
  }
  if (!InGame() || m_bEnding) return;
  m_bEnding = true;
  if (auto* fx = Modules::ScreenFX::GetSingletonPtr()) {
    // A fade of zero length sets the black at once, and the second call then clears it over half a
    // second.
    fx->ScreenFadeIn(kBlack, 0.0f, false, Modules::CONTEXT_FACE_CREATION);
    fx->ScreenFadeOut(kBlack, kFadeBackSeconds, false, Modules::CONTEXT_FACE_CREATION);
  }
  if (Modules::Qmhud* hud = Modules::Qmhud::GetSingletonPtr()) {
    hud->m_flags &= ~Modules::Qmhud::kFlagSpecialScreen;
    hud->UnSuppress(Modules::SUPPRESSROOT_PAUSE, Modules::HUDSUPPRESSOR_PELVAN, false);
  }
  if (Modules::SubtitleManager* subtitles = Modules::SubtitleManager::GetSingletonPtr()) subtitles->SetSuppress(false);
  PXD::MainLoop::Logic::Running(kFacePauseReason);
}

void PelvanEventHandler::SetUpPreview() {
  // The movie's 3D view shows the entity of its "pelvan_player" control.
  const Vyx::UICustomInterface* custom = Vyx::UICustomInterface::GetSingletonPtr();
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Common::guid128_t id;
  if (custom != nullptr && sim != nullptr && custom->FindEntityGuidByName(kPreviewEntityName, id)) {
    auto* object = static_cast<Framework::Base*>(sim->Find(id));
    // The found object may be of another class; the query by class id then gives no preview, and
    // the face goes on without one.
    m_pPelvanEntity = object != nullptr ? Framework::_QueryInterface<Framework::Animated>(object, Framework::Animated::kClassId)
                                        : nullptr;
  }
  Framework::Animated* preview = m_pPelvanEntity.Get();
  if (preview == nullptr) return;
  // The clump belongs to the face-creation object and is only lent to the preview; EndPelvan
  // detaches it again.
  if (const Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr()) preview->AttachModel(pelvan->GetClump());
  preview->ShowModel();
  preview->SetAnimation(m_IdleAnimationId, true, false);
}

void PelvanEventHandler::PlayAnimation(const char* name) {
  Framework::Animated* preview = m_pPelvanEntity.Get();
  // A one-off animation starts only from the idle one, so a request made while another is still
  // playing is dropped.
  if (preview == nullptr || name == nullptr || !preview->IsPlayingAnim(m_IdleAnimationId)) return;
  int state = 0;
  if (!preview->StateIdFromName(name, state)) return;
  preview->SetAnimation(state, false, false);
  // The running tick watches for the end of the animation and brings the idle one back.
  LinkMsgOnce(PXD::iMsgRunningTick);
}

void PelvanEventHandler::SetIdleAnimation(const char* name) {
  Framework::Animated* preview = m_pPelvanEntity.Get();
  if (name == nullptr) return;
  int state = 0;
  // The name is resolved by the preview itself, so without a preview, or with an unknown name, the
  // old idle animation stays.
  if (preview != nullptr ? !preview->StateIdFromName(name, state) : true) return;
  m_IdleAnimationId = state;
  // The new idle replaces whatever is playing, a one-off animation included.
  if (!preview->IsPlayingAnim(m_IdleAnimationId)) preview->SetAnimation(m_IdleAnimationId, true, false);
}

void PelvanEventHandler::HidePelvanEntity() {
  if (Framework::Animated* preview = m_pPelvanEntity.Get()) preview->HideModel();
}

void PelvanEventHandler::RunningTick() {
  Framework::Animated* preview = m_pPelvanEntity.Get();
  if (preview == nullptr) {
    UnLinkMsg(PXD::iMsgRunningTick);
    return;
  }
  // The link ends with the one-off animation. While the idle one is playing, the tick stays linked
  // and does nothing.
  if (!preview->IsPlayingAnim(m_IdleAnimationId) && preview->IsAnimDone()) {
    UnLinkMsg(PXD::iMsgRunningTick);
    preview->SetAnimation(m_IdleAnimationId, true, false);
  }
}

bool PelvanEventHandler::IsObjectReady() const {
  const Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr();
  return pelvan != nullptr && pelvan->GetState() == Pelvan::Pelvan::Ready;
}

bool PelvanEventHandler::IsPelvanReady() const { return IsObjectReady() || m_bLoadFailed; }

bool PelvanEventHandler::IsEnded() const {
  const Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr();
  return pelvan == nullptr || pelvan->GetState() == Pelvan::Pelvan::Unloaded;
}

void PelvanEventHandler::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    RunningTick();
    return;
  }
  if (!msg.IsMsg(Vyx::iMsgVyxTick)) return;
  Pelvan::Pelvan* pelvan = Pelvan::Pelvan::GetSingletonPtr();
  if (pelvan == nullptr) return;
  // The object is stepped first, so the state read below is this tick's result and m_ePrevState
  // still holds the one before.
  pelvan->Process();
  const std::int32_t state = pelvan->GetState();
  // Only the tick that enters Initializing sets the black; EndPelvan clears it.
  if (state == Pelvan::Pelvan::Initializing && m_ePrevState != Pelvan::Pelvan::Initializing && InGame()) {
    if (auto* fx = Modules::ScreenFX::GetSingletonPtr()) {
      fx->ScreenFadeIn(kBlack, 0.0f, false, Modules::CONTEXT_FACE_CREATION);
    }
  }
  // Data that cannot arrive: no stream to bring it, or the streams are idle
  // while the object still waits.
  if (s_bMissingStreamFailsLoad && !m_bLoadFailed && pelvan->IsWaiting() &&
      (state == Pelvan::Pelvan::Initializing || state == Pelvan::Pelvan::ResetingDefaults)) {
    const Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
    if (pelvan->GetMainStream() == 0 || streams == nullptr || streams->IsIdle()) {
      // The flag also closes the test above, so the screen hears of a failure found here once, not
      // on each tick.
      m_bLoadFailed = true;
      if (m_pScreen != nullptr) m_pScreen->OnPelvanLoadFailed();
    }
  }
  if (state == Pelvan::Pelvan::Ready && m_ePrevState == Pelvan::Pelvan::ResetingDefaults) {
    SetUpPreview();
    if (m_pScreen != nullptr) m_pScreen->OnPelvanReady();
  }
  if (state == Pelvan::Pelvan::Unloaded) {
    const bool inGame = InGame();
    delete m_pPelvan;
    m_pPelvan = nullptr;
    if (inGame) {
      if (Modules::Player* player = Modules::GetFirstPlayer()) {
        // The flags are packed 32 to a word: flag 48 is bit 16 of word 1, since 48 / 32 is 1 and
        // 48 % 32 is 16.
        player->m_PlayerFlags[kPlayerFlagPelvanDone / 32] |= 1u << (kPlayerFlagPelvanDone % 32);
      }
    }
    // The handler must have been created with new, and no member may be touched after this; the
    // return keeps m_ePrevState from being written below.
    delete this;
    return;
  }
  m_ePrevState = state;
}

}  // namespace TULM::UI
