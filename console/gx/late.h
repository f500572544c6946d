#pragma once
// The retrace's hook into the late GP (console::host::GXSetLateGp).
namespace console::gx {

// At each retrace, on the interrupt thread: the late GP executes what was
// flushed before it.
void RunLateCommands();

}  // namespace console::gx
