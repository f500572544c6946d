#pragma once
// Message handler of face creation: it owns the face-creation object's life.
// It creates the object, steps it on every UI tick and watches its state:
// the in-game screen fades to black as loading starts, the screen is told
// when the face is ready, and once the object has unloaded the handler
// deletes it and then itself. One exists at a time; the face-creation
// screen creates it, the front end too (for a new game).
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/animated_entity.h"
#include "framework/core/event_handler.h"

namespace TULM::Pelvan {
class Pelvan;
}

namespace TULM::UI {

class UIPelvanScreen;

class PelvanEventHandler : public PXD::CEventHandler, public Singleton<PelvanEventHandler> {
 public:
  static constexpr std::int32_t kDefaultIdleAnimationId = static_cast<std::int32_t>(0x81A3551Au);
  static constexpr const char* kDataStreamName = "wb_pelvan_final";
  // The movie's 3D control that shows the preview character.
  static constexpr const char* kPreviewEntityName = "pelvan_player";
  // Score values that lift the randomiser's limits (the first at least the second).
  static constexpr std::uint32_t kCheatScoreA = 0x6C6F8186;
  static constexpr std::uint32_t kCheatScoreB = 0x7AB86076;
  // Player flag set when the in-game face creation has ended.
  static constexpr int kPlayerFlagPelvanDone = 48;

  // Links the UI tick and creates the face-creation object (state Movie).
  explicit PelvanEventHandler(UIPelvanScreen* screen = nullptr);
  // Unlinks the UI tick; an object still held is deleted with it.
  ~PelvanEventHandler() override;
  PelvanEventHandler(const PelvanEventHandler&) = delete;
  PelvanEventHandler& operator=(const PelvanEventHandler&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  UIPelvanScreen* GetScreen() const { return m_pScreen; }
  void SetScreen(UIPelvanScreen* screen) { m_pScreen = screen; }
  Pelvan::Pelvan* GetPelvan() const { return m_pPelvan; }
  std::int32_t GetPrevState() const { return m_ePrevState; }

  // Movie → PreInitialize: the object starts loading.
  void InitializePelvan();
  // The randomiser stays limited unless both cheat scores exist and the
  // first is at least the second.
  void InitializePelvanCheat();
  // Replaces the lifetime manager's character by one of the current face,
  // baked when asked. Only with the object ready.
  void SynchPelvanConfiguration(bool bake);
  // Unloads the face-creation assets (state Unloading); the in-game screen
  // also fades back and gives the HUD, subtitles and logic back.
  void EndPelvan();
  void PlayAnimation(const char* name);
  void SetIdleAnimation(const char* name);
  void HidePelvanEntity();
  // The preview character of the movie's 3D view (found by the custom 3D
  // controls under "pelvan_player").
  void SetPelvanEntity(Framework::Animated* entity) { m_pPelvanEntity = entity; }
  Framework::Animated* GetPelvanEntity() const { return m_pPelvanEntity.Get(); }
  std::int32_t GetIdleAnimationId() const { return m_IdleAnimationId; }

  // The object is ready, or its data cannot arrive (the front end then goes
  // on without a new face).
  bool IsPelvanReady() const;
  // The object reached Ready.
  bool IsObjectReady() const;
  // The load failed or its data cannot arrive.
  bool LoadFailed() const { return m_bLoadFailed; }
  // Face creation has ended: no object, or it has unloaded.
  bool IsEnded() const;

  // Hosts that bring the face data by other means than its streams (tests)
  // clear this: then a missing or idle stream does not end the load.
  static inline bool s_bMissingStreamFailsLoad = true;

 private:
  void CreatePelvan();
  void SetUpPreview();
  void RunningTick();
  bool InGame() const;

  UIPelvanScreen* m_pScreen;
  std::int32_t m_ePrevState;
  SafePtr<Framework::Animated> m_pPelvanEntity;
  std::int32_t m_IdleAnimationId = kDefaultIdleAnimationId;
  Pelvan::Pelvan* m_pPelvan = nullptr;
  bool m_bLoadFailed = false;
  bool m_bEnding = false;
};

}  // namespace TULM::UI
