// The registration table of the placed classes and the debug HUD's settings class.
#include "main/entity_classes.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "foundation/hash.h"
#include "framework/core/animated_entity.h"
#include "framework/core/camera_info.h"
#include "modules/camera/game_cameras.h"
#include "modules/camera/push_pop_camera.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/mesh_behavior.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/modules/audio/music_behaviours.h"
#include "framework/modules/audio/sound_behaviours.h"
#include "framework/modules/logic/event_gate.h"
#include "framework/modules/logic/message_relay.h"
#include "framework/modules/logic/multi_manager.h"
#include "framework/modules/logic/trigger.h"
#include "framework/modules/logic/variable_logic.h"
#include "framework/modules/vfx/vfx_behaviours.h"
#include "framework/toolkits/play_shock_profile.h"
#include "modules/audio/ambient_audio.h"
#include "modules/audio/event_priority_manager.h"
#include "modules/audio/play_background_loop.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/broadcast/text_message.h"
#include "modules/corpses/corpse_manager.h"
#include "modules/cover/flee_hint_node.h"
#include "modules/destructible/destructible.h"
#include "modules/dialog/change_dialog.h"
#include "modules/dialog/chatter_box.h"
#include "modules/dialog/conversation_pool.h"
#include "modules/dialog/hud_indicator_control.h"
#include "modules/dialog/play_voiceover.h"
#include "modules/dialog/walla_manager.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/gameplaytracking/player_targeting_tracking.h"
#include "modules/gameplaytracking/tracking_event_transmitter.h"
#include "modules/gameplaytracking/violence_tracking.h"
#include "modules/rackets/racket.h"
#include "modules/rackets/racket_node_gangster.h"
#include "modules/chasemanager/chase_config.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/door/door.h"
#include "modules/triggers/trigger_distance.h"
#include "modules/triggers/trigger_f2f_pressure.h"
#include "modules/triggers/trigger_filter.h"
#include "modules/triggers/trigger_hurt.h"
#include "modules/generic/level_tests.h"
#include "modules/generic/npc_relays.h"
#include "modules/item/equip_command.h"
#include "modules/weapons/pip_targeting_parameters.h"
#include "modules/hud/bribe_meter_tutorial.h"
#include "modules/zid_avo_challenge/zid_avo_challenge.h"
#include "modules/hud/debug_hud.h"
#include "modules/hud/hud_control.h"
#include "modules/hud/minimap_asset_container.h"
#include "modules/hud/minimap_marker.h"
#include "modules/hud/mission_transition_screen.h"
#include "modules/missions/checkpoint.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/missions/mission_manager.h"
#include "modules/missions/mission_tests.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/pressure_meter_tutorial.h"
#include "modules/hud/tutorial_text_manager.h"
#include "modules/igc/screen_effects.h"
#include "modules/ingamevideo/in_game_video_player.h"
#include "modules/proxies/pedestrian_proxy.h"
#include "modules/proxies/street_gangster_proxy_manager.h"
#include "modules/families/family_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/traffic/entity_list.h"
#include "modules/traffic/node_controller.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/decision_making/npcdm_interesting_object_advertisement_filter.h"
#include "modules/npc/designer_controls/change_pressure.h"
#include "modules/npc/designer_controls/npc_combat_constants.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/hostage_options.h"
#include "modules/npc/melee_pattern.h"
#include "modules/npc/npc.h"
#include "modules/npc/scripted_sequence.h"
#include "modules/player/combat/grey_glove_notify.h"
#include "modules/player/target_lock_notify.h"
#include "modules/player/player.h"
#include "modules/player/player_design_control.h"
#include "modules/proxies/entity_proxy.h"
#include "modules/proxies/list_chooser.h"
#include "modules/quorl/sequence_instance.h"
#include "modules/roadblock/roadblock_manager.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/safehouses/safe_house.h"
#include "modules/scoring/score_watcher_entity.h"
#include "modules/sentient/sentient_script_entities.h"
#include "modules/spawners/func_spawn.h"
#include "modules/spawners/player_spawn.h"
#include "modules/streaming/stream_commands.h"
#include "modules/streaming/stream_set.h"
#include "modules/timeofday/time_of_day_entities.h"
#include "modules/trafficcontrol/traffic_light.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/timeofday/time_of_day_rendering.h"
#include "modules/timeofday/tone_manager.h"
#include "modules/timeofday/weather_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/worldgraph/world_graph_manual_load_set.h"
#include "physics/dynamic_object_behavior.h"
#include "modules/vehicles/car_audio.h"
#include "modules/vehicles/driving_attributes.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_scripted_sequence.h"
#include "savedata/save_game.h"
#include "system/ui/ui_animated.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_pause_tutorial.h"
#include "system/ui/ui_tutorial_pip.h"

namespace TULM {

namespace {

// Short names for the three kinds of memory, used in the third column of the table below. The
// column records where objects of a class live; it does not choose the place.
// RegisterEntityClasses does not hand it to the factory, and a creation function such as
// DebugHUDAttrs::MakeNew gets its memory from its own class's operator new. When a class changes
// its allocation policy, its line here has to be changed by hand, since neither static_assert
// below looks at this column.
constexpr EntityMemory kEntity = EntityMemory::kEntityAllocator;
// General heap with the start address on a multiple of 16: 0x1230 would do, 0x1238 would not. The
// subsystem does not decide which classes have it. Among the NPC lines CombatNPC and
// ScriptedSequence are aligned while CombatBehavior comes from the entity allocator, and Player
// comes from there too. Look at the class itself before filling in this column for a new line.
constexpr EntityMemory kHeapAligned16 = EntityMemory::kHeapAligned16;
// General heap with no alignment asked for beyond the heap's own. Four lines use it:
// F2FPressureSettings, SellItem, MeleePattern and PipTargetingParameters. It is kept apart from
// kHeapAligned16 because a plain heap block may start at an address that is not a multiple of 16,
// so the two are not interchangeable for a class that relies on the alignment.
constexpr EntityMemory kHeap = EntityMemory::kHeap;

// Every class data can create, in registration order, by the subsystem that
// holds it, with its creation function and size. Memory: the entity
// allocator, or the general heap (aligned to 16 or plain).
constexpr EntityClass kEntityClasses[] = {
    // 4. Game-object framework
    {"Base", 4, kEntity, &Framework::Base::MakeNew, sizeof(Framework::Base)},
    {"Entity", 4, kEntity, &Framework::Entity::MakeNew, sizeof(Framework::Entity)},  // link priority 0x4000
    {"Animated", 4, kEntity, &Framework::Animated::MakeNew, sizeof(Framework::Animated)},  // link priority 0x4000
    {"CameraInfo", 4, kEntity, &Framework::CameraInfo::MakeNew, sizeof(Framework::CameraInfo)},
    // 5. Program start-up
    {"DebugHUDAttrs", 5, kEntity, &Modules::DebugHUDAttrs::MakeNew, sizeof(Modules::DebugHUDAttrs)},
    // 6. Framework behaviour modules
    {"PlaySound", 6, kHeapAligned16, &Framework::Modules::PlaySound::MakeNew, sizeof(Framework::Modules::PlaySound)},
    {"PlayAudioStream", 6, kHeapAligned16, &Framework::Modules::PlayAudioStream::MakeNew, sizeof(Framework::Modules::PlayAudioStream)},
    {"Microphone", 6, kEntity, &Framework::Modules::Microphone::MakeNew, sizeof(Framework::Modules::Microphone)},
    {"BoomOperator", 6, kEntity, &Framework::Modules::BoomOperator::MakeNew, sizeof(Framework::Modules::BoomOperator)},
    {"LoadMusicProject", 6, kEntity, &Framework::Modules::LoadMusicProject::MakeNew, sizeof(Framework::Modules::LoadMusicProject)},
    {"MusicEvent", 6, kEntity, &Framework::Modules::MusicEvent::MakeNew, sizeof(Framework::Modules::MusicEvent)},
    {"SetMusicEventSuffix", 6, kEntity, &Framework::Modules::SetMusicEventSuffix::MakeNew, sizeof(Framework::Modules::SetMusicEventSuffix)},
    {"MusicControlMessage", 6, kEntity, &Framework::Modules::MusicControlMessage::MakeNew, sizeof(Framework::Modules::MusicControlMessage)},
    {"MusicMixCategoryChange", 6, kEntity, &Framework::Modules::MusicMixCategoryChange::MakeNew, sizeof(Framework::Modules::MusicMixCategoryChange)},
    {"LoadOvrsModule", 6, kEntity, &Framework::Modules::LoadOvrsModule::MakeNew, sizeof(Framework::Modules::LoadOvrsModule)},
    {"SetAudioMix", 6, kEntity, &Framework::Modules::SetAudioMix::MakeNew, sizeof(Framework::Modules::SetAudioMix)},
    {"SetDspEffect", 6, kEntity, &Framework::Modules::SetDspEffect::MakeNew, sizeof(Framework::Modules::SetDspEffect)},
    {"PlayShockProfile", 6, kEntity, &Modules::PlayShockProfile::MakeNew, sizeof(Modules::PlayShockProfile)},
    {"ExecuteVFX", 6, kHeapAligned16, &Modules::VFX::ExecuteVFX::MakeNew, sizeof(Modules::VFX::ExecuteVFX)},
    {"Fogger", 6, kHeapAligned16, &Modules::VFX::Fogger::MakeNew, sizeof(Modules::VFX::Fogger)},
    {"FXObject", 6, kEntity, &Modules::VFX::FXObject::MakeNew, sizeof(Modules::VFX::FXObject)},
    {"FXObjectHandle", 6, kEntity, &Modules::VFX::FXObjectHandle::MakeNew, sizeof(Modules::VFX::FXObjectHandle)},
    {"VariableOperator", 6, kEntity, &Framework::Modules::VariableOperator::MakeNew, sizeof(Framework::Modules::VariableOperator)},
    {"VariableWatcher", 6, kEntity, &Framework::Modules::VariableWatcher::MakeNew, sizeof(Framework::Modules::VariableWatcher)},
    {"VariableSwitch", 6, kEntity, &Framework::Modules::VariableSwitch::MakeNew, sizeof(Framework::Modules::VariableSwitch)},
    {"VariableCombiner", 6, kEntity, &Framework::Modules::VariableCombiner::MakeNew, sizeof(Framework::Modules::VariableCombiner)},
    {"MultiRemoveTarget", 6, kEntity, &Framework::Modules::MultiRemoveTarget::MakeNew, sizeof(Framework::Modules::MultiRemoveTarget)},
    {"AndEventGate", 6, kEntity, &Framework::Modules::AndEventGate::MakeNew, sizeof(Framework::Modules::AndEventGate)},
    {"OrEventGate", 6, kEntity, &Framework::Modules::OrEventGate::MakeNew, sizeof(Framework::Modules::OrEventGate)},
    {"MultiManager", 6, kEntity, &Framework::Modules::MultiManager::MakeNew, sizeof(Framework::Modules::MultiManager)},
    {"MessageRelay", 6, kEntity, &Framework::Modules::MessageRelay::MakeNew, sizeof(Framework::Modules::MessageRelay)},
    {"TriggerRandom", 6, kEntity, &Framework::Modules::TriggerRandom::MakeNew, sizeof(Framework::Modules::TriggerRandom)},
    {"TriggerAuto", 6, kEntity, &Framework::Modules::TriggerAuto::MakeNew, sizeof(Framework::Modules::TriggerAuto)},
    // 7. Physics layer
    {"DynamicObjectBehavior", 7, kHeapAligned16, &Havok::DynamicObjectBehavior::MakeNew, sizeof(Havok::DynamicObjectBehavior)},  // link priority 0x4000
    // 10. World streaming, time of day and navigation
    {"WorldGraphManualLoadSet", 10, kEntity, &Modules::WorldGraphManualLoadSet::MakeNew, sizeof(Modules::WorldGraphManualLoadSet)},
    {"WorldGraphCommands", 10, kEntity, &Modules::WorldGraphCommands::MakeNew, sizeof(Modules::WorldGraphCommands)},
    {"Door", 10, kHeapAligned16, &Modules::Door::MakeNew, sizeof(Modules::Door)},  // link priority 0x4000
    {"LoadStream", 10, kEntity, &Modules::LoadStream::MakeNew, sizeof(Modules::LoadStream)},
    {"UnloadStream", 10, kEntity, &Modules::UnloadStream::MakeNew, sizeof(Modules::UnloadStream)},
    {"WaitForStream", 10, kEntity, &Modules::WaitForStream::MakeNew, sizeof(Modules::WaitForStream)},
    {"EnableDisableStreams", 10, kEntity, &Modules::EnableDisableStreams::MakeNew, sizeof(Modules::EnableDisableStreams)},
    {"BindStreams", 10, kEntity, &Modules::BindStreams::MakeNew, sizeof(Modules::BindStreams)},
    {"TimeOfDayManager", 10, kEntity, &Modules::TimeOfDayManager::MakeNew, sizeof(Modules::TimeOfDayManager)},  // constructed with 1
    {"TimeOfDayUVAnim", 10, kHeapAligned16, &Modules::TimeOfDayUVAnim::MakeNew, sizeof(Modules::TimeOfDayUVAnim)},
    {"TimeOfDayUVSkyDome", 10, kHeapAligned16, &Modules::TimeOfDayUVSkyDome::MakeNew, sizeof(Modules::TimeOfDayUVSkyDome)},
    {"TestTimeOfDay", 10, kEntity, &Modules::TestTimeOfDay::MakeNew, sizeof(Modules::TestTimeOfDay)},
    {"SetTimeOfDay", 10, kEntity, &Modules::SetTimeOfDay::MakeNew, sizeof(Modules::SetTimeOfDay)},
    {"ToneManager", 10, kEntity, &Modules::ToneManager::MakeNew, sizeof(Modules::ToneManager)},
    {"ToneBeacon", 10, kEntity, &Modules::ToneBeacon::MakeNew, sizeof(Modules::ToneBeacon)},
    {"FogBeacon", 10, kEntity, &Modules::FogBeacon::MakeNew, sizeof(Modules::FogBeacon)},
    {"WeatherManager", 10, kEntity, &Modules::WeatherManager::MakeNew, sizeof(Modules::WeatherManager)},
    {"StreamSet", 10, kEntity, &Modules::StreamSet::MakeNew, sizeof(Modules::StreamSet)},
    // 11. Sentient characters
    {"SentientEnterVehicle", 11, kEntity, &Modules::SentientEnterVehicle::MakeNew, sizeof(Modules::SentientEnterVehicle)},
    {"SentientExitVehicle", 11, kEntity, &Modules::SentientExitVehicle::MakeNew, sizeof(Modules::SentientExitVehicle)},
    {"SentientSetTargetable", 11, kEntity, &Modules::SentientSetTargetable::MakeNew, sizeof(Modules::SentientSetTargetable)},
    {"TestSentientAttributes", 11, kEntity, &Modules::TestSentientAttributes::MakeNew, sizeof(Modules::TestSentientAttributes)},
    // 12. Player character
    {"Player", 12, kEntity, &Modules::Player::MakeNew, sizeof(Modules::Player)},
    {"TargetLockNotify", 12, kEntity, &Modules::TargetLockNotify::MakeNew, sizeof(Modules::TargetLockNotify)},
    {"GreyGloveNotify", 12, kEntity, &Modules::GreyGloveNotify::MakeNew, sizeof(Modules::GreyGloveNotify)},
    {"PlayerDesignControl", 12, kEntity, &Modules::PlayerDesignControl::MakeNew, sizeof(Modules::PlayerDesignControl)},
    // 13. Game cameras
    {"ChaseCameraInfo", 13, kEntity, &Modules::ChaseCameraInfo::MakeNew, sizeof(Modules::ChaseCameraInfo)},
    {"TargetingCameraInfo", 13, kEntity, &Modules::TargetingCameraInfo::MakeNew, sizeof(Modules::TargetingCameraInfo)},
    {"F2FCameraInfo", 13, kEntity, &Modules::F2FCameraInfo::MakeNew, sizeof(Modules::F2FCameraInfo)},
    {"ShakeCameraInfo", 13, kEntity, &Modules::ShakeCameraInfo::MakeNew, sizeof(Modules::ShakeCameraInfo)},
    {"PopCamera", 13, kEntity, &Modules::PopCamera::MakeNew, sizeof(Modules::PopCamera)},
    {"PushCamera", 13, kEntity, &Modules::PushCamera::MakeNew, sizeof(Modules::PushCamera)},
    {"RailShootingCameraInfo", 13, kEntity, &Modules::RailShootingCameraInfo::MakeNew, sizeof(Modules::RailShootingCameraInfo)},
    {"WallCoverCameraInfo", 13, kEntity, &Modules::WallCoverCameraInfo::MakeNew, sizeof(Modules::WallCoverCameraInfo)},
    // 14. Non-player characters
    {"CombatNPC", 14, kHeapAligned16, &Modules::CombatNPC::MakeNew, sizeof(Modules::CombatNPC)},
    {"NPCDM_StimulusInfo", 14, kEntity, &Modules::NPCDecisionMaking::NPCDM_StimulusInfo::MakeNew,
     sizeof(Modules::NPCDecisionMaking::NPCDM_StimulusInfo)},
    {"NPCDM_ActionInfo", 14, kEntity, &Modules::NPCDecisionMaking::NPCDM_ActionInfo::MakeNew,
     sizeof(Modules::NPCDecisionMaking::NPCDM_ActionInfo)},
    {"NPCDM_DecisionInfo", 14, kEntity, &Modules::NPCDecisionMaking::NPCDM_DecisionInfo::MakeNew,
     sizeof(Modules::NPCDecisionMaking::NPCDM_DecisionInfo)},
    {"NPCDM_InterestingObject", 14, kEntity, &Modules::NPCDecisionMaking::NPCDM_InterestingObject::MakeNew,
     sizeof(Modules::NPCDecisionMaking::NPCDM_InterestingObject)},
    {"NPCDM_InterestingObjectAdvertisementFilter", 14, kEntity,
     &Modules::NPCDecisionMaking::NPCDM_InterestingObjectAdvertisementFilter::MakeNew,
     sizeof(Modules::NPCDecisionMaking::NPCDM_InterestingObjectAdvertisementFilter)},
    {"ScriptedSequence", 14, kHeapAligned16, &Modules::ScriptedSequence::MakeNew, sizeof(Modules::ScriptedSequence)},
    {"CombatBehavior", 14, kEntity, &Modules::CombatBehavior::MakeNew, sizeof(Modules::CombatBehavior)},
    {"F2FPressureSettings", 14, kHeap, &Modules::F2FPressureSettings::MakeNew, sizeof(Modules::F2FPressureSettings)},
    {"SellItem", 14, kHeap, &Modules::SellItem::MakeNew, sizeof(Modules::SellItem)},
    {"MeleePattern", 14, kHeap, &Modules::MeleePattern::MakeNew, sizeof(Modules::MeleePattern)},
    {"ChangePressure", 14, kEntity, &Modules::ChangePressure::MakeNew, sizeof(Modules::ChangePressure)},
    {"NPCCombatInitializer", 14, kEntity, &Modules::NPCCombatInitializer::MakeNew,
     sizeof(Modules::NPCCombatInitializer)},
    {"NPCCombatConstants", 14, kEntity, &Modules::NPCCombatConstants::MakeNew, sizeof(Modules::NPCCombatConstants)},
    // 15. NPC behaviour state machines
    {"HostageOptions", 15, kEntity, &Modules::HostageOptions::MakeNew, sizeof(Modules::HostageOptions)},
    // 16. Vehicles, traffic and chases
    {"NodeController", 16, kEntity, &Modules::NodeController::MakeNew, sizeof(Modules::NodeController)},
    {"TrafficManager", 16, kEntity, &Modules::TrafficManager::MakeNew, sizeof(Modules::TrafficManager)},
    {"TrafficManagerMessager", 16, kEntity, &Modules::TrafficManagerMessager::MakeNew,
     sizeof(Modules::TrafficManagerMessager)},
    {"ChaseManager", 16, kEntity, &Modules::ChaseManager::MakeNew, sizeof(Modules::ChaseManager)},
    {"ChaseConfig", 16, kEntity, &Modules::ChaseConfig::MakeNew, sizeof(Modules::ChaseConfig)},
    {"NPCList", 16, kEntity, &Modules::NPCList::MakeNew, sizeof(Modules::NPCList)},
    {"VehicleList", 16, kEntity, &Modules::VehicleList::MakeNew, sizeof(Modules::VehicleList)},
    {"WhiteboxCarList", 16, kEntity, &Modules::WhiteboxCarList::MakeNew, sizeof(Modules::WhiteboxCarList)},
    {"TrafficLight", 16, kEntity, &Modules::TrafficLight::MakeNew, sizeof(Modules::TrafficLight)},
    {"VehicleBrain", 16, kHeapAligned16, &Modules::VehicleBrain::MakeNew, sizeof(Modules::VehicleBrain)},
    {"DrivingAttributes", 16, kEntity, &Modules::DrivingAttributes::MakeNew, sizeof(Modules::DrivingAttributes)},
    {"VehicleScriptedSequence", 16, kHeapAligned16, &Modules::VehicleScriptedSequence::MakeNew,
     sizeof(Modules::VehicleScriptedSequence)},
    {"ComplexCarAudioLibrary", 16, kEntity, &Vehicles::ComplexCarAudioLibrary::MakeNew, sizeof(Vehicles::ComplexCarAudioLibrary)},
    // 17. Weapons, items, targeting and level scripting
    {"PlayerSpawn", 17, kHeapAligned16, &Modules::PlayerSpawn::MakeNew, sizeof(Modules::PlayerSpawn)},
    {"TriggerPlayerSpawn", 17, kEntity, &Modules::TriggerPlayerSpawn::MakeNew, sizeof(Modules::TriggerPlayerSpawn)},
    {"PipTargetingParameters", 17, kHeap, &Modules::PipTargetingParameters::MakeNew,
     sizeof(Modules::PipTargetingParameters)},
    {"FuncSpawn", 17, kHeapAligned16, &Modules::FuncSpawn::MakeNew, sizeof(Modules::FuncSpawn)},
    {"BuddySpawn", 17, kHeapAligned16, &Modules::BuddySpawn::MakeNew, sizeof(Modules::BuddySpawn)},
    {"EquipCommand", 17, kEntity, &Modules::EquipCommand::MakeNew, sizeof(Modules::EquipCommand)},
    {"TestPlayerInventory", 17, kEntity, &Modules::TestPlayerInventory::MakeNew, sizeof(Modules::TestPlayerInventory)},
    {"FleeHintNode", 17, kEntity, &Modules::FleeHintNode::MakeNew, sizeof(Modules::FleeHintNode)},
    {"TriggerHurt", 17, kHeapAligned16, &Modules::TriggerHurt::MakeNew, sizeof(Modules::TriggerHurt)},
    {"TestEntityExists", 17, kEntity, &Modules::TestEntityExists::MakeNew, sizeof(Modules::TestEntityExists)},
    {"TestLastDamage", 17, kEntity, &Modules::TestLastDamage::MakeNew, sizeof(Modules::TestLastDamage)},
    {"NPCChangeGuardObject", 17, kEntity, &Modules::NPCChangeGuardObject::MakeNew, sizeof(Modules::NPCChangeGuardObject)},
    {"TestVehicleOccupancy", 17, kEntity, &Modules::TestVehicleOccupancy::MakeNew, sizeof(Modules::TestVehicleOccupancy)},
    {"TestCrimeWatch", 17, kEntity, &Modules::TestCrimeWatch::MakeNew, sizeof(Modules::TestCrimeWatch)},
    {"TriggerDistance", 17, kEntity, &Modules::TriggerDistance::MakeNew, sizeof(Modules::TriggerDistance)},
    {"Corpse", 17, kEntity, &Modules::Corpse::MakeNew, sizeof(Modules::Corpse)},
    {"CorpseManagerSettings", 17, kEntity, &Modules::CorpseManagerSettings::MakeNew, sizeof(Modules::CorpseManagerSettings)},
    {"Destructible", 17, kEntity, &Modules::Destructible::MakeNew, sizeof(Modules::Destructible)},
    {"DamagedDestructible", 17, kEntity, &Modules::DamagedDestructible::MakeNew, sizeof(Modules::DamagedDestructible)},
    {"RewardDestructible", 17, kEntity, &Modules::RewardDestructible::MakeNew, sizeof(Modules::RewardDestructible)},
    {"TestPlayerInput", 17, kEntity, &Modules::TestPlayerInput::MakeNew, sizeof(Modules::TestPlayerInput)},
    {"TriggerBox", 17, kHeapAligned16, &Modules::TriggerBox::MakeNew, sizeof(Modules::TriggerBox)},
    {"TriggerSphere", 17, kHeapAligned16, &Modules::TriggerSphere::MakeNew, sizeof(Modules::TriggerSphere)},
    {"TriggerF2FPressure", 17, kEntity, &Modules::TriggerF2FPressure::MakeNew, sizeof(Modules::TriggerF2FPressure)},
    {"NPCActionMessageRelay", 17, kEntity, &Modules::NPCActionMessageRelay::MakeNew, sizeof(Modules::NPCActionMessageRelay)},
    {"SequenceInstance", 17, kHeapAligned16, &Modules::SequenceInstance::MakeNew, sizeof(Modules::SequenceInstance)},
    {"ZidAvoChallenge", 17, kEntity, &Modules::ZidAvoChallenge::MakeNew, sizeof(Modules::ZidAvoChallenge)},
    {"InGameVideoPlayer", 17, kEntity, &Modules::InGameVideoPlayer::MakeNew, sizeof(Modules::InGameVideoPlayer)},
    {"SetInvulnerability", 17, kEntity, &Modules::SetInvulnerability::MakeNew, sizeof(Modules::SetInvulnerability)},
    // 18. Territory, economy, families and missions
    {"Mission", 18, kHeapAligned16, &Modules::Mission::MakeNew, sizeof(Modules::Mission)},
    {"CheckpointMission", 18, kHeapAligned16, &Modules::CheckpointMission::MakeNew, sizeof(Modules::CheckpointMission)},
    {"Checkpoint", 18, kHeapAligned16, &Modules::Checkpoint::MakeNew, sizeof(Modules::Checkpoint)},
    {"QualifiedFailure", 18, kEntity, &Modules::QualifiedFailure::MakeNew, sizeof(Modules::QualifiedFailure)},
    {"TestActiveMission", 18, kEntity, &Modules::TestActiveMission::MakeNew, sizeof(Modules::TestActiveMission)},
    {"ExecuteScoreEvent", 18, kEntity, &Modules::ExecuteScoreEvent::MakeNew, sizeof(Modules::ExecuteScoreEvent)},
    {"ScoreWatcherEntity", 18, kEntity, &Modules::ScoreWatcherEntity::MakeNew, sizeof(Modules::ScoreWatcherEntity)},
    {"Roadblock", 18, kEntity, &Modules::Roadblock::MakeNew, sizeof(Modules::Roadblock)},
    {"RoadblockConfig", 18, kEntity, &Modules::RoadblockConfig::MakeNew, sizeof(Modules::RoadblockConfig)},
    {"Building", 18, kHeapAligned16, &Modules::Building::MakeNew, sizeof(Modules::Building)},
    {"BuildingWindow", 18, kEntity, &Modules::BuildingWindow::MakeNew, sizeof(Modules::BuildingWindow)},
    {"BuildingManagerTunableData", 18, kEntity, &Modules::BuildingManagerTunableData::MakeNew, sizeof(Modules::BuildingManagerTunableData)},
    {"InteractiveBuildingSign", 18, kEntity, &Modules::InteractiveBuildingSign::MakeNew, sizeof(Modules::InteractiveBuildingSign)},
    {"TestBuildingOwnership", 18, kEntity, &Modules::TestBuildingOwnership::MakeNew, sizeof(Modules::TestBuildingOwnership)},
    {"BuildingGangsterProxy", 18, kEntity, &Modules::BuildingGangsterProxy::MakeNew, sizeof(Modules::BuildingGangsterProxy)},
    {"StreetGangsterProxy", 18, kEntity, &Modules::StreetGangsterProxy::MakeNew, sizeof(Modules::StreetGangsterProxy)},
    {"PedestrianProxy", 18, kEntity, &Modules::PedestrianProxy::MakeNew, sizeof(Modules::PedestrianProxy)},
    {"BuildingOwnerPedProxy", 18, kEntity, &Modules::BuildingOwnerPedProxy::MakeNew, sizeof(Modules::BuildingOwnerPedProxy)},
    {"BuildingOwnerGangsterProxy", 18, kEntity, &Modules::BuildingOwnerGangsterProxy::MakeNew, sizeof(Modules::BuildingOwnerGangsterProxy)},
    {"BuildingMissionOverride", 18, kEntity, &Modules::BuildingMissionOverride::MakeNew, sizeof(Modules::BuildingMissionOverride)},
    {"DisplayCompoundObjective", 18, kEntity, &Modules::DisplayCompoundObjective::MakeNew, sizeof(Modules::DisplayCompoundObjective)},
    {"Bank", 18, kEntity, &Modules::Bank::MakeNew, sizeof(Modules::Bank)},
    {"HitMission", 18, kHeapAligned16, &Modules::HitMission::MakeNew, sizeof(Modules::HitMission)},
    {"FavorMission", 18, kHeapAligned16, &Modules::FavorMission::MakeNew, sizeof(Modules::FavorMission)},
    {"FamilyListChooser", 18, kEntity, &Modules::FamilyListChooser::MakeNew, sizeof(Modules::FamilyListChooser)},
    {"VendettaListChooser", 18, kEntity, &Modules::VendettaListChooser::MakeNew, sizeof(Modules::VendettaListChooser)},
    {"FamilystrengthListChooser", 18, kEntity, &Modules::FamilystrengthListChooser::MakeNew, sizeof(Modules::FamilystrengthListChooser)},
    {"VenueListChooser", 18, kEntity, &Modules::VenueListChooser::MakeNew, sizeof(Modules::VenueListChooser)},
    {"PlayerRankListChooser", 18, kEntity, &Modules::PlayerRankListChooser::MakeNew, sizeof(Modules::PlayerRankListChooser)},
    {"SafeHouse", 18, kEntity, &Modules::SafeHouse::MakeNew, sizeof(Modules::SafeHouse)},  // link priority 0x4000
    {"CSAPhone", 18, kEntity, &Modules::CSAPhone::MakeNew, sizeof(Modules::CSAPhone)},  // link priority 0x4000
    {"CSAPlant", 18, kEntity, &Modules::CSAPlant::MakeNew, sizeof(Modules::CSAPlant)},  // link priority 0x4000
    {"FamilyManagerTunableData", 18, kEntity, &Modules::FamilyManagerTunableData::MakeNew,
     sizeof(Modules::FamilyManagerTunableData)},
    {"NeighborhoodVolume", 18, kHeapAligned16, &Modules::NeighborhoodVolume::MakeNew,
     sizeof(Modules::NeighborhoodVolume)},
    {"NetworkRacket", 18, kEntity, &Modules::NetworkRacket::MakeNew, sizeof(Modules::NetworkRacket)},
    {"NetworkRacketNode", 18, kEntity, &Modules::NetworkRacketNode::MakeNew, sizeof(Modules::NetworkRacketNode)},
    {"NetworkRacketNodeLink", 18, kEntity, &Modules::NetworkRacketNodeLink::MakeNew, sizeof(Modules::NetworkRacketNodeLink)},
    {"TransportRacket", 18, kEntity, &Modules::TransportRacket::MakeNew, sizeof(Modules::TransportRacket)},
    {"TransportRacketNode", 18, kEntity, &Modules::TransportRacketNode::MakeNew, sizeof(Modules::TransportRacketNode)},
    {"TransportRacketNodeLink", 18, kEntity, &Modules::TransportRacketNodeLink::MakeNew, sizeof(Modules::TransportRacketNodeLink)},
    {"RacketNodeGangsterList", 18, kEntity, &Modules::RacketNodeGangsterList::MakeNew, sizeof(Modules::RacketNodeGangsterList)},
    {"RacketNodeGangsterProxy", 18, kEntity, &Modules::RacketNodeGangsterProxy::MakeNew, sizeof(Modules::RacketNodeGangsterProxy)},
    {"GenericCSA", 18, kEntity, &Modules::GenericCSA::MakeNew, sizeof(Modules::GenericCSA)},  // link priority 0x4000
    {"GameplayTrackingTweaker", 18, kEntity, &Modules::GameplayTrackingTweaker::MakeNew, sizeof(Modules::GameplayTrackingTweaker)},
    {"ViolenceTrackingTweaker", 18, kEntity, &Modules::ViolenceTrackingTweaker::MakeNew, sizeof(Modules::ViolenceTrackingTweaker)},
    {"PlayerTargetingTrackingTweaker", 18, kEntity, &Modules::PlayerTargetingTrackingTweaker::MakeNew, sizeof(Modules::PlayerTargetingTrackingTweaker)},
    {"TrackingEventTransmitter", 18, kEntity, &Modules::TrackingEventTransmitter::MakeNew, sizeof(Modules::TrackingEventTransmitter)},
    {"ThresholdTrackingEventTransmitter", 18, kEntity, &Modules::ThresholdTrackingEventTransmitter::MakeNew, sizeof(Modules::ThresholdTrackingEventTransmitter)},
    // 19. Dialogue, chatter and voice-over
    {"TextMessage", 19, kEntity, &Modules::TextMessage::MakeNew, sizeof(Modules::TextMessage)},
    {"PhoneMessage", 19, kEntity, &Modules::PhoneMessage::MakeNew, sizeof(Modules::PhoneMessage)},
    {"ChangeDialog", 19, kEntity, &Modules::ChangeDialog::MakeNew, sizeof(Modules::ChangeDialog)},
    {"HudIndicatorControl", 19, kEntity, &Modules::HudIndicatorControl::MakeNew, sizeof(Modules::HudIndicatorControl)},
    {"PlayVoiceover", 19, kHeapAligned16, &Modules::PlayVoiceover::MakeNew, sizeof(Modules::PlayVoiceover)},
    {"ChangeChatter", 19, kEntity, &Modules::ChangeChatter::MakeNew, sizeof(Modules::ChangeChatter)},
    {"SimpleChatterBox", 19, kEntity, &Modules::SimpleChatterBox::MakeNew, sizeof(Modules::SimpleChatterBox)},
    {"SingleEventChatterBox", 19, kEntity, &Modules::SingleEventChatterBox::MakeNew, sizeof(Modules::SingleEventChatterBox)},
    {"MultiEventChatterBox", 19, kEntity, &Modules::MultiEventChatterBox::MakeNew, sizeof(Modules::MultiEventChatterBox)},
    {"SingleEventHandRolledIgc", 19, kEntity, &Modules::SingleEventHandRolledIgc::MakeNew, sizeof(Modules::SingleEventHandRolledIgc)},
    {"MultiEventHandRolledIgc", 19, kEntity, &Modules::MultiEventHandRolledIgc::MakeNew, sizeof(Modules::MultiEventHandRolledIgc)},
    {"ConversationPool", 19, kEntity, &Modules::ConversationPool::MakeNew, sizeof(Modules::ConversationPool)},
    {"WallaPool", 19, kEntity, &Modules::WallaPool::MakeNew, sizeof(Modules::WallaPool)},
    {"AmbientAudioConfiguration", 19, kEntity, &Audio::AmbientAudioConfiguration::MakeNew, sizeof(Audio::AmbientAudioConfiguration)},
    {"AmbientAudioSelection", 19, kEntity, &Audio::AmbientAudioSelection::MakeNew, sizeof(Audio::AmbientAudioSelection)},
    {"AmbientAudioDefault", 19, kEntity, &Audio::AmbientAudioDefault::MakeNew, sizeof(Audio::AmbientAudioDefault)},
    {"AmbientAudioForcedSelection", 19, kEntity, &Audio::AmbientAudioForcedSelection::MakeNew, sizeof(Audio::AmbientAudioForcedSelection)},
    {"PlayBackgroundLoop", 19, kEntity, &Modules::PlayBackgroundLoop::MakeNew, sizeof(Modules::PlayBackgroundLoop)},
    {"PrioritizeEvents", 19, kEntity, &Audio::PrioritizeEvents::MakeNew, sizeof(Audio::PrioritizeEvents)},
    // 21. Scene rendering
    {"ZoneWorld", 21, kEntity, &Modules::ZoneWorld::MakeNew, sizeof(Modules::ZoneWorld)},
    {"ZoneRender", 21, kHeapAligned16, &Modules::ZoneRender::MakeNew, sizeof(Modules::ZoneRender)},
    {"ZoneMeshEntity", 21, kEntity, &Modules::ZoneMeshEntity_CustomMakeNew, sizeof(Modules::ZoneMeshEntity)},
    {"SkyboxRender", 21, kHeapAligned16, &Modules::SkyboxRender::MakeNew, sizeof(Modules::SkyboxRender)},
    {"MeshBehavior", 21, kHeapAligned16, &MeshBehavior::MakeNew, sizeof(MeshBehavior)},
    // 25. In-game HUD
    {"PressureMeterTutorial", 25, kEntity, &Modules::PressureMeterTutorial::MakeNew,
     sizeof(Modules::PressureMeterTutorial)},
    {"BribeMeterTutorial", 25, kEntity, &Modules::BribeMeterTutorial::MakeNew, sizeof(Modules::BribeMeterTutorial)},
    {"FadeScreenFx", 25, kEntity, &Modules::FadeScreenFx::MakeNew, sizeof(Modules::FadeScreenFx)},
    {"LetterBoxFx", 25, kEntity, &Modules::LetterBoxFx::MakeNew, sizeof(Modules::LetterBoxFx)},
    {"MissionTimer", 25, kEntity, &Modules::MissionTimer::MakeNew, sizeof(Modules::MissionTimer)},
    {"TutorialText", 25, kEntity, &Modules::TutorialText::MakeNew, sizeof(Modules::TutorialText)},
    {"Objective", 25, kEntity, &Modules::Objective::MakeNew, sizeof(Modules::Objective)},
    {"MissionTransitionScreen", 25, kEntity, &Modules::MissionTransitionScreen::MakeNew,
     sizeof(Modules::MissionTransitionScreen)},
    {"HudControl", 25, kEntity, &Modules::HudControl::MakeNew, sizeof(Modules::HudControl)},
    {"MiniMapAssetContainer", 25, kEntity, &Modules::MiniMapAssetContainer::MakeNew,
     sizeof(Modules::MiniMapAssetContainer)},
    {"MinimapMarker", 25, kEntity, &Modules::MinimapMarker::MakeNew, sizeof(Modules::MinimapMarker)},
    // 26. Game UI screens
    {"UIAnimated", 26, kEntity, &UI::UIAnimated::MakeNew, sizeof(UI::UIAnimated)},
    {"UIFamilyTreeStatus", 26, kEntity, &UI::UIFamilyTreeStatus::MakeNew, sizeof(UI::UIFamilyTreeStatus)},
    {"UITutorialPiP", 26, kEntity, &Modules::UITutorialPiP::MakeNew, sizeof(Modules::UITutorialPiP)},
    {"UIPauseTutorial", 26, kEntity, &Modules::UIPauseTutorial::MakeNew, sizeof(Modules::UIPauseTutorial)},
    // 29. Save data
    {"SaveGame", 29, kEntity, &Modules::SaveGame::MakeNew, sizeof(Modules::SaveGame)},
};

// A new placed class needs its header included above, a line in its subsystem's group and this
// number raised by one, all in the same change; otherwise the build stops here. That makes a line
// lost or doubled in a merge show up at compile time and not as an object missing from a level.
// Only lines are counted, not names: dropping one class and repeating another still gives 213, so
// compare the names too when lines are moved.
static_assert(std::size(kEntityClasses) == 213, "every placed class has one line");
// Runs over the table while compiling, which works because the table is constexpr, and costs
// nothing at run time. A null creation function would otherwise be noticed only when level data
// first asked for that class. The size test catches a line written without its sizeof, as sizeof
// itself never yields 0. It cannot tell whether function and size belong to the same class: a line
// pairing one class's MakeNew with another's sizeof passes, so change both together when copying a
// line.
static_assert(std::all_of(std::begin(kEntityClasses), std::end(kEntityClasses),
                          [](const EntityClass& e) { return e.makeNew != nullptr && e.size != 0; }),
              "every placed class has its creation function");

}  // namespace

// Gives a read-only view of the table, in the same order as registration. The array converts to a
// span of its address and length, so nothing is copied, and because the table has static storage
// the view and the names in it stay valid for the whole run. The table is local to this source
// file, which makes this function the way for other code to reach the subsystem numbers and memory
// kinds that registration leaves out. It does not depend on RegisterEntityClasses having run.
std::span<const EntityClass> GetEntityClasses() { return kEntityClasses; }

// Walks the table from first line to last and hands each class to the factory, so that data naming
// a class by its id can have it created. It has to run before the first such data is loaded,
// because a class from this table is not registered until the loop has reached its line. Nothing
// is created here: the creation functions are passed on as pointers and not called, so the
// managers and singletons that the classes use need not exist yet.
void RegisterEntityClasses() {
  // The factory keeps the first registration of an id, so a second call adds nothing.
  for (const EntityClass& entry : kEntityClasses) {
    // The id is the SDBM hash of the name, so the spelling of the name in the table is what ties a
    // class to the data. Renaming the C++ class is harmless as long as the string stays; changing
    // the string gives another id, and data holding the old one no longer finds the class. Two
    // names with the same hash would share one id, and the line further down the table would add
    // nothing. The name pointer may be kept by the factory, since it points to a string literal
    // that lives as long as the program.
    PXD::CClassFactory::RegisterClass(TULM::Common::HashString_SDBM(entry.name), entry.name,
                                      entry.makeNew, entry.size);
  }
}

namespace Modules {

// Passes the settings in the packet straight to the DebugHUD singleton and stores nothing in the
// object being built. Placing a DebugHUDAttrs in level data is therefore a way to run this code
// once, at creation, and the result lives in the HUD. With several such objects, the one created
// last decides the crosshair, because each writes the same field.
DebugHUDAttrs::DebugHUDAttrs(const PXD::CAttributePacket& packet) {
  // Command 0 chooses the debug HUD's crosshair effect (a clear id: the square).
  DebugHUD* debug = DebugHUD::GetSingletonPtr();
  // The debug HUD has to exist before the object is created. Without it the packet is dropped: the
  // settings are not kept for a HUD made later. The early return still leaves a fully constructed
  // object, so MakeNew returns a valid pointer in this case too, and the creator cannot tell from
  // it whether the settings were applied.
  if (debug == nullptr) return;
  // The iterator is opened with DebugHUD's class id because command numbers have a meaning only
  // within one class: command 0 of another class in the same packet is something else and must not
  // reach the crosshair. The id comes from DebugHUD and not from DebugHUDAttrs, so the constants
  // and the field they set stay together in the HUD's class. If the packet has no command for that
  // id the loop body does not run, and the HUD keeps the crosshair it had.
  for (PXD::CAttributeCommandIterator it(packet, DebugHUD::kAttrsClassId); !it.IsFinished(); ++it) {
    // Commands with another number are passed over without a message, so data carrying more
    // settings than this code knows still loads. The id is copied without a test for a clear one,
    // because clear is a meaningful value here: it brings back the square. Should the command
    // occur twice in one packet, the later one wins, as the loop goes on after a match. A further
    // setting would get its own command constant in DebugHUD and its own test beside this one.
    if (it->GetCommandId() == DebugHUD::kAttrsCrosshairGuid) debug->m_crosshairVFXguid = it->GetAs_PXDGUID();
  }
}

// The creation function given in the "DebugHUDAttrs" line of the table, called through the
// factory's pointer; its signature has to stay the one the table expects. It returns the new
// object as its PXD::CAttributeHandler base and keeps no copy of the pointer, so the object is in
// the caller's hands from here on. If there is no memory, the constructor is skipped, the HUD's
// crosshair stays as it was and the caller receives null, which it has to be ready for.
PXD::CAttributeHandler* DebugHUDAttrs::MakeNew(const PXD::CAttributePacket& packet) {
  // The allocation policy's operator new does not throw: null constructs nothing.
  return new DebugHUDAttrs(packet);
}

}  // namespace Modules

}  // namespace TULM
