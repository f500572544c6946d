/*
 * Routes the program's debug channels to one shared report device. Log gives the boot log's own
 * channel and wires it up on first use, while AttachReportChannels connects a fixed list of
 * subsystem channels in one go. The remaining functions each connect one further log, so that a
 * caller can pick them singly. Some of those logs also have to be enabled before use, and these go
 * through AttachAndEnable.
 */
#include "main/boot_log.h"

#include "cinematics/quorl.h"
#include "effects/core/vfx_report.h"
#include "framework/core/animated_entity.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/locale_services_adapter.h"
#include "framework/core/resource_handler.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/core/time_slicer.h"
#include "gesture/tarvo_setup.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/camera/push_pop_camera.h"
#include "modules/audio/event_priority_manager.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/gameplaytracking/tracking_variables.h"
#include "modules/hud/hud_timer.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/combat_knowledge_desire_log.h"
#include "modules/npc/npc_f2f_pressure_log.h"
#include "modules/npc/npc_senses_log.h"
#include "modules/vehicles/state_machines/vehicle_entry_exit_log.h"
#include "modules/npc/npc_transition_log.h"
#include "modules/npc/state_machines/fight_report.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_aim_log.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/rackets/racket_manager.h"
#include "modules/scoring/score_keeper.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/streaming/streaming_report.h"
#include "modules/timeofday/time_of_day_report.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/trafficcontrol/road_log.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "platform/debug/report_device.h"
#include "uiplayer/game/ui_memory.h"

namespace TULM::Main {
namespace {
// Every channel connected in this file receives the address of this one object. It is a
// function-local static, so it is built on first use and the address does not change between
// calls.
KZ::Core::Debug::ReportDevice& Device() {
  static KZ::Core::Debug::ReportDevice device;
  return device;
}

// A debug log switched on from the command line prints through the boot
// log's device from then on.
template <class DebugLog>
void AttachAndEnable() {
  // The device is added before Enable, so output that starts with enabling already has somewhere
  // to go. DebugLog must offer both ReportChannel and Enable as static members.
  DebugLog::ReportChannel().AddDevice(&Device());
  DebugLog::Enable();
}
}  // namespace

// Safe to call repeatedly: the channel is built and configured on the first call, and later calls
// only return it.
KZ::Core::Debug::Channel& Log() {
  static KZ::Core::Debug::Channel channel("Quillmoor");
  // This static exists for its initialiser, which the language runs exactly once. Moving these
  // steps into the function body would add the device again on each call. The lambda can use
  // channel without capturing it because channel is static.
  static const bool ready = [] {
    channel.AddDevice(&Device());
    // Starts from the default options and changes only mName, then applies the set to this channel
    // alone; the channels attached below keep their own options.
    KZ::Core::Debug::PrintOpts opts;
    opts.mName = true;
    channel.SetPrintOpts(opts);
    return true;
  }();
  (void)ready;
  return channel;
}

// Unlike Log, this has no once-only guard, so a second call runs AddDevice again on each channel.
void AttachReportChannels() {
  // To include another channel, add its accessor to this list. The whole list is evaluated before
  // the loop body first runs, so channels that are built on first use exist before any device is
  // added.
  for (KZ::Core::Debug::Channel* channel :
       {&TULM::Framework::StreamManager::ReportChannel(), &TULM::Framework::SimManager::ReportChannel(),
        &TULM::Framework::TimeSlicer::ReportChannel(), &PXD::CAttributePacket::ReportChannel(),
        &PXD::CResourceHandler::ReportChannel(), &TULM::Framework::LocaleReportChannel(),
        &TULM::Framework::Animated::ReportChannel(), &TULM::Modules::StreamingReportChannel(),
        &TULM::LightingManager::ReportChannel(), &KZ::Tarvo::GestureReportChannel(),
        &TULM::Quorl::Quorl::ReportChannel(), &TULM::Modules::QuorlInterfaceProject::ReportChannel(),
        &TULM::Modules::TimeOfDayReportChannel(), &TULM::Modules::Sentient::ReportChannel(),
        &TULM::Modules::PlayerReportChannel(), &TULM::Fulgor::VFXReportChannel(),
        &TULM::Modules::ScreenFX::ReportChannel(), &TULM::Vyx::UiReportChannel(),
        &TULM::Modules::ChatterPlaybackManager::ReportChannel(), &TULM::Modules::VoiceoverStreamManager::ReportChannel(),
        &TULM::Modules::DialogTreeManager::ReportChannel(), &TULM::Audio::EventPriorityManager::ReportChannel(),
        &TULM::Modules::MissionReportChannel(),
        &TULM::Modules::SafeHouseReportChannel(),
        &TULM::Modules::CameraReportChannel(), &TULM::Modules::TrafficLightManager::ReportChannel(),
        &TULM::Modules::TrafficManager::ReportChannel(), &TULM::Vehicles::WhiteboxCar::ReportChannel(),
        &TULM::Modules::ScoreChannel(), &TULM::Modules::HudTimerManager::ReportChannel(),
        &TULM::Modules::BuildingManager::ReportChannel(), &TULM::Modules::RacketManager::ReportChannel(),
        &TULM::Modules::BankHeistManager::ReportChannel(), &TULM::Modules::ShutdownManager::ReportChannel(),
        &TULM::Modules::MajorAccomplishmentScreen::ReportChannel()})
    channel->AddDevice(&Device());
}

// This and the other AttachAndEnable wrappers cover logs that are left out of the list above, so
// each needs its own call.
void AttachNPCTransitionLog() { AttachAndEnable<TULM::Modules::NPCTransitionLog>(); }

void AttachNPCSensesLog() { AttachAndEnable<TULM::Modules::NPCSensesLog>(); }
void AttachNPCPressureLog() { AttachAndEnable<TULM::Modules::NPCPressureLog>(); }
// The function name differs from the class behind it: the alert log is CombatKnowledgeDesireLog.
void AttachNPCAlertLog() { AttachAndEnable<TULM::Modules::CombatKnowledgeDesireLog>(); }
// Likewise, the car doors log is VehicleEntryExitLog.
void AttachCarDoorsLog() { AttachAndEnable<TULM::Modules::VehicleEntryExitLog>(); }
void AttachRoadLog() { AttachAndEnable<TULM::Modules::RoadLog>(); }
// Only adds the device, with no Enable step. This channel is not in the AttachReportChannels list,
// so that function does not connect it.
void AttachNPCBudgetLog() { TULM::Modules::NPCManager::ReportChannel().AddDevice(&Device()); }

void AttachGazeLog() { AttachAndEnable<TULM::Modules::GazeLog>(); }

void AttachPlayerAimLog() { AttachAndEnable<TULM::Modules::PlayerAimLog>(); }

// Connects a channel that comes from a free function, not from a log class, so AttachAndEnable
// could not be used for it.
void AttachFightLog() { TULM::Modules::FightReportChannel().AddDevice(&Device()); }

// Handled like the fight log: the device is added, nothing is enabled, and AttachReportChannels
// does not include the channel.
void AttachTrackingLog() { TULM::Modules::TrackingReportChannel().AddDevice(&Device()); }

}  // namespace TULM::Main
