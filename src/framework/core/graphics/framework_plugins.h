#pragma once
// The framework's engine plug-ins, attached once at start-up after the engine
// is initialised and before it is opened.

namespace PXD::StartUp {

// Calls every attach function in its fixed order, each one even after a
// failure; false when any of them failed.
bool AttachFrameworkPlugins();

}  // namespace PXD::StartUp
