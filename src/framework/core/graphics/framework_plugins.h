#pragma once
// The framework's engine plug-ins, attached once at start-up after the engine
// is initialised and before it is opened.

namespace PXD::StartUp {

using FrameworkPluginAttach = bool (*)();

inline constexpr int kFrameworkPluginCount = 23;

// The attach functions in their fixed order.
const FrameworkPluginAttach* FrameworkPluginAttachTable();

// Calls the `count` attach functions in order, each one even after a
// failure; false when any of them failed.
bool AttachPluginsInOrder(const FrameworkPluginAttach* table, int count);

// The framework's table through AttachPluginsInOrder.
bool AttachFrameworkPlugins();

}  // namespace PXD::StartUp
