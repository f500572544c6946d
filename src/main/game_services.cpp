/*
 * Builds and tears down the program's long-lived managers in layers: the global services, and the
 * front-end and level services opened and closed on top of them. Most managers are made with
 * Create and found again through their class's singleton pointer, so the order of creation matters
 * and the destructors look each one up anew. Hook tables let the save data and the UI reach the
 * port lock and the main loops at call time. The GameServices functions at the end are the entry
 * points and forward to the one Services object.
 */
#include "main/game_services.h"

#include <cstdio>
#include <new>
#include <utility>

#include "animation/chr_cntl.h"
#include "modules/audio/ambient_audio_manager.h"
#include "audio/audio_options.h"
#include "cinematics/quorl_manager.h"
#include "console/os.h"
#include "effects/core/vfx_manager.h"
#include "framework/modules/vfx/vfx_data_manager.h"
#include "facegen/pelvan_lifetime_manager.h"
#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string_allocator.h"
#include "framework/core/animated_entity.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/mesh_resource.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/graphics/shadow_manager.h"
#include "framework/core/graphics/water_manager.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/memory/physical_allocator_low.h"
#include "framework/core/memory/thread_safe_allocator.h"
#include "framework/core/memory/vfx_allocator.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/scene_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/modules/animation/wqt_data_manager.h"
#include "framework/modules/audio/sound_behaviours.h"
#include "framework/modules/entitypart/entity_part.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/modules/impact/impact_surface_matrix.h"
#include "framework/modules/logic/variable_manager.h"
#include "framework/modules/metamodel/entity_model_client.h"
#include "framework/modules/metamodel/game_states.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/part_registration.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/modules/vfx/area_event_manager.h"
#include "framework/modules/vfx/effect_parts.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/stream_set_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "gesture/definitions.h"
#include "gesture/gesture.h"
#include "gesture/machine.h"
#include "gesture/gesture_callbacks.h"
#include "gesture/quillmoor_platform.h"
#include "gesture/tarvo_setup.h"
#include "main/boot_log.h"
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "main/port_lock_manager.h"
#include "main/rvl/dvd_status.h"
#include "main/rvl/home_button.h"
#include "modules/weapons/damage_queries.h"
#include "modules/weapons/targeting_manager.h"
#include "modules/audio/event_priority_manager.h"
#include "modules/audio/gender_rec_resource_handler.h"
#include "modules/baseservice/online_services.h"
#include "modules/baseservice/tick_scheduler.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/corpses/corpse_manager.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/cover/cover_hint_node_part.h"
#include "modules/cover/flee_hint_node.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/chatter_resource_handler.h"
#include "modules/dialog/conversation_pool_manager.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/dialog/dialog_tree_resource_handler.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/dialog/walla_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/gameplaytracking/group_tracking.h"
#include "modules/gameplaytracking/player_targeting_tracking.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/street_map_handler.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/disturbance_manager.h"
#include "modules/npc/npc_events.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_debug_options.h"
#include "modules/player/player_persistence.h"
#include "modules/npc/state_machines/arrest_state_machine.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "modules/npc/state_machines/innocent_state_machine.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/npc_combatant_sm.h"
#include "modules/npc/state_machines/rail_shooter_sm.h"
#include "modules/npc/state_machines/approach_target_sm.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_sm.h"
#include "modules/player/player_state_machines.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/roadblock/roadblock_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "modules/npc/npc.h"
#include "modules/sentient/mru_manager.h"
#include "modules/sentient/sentient.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/spawners/buddy_spawner_manager.h"
#include "modules/timeofday/pano_manager.h"
#include "modules/timeofday/time_of_day_parts.h"
#include "modules/timeofday/tone_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/item/throwable_item.h"
#include "modules/utils/ai_sound.h"
#include "modules/utils/blocker_manager.h"
#include "modules/utils/collision_layers.h"
#include "modules/utils/explosion.h"
#include "modules/utils/tracer.h"
#include "modules/trafficcontrol/traffic_light.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/chasemanager/ai_racket_truck_behavior.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car_model_parts.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/wqt/wqt_var_fn_table.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "platform/compression/vornic_compressor.h"
#include "savedata/memcard_handler.h"
#include "system/ui/front_end_event_handler.h"
#include "system/ui/movie_subtitle_manager.h"
#include "system/ui/pause_loader.h"
#include "system/ui/pause_unloader.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/text_overlay_resource_manager.h"
#include "system/ui/ui_csv_resource_manager.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_game_data_natives.h"
#include "savedata/save_game.h"
#include "system/ui/ui_save_load_screen.h"
#include "audio/ui_sound_interface.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_video_interface.h"
#include "system/ui/ui_screen_manager.h"
// The front end asks start-up for the map launch, the drive check and the edition.
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "main/startup.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_startup_hooks.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::MainLoop {

// Null until GameServices_Create stores the finished object. The assignment follows the Services
// constructor, so a GameServices function called while that constructor is still running finds
// null here.
Services* s_pServices = nullptr;

namespace {

using TULM::Allocator::GlobalHeapAllocator;
using Disabler = GlobalHeapAllocator::FixedPoolDisabler;

// The singleton is fetched on each call, so a static object such as s_poolFreeAllocator needs no
// heap pointer at the time it is constructed.
KZ::Allocator::IAllocator* Heap() { return GlobalHeapAllocator::GetSingleton_Safe(); }

// The port lock's controller dialogs, as the save data and the UI screens ask
// about them.
bool PortLockDialogShowing() {
  // The answer is false while no lock exists. That lets the hooks be installed early: the Services
  // constructor sets the save-data hooks before step 11 but creates the PortLockManager in step
  // 46.
  const auto* lock = PortLockManager::GetSingletonPtr();
  return lock != nullptr && lock->IsDialogShowing();
}

void AllowPortLockDialogs(bool allowed) {
  // A setting made while there is no lock is dropped; it is not kept for the lock that is created
  // later.
  if (auto* lock = PortLockManager::GetSingletonPtr()) lock->SetIsDialogAllowed(allowed);
}

// What the save-data handler asks of the program: the port lock's
// controller dialogs and the disc monitor.
void InstallMemcardHooks() {
  // The Services constructor calls this just before it makes the MemcardHandler, so the hooks are
  // already in place while the handler is being constructed.
  TULM::Persist::MemcardHooks hooks;
  hooks.isControllerDialogShowing = &PortLockDialogShowing;
  hooks.setControllerDialogAllowed = &AllowPortLockDialogs;
  hooks.setBatteryWarningAllowed = [](bool allowed) { KZ::DVD_Status::SetBatteryStatus(allowed); };
  hooks.reportDriveError = [](int state) { KZ::DVD_Status::ReportDvdError(state); };
  hooks.isLoadFlow = &TULM::UI::UISaveLoadScreen::IsLoadFlow;
  hooks.screenBootupCallback = &TULM::UI::UISaveLoadScreen::CallRebuildTOC;
  TULM::Persist::MemcardHandler::SetHooks(hooks);
  // A save spot's yes opens the save screen in its in-game save form.
  TULM::Modules::SaveGame::s_openInGameSaveScreen = [] {
    // The screen manager is looked up when the save spot is answered, not when the hook is set,
    // because InitializeService runs only in step 31, well after this function. If there is still
    // no manager by then, the request does nothing.
    if (auto* screens = TULM::UI::UIScreenManager::GetSingletonPtr()) screens->OpenSaveLoadScreen();
  };
}

// The pause menu's quit to the front end: the port lock goes and the game
// loop is left.
void LeaveGameForFrontEnd() {
  // The unlock comes first and does not depend on the loops, so the controller is released even
  // when no game loop can be found.
  if (auto* lock = PortLockManager::GetSingletonPtr()) lock->Unlock();
  auto* loops = TULM::MainLoopManager::GetSingletonPtr();
  // The loop is found by the id made from its name and then cast without a check, so whatever is
  // registered under "GameMainLoop" has to be a GameMainLoop. A missing loop manager and a missing
  // loop both end up as null.
  auto* game = loops != nullptr ? static_cast<TULM::MainLoop::GameMainLoop*>(
                                      loops->Get(TULM::MainLoopManager::IdFromName("GameMainLoop")))
                                : nullptr;
  // The result of MenuExit is ignored on this path; the front end's menuExit hook is the one that
  // passes it back to its caller.
  if (game != nullptr) game->MenuExit();
}

// What the UI screens ask of start-up: the level services and the port lock's dialogs.
TULM::UI::UIStartupHooks UIStartupAnswers() {
  // The functions in this table look up their objects when they are called, which is why the table
  // can be handed to the UI in step 31, ahead of the port lock.
  TULM::UI::UIStartupHooks hooks;
  hooks.areLevelServicesOpen = &GameServices_AreLevelServicesOpen;
  hooks.setIsDialogAllowed = &AllowPortLockDialogs;
  hooks.isDialogShowing = &PortLockDialogShowing;
  hooks.lockedControllerId = [] {
    const auto* lock = PortLockManager::GetSingletonPtr();
    // The 0 given without a lock has the same value as controller id 0, so the number alone does
    // not tell a caller that a lock exists.
    return lock != nullptr ? static_cast<unsigned>(lock->GetControllerID()) : 0u;
  };
  hooks.leaveGameForFrontEnd = &LeaveGameForFrontEnd;
  return hooks;
}

// What the front-end screen asks of start-up: the front-end loop launches
// the map and hands over to the game loop; the game loop leaves for the menus.
TULM::UI::FrontEndHooks FrontEndAnswers() {
  TULM::UI::FrontEndHooks hooks;
  hooks.validateDriveStatus = &KZ::DVD_Status::ValidateDriveStatus;
  hooks.launchMap = [](const char* folder, const char* streams) {
    // Every missing piece ends the launch quietly. The caller gets no result, so a launch without
    // a loop manager or a front-end loop simply leaves the menus running.
    auto* loops = TULM::MainLoopManager::GetSingletonPtr();
    if (loops == nullptr) return;
    using TULM::MainLoopManager;
    auto* frontEnd = static_cast<TULM::MainLoop::FrontendMainLoop*>(loops->Get(MainLoopManager::IdFromName("FrontendMainLoop")));
    if (frontEnd == nullptr) return;
    // These two calls belong together: the first gives the front-end loop the map's folder and
    // streams, the second names the loop that follows it. The checks above make sure that either
    // both happen or neither does.
    frontEnd->LaunchMap(folder, streams);
    frontEnd->SetNext(MainLoopManager::IdFromName("GameMainLoop"));
  };
  hooks.menuExit = [] {
    auto* loops = TULM::MainLoopManager::GetSingletonPtr();
    auto* game = loops != nullptr ? static_cast<TULM::MainLoop::GameMainLoop*>(
                                        loops->Get(TULM::MainLoopManager::IdFromName("GameMainLoop")))
                                  : nullptr;
    // False covers three cases: no loop manager, no game loop, or a MenuExit that itself answered
    // false.
    return game != nullptr && game->MenuExit();
  };
  hooks.isNorthAmericanSku = &TULM::Main::GetIsNorthAmericanSku;
  hooks.lockedPort = [] {
    // Queried afresh on each call, so the UI follows a lock that moves to another controller
    // without being told of the change.
    const auto* lock = TULM::MainLoop::PortLockManager::GetSingletonPtr();
    return lock != nullptr ? static_cast<unsigned>(lock->GetControllerID()) : 0u;
  };
  hooks.criticalWristStrapEndTime = &HomeButton::CriticalWristStrapEndTime;
  return hooks;
}

// Since this never returns, the creation helpers can use their pointer without a second check. The
// file and line passed to OSPanic are those of this function, the same for each caller, so the
// text in what is the one thing that tells which manager failed.
[[noreturn]] void CannotCreate(const char* what) {
  OSPanic(__FILE__, __LINE__, "game services: %s could not be created", what);
}

// A manager from the general heap; a failed allocation is fatal.
template <typename T, typename... Args>
T* Create(const char* what, Args&&... args) {
  // The nothrow form reports exhausted memory as null, which the next line turns into a panic with
  // the manager's name; the plain form would throw std::bad_alloc instead.
  T* p = new (std::nothrow) T(std::forward<Args>(args)...);
  if (p == nullptr) CannotCreate(what);
  return p;
}

// The same, 16-byte aligned.
template <typename T, typename... Args>
T* CreateAligned16(const char* what, Args&&... args) {
  // Storage and construction are two steps here: the global aligned operator new gives a raw
  // block, and placement new builds the object in it. Such a block must go back through the
  // aligned operator delete, so the object has to be destroyed with DeleteAligned16 and not with
  // DeleteSingleton.
  void* block = ::operator new(sizeof(T), std::align_val_t{16}, std::nothrow);
  if (block == nullptr) CannotCreate(what);
  return new (block) T(std::forward<Args>(args)...);
}

// The counterpart of CreateAligned16: the destructor runs first, then the block is returned with
// the same alignment it was requested with. The pointer must be the address the block was
// allocated at, and null is accepted, so a singleton lookup can be passed straight in.
template <typename T>
void DeleteAligned16(T* p) {
  if (p == nullptr) return;
  p->~T();
  ::operator delete(p, std::align_val_t{16});
}

// Deletes the singleton of T when it exists.
template <typename T>
void DeleteSingleton() {
  // Deleting a null pointer has no effect, so a manager that was never made needs no check. The
  // helper does not touch the singleton pointer afterwards; clearing it is left to the destructor
  // of T, on which later lookups of the same class depend.
  delete T::GetSingletonPtr();
}

// Blocks that bypass the global heap's fixed-size pools; everything else
// goes to the global heap allocator. The UI movie service allocates through it.
class PoolFreeAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    // The push and the pop enclose a single allocation, so other users of the heap keep their
    // pools. They have to stay paired: a return between them would leave the pools disabled for
    // whatever is allocated next.
    Disabler::PushDisableFixedPools();
    void* p = Heap()->Alloc(size, tags);
    Disabler::PopDisableFixedPools();
    return p;
  }
  // The blocks belong to the global heap whether or not the pools were used, so freeing needs no
  // bracket and goes straight through.
  void Free(void* p, std::size_t size) override { Heap()->Free(p, size); }
  // The counts are the heap's own. This wrapper is a static object, so a Release through it never
  // destroys the wrapper itself.
  int AddRef() override { return Heap()->AddRef(); }
  int Release() override { return Heap()->Release(); }
};
// Static storage lets the UI movie service be given this object's address without anyone owning or
// deleting it.
PoolFreeAllocator s_poolFreeAllocator;

// The simulation clock the event scheduler times delayed messages with.
std::uint32_t SimTimeMSec() { return TULM::Time::g_simTimeElapsedMSec; }

// The effect library's bone names; the left clavicle is listed twice, as
// the effect data expects.
const char* const kEffectBoneNames[TULM::Fulgor::VFXBoneNames::kCount] = {
    "JO_pelvis",  "JO_hip_L",   "JO_knee_L",    "JO_ankle_L",   "JO_hip_R",
    "JO_knee_R",  "JO_ankle_R", "JO_thoracic",  "JO_clavicleScapula_L", "JO_shoulder_L",
    "JO_elbow_L", "JO_wrist_L", "JO_helmet",    "JO_eye_L",     "JO_mandible",
    "JO_eye_R",   "JO_clavicleScapula_L", "JO_shoulder_R", "JO_elbow_R", "JO_wrist_R"};

// Each strip lists its bones in order along the limb, here from the jaw down to the pelvis. The
// names are spelled exactly as in kEffectBoneNames; a bone renamed in one place has to be renamed
// in the other.
const char* const kSkelBack[] = {"JO_mandible", "JO_helmet", "JO_thoracic", "JO_pelvis"};
const char* const kSkelLeftArm[] = {"JO_clavicleScapula_L", "JO_shoulder_L", "JO_elbow_L", "JO_wrist_L"};
// The arm begins at the left clavicle, in line with kEffectBoneNames, where entry 16, just before
// the right shoulder, repeats entry 8.
const char* const kSkelRightArm[] = {"JO_clavicleScapula_L", "JO_shoulder_R", "JO_elbow_R", "JO_wrist_R"};
const char* const kSkelLeftLeg[] = {"JO_pelvis", "JO_hip_L", "JO_knee_L", "JO_ankle_L"};
const char* const kSkelRightLeg[] = {"JO_pelvis", "JO_hip_R", "JO_knee_R", "JO_ankle_R"};
// The number in each entry is the length of its bone array and is written by hand, as is the strip
// count of 5 passed to RegisterSkeletonShape. A longer strip or a sixth one needs those numbers
// changed as well.
const TULM::Fulgor::TSkeletonStrip kSkeletonStrips[] = {
    {"res_skel_back", 4, kSkelBack},       {"res_skel_larm", 4, kSkelLeftArm}, {"res_skel_rarm", 4, kSkelRightArm},
    {"res_skel_lleg", 4, kSkelLeftLeg},    {"res_skel_rleg", 4, kSkelRightLeg}};


}  // namespace

// ---- global services ----

void Services::RegisterMemPolicies() {
  // Without a stream manager no policy is registered and start-up carries on.
  auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
  if (streams == nullptr) return;
  using TULM::Framework::STREAMING_MODEL_COPIED;
  using TULM::Framework::STREAMING_MODEL_INPLACE;
  KZ::Allocator::IAllocator* heap = Heap();
  // Each call ties a 32-bit id to an allocator and a streaming model. Five of the six ids use the
  // global heap and one uses the low physical allocator; 0x9D6870BC is the one whose model is
  // copied instead of in place.
  streams->RegisterMemPolicy(0xBE7A8C87, heap, STREAMING_MODEL_INPLACE);
  streams->RegisterMemPolicy(0x2F8228E6, heap, STREAMING_MODEL_INPLACE);
  streams->RegisterMemPolicy(0x9D6870BC, heap, STREAMING_MODEL_COPIED);
  streams->RegisterMemPolicy(0x58B1F4D8, heap, STREAMING_MODEL_INPLACE);  // "AudioConfig"
  streams->RegisterMemPolicy(0x3CB06396, TULM::Allocator::PhysicalAllocatorLow::GetSingleton(),
                             STREAMING_MODEL_INPLACE);
  streams->RegisterMemPolicy(0x3D074740, heap, STREAMING_MODEL_INPLACE);
}

// The numbered steps depend on earlier ones: the effect data manager needs the effect allocator,
// the UI handlers need the movie service of step 29, and the class handlers of step 33 need the
// simulation manager of step 24. A new manager belongs after those its constructor looks up.
// Failed allocations panic inside the helpers, so the pointers they return are used unchecked
// throughout.
Services::Services() {
  KZ::Allocator::IAllocator* heap = Heap();
  // 1: the live-object registry is the member m_quillmoorBaseServices.
  TULM::Framework::EventScheduler::SetSimClock(&SimTimeMSec);
  // 2, 3
  Create<TULM::Modules::ScreenFX>("the screen effects");
  Create<TULM::Framework::InputDeviceManager>("the input device manager");
  // 4
  TULM::Modules::ControllerManager::ControllerTuneVars tuneVars;
  tuneVars.iAnalogStickSpeedSensitivityLeft = 40;
  tuneVars.iAnalogStickSpeedSensitivityRight = 20;
  tuneVars.fMinLengthPrimeDirection = 0.75f;
  tuneVars.fPadMajorAxes = 47.0f;
  Create<TULM::Modules::ControllerManager>("the controller manager", heap, tuneVars, 128u);
  Create<TULM::Modules::ControllerDataManager>("the controller data manager", heap);
  // 5, 6
  auto* compressor = Create<TULM::Compression::VornicCompressor>("the stream compressor");
  // The stream manager is not made in this constructor, so it has to exist before the global
  // services. If it does not, the compressor and the memory policies go unregistered without an
  // error.
  if (auto* streams = TULM::Framework::StreamManager::GetSingletonPtr()) streams->RegisterCompressor(compressor);
  RegisterMemPolicies();
  // 7 to 10
  Create<TULM::Framework::PersistableRegistry>("the persistable registry", heap, 32u);
  Create<TULM::Pelvan::PelvanLifetimeManager>("the face-creation lifetime manager", heap, 2u);
  InstallMemcardHooks();
  Create<TULM::Persist::MemcardHandler>("the save-data handler", heap);
  Create<TULM::Modules::WorldGraphManager>("the world graph manager");
  // 11
  TULM::Framework::TexDictionaryManager_Open();
  // 12 to 16
  Create<TULM::StateMachineSys::StateMachineManager>("the state-machine manager", heap, 512u, 512u);
  // The character library gets its heap before the data manager, the animated entities and the
  // animation caches below are set up.
  Character_SetAllocator(heap);
  Create<TULM::Framework::Animation::WQTDataManager>("the character-control data manager", heap, 128u, 128u);
  TULM::Framework::Animated::InitAnimated(true);
  TULM::Modules::WQTVarFnTable_Open();
  Create<KZ::WQT::AnimFrameCache>("the animation frame cache", heap, 1536u, 0x40000u, 12u);
  Create<KZ::WQT::SkeletonFilterCache>("the skeleton filter cache", heap);
  // 17, 18: the effect library keeps its own reference to its allocator.
  auto* effects = Create<TULM::Allocator::VFXAllocator>("the effect allocator", std::size_t{0x7D000}, 16u);
  TULM::Fulgor::VFXManager_Init(effects);
  Create<TULM::Framework::VFX::VFXDataManager>("the effect data manager", effects);
  // Drops the reference this constructor has held since creating the allocator. It must come after
  // the effect manager and the effect data manager have been given the allocator, since an earlier
  // release could take the count to zero beneath them.
  effects->Release();
  TULM::Fulgor::VFXManager::SetExplosionCollisionFilter(
      TULM::Havok::CalcFilterInfo(TULM::Modules::GetExplosionFilterInfo()));
  if (auto* vfx = TULM::Fulgor::VFXManager::GetSingletonPtr()) {
    // Both pointers are copied at this moment. The effect manager keeps whatever the two globals
    // hold now, and assigning the globals later does not reach it.
    vfx->m_damage = TULM::Modules::g_pDamageProcessor;
    vfx->m_explosionKnowledge = TULM::Modules::g_pExplosionKnowledgeProcessor;
  }
  static const TULM::Fulgor::VFXBoneNames boneNames{kEffectBoneNames};
  // The table is static because its address is handed over here and has to stay valid after the
  // constructor has returned.
  TULM::Fulgor::VFXManager::SetBoneNames(&boneNames);
  TULM::Fulgor::VFXManager::RegisterSkeletonShape(kSkeletonStrips, 5, "res_skel_full");
  // 19: the online services; a signed-in user needs a locked controller port.
  TULM::Modules::OnlineServices::SetPortLockedQuery([] {
    // The lambda is stored now and asked later. The lock is not made until step 46, and until then
    // the query answers false, so no user counts as having a locked port.
    const PortLockManager* lock = PortLockManager::GetSingletonPtr();
    return lock != nullptr && lock->GetLockedPad() != PortLockManager::kNoPort;
  });
  Create<TULM::Modules::OnlineServices>("the online services");
  // The player takes the locked controller port when it is made.
  TULM::Modules::Player::SetLockedPortQuery([] {
    // Unlike the query above, this one returns a controller id, with 0 when no lock exists, so the
    // player always has a controller number to work with.
    const PortLockManager* lock = PortLockManager::GetSingletonPtr();
    return lock != nullptr ? lock->GetControllerID() : 0u;
  });
  // 20, 21
  TULM::Tracer::Open();
  Create<TULM::MeshResource>("the mesh resource handler");
  Create<TULM::StreetMapHandler>("the street-map handler");
  Create<TULM::ITXDResourceManager>("the texture-dictionary resource handler", heap);
  // 22: the audio system's memory bypasses the fixed pools. The audio
  // scripting library's own allocator arrives with that library.
  {
    // The bracket stays open until the audio manager has been constructed, so its own allocations
    // during construction bypass the pools along with the script allocator. Code added inside the
    // block must not return early, or the pop is missed.
    Disabler::PushDisableFixedPools();
    auto* ulbo = TULM::Allocator::NewThreadSafeAllocator(0, 0x2400, KZ::TagValuePair());
    if (ulbo == nullptr) CannotCreate("the audio script allocator");
    TULM::Audio::SystemOpts audioOptions;
    audioOptions.SetAllocator(ulbo);
    // From here on the options hold the allocator, and the local reference is given up. The
    // options must therefore keep it until the audio manager has been built from them; only then
    // does SetAllocator(nullptr) let it go.
    ulbo->Release();
    Create<TULM::Framework::AudioManager>("the audio manager", heap, audioOptions);
    audioOptions.SetAllocator(nullptr);
    Disabler::PopDisableFixedPools();
  }
  // 23
  Create<TULM::Framework::AudioDataManager>("the audio data manager", heap, 32u);
  Create<TULM::Audio::AmbientAudioManager>("the ambient audio manager");
  // 24, 25
  auto* simulation =
      Create<TULM::Framework::SimManager>("the simulation manager", 7168u, 7168u, heap, 2000u, 4000u);
  Create<TULM::Framework::Modules::SetAudioConfig>("the audio-config behaviour manager");
  // 26
  Create<TULM::Modules::CoverHintNodeManager>("the cover-hint node manager");
  // The hint-node managers are global, so they stay in place when a level closes; ~LevelServices
  // does not delete them.
  Create<TULM::Modules::FleeHintNodeManager>("the flee-hint node manager", 32u, heap);
  // 27
  Create<TULM::Modules::ShockManager>("the shock manager", heap);
  Create<TULM::Modules::ShockProfileManager>("the shock profile manager", heap);
  // 28
  auto* locale = Create<TULM::Locale::LocaleManager>("the locale manager", heap);
  locale->SetNumericFormatCharacters(0x1F539C85, 0x91310FA1, 0x50A31200);
  locale->SetMoneyFormatCharacters(0x421B709F, 0xD80B1770);
  locale->SetTimeFormatCharacters(0x76D69563, 0xC77CBD33, 0xA59AA923, 0x756B0F3E, 0xCEBC4C9A);
  // 29: the UI movie service never takes memory from the fixed pools.
  TULM::Vyx::VyxManagerOptions_s movieOptions;
  // The stage is 512 by 448. The two page settings work together: a page size of 0x4000 times 32
  // pages makes 0x80000 in total, so changing either one changes the total.
  movieOptions.bTextRenderFlow = true;
  movieOptions.stageWidth = 512.0f;
  movieOptions.stageHeight = 448.0f;
  movieOptions.pageSize = 0x4000;
  movieOptions.numPages = 32;
  Create<TULM::Vyx::VyxManager>("the UI movie service", &s_poolFreeAllocator, movieOptions);
  // 30
  auto* movieService = TULM::Vyx::VyxManager::GetSingletonPtr();
  // The lookup above needs no null check, since the service was created a few lines earlier and a
  // failure there would have panicked. The six handlers are made only after the service because
  // each is passed to it as soon as it exists.
  movieService->RegisterSoundHandler(Create<TULM::Audio::UISoundInterface>("the UI sound handler"));
  movieService->RegisterInputHandler(Create<TULM::Vyx::UIInputInterface>("the UI input handler"));
  movieService->RegisterLocaleHandler(Create<TULM::Vyx::UILocaleInterface>("the UI locale handler"));
  // This is the one handler that comes from the aligned helper. It is also reached as a singleton
  // later, when the front-end and level destructors call its LevelEndCleanup.
  movieService->RegisterCustomHandler(CreateAligned16<TULM::Vyx::UICustomInterface>("the UI custom handler"));
  movieService->RegisterVideoHandler(Create<TULM::Vyx::UIVideoInterface>("the UI video handler"));
  movieService->RegisterTextHandler(Create<TULM::Vyx::UITextInterface>("the UI text handler"));
  // 31
  TULM::UI::UIScreenManager::InitializeService(heap);
  // The lock and loop entries of both tables search for their objects when called, so handing them
  // over before the port lock exists is in order; until then they report no dialog and controller
  // 0.
  TULM::UI::SetUIStartupHooks(UIStartupAnswers());
  TULM::UI::SetFrontEndHooks(FrontEndAnswers());
  Create<TULM::UI::UIPersistableGameData>("the persistable UI game data");
  Create<TULM::UI::FrontEndEventHandler>("the front end's message handler");
  Create<TULM::UI::UIScreenManagerEventHandler>("the UI screen manager's message handler");
  // 32
  Create<TULM::Modules::TextMessageManager>("the text message manager", heap);
  Create<TULM::Modules::PhoneMessageManager>("the phone message manager");
  Create<TULM::Modules::ZidAvoChallengeManager>("the challenge manager");
  // 33: the other class handlers arrive with their classes.
  using TULM::Framework::Modules::SetAudioConfig;
  // A handler is chosen by class id, and one function may serve several ids. A class whose id is
  // missing from this list gets no handler from here, even if its code is linked in.
  simulation->RegisterClassHandler(SetAudioConfig::kClassId, &SetAudioConfig::ClassHandler);
  simulation->RegisterClassHandler(TULM::Audio::AmbientAudioManager::kSettingsClassId,
                                   &TULM::Audio::AmbientAudioManager::ClassHandler);
  simulation->RegisterClassHandler(TULM::Modules::ChatterEventFilterConfig::kClassId,
                                   &TULM::Modules::ChatterEventFilterConfig::ClassHandler);
  // Registration records only the function. The ItemManager itself is created by LevelServices, so
  // these three classes can be handled properly only while a level is open.
  for (std::uint32_t item : {TULM::Modules::Item::kClassId, TULM::Modules::Gun::kClassId,
                             TULM::Modules::ThrowableItem::kClassId})
    simulation->RegisterClassHandler(item, &TULM::Modules::ItemManager::HandleAttributes);
  using TULM::Modules::NPCManager;
  // The three kinds of people share one handler, and the two driving behaviours below use it as
  // well. The NPCManager behind it is opened by LevelServices and closed again by its destructor.
  for (std::uint32_t people : {NPCManager::kGangsterClassId, NPCManager::kPedestrianClassId,
                               NPCManager::kLawOfficerClassId})
    simulation->RegisterClassHandler(people, &NPCManager::NPCHandler);
  simulation->RegisterClassHandler(TULM::Vehicles::AICarBehavior::kClassId, &NPCManager::NPCHandler);
  simulation->RegisterClassHandler(TULM::Vehicles::AIRacketTruckBehavior::kClassId, &NPCManager::NPCHandler);
  simulation->RegisterClassHandler(TULM::LightingManager::kTULMLightClassName, &TULM::LightingManager::ClassHandler);
  simulation->RegisterClassHandler(TULM::LightingManager::kTULMBoxLightClassName,
                                   &TULM::LightingManager::ClassHandler);
  simulation->RegisterClassHandler(TULM::Modules::FamilyTunableData::kClassId,
                                   &TULM::Modules::FamilyTunableData::HandleAttributes);
  simulation->RegisterClassHandler(TULM::Modules::NeighborhoodTunableData::kClassId,
                                   &TULM::Modules::NeighborhoodTunableData::HandleAttributes);
  simulation->RegisterClassHandler(TULM::Modules::CheapShotTunableData::kClassId,
                                   &TULM::Modules::CheapShotTunableData::HandleAttributes);
  simulation->RegisterClassHandler(TULM::Modules::RacketGlobals::kClassId, &TULM::Modules::RacketGlobals::ClassHandler);
  simulation->RegisterClassHandler(TULM::Vehicles::PlayerWheeledVehicleDriver::kClassId,
                                   &TULM::Vehicles::PlayerWheeledVehicleDriver::HandleAttributes);
  simulation->RegisterClassHandler(TULM::Vehicles::PlayerVehicleDamageModifier::kClassId,
                                   &TULM::Vehicles::PlayerVehicleDamageModifier::ClassHandler);
  // 34
  TULM::AISound::AISound_Open();
  // The registrations in this step happen once, with the global services, so opening another level
  // does not repeat them.
  TULM::AISound::AISoundMovement_Open();
  TULM::Modules::AICombatEvent_Open();
  TULM::WeaponUtils::Damage_Open();
  TULM::Modules::ThrowableItem::RegisterThrowableItemMessages();
  TULM::Modules::RegisterNPCEvents();
  TULM::Modules::RegisterCombatNPCEvents();
  TULM::Vehicles::WhiteboxCar::RegisterWhiteboxCarBehaviorMessages();
  TULM::Vehicles::AICarBehavior::RegisterAICarBehaviorMessages();
  // The three game-time messages are registered one by one with their names as text. The clock
  // they belong to opens later, with each level, through TULM::Time::Open.
  PXD::CEventHandler::RegisterMsg(iMsgGameTimeUpdated, "iMsgGameTimeUpdated");
  PXD::CEventHandler::RegisterMsg(iMsgGameTimeMidnight, "iMsgGameTimeMidnight");
  PXD::CEventHandler::RegisterMsg(iMsgGameTimeReset, "iMsgGameTimeReset");
  TULM::Modules::ToneManager::RegisterToneManagerMessages();
  // 35
  static KZ::Tarvo::QuillmoorPlatform gesturePlatform;
  // The platform object is static because Initialize receives its address, and the gesture library
  // goes on running after this constructor has finished.
  KZ::Tarvo::Initialize(&gesturePlatform);
  KZ::Tarvo::LocalInit();
  // The log shows the callbacks, what the definition file gave and what
  // each channel runs.
  using TULM::Main::Log;
  if (const KZ::Tarvo::CallbackManager* callbacks = KZ::Tarvo::CallbackManager::GetInstance())
    Log().Print("gesture: %u callbacks registered\n", static_cast<unsigned>(callbacks->Count()));
  // A result other than zero is taken as success here, the opposite of the common convention that
  // zero means no error.
  if (KZ::Tarvo::LoadFromFiles("/gsmachine.gsm") != 0) {
    Log().Print("gesture: /gsmachine.gsm loaded: %d machines, %d sequences\n",
                KZ::Tarvo::MachineDefinitionManager::GetInstance()->GetNumberOfDefinitions(),
                KZ::Tarvo::SequenceDefinitionManager::GetInstance()->GetNumberOfDefinitions());
  } else {
    // Missing gesture definitions do not stop the program. Start-up goes on and this log line is
    // the sign that they were not loaded, unlike a failed manager, which panics.
    Log().Print("gesture: /gsmachine.gsm not loaded, no gesture is recognised\n");
  }
  // The manager may be null; the loop below then still sets each channel's configuration and logs
  // that it runs no machine.
  const KZ::Tarvo::MachineManager* machines = KZ::Tarvo::MachineManager::GetInstance();
  for (int channel = 0; channel < 4; ++channel) {
    KZ::Tarvo::SetActiveConfig(channel, "DEFAULT_MACHINE");
    // The machine is read back instead of assuming that SetActiveConfig worked. A channel can have
    // a machine object without a definition attached, and the log counts that case as running no
    // machine.
    const KZ::Tarvo::MachineBase* machine = machines != nullptr ? machines->GetMachine(channel) : nullptr;
    if (machine != nullptr && machine->IsMachineDefinitionAttached()) {
      Log().Print("gesture: channel %d runs machine \"%s\"\n", channel, machine->GetMachineDefinitionName());
    } else {
      Log().Print("gesture: channel %d runs no machine\n", channel);
    }
  }
  // 36: the shadow manager takes no collision provider, so every ground hit counts.
  CreateAligned16<TULM::Graphics::ShadowManager>("the shadow manager", nullptr);
  Create<TULM::Graphics::WaterManager>("the water manager");
  // 37
  Create<TULM::Modules::DebugHUD>("the debug HUD");
  // 38: one stream set, whose index nobody keeps.
  std::uint32_t streamSetIndex = 0;
  // The set is added straight on the new manager. AddSet needs a variable for the index, which is
  // why the local exists although it is not read afterwards.
  Create<TULM::Framework::StreamSetManager>("the stream-set manager")->AddSet(streamSetIndex);
  // 39
  Create<TULM::LightingManager>("the lighting manager");
  CreateAligned16<TULM::SceneManager>("the scene manager");
  // 40
  Create<TULM::Framework::Modules::OccluderMgr>("the occluder manager", heap);
  Create<TULM::Framework::AreaEventManager>("the area-event manager", heap);
  // 41: the game's own states and parts register with their classes.
  auto* metamodels = Create<TULM::Framework::MetaModelMgr>("the metamodel manager", heap, heap);
  using TULM::Common::HashString_SDBM;
  // Factories are found by class id. These two ids are the SDBM hashes of the class names, written
  // out here, while the states and parts below supply their own constants. An id has to match the
  // one in the data, so renaming a class must not change the hashed text.
  metamodels->RegisterStateFactory(HashString_SDBM("State"), &TULM::Framework::NS_MetaModel::State::Create);
  metamodels->RegisterStateFactory(HashString_SDBM("LodState"), &TULM::Framework::NS_MetaModel::LodState::Create);
  // The game's and the vehicles' classes are registered by functions kept with those classes, so a
  // new state or part there does not need a line in this constructor.
  TULM::Framework::RegisterGameMetaModelClasses(*metamodels);
  TULM::Vehicles::RegisterVehicleMetaModelClasses(*metamodels);
  metamodels->RegisterStateFactory(TULM::Modules::SignalState::CLASS_ID(), &TULM::Modules::SignalState::Factory);
  metamodels->RegisterStateFactory(TULM::Modules::CoverNodeState::CLASS_ID(), &TULM::Modules::CoverNodeState::Factory);
  metamodels->RegisterStateFactory(TULM::Modules::ItemMetaModelState::CLASS_ID(),
                                   &TULM::Modules::ItemMetaModelState::Factory);
  metamodels->RegisterPartFactory(TULM::Modules::CoverHintNodePart::kClassId, &TULM::Modules::CoverHintNodePart::Create);
  metamodels->SetVariableDefault(0xA500BCBC, 100.0f);
  TULM::Framework::RegisterMetaModelParts(*metamodels);
  metamodels->RegisterPartFactory(TULM::Framework::VFXPart::kClassId, &TULM::Framework::VFXPart::Create);
  metamodels->RegisterPartFactory(TULM::Framework::AreaVfxPart::kClassId, &TULM::Framework::AreaVfxPart::Create);
  metamodels->RegisterPartFactory(TULM::Framework::VFXOcclusionPart::kClassId,
                                  &TULM::Framework::VFXOcclusionPart::Create);
  metamodels->RegisterPartFactory(TULM::Modules::TimeOfDayControllerPart::kClassId,
                                  &TULM::Modules::TimeOfDayControllerPart::Create);
  metamodels->RegisterPartFactory(TULM::Modules::TimeOfDayVfxPart::kClassId, &TULM::Modules::TimeOfDayVfxPart::Create);
  // Part objects of classes without a factory of their own: entity parts.
  metamodels->RegisterDefaultPartFactory(&TULM::Framework::EntityPart::Create);
  // Entities take their models through the metamodel instances.
  TULM::Framework::EntityModelClient::InstallEntityModelServices();
  // 42: the entity-part spawner (queue 512, priorities 1000, latency 1000 ms).
  Create<TULM::Framework::EntityPartSpawner>("the entity-part spawner", 512u, 1000, 1000u, 1000u);
  // 43
  Create<TULM::Modules::GenderRecResourceHandler>("the gender-recording tables", heap);
  // The resource managers made here are global and stay loaded between levels. The HUDManager is
  // different: FrontEndServices makes one and its destructor deletes it, and LevelServices does
  // the same for a level.
  Create<TULM::Modules::HUD::HUDResourceManager>("the HUD resource manager", heap);
  Create<TULM::Modules::UICSVResourceManager>("the UI table resource manager", heap);
  // 44
  TULM::ZoneMesh::s_zdFn = &TULM::Modules::ZoneData::GetZoneMeshData;
  // 45: the movie player checks the drive the way the main loop does.
  TULM::Framework::Modules::SetMovieDriveCheck(&KZ::DVD_Status::ValidateDriveStatus);
  Create<TULM::Framework::Modules::MoviePlayer>("the movie player", heap);
  // 46
  Create<PortLockManager>("the controller port lock");
  // 47
  HomeButton::Init();
  // 48
  Create<TULM::UI::PauseLoader>("the pause-screen loader");
  // Last step of the global services. When the constructor returns, GameServices_Create stores the
  // object, and from then on the front-end and level services can be opened.
  Create<TULM::UI::PauseUnloader>("the pause-screen unloader");
}

// Destroys the members alone. The front-end and level services have close functions of their own,
// which must have run before this.
Services::~Services() = default;

// ---- front-end services ----

namespace {

// The camera manager, which opens with viewport 0 over the full screen.
void OpenCameras() {
  // Both the front-end and the level services open the cameras this way, and each closes them
  // again in its destructor, so a new camera manager is made for each run.
  if (TULM::Framework::CameraManager_Open() == nullptr) CannotCreate("the camera manager");
}

void CloseCameras() {
  // The viewports are destroyed through the manager, so this has to come before the close. Without
  // a manager this part is skipped and the close is still called.
  if (auto* cameras = TULM::Framework::CameraManager::GetSingletonPtr()) cameras->DestroyViewports();
  TULM::Framework::CameraManager_Close();
}

}  // namespace

// The members, among them the group manager and the event scheduler, are constructed before the
// body runs. That is why the default groups can be registered here without creating a group
// manager first. LevelServices has members of the same names with its own sizes, for example 640
// and 6 for the groups instead of 512 and 5.
Services::FrontEndServices::FrontEndServices(Services& services)
    : m_services(services), m_groupManager(512, 5), m_evScheduler(512, 1), m_moneyLedger(3) {
  OpenCameras();
  Create<TULM::Modules::ScoreKeeper>("the front end's score keeper", Heap(), 3u, 1u);
  TULM::Framework::Group::RegisterDefaultGroups();
  Create<TULM::Modules::HUD::HUDManager>("the HUD manager");
  Create<TULM::Modules::TextOverlayResourceManager>("the text-overlay resource manager");
  Create<TULM::Modules::SubtitleManager>("the subtitle manager");
  Create<TULM::Modules::MovieSubtitleManager>("the movie subtitle manager");
}

// Undoes the constructor from back to front. The members are destroyed after this body, so the
// group manager is still there when the default groups are deregistered.
Services::FrontEndServices::~FrontEndServices() {
  DeleteSingleton<TULM::Modules::MovieSubtitleManager>();
  DeleteSingleton<TULM::Modules::SubtitleManager>();
  DeleteSingleton<TULM::Modules::TextOverlayResourceManager>();
  DeleteSingleton<TULM::Modules::HUD::HUDManager>();
  TULM::Framework::Group::DeRegisterDefaultGroups();
  DeleteSingleton<TULM::Modules::ScoreKeeper>();
  // The constructor does not make an EntityDataManager, so this removes one that came into being
  // by another route while the front end was open; with none present it does nothing.
  DeleteSingleton<TULM::Framework::EntityDataManager>();
  // The audio manager is a global service and stays alive; it is told only that this run is over.
  // The same call followed by CloseCameras appears in ~LevelServices.
  if (auto* audio = TULM::Framework::AudioManager::GetSingletonPtr()) audio->LevelClose();
  CloseCameras();
  if (auto* custom = TULM::Vyx::UICustomInterface::GetSingletonPtr()) custom->LevelEndCleanup();
}

// ---- level services ----

const char* const Services::LevelServices::kFamilyNames[11] = {
    "None", "Vantorre", "Maldessi", "Ostarro", "Pelizzo", "Rubecca", "Zuzuzav", "Criminal", "Innocent", "Law", "Worker"};

// The members are constructed before the body, so the body can use m_groupManager at once. Most
// managers made in the body are found again through their singletons. The path-finder service, the
// dialog-tree manager and the start gate are kept in members instead, because the destructor
// deletes them through those pointers.
Services::LevelServices::LevelServices(Services& services)
    : m_services(services),
      m_variableManager(Heap(), TULM::Framework::Modules::VariableManager::kLevelVariables,
                        TULM::Framework::Modules::VariableManager::kLevelWatchers, 1u),
      m_missionManager(128, Heap(), 1),
      m_savePointManager(Heap()),
      m_scoreKeeper(Heap(), 3, 0),
      m_groupManager(640, 6),
      m_npcScheduler(10),
      m_evScheduler(1024, 2),
      m_gameTimeEvScheduler(128),
      m_familyManager(1),
      m_timeOfDayPersistableManager(1),
      m_buildingManager(1),
      m_neighborhoodManager(1),
      m_racketManager(1),
      m_graphManager(Heap(), 100),
      m_pathFinder(Heap(), 10, 10, 10, 1000, 50),
      m_playerManager(4),
      m_oneTimeTextManager(1),
      m_moneyLedger(3) {
  KZ::Allocator::IAllocator* heap = Heap();
  // 1, 2
  TULM::Modules::CombatKnowledge::StartupModule();
  // Made almost first and deleted almost last, so the managers created in between can count on it
  // throughout their lives.
  Create<TULM::Framework::TickScheduler>("the tick scheduler", heap);
  Create<TULM::Framework::EntityDataManager>("the entity data manager", 256u, heap, 0u, 1u);
  Create<TULM::Modules::PanoManager>("the panorama manager", 256u, 16u);
  Create<TULM::Modules::DisturbanceManager>("the disturbance manager");
  TULM::Modules::NPCManager::Open();
  // Deleted through this member and not by a singleton lookup. m_pathFinder is a separate object,
  // a member built before the body and destroyed after it.
  m_pathFinderService = Create<TULM::Framework::Navigation::PathFinderService>("the path-finder service");
  // 3: the game clock, then the state tables: vehicle use, the player's 32,
  // then the NPCs'.
  TULM::Time::Open();
  // The default groups are registered before the family groups and deregistered after them in the
  // destructor.
  TULM::Framework::Group::RegisterDefaultGroups();
  // The loop indexes kFamilyNames, so kNumFamilies must not exceed its 11 entries, and the order
  // of the names has to follow the family numbers. The handles go into static arrays of Sentient
  // and CombatNPC, which outlive this object.
  for (int family = 0; family < TULM::Modules::Sentient::kNumFamilies; ++family) {
    char name[64];
    // Family 1 reserves "GroupFamilyVantorre" here and "GroupFamilyVantorreCombatant" below. The
    // longest combatant name has 28 characters, well within the buffer; a longer one would be cut
    // off by snprintf, not written past the end.
    std::snprintf(name, sizeof name, "GroupFamily%s", kFamilyNames[family]);
    TULM::Modules::Sentient::m_familyHandles[family] = m_groupManager.ReserveGroup(name);
    // The buffer is overwritten for the second group, so ReserveGroup has to be finished with the
    // first name by this point.
    std::snprintf(name, sizeof name, "GroupFamily%sCombatant", kFamilyNames[family]);
    TULM::Modules::CombatNPC::m_combatantHandles[family] = m_groupManager.ReserveGroup(name);
  }
  // The track-to-position child, then the vehicle entry and exit machines,
  // the player's tables, and last the NPCs' children and the innocent root.
  TULM::Modules::TrackToPositionAndDirectionSM::BuildStateMachine();
  // The tables are built again for each level, because the destructor deregisters all of them from
  // the StateMachineManager, which is itself a global service.
  TULM::Modules::VehicleEntrySM::BuildStateMachine();
  TULM::Modules::VehicleExitSM::BuildStateMachine();
  TULM::Modules::BuildPlayerStateMachines();
  TULM::Modules::BuildNPCChildStateMachines();
  TULM::Modules::BuildNPCCombatantStateTables();
  TULM::Modules::ArrestStateMachine::BuildArrestStateTable();
  TULM::Modules::NPCRailShooterSM::BuildStateMachine();
  TULM::Modules::CombatNPCStateMachine::BuildCombatMainStateTable();
  TULM::Modules::ApproachTargetStateMachine::BuildApproachTargetStateTable();
  TULM::Modules::InnocentStateMachine::BuildInnocentMainStateTable();
  // 4
  GlobalHeapAllocator::CreateHavokMemory(0xA000, 0);
  // The memory for Havok has to exist before its manager opens and must outlast it. The destructor
  // therefore closes the manager first and deletes the memory afterwards.
  TULM::Havok::HavokManager* physics = TULM::Havok::HavokManager_Open(true);
  if (physics == nullptr) CannotCreate("the physics manager");
  TULM::Havok::SetupCollisionLayers();
  // Runs once the collision layers are set up, so the tick starts with the layers in place.
  physics->InitTick();
  // 5
  CreateAligned16<TULM::Modules::MajorAccomplishmentScreen>("the major-accomplishment screen");
  // Aligned like the screen above it, so both are destroyed with DeleteAligned16 in the destructor
  // and not with DeleteSingleton.
  CreateAligned16<TULM::Modules::Qmhud>("the game HUD");
  // FrontEndServices makes a HUDManager too. If one is still there it is kept, which avoids having
  // two objects for one singleton. The destructor deletes whichever manager the singleton names at
  // that time.
  if (TULM::Modules::HUD::HUDManager::GetSingletonPtr() == nullptr)
    Create<TULM::Modules::HUD::HUDManager>("the HUD manager");
  // 6
  Create<TULM::Modules::MRUManager>("the recently-met lists", 1u);
  Create<TULM::Modules::InterestPointManager>("the interest-point manager");
  Create<TULM::Modules::SafeHouseManager>("the safehouse manager", 1u);
  if (TULM::Modules::VoiceoverStreamManager_Open() == nullptr) CannotCreate("the voice-over stream manager");
  Create<TULM::Modules::DialogTreeResourceHandler>("the dialog-tree resource handler", heap);
  // Made after the resource handler for the trees and deleted before it, so the handler is present
  // for the manager's whole life.
  m_dialogTreeManager = Create<TULM::Modules::DialogTreeManager>("the dialog-tree manager");
  Create<TULM::Modules::DialogEventQueue>("the dialog event queue", 1u);
  Create<TULM::Modules::ChatterResourceHandler>("the chatter resource handler", heap);
  Create<TULM::Modules::ChatterPlaybackManager>("the chatter playback manager", heap);
  Create<TULM::Modules::ConversationPoolManager>("the conversation-pool manager");
  Create<TULM::Modules::WallaManager>("the crowd-murmur manager");
  Create<TULM::Audio::EventPriorityManager>("the audio event priorities");
  // 7
  Create<TULM::Modules::TargetingManager>("the targeting manager");
  // The item spawning service: characters' guns and spawned items are made through it.
  Create<TULM::Modules::ItemManager>("the item spawning service");
  Create<TULM::Modules::RoadblockManager>("the roadblock manager", 100u);
  Create<TULM::Modules::TextOverlayResourceManager>("the text-overlay resource manager");
  Create<TULM::Modules::SubtitleManager>("the subtitle manager");
  Create<TULM::Modules::MovieSubtitleManager>("the movie subtitle manager");
  // 8
  TULM::Quorl::QuorlInterface::smpInterface = &TULM::Modules::QuorlInterfaceProject::smInterface;
  // The interface pointer is assigned before the manager is created, so the project's own
  // interface is already in place while the manager's constructor runs.
  Create<TULM::Quorl::QuorlManager>("the cinematic manager", heap, 1u);
  Create<TULM::Modules::PlayerDebugOptions>("the player debug options");
  // 9: the audio manager's level opens with the game's audio.
  OpenCameras();
  TULM::Modules::CorpseManager_Open(8, heap);
  // Opened after the corpse manager and closed before it in the destructor.
  TULM::Modules::NPCDecisionMaking::NPCDecisionMaking::Open();
  // 10: logic and rendering wait behind the loading screen until the
  // level's streams are in.
  m_pBeginSimOnStreamIdle = Create<BeginSimOnStreamIdle>("the start gate");
  // 11
  if (auto* fx = TULM::Modules::ScreenFX::GetSingletonPtr()) {
    // Opaque black, with the last component at 255. Each context is faded by a call of its own, so
    // covering the default one would leave the other showing.
    const ZwRGBA black{0, 0, 0, 255};
    fx->ScreenFadeOut(black, 0.0f, false, TULM::Modules::CONTEXT_DEFAULT);
    fx->ScreenFadeOut(black, 0.0f, false, TULM::Modules::CONTEXT_1);
  }
  // 12, 13
  TULM::UI::UIGameData::AssignAllManagers();
  Create<TULM::Modules::ViolenceTracking>("the violence tracking");
  Create<TULM::Modules::GroupTracking>("the group tracking");
  Create<TULM::Modules::PlayerTargetingTracking>("the player targeting tracking");
  Create<TULM::Modules::GameplayTracking>("the gameplay tracking");
  // The ambient audio manager is global, so a level only opens and closes its part of it. The
  // matching LevelClose is in step 4 of the destructor.
  if (auto* ambient = TULM::Audio::AmbientAudioManager::GetSingletonPtr()) ambient->LevelOpen();
  Create<TULM::Modules::HitMissionGenerationSystem>("the hit-mission generation", heap);
  Create<TULM::Modules::FavorMissionManager>("the favour-mission manager");
  // Created with 16-byte alignment, so the destructor passes it to DeleteAligned16 while its
  // neighbours go through DeleteSingleton.
  CreateAligned16<TULM::Modules::PlayerPersistence>("the player persistence", 1u);
  Create<TULM::Modules::BlockerManager>("the blocker manager", heap);
  Create<TULM::Modules::ImpactSurfaceMatrix>("the impact-surface matrix", heap);
  Create<TULM::Modules::BuddySpawnerManager>("the buddy spawner manager");
}

// Does not simply mirror the constructor. Spawning, persistence, mission and tracking objects go
// first, then the entities, then the managers that entities may call while they are destroyed,
// such as those for dialog, items and physics. Moving a manager ahead of DeleteAllEntities needs
// proof that no entity's destructor uses it.
Services::LevelServices::~LevelServices() {
  // 1
  TULM::Vehicles::AICarBehavior::ClearEntityConnectionList();
  // 2
  DeleteSingleton<TULM::Modules::BuddySpawnerManager>();
  DeleteSingleton<TULM::Modules::ImpactSurfaceMatrix>();
  DeleteSingleton<TULM::Modules::BlockerManager>();
  DeleteSingleton<TULM::Modules::PanoManager>();
  DeleteSingleton<TULM::Modules::DisturbanceManager>();
  DeleteSingleton<TULM::Framework::EntityDataManager>();
  // The player's stored state is destroyed before the entities are, so an entity's destructor must
  // not expect to find it.
  DeleteAligned16(TULM::Modules::PlayerPersistence::GetSingletonPtr());
  // 3
  if (auto* lifetime = TULM::Pelvan::PelvanLifetimeManager::GetSingletonPtr()) lifetime->SetPelvanCharacter(nullptr);
  // This object and the face-creation manager above are global and outlive the level. What they
  // hold of the level's character and clothing is dropped here, before DeleteAllEntities runs.
  if (auto* uiData = TULM::UI::UIPersistableGameData::GetSingletonPtr()) uiData->ClearClothingManager();
  // 4
  DeleteSingleton<TULM::Modules::FavorMissionManager>();
  DeleteSingleton<TULM::Modules::HitMissionGenerationSystem>();
  if (auto* ambient = TULM::Audio::AmbientAudioManager::GetSingletonPtr()) ambient->LevelClose();
  DeleteSingleton<TULM::Modules::GroupTracking>();
  DeleteSingleton<TULM::Modules::ViolenceTracking>();
  DeleteSingleton<TULM::Modules::PlayerTargetingTracking>();
  DeleteSingleton<TULM::Modules::GameplayTracking>();
  // 5
  TULM::UI::UIGameData::UnAssignAllManagers();
  // The simulation manager itself is global; only its entities go. Variables are cleared
  // afterwards, so an entity can still reach them while it is being deleted.
  if (auto* sim = TULM::Framework::SimManager::GetSingletonPtr()) sim->DeleteAllEntities();
  m_variableManager.ClearAllVariables();
  // The shock manager stays for the next level, so any effect still running is ended here and does
  // not carry over.
  if (auto* shock = TULM::Modules::ShockManager::GetSingletonPtr()) shock->EndAllShock();
  // 6: a level closed while its streams were still loading takes the gate
  // with it, which turns logic and rendering back on.
  if (BeginSimOnStreamIdle* gate = m_pBeginSimOnStreamIdle) delete gate;
  // From here to the end of step 7 managers are closed after the entities that use them have gone.
  TULM::Modules::NPCDecisionMaking::NPCDecisionMaking::Close();
  TULM::Modules::CorpseManager_Close();
  if (auto* audio = TULM::Framework::AudioManager::GetSingletonPtr()) audio->LevelClose();
  CloseCameras();
  // 7
  DeleteSingleton<TULM::Modules::PlayerDebugOptions>();
  DeleteSingleton<TULM::Quorl::QuorlManager>();
  DeleteSingleton<TULM::Modules::MovieSubtitleManager>();
  DeleteSingleton<TULM::Modules::SubtitleManager>();
  DeleteSingleton<TULM::Modules::TextOverlayResourceManager>();
  DeleteSingleton<TULM::Modules::RoadblockManager>();
  DeleteSingleton<TULM::Modules::TargetingManager>();
  // Kept until after the entities have been deleted, since guns and spawned items are made through
  // this service.
  DeleteSingleton<TULM::Modules::ItemManager>();
  DeleteSingleton<TULM::Audio::EventPriorityManager>();
  DeleteSingleton<TULM::Modules::WallaManager>();
  DeleteSingleton<TULM::Modules::ConversationPoolManager>();
  DeleteSingleton<TULM::Modules::ChatterPlaybackManager>();
  DeleteSingleton<TULM::Modules::ChatterResourceHandler>();
  DeleteSingleton<TULM::Modules::DialogEventQueue>();
  delete m_dialogTreeManager;
  // Cleared at once, so the member does not keep the address of a deleted object for the rest of
  // the teardown.
  m_dialogTreeManager = nullptr;
  DeleteSingleton<TULM::Modules::DialogTreeResourceHandler>();
  TULM::Modules::VoiceoverStreamManager_Close();
  // 8
  DeleteSingleton<TULM::Modules::InterestPointManager>();
  DeleteSingleton<TULM::Modules::MRUManager>();
  DeleteSingleton<TULM::Modules::SafeHouseManager>();
  // Deletes the manager whether the constructor made it or found one already in place.
  DeleteSingleton<TULM::Modules::HUD::HUDManager>();
  DeleteAligned16(TULM::Modules::Qmhud::GetSingletonPtr());
  DeleteAligned16(TULM::Modules::MajorAccomplishmentScreen::GetSingletonPtr());
  // 9
  if (auto* tables = TULM::StateMachineSys::StateMachineManager::GetSingletonPtr()) tables->DeRegisterAllStateTables();
  // Must run while m_groupManager still exists, which holds because members are destroyed after
  // this body. Resetting the static handles to -1 keeps the next level from starting with group
  // numbers that belonged to this one.
  for (int family = 0; family < TULM::Modules::Sentient::kNumFamilies; ++family) {
    m_groupManager.UnreserveGroup(TULM::Modules::Sentient::m_familyHandles[family]);
    m_groupManager.UnreserveGroup(TULM::Modules::CombatNPC::m_combatantHandles[family]);
    TULM::Modules::Sentient::m_familyHandles[family] = -1;
    TULM::Modules::CombatNPC::m_combatantHandles[family] = -1;
  }
  TULM::Framework::Group::DeRegisterDefaultGroups();
  // Physics closes after the entities have been deleted, so their destructors still find it
  // running. Its memory is deleted on the next line, when the manager no longer needs it.
  TULM::Havok::HavokManager_Close();
  GlobalHeapAllocator::DeleteHavokMemory();
  TULM::Time::Close();
  // 10
  delete m_pathFinderService;
  m_pathFinderService = nullptr;
  TULM::Modules::NPCManager::Close();
  // The constructor's body does not make a ShutdownManager, so this call takes away one created
  // while the level was running.
  TULM::Modules::ShutdownManager::Destroy();
  DeleteSingleton<TULM::Framework::TickScheduler>();
  // The first module started by the constructor's body is the last one shut down.
  TULM::Modules::CombatKnowledge::ShutdownModule();
  // 11
  StringAllocator::GarbageCollect();
  // These global managers stay alive and are only asked to drop what is no longer in use. The
  // sweep therefore follows the deletions above; run earlier, it would find the level's objects
  // still holding their resources.
  if (auto* streams = TULM::Framework::StreamManager::GetSingletonPtr()) streams->GarbageCollect();
  if (auto* occluders = TULM::Framework::Modules::OccluderMgr::GetSingletonPtr()) occluders->GarbageCollect();
  if (auto* metamodels = TULM::Framework::MetaModelMgr::GetSingletonPtr()) metamodels->ResetArrays();
  if (auto* custom = TULM::Vyx::UICustomInterface::GetSingletonPtr()) custom->LevelEndCleanup();
  // The text message manager is a global service, so messages waiting in its queue would otherwise
  // be shown in the next level or the front end.
  if (auto* messages = TULM::Modules::TextMessageManager::GetSingletonPtr()) messages->EmptyQueue(false);
  if (auto* locale = TULM::Locale::LocaleManager::GetSingletonPtr()) locale->Flush();
  // 12: the members go in reverse order after this body.
}

// ---- open and close ----

void Services::OpenLevelServices() {
  // Opening twice changes nothing, so a caller that wants a fresh level has to close the old one
  // first.
  if (m_pLevelServices != nullptr) return;
  void* block = ::operator new(sizeof(LevelServices), std::align_val_t{16}, std::nothrow);
  if (block == nullptr) CannotCreate("the level services");
  // The member is set when the constructor has returned. While the level is being built,
  // GameServices_AreLevelServicesOpen therefore still answers false, and code run by the
  // constructor must not go through m_pLevelServices.
  m_pLevelServices = new (block) LevelServices(*this);
}

void Services::CloseLevelServices() {
  LevelServices* level = m_pLevelServices;
  if (level == nullptr) return;
  // Cleared before the destructor runs, so the level already counts as closed during the teardown
  // and a nested call to this function returns at the check above.
  m_pLevelServices = nullptr;
  DeleteAligned16(level);
}

void Services::OpenFrontEndServices() {
  // The object lives in a buffer inside Services, not on the heap. A member added to
  // FrontEndServices that makes it too large is caught here when compiling.
  static_assert(sizeof(FrontEndServices) <= sizeof(m_pFrontEndServicesBuffer), "front-end services outgrow their buffer");
  if (m_pFrontEndServices != nullptr) return;
  // Placement new allocates nothing, so there is no failure to check, and the buffer can be used
  // again after each close.
  m_pFrontEndServices = new (m_pFrontEndServicesBuffer) FrontEndServices(*this);
}

void Services::CloseFrontEndServices() {
  if (m_pFrontEndServices == nullptr) return;
  // The destructor is called by hand because the storage belongs to Services; a delete would try
  // to free the middle of another object.
  m_pFrontEndServices->~FrontEndServices();
  // Cleared after the destructor, while CloseLevelServices clears its pointer before. During the
  // front end's teardown the member still points at the object.
  m_pFrontEndServices = nullptr;
}

void GameServices_Create() {
  // A second call keeps the existing services. The first must come before the open functions
  // below, which do nothing while s_pServices is null.
  if (s_pServices != nullptr) return;
  s_pServices = Create<Services>("the global services");
}

void GameServices_OpenFrontEndServices() {
  if (s_pServices != nullptr) s_pServices->OpenFrontEndServices();
}

void GameServices_CloseFrontEndServices() {
  if (s_pServices != nullptr) s_pServices->CloseFrontEndServices();
}

void GameServices_OpenLevelServices() {
  // Opening a level does not close the front end; the caller makes that call itself, in the order
  // it needs.
  if (s_pServices != nullptr) s_pServices->OpenLevelServices();
}

void GameServices_CloseLevelServices() {
  if (s_pServices != nullptr) s_pServices->CloseLevelServices();
}

// True from the moment the level's constructor has finished until its close begins. Before
// GameServices_Create the first test fails and the answer is false.
bool GameServices_AreLevelServicesOpen() { return s_pServices != nullptr && s_pServices->m_pLevelServices != nullptr; }

}  // namespace TULM::MainLoop
