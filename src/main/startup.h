#pragma once
// The fixed order in which the engine, the file system and the framework are
// brought up before the first main loop runs.
#include <cstdint>

struct GXRenderModeObj;
struct ZwMemoryFunctions;
struct ZwVideoMode;

namespace PXD::StartUp {

// The console render mode handed to the graphics driver (adjusted by Open).
GXRenderModeObj& RenderMode();

// The first and last arguments are ignored; a null table selects the
// default memory functions on the global heaps.
bool Open(bool (*)(), const ZwMemoryFunctions* memfuncs, std::uint32_t ArenaSize, ZwVideoMode& rVideoMode,
          std::uint32_t ZBufferDepth, void*);
bool SelectVideoMode(int& screenWidth, int& screenHeight, int bitDepth, std::uint32_t flags, std::uint32_t);
bool RegisterImageLoaders();
// Whether the last Open succeeded.
bool IsInited();
// Power-off: lets go of what Open set up that would otherwise outlive the
// run unfreed. The UI movie service stops, so that the movies it holds are
// released (with the names of their sounds), the save-data handler ends
// with its library, and the file system Open installed is uninstalled.
// Nothing may read files afterwards.
void Close();

}  // namespace PXD::StartUp

namespace PXD::MainLoop {
// Opens the framework: only ZBitDepth is used (the main camera's size is fixed).
void Open(int width, int height, int ZBitDepth);
// Installs the locale services with the host Open gives them: the language's
// folder goes to the audio streams, the language-name callback to the font
// manager. False when they were installed already.
bool InstallLocaleHost();

// The main loop's stream chunks, in the order 0x70B (start system), 0x70C
// (stop system), 0x700 (reset) and 0x71D (the current loop's Init); Open
// registers them.
void RegisterStreamChunkHandlers();
}  // namespace PXD::MainLoop

namespace TULM {

// Math set-up, class registration, cheats, global resource handlers,
// loading screen.
void Init();
void RegisterCheats();
void ConstructGlobalResourceHandlers();
bool UnlockAllMovies(void*);

namespace Main {
bool GetIsNorthAmericanSku();
}

namespace System {
// The damaged-disc callback of the file system: the error screen is the
// disc-error handling's.
bool DirtyDisc_ErrorCB();
}

}  // namespace TULM
