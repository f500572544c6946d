#pragma once
// The program's log: its own channel for boot and loop steps, and the report
// device attached to the framework's channels so their messages are seen.
#include "platform/debug/debug_channel.h"

namespace TULM::Main {

KZ::Core::Debug::Channel& Log();
// Sends the framework's report channels to the console's report output.
void AttachReportChannels();
// Sends the NPCs' transition log there too and starts it ("-npctransitions").
void AttachNPCTransitionLog();
// And the NPCs' senses log ("-npcsenses").
void AttachNPCSensesLog();
// And the NPCs' face-to-face pressure log ("-npcpressure").
void AttachNPCPressureLog();
// And the combat NPCs' alert states and desire levels ("-npcalert").
void AttachNPCAlertLog();
// And the car doors' log ("-cardoors").
void AttachCarDoorsLog();
// And the roads' log: AI cars placed, the lights' cycles ("-roadlog").
void AttachRoadLog();
// The NPC manager's report of its budgets: model loads, waits and ejections.
void AttachNPCBudgetLog();
// Sends the gaze log there too and starts it ("-gaze").
void AttachGazeLog();
// Sends the player's aiming log there too and starts it ("-aimlog").
void AttachPlayerAimLog();
// The NPCs' fighting and hurting (-fights).
void AttachFightLog();
// The gameplay trackers' periods and the transmitters' messages ("-trackinglog").
void AttachTrackingLog();

}  // namespace TULM::Main
