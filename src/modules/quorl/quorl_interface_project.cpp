// The game's cinematic interface: the bracket around a cinematic, the
// library's callbacks, title lines, script events and captured subtitles;
// each call also kept and reported with its arguments.
#include "modules/quorl/quorl_interface_project.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_system.h"
#include "cinematics/quorl_manager.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "foundation/locale/text_overlay_file.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/toolkits/collision.h"
#include "framework/toolkits/group_manager.h"
#include "modules/door/door.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/quorl/sequence_instance.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/sentient/sentient.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "physics/havok_manager.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/text_overlay.h"
#include "system/ui/ui_game_data.h"

#include "cinematics/quorl.h"
#include "cinematics/quorl_instance.h"
#include "engine/core/matrix.h"
#include "framework/core/animated_entity.h"
#include "foundation/hash.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/igc/render_to_texture.h"
#include "modules/worldgraph/world_graph_manual_load_set.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

using Framework::Animated;

// One static instance serves the whole game, so its fields carry over from one cinematic to the
// next unless a method here resets them.
QuorlInterfaceProject QuorlInterfaceProject::smInterface;

namespace {

// A printable name of an actor: its instance id's first word.
unsigned ActorId(const Animated* actor) { return actor != nullptr ? actor->GetInstanceId().m_data[0] : 0u; }

// Lets a null string be recorded as an empty one, since passing null for %s is undefined.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

// The channel is built on first use, so it is there even for a call made while other statics are
// still being set up.
KZ::Core::Debug::Channel& QuorlInterfaceProject::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Cinematic");
  return channel;
}

// The calls are kept in a ring: m_numCalls keeps counting and its remainder by kMaxCalls picks the
// slot, so the newest call overwrites the oldest once the ring is full. Text longer than the slot
// is cut. m_quiet silences only the report; the call is still kept.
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

// Index 0 is the oldest call still held. After kMaxCalls + 3 calls the first three are
// overwritten, so first is 3 and index 0 reads slot 3.
const QuorlInterfaceProject::Call& QuorlInterfaceProject::GetCall(std::uint32_t i) const {
  const std::uint32_t first = m_numCalls > kMaxCalls ? m_numCalls - kMaxCalls : 0;
  return m_calls[(first + i) % kMaxCalls];
}

int QuorlInterfaceProject::FindActor(const Animated* actor) const {
  // Without this test a null actor would match the first empty slot.
  if (actor == nullptr) return -1;
  for (int i = 0; i < kMaxActors; ++i) {
    if (m_actors[i].Get() == actor) return i;
  }
  return -1;
}

// The manager owns its render target object: made here, deleted in the destructor.
FamilyPictureManager::FamilyPictureManager() : m_pRenderToTexture(new RenderToTexture) {}

FamilyPictureManager::~FamilyPictureManager() { delete m_pRenderToTexture; }

namespace {

// The captured subtitle block lives on the global heap: it may outlive the
// audio system that delivered it (a level closing before the next start).
void* AllocRawSubtitles(std::uint32_t size) {
  // Returns null when the heap is missing, so a caller must test the block before copying into it.
  KZ::Allocator::IAllocator* heap = Allocator::GlobalHeapAllocator::GetSingleton_Safe();
  return heap != nullptr ? heap->Alloc(size, KZ::TagValuePair(KZ::kTagAlignment, 16)) : nullptr;
}

void FreeRawSubtitles(void* block) {
  if (block == nullptr) return;
  if (KZ::Allocator::IAllocator* heap = Allocator::GlobalHeapAllocator::GetSingleton_Safe()) heap->Free(block, 0);
}

}  // namespace

// Does not take the lock itself: TakeRawSubtitleData and the audio callback call it while they
// already hold it. A second call finds a null block and zero sizes and changes nothing.
void QuorlInterfaceProject::RawSubtitleSlot::Release() {
  FreeRawSubtitles(mpRawSubtitleData);
  mpRawSubtitleData = nullptr;
  muiRawSubtitleDataSize = muiRawSubtitleBufferSize = 0;
  waiting = false;
}

// Assignment copies nothing from the other slot, it only empties this one. Two slots therefore
// never own the same block, which would be freed twice.
QuorlInterfaceProject::RawSubtitleSlot& QuorlInterfaceProject::RawSubtitleSlot::operator=(const RawSubtitleSlot& other) {
  if (this != &other) {
    lock.Lock();
    Release();
    lock.Unlock();
  }
  return *this;
}

QuorlInterfaceProject::RawSubtitleSlot::~RawSubtitleSlot() { Release(); }

// Sets the counters and flags to zero without undoing a running cinematic; terminate is the one
// that unwinds first.
void QuorlInterfaceProject::initialize() {
  Record("initialize()");
  muiStreamIdleTickCount = muiStartIGCCount = muiNumHudHides = muiSubtitleSessionNumber = 0;
  muiFlags = 0;
  mpPlayerClump = nullptr;
  mfGameTimeScale = mfApparentTimeScale = 0.0f;
  cleanupFamilyPictureManager();
}

void QuorlInterfaceProject::cleanupFamilyPictureManager() {
  delete m_pFamilyPictureManager;
  m_pFamilyPictureManager = nullptr;
}

// Open starts are stopped one by one before the counters are cleared, because stopIGC returns at
// once on a zero count and would then leave the clock, the player's controls and the HUD as the
// cinematic had them.
void QuorlInterfaceProject::terminate() {
  Record("terminate()");
  while (muiStartIGCCount > 0) stopIGC();
  muiStartIGCCount = muiStreamIdleTickCount = muiNumHudHides = 0;
  muiFlags = 0;
  mpPlayerClump = nullptr;
  mfGameTimeScale = mfApparentTimeScale = 0.0f;
  for (SafePtr<Animated>& a : m_actors) a = nullptr;
  for (SafePtr<Animated>& a : m_disabledAnimateds) a = nullptr;
  m_numDisabledAnimateds = 0;
  cleanupFamilyPictureManager();
  // Freed, not only emptied (see HideTitleLines).
  msTitleTextLine1.clear();
  msTitleTextLine2.clear();
}

// Only 2 selects the second line; any other number gives the first, the same rule as the title
// event uses.
const char* QuorlInterfaceProject::GetTitleLine(int line) const {
  return line == 2 ? msTitleTextLine2.c_str() : msTitleTextLine1.c_str();
}

// Session number 0 stands for no subtitles of ours, so nothing is stopped then, and clearing the
// number makes a repeated call harmless.
void QuorlInterfaceProject::StopSubtitles() {
  if (auto* subtitles = SubtitleManager::GetSingletonPtr(); subtitles != nullptr && muiSubtitleSessionNumber != 0)
    subtitles->Stop(muiSubtitleSessionNumber);
  muiSubtitleSessionNumber = 0;
}

void QuorlInterfaceProject::HideTitleLines() {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->Hide("IGC_Text_1", true);
    hud->Hide("IGC_Text_2", true);
  }
  // The hidden lines are forgotten: the interface is a static that outlives
  // the string allocator, and a run may end without terminate().
  msTitleTextLine1.clear();
  msTitleTextLine2.clear();
}

void QuorlInterfaceProject::resumeGameTime() {
  TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
  // A saved scale of 0 means that nothing is saved. The value is used once and cleared, so a
  // second call leaves the clock's scale alone and only releases the time override.
  if (mfGameTimeScale > 0.0f) {
    if (clock != nullptr) clock->m_fTimeScale = mfGameTimeScale;
    mfGameTimeScale = 0.0f;
  }
  if (clock != nullptr) clock->ReleaseApparentGameTimeOverride();
}

void QuorlInterfaceProject::setFadeUpOnStreamLoadComplete(bool fadeUp) {
  if (auto* manager = Quorl::QuorlManager::GetSingletonPtr()) manager->SetFadeUpOnStreamLoadComplete(fadeUp);
}

void QuorlInterfaceProject::cachePlayerClump() {
  const Player* player = GetFirstPlayer();
  // While the player is disabled the clump cached earlier is kept; initActor falls back on it when
  // there is no face model.
  if (player != nullptr && player->GetDisableCount() == 0) mpPlayerClump = player->GetClump();
}

// Starts are counted and each is paired with a stopIGC. If a cinematic already runs, it is stopped
// first: the count goes from 1 to 0, which gives the clock its scale back, and then to 1 again,
// which saves that scale anew. Without the stop the block below would be skipped and the first
// cinematic's subtitles would play on unowned.
void QuorlInterfaceProject::startIGC(Quorl::QuorlInstance* instance) {
  Record("startIGC(%s)", instance != nullptr ? "instance" : "null");
  if (WorldGraph* graph = WorldGraphManager::GetGraph()) graph->Resume();
  if (Quorl::Quorl::smbIsIGCRunning) {
    stopIGC();
    if (auto* manager = Quorl::QuorlManager::GetSingletonPtr()) manager->SetIsCheckingStreamLoad(false, true);
  }
  if (muiStartIGCCount++ == 0) {
    Quorl::Quorl::smbIsIGCRunning = true;
    if (TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr()) {
      // Saved before it is overwritten, since resumeGameTime has no other source for the game's
      // own scale.
      mfGameTimeScale = clock->m_fTimeScale;
      clock->m_fTimeScale = kFrozenTimeScale;
    }
    mfApparentTimeScale = mfGameTimeScale;
  }
  // Cleared before the waiting subtitles are taken, because taking them may set a new session
  // number.
  muiSubtitleSessionNumber = 0;
  TakeRawSubtitleData();
  // An instance with a clear stream id has no audio. Without an instance the flag keeps its value.
  if (instance != nullptr)
    Quorl::Quorl::smbIsIGCRunningWithAudio = !(instance->m_audioStreamGuid == Common::guid128_t(Common::kClear));
  // A HUD marked as hidden already is not hidden a second time; only the mark is dropped. stopIGC
  // gives back a single hide, so a second one counted here would keep the HUD away after the
  // cinematic.
  if ((muiFlags & kFlagHUDHidden) == 0) {
    hudHide();
  } else {
    SetFlag(kFlagHUDHidden, false);
  }
  // The same handover as for the HUD: controls that were taken while the cinematic was pending are
  // not taken twice.
  if ((muiFlags & kFlagPlayerControlDisabled) == 0) {
    disablePlayerControl();
  } else {
    SetFlag(kFlagPlayerControlDisabled, false);
  }
  // The cinematic a manual load set left pending has started: the pause menu may open again once it ends.
  if (isIGCPending()) setIsIGCPending(false);
  // stopIGC sets the limit for normal play again when the last start is undone.
  Time::SetMaxFrameTimeInFields(kIgcMaxFrameFields);
  // A cinematic that stops the world lifts the black its start faded in.
  if (instance != nullptr && !instance->m_nonSequenceActorsActive) {
    screenFadeOut(0.0f, 0.0f, 0.0f, 0.5f);
    // Group dispatch on load stays off until stopIGC turns it on again; quorlStream forces the
    // dispatch of the streams it loads itself.
    if (auto* sim = Framework::SimManager::GetSingletonPtr()) sim->DisableSimGroupDispatchOnLoad();
  }
  if (mpPlayerClump == nullptr) cachePlayerClump();
  // Lowered for the new cinematic: while it is up, tick starts no closing fade and interrupt
  // accepts no skip.
  SetFlag(kFlagClosingFadeStarted, false);
}

// The lock is held from the test to the release, since the audio callback may replace the block
// from another thread. A waiting block is used up in each case: with subtitles switched off, or
// with a table that fails its checks, it is dropped without being shown.
void QuorlInterfaceProject::TakeRawSubtitleData() {
  RawSubtitleSlot& slot = m_rawSubtitles;
  slot.lock.Lock();
  if (slot.waiting) SetFlag(kFlagRawSubtitleData, true);
  if ((muiFlags & kFlagRawSubtitleData) != 0) {
    const UI::UIPersistableGameData* options = UI::UIPersistableGameData::GetSingletonPtr();
    if (options != nullptr && options->GetSubtitleVisibility() && slot.mpRawSubtitleData != nullptr &&
        slot.muiRawSubtitleDataSize > 0) {
      // The table's counts are checked against its size before anything is read.
      const Locale::TextOverlayFile file(slot.mpRawSubtitleData,
                                         static_cast<std::size_t>(slot.muiRawSubtitleDataSize), 0);
      if (file.IsValid()) ProcessTextOverlayFile(file);
    }
    // Released only after the table has been processed, because the table was opened on this very
    // block.
    slot.Release();
    SetFlag(kFlagRawSubtitleData, false);
  }
  slot.lock.Unlock();
}

// Looks without taking: the block stays in the slot, and only the main thread's flag is brought up
// to date from the mailbox.
bool QuorlInterfaceProject::HasRawSubtitleData() {
  m_rawSubtitles.lock.Lock();
  if (m_rawSubtitles.waiting) SetFlag(kFlagRawSubtitleData, true);
  const bool waiting = (muiFlags & kFlagRawSubtitleData) != 0;
  m_rawSubtitles.lock.Unlock();
  return waiting;
}

// Leaves the session number at 0 when the table is empty or there is no subtitle manager, so
// StopSubtitles has nothing to stop later.
void QuorlInterfaceProject::ProcessTextOverlayFile(const Locale::TextOverlayFile& file) {
  muiSubtitleSessionNumber = 0;
  if (file.GetNumSubtitles() == 0) return;
  auto* subtitles = SubtitleManager::GetSingletonPtr();
  if (subtitles == nullptr) return;
  auto* overlay = new TextOverlay(nullptr, 0);
  overlay->AddSubtitleEntries(&file);
  overlay->DoneAddingLines();
  // The overlay is handed over here and not deleted by this class; the returned number is what
  // StopSubtitles needs.
  muiSubtitleSessionNumber = subtitles->SetSubtitleData(overlay);
}

void QuorlInterfaceProject::stopIGC() {
  Record("stopIGC()");
  // A spare stop does nothing, so it cannot give back controls or a HUD that no start took.
  if (muiStartIGCCount == 0) return;
  // The clock, subtitles and frame limit belong to the outermost start and wait for the count to
  // reach 0, while the controls, group dispatch and HUD below are given back on each stop.
  if (--muiStartIGCCount == 0) {
    Quorl::Quorl::smbIsIGCRunning = false;
    Quorl::Quorl::smbIsIGCRunningWithAudio = false;
    StopSubtitles();
    Time::SetMaxFrameTimeInFields(kGameMaxFrameFields);
    Time::SetSimTimeScale(1.0f);
    resumeGameTime();
  }
  enablePlayerControl();
  if (auto* sim = Framework::SimManager::GetSingletonPtr()) sim->EnableSimGroupDispatchOnLoad();
  hudShow();
  HideTitleLines();
}

// Calls off a cinematic that is still loading. The black is lifted, and controls taken in advance
// are returned, only if the load set agrees to cancel; the starting object is forgotten either
// way.
void QuorlInterfaceProject::forcedWithdrawFromStartingIGC() {
  if (mpIGCStartingObj == nullptr) return;
  auto* loadSet =
      Framework::_QueryInterface<WorldGraphManualLoadSet>(mpIGCStartingObj, WorldGraphManualLoadSet::kClassId);
  if (loadSet != nullptr && loadSet->Cancel()) {
    screenFadeOut(0.0f, 0.0f, 0.0f, 0.5f);
    if ((muiFlags & kFlagPlayerControlDisabled) != 0) {
      enablePlayerControl();
      // Cleared so that the next startIGC takes the controls itself instead of assuming that they
      // are already taken.
      SetFlag(kFlagPlayerControlDisabled, false);
    }
  }
  mpIGCStartingObj = nullptr;
}

void QuorlInterfaceProject::start(Quorl::Sequence* sequence) {
  const Quorl::SequenceBin* bin = sequence != nullptr ? sequence->mpSeqBin : nullptr;
  // The start is only recorded. A missing sequence or one without a bin is written with an empty
  // name.
  Record("start(\"%s\")", bin != nullptr ? bin->maName : "");
}

// Acts only on an interruption, and not for an instance whose own interruption is already under
// way. With an instance it just raises the sequence's stop flag; without one it undoes the wider
// state, taking off a pushed event scheduler and enabling the actors.
void QuorlInterfaceProject::stop(Quorl::QuorlInstance* instance, bool interrupted) {
  Record("stop(%s, %s)", instance != nullptr ? "instance" : "null", interrupted ? "interrupted" : "ended");
  if (instance != nullptr && instance->m_interruptState != Quorl::QuorlInstance::kNotInterrupted) return;
  if (!interrupted) return;
  if (instance != nullptr) {
    if (auto* sequence = Framework::_QueryInterface<SequenceInstance>(instance, SequenceInstance::kClassId))
      sequence->SetStopFlag();
    return;
  }
  // The flag keeps push and pop in balance: a scheduler that was not pushed for the cinematic must
  // not be popped.
  if (hasPushedEventScheduler()) {
    if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) scheduler->Pop();
    setHasPushedEventScheduler(false);
  }
  enableActors();
}

// Skipping takes several calls. The first accepted one stops the subtitles, starts a one-second
// fade to black and returns false; further calls return false until the instance reaches
// kInterruptFaded. The call that finds it there raises the stop flag and returns true, so the cut
// happens behind a black screen.
bool QuorlInterfaceProject::interrupt(Quorl::QuorlInstance* instance, bool force) {
  if (instance == nullptr) return false;
  if (instance->m_interruptState != Quorl::QuorlInstance::kNotInterrupted) {
    if (instance->m_interruptState != Quorl::QuorlInstance::kInterruptFaded) return false;
    if (auto* sequence = Framework::_QueryInterface<SequenceInstance>(instance, SequenceInstance::kClassId))
      sequence->SetStopFlag();
    instance->SetIsLoadingStreams(true);
    HideTitleLines();
    return true;
  }
  // Force replaces only the button press; the sequence must still be skippable and the tests below
  // still apply.
  bool requested = force;
  if (!requested) {
    const Framework::InputDeviceManager* input = Framework::InputDeviceManager::GetSingletonPtr();
    requested = input != nullptr && input->CheckButtonsALL(0, kSkipButton, 1);
  }
  const Quorl::QuorlManager* manager = Quorl::QuorlManager::GetSingletonPtr();
  const bool counts = requested && manager != nullptr && manager->IsSequenceSkippable();
  // Once the closing fade runs the cinematic is ending anyway, and a skip would start a second
  // fade over it.
  if (!counts || (muiFlags & kFlagClosingFadeStarted) != 0 || instance->m_nonSequenceActorsActive) return false;
  Record("interrupt(%s)", force ? "force" : "skip");
  StopSubtitles();
  if (auto* input = Framework::InputDeviceManager::GetSingletonPtr()) input->ResetController(0);
  instance->SetIsInterrupted(true);
  screenFadeIn(0.0f, 0.0f, 0.0f, 1.0f);
  return false;
}

// Fades to black over the end of a cinematic's last sequence, once per cinematic. An instance
// being interrupted is left out because interrupt has started a fade of its own.
void QuorlInterfaceProject::tick(Quorl::QuorlInstance* instance, float) {
  if (instance == nullptr || (muiFlags & kFlagClosingFadeStarted) != 0) return;
  auto* sequence = Framework::_QueryInterface<SequenceInstance>(instance, SequenceInstance::kClassId);
  if (sequence == nullptr || !sequence->IsPlayingAbsoluteLastSequenceBin() || !instance->IsIGC() ||
      instance->m_interruptState != Quorl::QuorlInstance::kNotInterrupted)
    return;
  const float remaining = sequence->GetEndTime() - instance->GetSequenceTime();
  if (remaining <= kClosingFadeSeconds) {
    // The fade lasts just as long as the sequence still does, so black is complete at its end. If
    // a slow frame has already passed the end, the negative remainder becomes 0 and the screen
    // goes black at once.
    screenFadeIn(0.0f, 0.0f, 0.0f, remaining > 0.0f ? remaining : 0.0f);
    SetFlag(kFlagClosingFadeStarted, true);
  }
}

namespace {

constexpr int kPlayerGroup = 1;
constexpr int kWorldActorGroup = 4;
constexpr std::uint16_t kEntityFlagKeepEnabled = 0x2;

// Calls fn for each member that is not null; without a group manager nothing is called.
template <typename Fn>
void ForGroup(int group, Fn fn) {
  const Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return;
  for (Framework::Entity* member : groups->FindGroupMembers(group)) {
    if (member != nullptr) fn(*member);
  }
}

}  // namespace

// Animated members are skipped because disableActors keeps a list of those and enableActors works
// from it. Items always follow the switch. Doors always change their knob glow, but doors and
// phones marked kEntityFlagKeepEnabled are not themselves enabled or disabled. Members of other
// kinds are left as they are.
void QuorlInterfaceProject::SetGroupPropsEnabled(bool enabled) {
  ForGroup(kWorldActorGroup, [enabled](Framework::Entity& member) {
    if (Framework::_QueryInterface<Animated>(&member, Animated::kClassId) != nullptr) return;
    const auto apply = [enabled](Framework::Entity& e) { enabled ? e.Enable() : e.Disable(); };
    if (Framework::_QueryInterface<Item>(&member, Item::kClassId) != nullptr) {
      apply(member);
    } else if (auto* door = Framework::_QueryInterface<Door>(&member, Door::kClassId)) {
      enabled ? door->EnableKnobGlow() : door->DisableKnobGlow();
      if ((member.GetFlags() & kEntityFlagKeepEnabled) == 0) apply(member);
    } else if (Framework::_QueryInterface<CSAPhone>(&member, CSAPhone::kClassId) != nullptr) {
      if ((member.GetFlags() & kEntityFlagKeepEnabled) == 0) apply(member);
    }
  });
}

void QuorlInterfaceProject::disableActors() {
  Record("disableActors()");
  // A second call must not get further: it would empty the list of disabled actors that
  // enableActors needs to bring them back.
  if ((muiFlags & kFlagActorsDisabled) != 0) return;
  for (SafePtr<Animated>& a : m_disabledAnimateds) a = nullptr;
  m_numDisabledAnimateds = 0;
  ForGroup(kWorldActorGroup, [this](Framework::Entity& member) {
    if (auto* animated = Framework::_QueryInterface<Animated>(&member, Animated::kClassId)) {
      if (m_numDisabledAnimateds < kMaxDisabledAnimateds) m_disabledAnimateds[m_numDisabledAnimateds++] = animated;
      animated->Disable();
    }
  });
  SetGroupPropsEnabled(false);
  if (auto* physics = Havok::HavokManager::GetSingletonPtr()) physics->DisableAllPhysics();
  SetFlag(kFlagActorsDisabled, true);
}

void QuorlInterfaceProject::enableActors() {
  Record("enableActors()");
  if ((muiFlags & kFlagActorsDisabled) == 0) return;
  for (std::uint32_t i = 0; i < m_numDisabledAnimateds; ++i) {
    // The list holds safe pointers, so an actor deleted during the cinematic reads as null and is
    // passed over.
    if (Animated* animated = m_disabledAnimateds[i].Get()) animated->Enable();
    m_disabledAnimateds[i] = nullptr;
  }
  m_numDisabledAnimateds = 0;
  SetGroupPropsEnabled(true);
  if (auto* physics = Havok::HavokManager::GetSingletonPtr()) physics->EnableAllPhysics();
  SetFlag(kFlagActorsDisabled, false);
}

void QuorlInterfaceProject::enablePlayerControl() {
  Record("enablePlayerControl()");
  ForGroup(kPlayerGroup, [](Framework::Entity& member) {
    if (auto* player = Framework::_QueryInterface<Player>(&member, Player::kInterfaceId)) player->EnablePlayerControl();
  });
}

void QuorlInterfaceProject::disablePlayerControl() {
  Record("disablePlayerControl()");
  ForGroup(kPlayerGroup, [](Framework::Entity& member) {
    if (auto* player = Framework::_QueryInterface<Player>(&member, Player::kInterfaceId)) player->DisablePlayerControl();
  });
}

bool QuorlInterfaceProject::castRayWorldTerrain(const float (&from)[4], const float (&to)[4], float (&hitPos)[4],
                                                float (&hitNormal)[4]) {
  return Framework::Collision::CastRayWorldTerrain(from, to, hitPos, hitNormal);
}

// Builds the path of a stream that lies in a folder named after the instance's own stream. From
// igc\scene1.str and cam.str the folder becomes igc\scene1, the joined path igc\scene1\cam.str,
// and the extension is cut and put back as .str; a name given without an extension ends the same
// way. The output is emptied first, so a refusal leaves an empty string.
bool QuorlInterfaceProject::BuildStreamPath(const char* folderStream, const char* name, char (&out)[kMaxStreamPath]) {
  out[0] = '\0';
  if (name == nullptr || name[0] == '\0') return false;
  // The folder: the instance's stream file name without its extension.
  char folder[kMaxStreamPath] = {};
  if (folderStream != nullptr) {
    const int n = std::snprintf(folder, sizeof folder, "%s", folderStream);
    // snprintf returns the length it wanted to write, so a value at or above the buffer size means
    // the name was cut. It is refused, since a shortened name could point at another stream.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof folder) return false;
    char* dot = std::strrchr(folder, '.');
    char* slash = std::strrchr(folder, '\\');
    // A dot counts as the start of an extension only after the last backslash, so a dot in a
    // directory name is kept.
    if (dot != nullptr && (slash == nullptr || dot > slash)) *dot = '\0';
  }
  char path[kMaxStreamPath] = {};
  const int n = std::snprintf(path, sizeof path, "%s\\%s", folder, name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return false;
  // One separator, no parent steps, drive letters or rooted names from data.
  for (char* c = path; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  // Tested on the joined path, so a parent step or a colon in the folder part is refused as well.
  if (std::strstr(path, "..") != nullptr || std::strchr(path, ':') != nullptr) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  char* dot = std::strrchr(path, '.');
  char* slash = std::strrchr(path, '\\');
  if (dot != nullptr && (slash == nullptr || dot > slash)) *dot = '\0';
  const std::size_t length = std::strlen(path);
  // The 5 covers the four characters of .str and the terminator, which the copy below writes
  // together.
  if (length + 5 > sizeof out) return false;
  std::memcpy(out, path, length);
  std::memcpy(out + length, ".str", 5);
  return true;
}

// The handle is both input and output, with 0 for no stream. Mode 1 unloads it and clears it; mode
// 0 ignores the old value, loads the named stream and stores its handle, or leaves 0 on a failure.
// Any other mode leaves it untouched.
void QuorlInterfaceProject::quorlStream(Quorl::QuorlInstance* instance, const char* name, std::uint32_t mode,
                                        std::uint32_t& handle) {
  Record("quorlStream(\"%s\", %u, %u)", Text(name), mode, handle);
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  if (mode == 1) {
    // The lookup makes sure that the handle still belongs to a stream before it is unloaded.
    if (streams != nullptr && handle != 0 && streams->StreamFromHandle(handle) != nullptr) streams->Unload(handle);
    handle = 0;
    return;
  }
  if (mode != 0) return;
  handle = 0;
  if (streams == nullptr || instance == nullptr) return;
  // The instance's own stream file gives the folder in which the named stream is looked for.
  const char* own = streams->GetFileName(Framework::SimManager::StreamHandleForEntity(instance));
  char path[kMaxStreamPath];
  if (!BuildStreamPath(own, name, path)) {
    ReportChannel().Print("IGC: stream name \"%s\" refused\n", Text(name));
    return;
  }
  handle = streams->Load(path, Framework::STREAM_PRIORITY_DEFAULT, 0);
  if (handle == 0) return;
  const Framework::Stream* stream = streams->StreamFromHandle(handle);
  // startIGC may have turned off group dispatch on load, so the entities of this stream are let
  // through by force.
  if (auto* sim = Framework::SimManager::GetSingletonPtr())
    sim->ForceSimGroupDispatch(stream != nullptr ? stream->m_guid : Common::guid32_t(kUnknownStreamGroup));
  // Linked last, when the handle is known to be good, so that the instance hears about the stream
  // it asked for.
  streams->LinkStreamMsg(handle, kStreamMessageMask, *instance);
}

// Registers the actor in the first free slot unless it is already listed. With no slot free it
// stays unregistered but is still dressed and set up below.
void QuorlInterfaceProject::initActor(Animated* actor, const char* name) {
  Record("initActor(0x%08X, \"%s\")", ActorId(actor), Text(name));
  if (actor == nullptr) return;
  if (FindActor(actor) < 0) {
    for (SafePtr<Animated>& a : m_actors) {
      if (a.Get() == nullptr) {
        a = actor;
        break;
      }
    }
  }
  // Only the first eight characters are compared, so dask_igc and any longer name that starts with
  // it get the player's looks.
  if (name != nullptr && std::strncmp(name, "dask_igc", 8) == 0) {
    const Player* player = GetFirstPlayer();
    const float bruise = player != nullptr ? player->GetBruiseAmount() : 0.0f;
    ZpClump* model = nullptr;
    if (const auto* faces = Pelvan::PelvanLifetimeManager::GetSingletonPtr()) {
      if (const Pelvan::PelvanCharacter* face = faces->GetPelvanCharacter()) model = face->m_pClump;
    }
    // The generated face is preferred; the clump cached from the player stands in when there is
    // none. With neither, the actor keeps its own model.
    if (model == nullptr) model = mpPlayerClump;
    if (model != nullptr) {
      actor->AttachModel(model);
      if (bruise > 0.0f) Sentient::SetBruiseOnIGCActorClump(model, bruise);
    }
  }
  if (Framework::MetaModelInstance* metamodel = actor->GetMetaModelInstance()) {
    // Both variables start at 1 for each actor with a metamodel; an actor event of type 1 can
    // switch them later.
    metamodel->SetVariable(kIgcVariableA, std::uint8_t{1});
    metamodel->SetVariable(kIgcVariableB, std::uint8_t{1});
  }
}

bool QuorlInterfaceProject::isPossessed(Animated* actor) {
  return actor != nullptr && actor->GetPossessor() != nullptr;
}

// Only frees the actor's slot for a later initActor. A null or unregistered actor gives index -1
// and changes nothing.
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

// Writes one vector to a row, in the order right, up, at, position, with a last column of 0, 0, 0,
// 1. Without an actor or a matrix the caller's array is left unwritten, so it should hold usable
// values beforehand.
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

// Takes the row order that getActorMat writes, so a matrix read there can be passed back here. The
// fourth column is ignored.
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

// A step of zero is normally skipped, but at the start of a sequence it still runs, so the actor
// takes up its first pose before any time has passed.
void QuorlInterfaceProject::tickActor(Animated* actor, float dt, bool, bool sequenceStarting) {
  // The actor's own tick is unlinked while it is possessed: its animation runs from here.
  if (actor != nullptr && (dt != 0.0f || sequenceStarting)) actor->UpdateAnim(dt, true);
}

void QuorlInterfaceProject::activateHeadTracking(Animated* actor) {
  Record("activateHeadTracking(0x%08X)", ActorId(actor));
  // Head tracking exists only on a Sentient; for an actor of another kind the call is recorded and
  // has no further effect.
  if (auto* sentient = Framework::_QueryInterface<Sentient>(actor, Sentient::kInterfaceId)) sentient->ActivateHeadTracking();
}
void QuorlInterfaceProject::deactivateHeadTracking(Animated* actor) {
  Record("deactivateHeadTracking(0x%08X)", ActorId(actor));
  if (auto* sentient = Framework::_QueryInterface<Sentient>(actor, Sentient::kInterfaceId))
    sentient->DeactivateHeadTracking(false);
}
void QuorlInterfaceProject::setHeadTrackingLookAtPos(Animated* actor, float* pos) {
  if (pos == nullptr) return;
  Record("setHeadTrackingLookAtPos(0x%08X, %.3f %.3f %.3f)", ActorId(actor), pos[0], pos[1], pos[2]);
  if (auto* sentient = Framework::_QueryInterface<Sentient>(actor, Sentient::kInterfaceId)) {
    const ZwV3d at{pos[0], pos[1], pos[2]};
    sentient->SetHeadTrackingLookAtPos(&at);
  }
}

// A missing actor reports the neutral scale of 1, as getAnimSpeed does for speed.
float QuorlInterfaceProject::getActorScale(Animated* actor) { return actor != nullptr ? actor->GetUniformScale() : 1.0f; }
void QuorlInterfaceProject::setActorScale(Animated* actor, float scale) {
  Record("setActorScale(0x%08X, %.3f)", ActorId(actor), scale);
  if (actor != nullptr) actor->SetUniformScale(scale);
}
float QuorlInterfaceProject::getAnimSpeed(Animated* actor) { return actor != nullptr ? actor->GetAnimSpeed() : 1.0f; }
void QuorlInterfaceProject::setAnimSpeed(Animated* actor, float speed) {
  Record("setAnimSpeed(0x%08X, %.3f)", ActorId(actor), speed);
  if (actor != nullptr) actor->SetAnimSpeed(speed);
}
// The jaw modifier calls are only recorded; nothing is attached to the actor.
void QuorlInterfaceProject::registerJawMod(Animated* actor, void*) { Record("registerJawMod(0x%08X)", ActorId(actor)); }
void QuorlInterfaceProject::unregisterJawMod(Animated* actor, void*) {
  Record("unregisterJawMod(0x%08X)", ActorId(actor));
}
// The type selects what the text means: 0 is a tint name and 2 a texture swap name, both looked up
// by hash; 1 is a number that switches the two cinematic variables; 3 is a command for the family
// picture. A null text ends the call after it was recorded, and types 0 to 2 need an actor with a
// metamodel.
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
        // Any number other than zero counts as on, so 2 is stored as 1. Text that is no number
        // reads as 0 and switches off.
        const std::uint8_t on = std::atoi(text) != 0 ? 1 : 0;
        metamodel->SetVariable(kIgcVariableA, on);
        metamodel->SetVariable(kIgcVariableB, on);
      }
      break;
    case 2:
      if (metamodel != nullptr) metamodel->ApplyTexSwap(TULM::Common::HashString_SDBM(text));
      break;
    case 3: {
      // Made when the first picture is asked for and kept for later ones, until initialize or
      // terminate deletes it.
      if (m_pFamilyPictureManager == nullptr) m_pFamilyPictureManager = new FamilyPictureManager;
      // The first token, then the quad's four corners as twelve numbers.
      const char* at = text;
      while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r') ++at;
      // One byte longer than the longest token and filled with zeros, so the copied token is
      // always terminated.
      char token[kMaxEventToken + 1] = {};
      std::size_t n = 0;
      while (at[n] != '\0' && at[n] != ' ' && at[n] != '\t' && at[n] != '\n' && at[n] != '\r' && n < kMaxEventToken) {
        token[n] = at[n];
        ++n;
      }
      if (strcasecmp(token, "textureSnapAndShow") != 0) break;
      float v[12] = {};
      // sscanf returns how many numbers it converted. With fewer than twelve the whole quad is set
      // to zero, since some corners would otherwise come from the text and the rest from the
      // defaults.
      if (std::sscanf(at + n, "%f %f %f %f %f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                      &v[7], &v[8], &v[9], &v[10], &v[11]) != 12) {
        for (float& f : v) f = 0.0f;
      }
      RenderToTexture* picture = m_pFamilyPictureManager->m_pRenderToTexture;
      picture->init(actor, ZwV3d{v[0], v[1], v[2]}, ZwV3d{v[3], v[4], v[5]}, ZwV3d{v[6], v[7], v[8]},
                    ZwV3d{v[9], v[10], v[11]});
      // Raised after init, so that drawing is asked for only when the actor and the corners are in
      // place.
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
namespace {
// The sequences' colours are real colours (0 to 1 a channel); effect colours
// truncate, the fade rounds, both opaque.
std::uint8_t TruncatedChannel(float v) {
  // Written as a negated comparison so that a value that is not a number becomes 0 along with the
  // negative ones, because converting it would be undefined. 0.5 gives 127.5 and is stored as 127;
  // 1.2 gives 306 and is held at 255.
  const float scaled = v * 255.0f;
  return static_cast<std::uint8_t>(!(scaled > 0.0f) ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
}
// The pick function names the effect, so blur, bloom and depth share these helpers and a missing
// ScreenFX is handled in one place.
void StartEffect(ScreenFX::Effect* (*pick)(ScreenFX&), bool a, bool hold, float seconds) {
  if (auto* fx = ScreenFX::GetSingletonPtr()) pick(*fx)->Start(seconds, a ? ScreenFX::DIRECTION_IN : ScreenFX::DIRECTION_OUT, hold);
}
void StopEffect(ScreenFX::Effect* (*pick)(ScreenFX&), float seconds) {
  if (auto* fx = ScreenFX::GetSingletonPtr()) pick(*fx)->Stop(seconds);
}
void EffectIntensity(ScreenFX::Effect* (*pick)(ScreenFX&), float v) {
  if (auto* fx = ScreenFX::GetSingletonPtr()) pick(*fx)->intensity = v;
}
void EffectColour(ScreenFX::Effect* (*pick)(ScreenFX&), float r, float g, float b) {
  if (auto* fx = ScreenFX::GetSingletonPtr())
    pick(*fx)->color = ZwRGBA{TruncatedChannel(r), TruncatedChannel(g), TruncatedChannel(b), 255};
}
ScreenFX::Effect* Blur(ScreenFX& fx) { return &fx.blur; }
ScreenFX::Effect* Bloom(ScreenFX& fx) { return &fx.bloom; }
ScreenFX::Effect* Depth(ScreenFX& fx) { return &fx.dof; }
}  // namespace

// The first argument chooses the direction, true for in. The seconds come last here but first in
// the effect's own Start, so mind the order when changing either.
void QuorlInterfaceProject::blurStart(bool a, bool hold, float seconds) {
  Record("blurStart(%d, %d, %.3f)", a, hold, seconds);
  StartEffect(&Blur, a, hold, seconds);
}
void QuorlInterfaceProject::blurStop(float seconds) {
  Record("blurStop(%.3f)", seconds);
  StopEffect(&Blur, seconds);
}
void QuorlInterfaceProject::blurSetIntensity(float v) {
  Record("blurSetIntensity(%.3f)", v);
  EffectIntensity(&Blur, v);
}
void QuorlInterfaceProject::blurSetColor(float r, float g, float b) {
  Record("blurSetColor(%.3f %.3f %.3f)", r, g, b);
  EffectColour(&Blur, r, g, b);
}
void QuorlInterfaceProject::bloomStart(bool a, bool hold, float seconds) {
  Record("bloomStart(%d, %d, %.3f)", a, hold, seconds);
  StartEffect(&Bloom, a, hold, seconds);
}
void QuorlInterfaceProject::bloomStop(float seconds) {
  Record("bloomStop(%.3f)", seconds);
  StopEffect(&Bloom, seconds);
}
void QuorlInterfaceProject::bloomSetIntensity(float v) {
  Record("bloomSetIntensity(%.3f)", v);
  EffectIntensity(&Bloom, v);
}
void QuorlInterfaceProject::bloomSetColor(float r, float g, float b) {
  Record("bloomSetColor(%.3f %.3f %.3f)", r, g, b);
  EffectColour(&Bloom, r, g, b);
}
void QuorlInterfaceProject::depthStart(bool a, bool hold, float seconds) {
  Record("depthStart(%d, %d, %.3f)", a, hold, seconds);
  StartEffect(&Depth, a, hold, seconds);
}
void QuorlInterfaceProject::depthStop(float seconds) {
  Record("depthStop(%.3f)", seconds);
  StopEffect(&Depth, seconds);
}
void QuorlInterfaceProject::depthSetIntensity(float v) {
  Record("depthSetIntensity(%.3f)", v);
  EffectIntensity(&Depth, v);
}
void QuorlInterfaceProject::depthSetColor(float r, float g, float b) {
  Record("depthSetColor(%.3f %.3f %.3f)", r, g, b);
  EffectColour(&Depth, r, g, b);
}
void QuorlInterfaceProject::depthSetDistance(float d) {
  Record("depthSetDistance(%.3f)", d);
  // Blur and bloom have no counterpart to this: only the depth effect has a focus distance.
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->dof.focus = d;
}
// The sequences' colours are real colours (0 to 1 a channel); the fade takes
// them opaque, in the default context.
namespace {
ZwRGBA OpaqueColour(float r, float g, float b) {
  const auto channel = [](float v) {
    // Adding one half before the cut rounds to the nearest step: 0.5 becomes 128 here against 127
    // in TruncatedChannel, and 1.0 reaches 255.5 and is held at 255.
    const float scaled = v * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(!(scaled > 0.0f) ? 0.0f : scaled > 255.0f ? 255.0f : scaled);
  };
  return ZwRGBA{channel(r), channel(g), channel(b), 255};
}
}  // namespace

// Fading in brings the colour over the picture, and fading out takes it away again. That is why
// interrupt and tick fade in to reach black and startIGC fades out to show the scene.
void QuorlInterfaceProject::screenFadeIn(float r, float g, float b, float seconds) {
  Record("screenFadeIn(%.3f %.3f %.3f, %.3f)", r, g, b, seconds);
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeIn(OpaqueColour(r, g, b), seconds, false, CONTEXT_DEFAULT);
}
void QuorlInterfaceProject::screenFadeOut(float r, float g, float b, float seconds) {
  Record("screenFadeOut(%.3f %.3f %.3f, %.3f)", r, g, b, seconds);
  if (auto* fx = ScreenFX::GetSingletonPtr()) fx->ScreenFadeOut(OpaqueColour(r, g, b), seconds, false, CONTEXT_DEFAULT);
}
void QuorlInterfaceProject::hudHide() {
  Record("hudHide()");
  // Counted before the HUD is looked up, so hides and shows stay in balance even when there is no
  // HUD at the time.
  ++muiNumHudHides;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  hud->ShowTargetingCircles(false);
  // An empty target takes the last one off the display, so it does not stay there from before the
  // cinematic.
  hud->SetTargetInfo(TargetInfo{});
  hud->ShowFreeAimReticule(false);
  hud->Suppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_QUORL);
}
void QuorlInterfaceProject::hudShow() {
  Record("hudShow()");
  // A show without a matching hide is ignored, as it would take the count below zero. After two
  // hides the first show only lowers the count to 1, and the second brings the HUD back.
  if (muiNumHudHides == 0) return;
  if (--muiNumHudHides != 0) return;
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  hud->m_bShowTargetingCircles = 1;
  hud->UnSuppress(SUPPRESSROOT_PAUSE, HUDSUPPRESSOR_QUORL, false);
  const Player* player = GetFirstPlayer();
  // The player may have gone in or out of a building during the cinematic, so the interior display
  // is worked out afresh.
  hud->UpdateInteriorHUDState(player != nullptr && player->IsInside());
}
namespace {

// The event's text, never read past its length, as a terminated copy.
struct EventText {
  EventText(const char* text, int length) {
    std::size_t n = 0;
    if (text != nullptr) {
      // A length of zero or less means unknown, and then only the terminator or the buffer's 255
      // characters end the copy. A length of 4 on changeTime copies chan.
      const std::size_t limit = length > 0 ? static_cast<std::size_t>(length) : sizeof buffer - 1;
      while (n < limit && n < sizeof buffer - 1 && text[n] != '\0') {
        buffer[n] = text[n];
        ++n;
      }
    }
    buffer[n] = '\0';
  }
  char buffer[256] = {};
};

// The next token of `at` up to `separator` (cut at 20 characters); the
// cursor moves past the separator.
void NextToken(const char*& at, char separator, char (&out)[QuorlInterfaceProject::kMaxEventToken + 1]) {
  // From changeTime 18:30 a space yields changeTime and leaves the cursor at 18:30; a colon then
  // yields 18, and the next call 30. Characters beyond the limit are dropped while the cursor
  // still passes them. At the end of the text the result is empty and the cursor stays put, so
  // missing tokens can be read without a check.
  std::size_t n = 0;
  while (*at != '\0' && *at != separator) {
    if (n < QuorlInterfaceProject::kMaxEventToken) out[n++] = *at;
    ++at;
  }
  out[n] = '\0';
  if (*at == separator) ++at;
}

// Base ten is fixed, so a minute written 08 reads as 8 instead of as a faulty octal number. Text
// without digits gives 0.
int ReadInt(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// A stream name from an event: refused when it climbs out of the disc or names a drive or a root.
bool SafeStreamName(const char* name) {
  return name[0] != '\0' && name[0] != '/' && name[0] != '\\' && std::strstr(name, "..") == nullptr &&
         std::strchr(name, ':') == nullptr;
}

}  // namespace

// Runs a script event of the cinematic. The value serves as the length of the text, so all cases
// work on a terminated copy cut to it. Types 0 and 1 load and unload a stream, 2 sends a named
// message, 3 goes to the registered callback, 4 sets the displayed time of day, 5 a title line, 6
// loads the face streams and 7 marks the disabled actors. An unknown type is only recorded.
void QuorlInterfaceProject::event(int type, int value, const char* text) {
  Record("event(%d, %d, \"%s\")", type, value, Text(text));
  const EventText copy(text, value);
  const char* at = copy.buffer;
  Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  switch (type) {
    case 0: {
      char name[kMaxStreamPath] = {};
      std::size_t n = 0;
      // The name runs up to the comma and the priority follows it: street.str,5 loads street.str
      // with priority 5. Without a comma the priority is 0.
      while (at[n] != '\0' && at[n] != ',' && n < sizeof name - 1) {
        name[n] = at[n];
        ++n;
      }
      const char* comma = std::strchr(at, ',');
      const int priority = comma != nullptr ? ReadInt(comma + 1) : 0;
      if (streams != nullptr && SafeStreamName(name)) streams->Load(name, static_cast<float>(priority), 0);
      break;
    }
    case 1:
      if (streams != nullptr && SafeStreamName(at)) {
        const std::uint32_t handle = streams->GetStreamHandle(at);
        if (handle != 0) streams->Unload(handle);
      }
      break;
    case 2: {
      if (at[0] == '\0') break;
      PXD::CEventId id;
      // The id is registered just for this one message and given back after the send, so repeated
      // events do not pile up registrations.
      PXD::CEventHandler::RegisterMsg(id, at);
      PXD::SendMsg(id);
      PXD::CEventHandler::UnRegisterMsg(id);
      break;
    }
    case 3:
      // The callback gets a pointer into the local copy, which is valid only until it returns.
      if (Quorl::Quorl::smQuorlEventCbfn != nullptr) Quorl::Quorl::smQuorlEventCbfn(type, value, at);
      break;
    case 4: {
      TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
      if (clock == nullptr) break;
      // The displayed time is read first because an override sets the whole date: changeTime keeps
      // the year and day, changeScale the hour, minute and second as well.
      TimeOfDayManager::GameTime now{};
      clock->GetApparentGameTime(&now);
      char word[kMaxEventToken + 1];
      NextToken(at, ' ', word);
      if (std::strcmp(word, "changeTime") == 0) {
        char hours[kMaxEventToken + 1];
        char minutes[kMaxEventToken + 1];
        NextToken(at, ':', hours);
        NextToken(at, ':', minutes);
        // changeTime 18:30 sets 18 hours, 30 minutes and 0 seconds, and lets the time run at the
        // scale last put in mfApparentTimeScale.
        clock->OverrideApparentGameTime(now.iYear, now.iDay, ReadInt(hours), ReadInt(minutes), 0, mfApparentTimeScale);
      } else if (std::strcmp(word, "changeScale") == 0) {
        const float scale = std::strtof(at, nullptr);
        // The scale in the text is used only if a game scale above 0 was saved by startIGC;
        // otherwise the displayed time stays at the frozen scale. The choice is kept for a later
        // changeTime.
        mfApparentTimeScale = mfGameTimeScale <= 0.0f ? kFrozenTimeScale : scale;
        clock->OverrideApparentGameTime(now.iYear, now.iDay, now.iHour, now.iMin, now.iSec, mfApparentTimeScale);
      }
      break;
    }
    case 5: {
      char key[kMaxEventToken + 1];
      char show[kMaxEventToken + 1];
      char line[kMaxEventToken + 1];
      NextToken(at, ' ', key);
      NextToken(at, ' ', show);
      NextToken(at, ' ', line);
      const int lineNumber = ReadInt(line) == 2 ? 2 : 1;
      String localised;
      Qmhud::Localize(localised, Common::HashString_SDBM(key));
      (lineNumber == 2 ? msTitleTextLine2 : msTitleTextLine1) = localised;
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
        char box[16];
        std::snprintf(box, sizeof box, "IGC_Text_%d", lineNumber);
        // The text is set before the box is shown, so an older line does not appear in it.
        hud->SetText(box, localised.c_str());
        if (ReadInt(show) != 0) {
          hud->Show(box, 0, false);
        } else {
          hud->Hide(box, false);
        }
      }
      break;
    }
    case 6:
      if (streams != nullptr) {
        for (const char* face : {"wb_pelvan_final\\PelvanTextures.str", "wb_pelvan_final\\Pelvan.str"}) {
          const std::uint32_t handle = streams->Load(face, Framework::STREAM_PRIORITY_DEFAULT, 1);
          // A stream that fails to load is passed over and the other one is still tried.
          if (handle == 0) continue;
          streams->LockStream(handle);
          streams->SetDelayedDispatch(handle);
        }
      }
      break;
    case 7:
      // Reaches only the actors that disableActors has listed; before that call, or after
      // enableActors, the list is empty and nothing is marked.
      for (std::uint32_t i = 0; i < m_numDisabledAnimateds; ++i) {
        if (Animated* animated = m_disabledAnimateds[i].Get()) animated->m_animatedFlags |= kAnimatedFlagIgcEvent;
      }
      break;
    default:
      break;
  }
}
bool QuorlInterfaceProject::getMillisecondPostion(Quorl::QuorlInstance* instance, int& ms) {
  // Without an audio stream there is no position to report: the result is false and ms is left as
  // it was.
  if (instance == nullptr || instance->m_hAudioStream == 0) return false;
  return Audio::StreamManager::GetMillisecondPosition(instance->m_hAudioStream, ms);
}
// Called from the sound layer's user-data dispatch, possibly on its own
// thread: the block is copied into the one-slot mailbox under the lock and
// read by the main thread at the next startIGC.
void QuorlInterfaceProject::audioUserDataCallbackImpl(void* data) {
  if (data == nullptr) return;
  UserData user{};
  // Copied into a local structure, so nothing is assumed about the alignment of the data that
  // comes in.
  std::memcpy(&user, data, sizeof user);
  // Four bytes are needed to read the mark at the start of the block, and the upper limit keeps
  // the size within the signed fields of the slot.
  if (user.kind != kUserDataSubtitles || user.block == nullptr || user.size < 4 ||
      user.size > static_cast<std::uint32_t>(INT32_MAX))
    return;
  const auto* bytes = static_cast<const unsigned char*>(user.block);
  // Put together byte by byte with the first byte highest, so the comparison gives the same result
  // whatever the byte order of the machine.
  const std::uint32_t magic = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                              (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
  if (magic != kSubtitleMagic) return;
  const auto size = static_cast<std::int32_t>(user.size);
  RawSubtitleSlot& slot = m_rawSubtitles;
  slot.lock.Lock();
  // The buffer is used again if the new block fits: one of 1000 bytes takes a block of 800, while
  // 1200 bytes need a new one. A block that was not yet picked up is replaced by the newer one.
  if (slot.mpRawSubtitleData == nullptr || slot.muiRawSubtitleBufferSize < size) {
    slot.Release();
    slot.mpRawSubtitleData = AllocRawSubtitles(user.size);
    slot.muiRawSubtitleBufferSize = slot.mpRawSubtitleData != nullptr ? size : 0;
  }
  // If the allocation failed, Release has already left the slot empty and not waiting, so the main
  // thread finds nothing to read.
  if (slot.mpRawSubtitleData != nullptr) {
    std::memcpy(slot.mpRawSubtitleData, user.block, user.size);
    slot.muiRawSubtitleDataSize = size;
    slot.waiting = true;
  }
  slot.lock.Unlock();
}
// Polling this has an effect: it ends the cinematic once the streams have been idle for
// kIdleTicksToStop calls in a row. One busy call starts the count again, so a short gap between
// two loads does not end it. A missing stream manager counts as idle.
bool QuorlInterfaceProject::isStreamLoadDone() {
  const Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  if (streams != nullptr && !streams->IsIdle()) {
    muiStreamIdleTickCount = 0;
    return false;
  }
  if (++muiStreamIdleTickCount < kIdleTicksToStop) return false;
  stopIGC();
  muiStreamIdleTickCount = 0;
  return true;
}

// A cinematic that is still waiting for its load counts as running, so callers hold back before
// its first frame too.
bool QuorlInterfaceProject::InGameCinematicRuns() {
  return Quorl::Quorl::smbIsIGCRunning || smInterface.isIGCPending();
}

}  // namespace TULM::Modules
