#pragma once
// The movie player's free functions: allocator set-up, initialisation and
// shutdown, the garbage-collection request, the format version in force, and
// the helpers native code uses. All player state is process-wide and lives
// on the main thread.
#include <cstddef>
#include <cstdint>

#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

class VyxExtObject;
class VyxNativeFunction;
struct VyxAnalogStickInfo;

// VyxCallFunction takes at most this many text arguments.
inline constexpr int kVyxMaxCallArguments = 32;

struct VyxInitParmsT {
  VyxInitParmsT();

  std::int32_t iButtonSetSize;
  std::int32_t iInputSetSize;
  std::int32_t iListenerSetSize;
  std::int32_t iActionPoolSize;
  std::int32_t iMaxIntervalFunctions;
  std::int32_t iMaxButtonInstances;
  std::int32_t iMaxNewMovieClipsPerFrame;
  std::int32_t iMaxQueuedInputs;
  std::int32_t iStackSize;
  std::int32_t iCallStackDepth;
  std::int32_t iDeferedVectorSize;
  std::int32_t iStringPoolSize;
  std::int32_t iRegArraySize;
  std::int32_t iZombieVectorSize;
  bool bDefaultMouseWheelFlag;
  bool bPrintZombieDump;
};

extern bool bInitialized;
extern VyxInitParmsT gVyxInitParms;
extern VyxValueVector* gpZombieVector;
extern bool gbGarbageCollectThisFrame;
extern bool gbPrintZombieDump;
extern KZStringC gstrTempString;
// The player's tick count (GetTimer reads it).
extern std::uint32_t gnCurTick;

// Sets up the two value allocators (collected first pool and overflow sizes,
// plain first pool and overflow sizes). A manager that cannot be had stays null.
void VyxAllocatorInitialize(unsigned long collectedFirst, unsigned long collectedOverflow, unsigned long plainFirst,
                            unsigned long plainOverflow);
void VyxAllocatorShutdown();
// Null means the defaults. A part whose memory cannot be had stays null and
// the calls that need it do nothing.
void VyxInitialize(const VyxInitParmsT* parms);
void VyxShutdown(int unused);

void VyxPartialGarbageCollection();
void VyxSetSwfVersion(int version);
int VyxGetSwfVersion();
void VyxRegisterGlobalReferences();
void VyxRegisterExtension(VyxExtObject* extension);

// The level instance of a level number. Level instances come with the
// animation pool; without one there is none.
VyxValue* _VyxGetAnimationAtLevel(int level);

// Whole movie frame steps of the first level's frame duration; the rest of
// the time carries over to the next update.
void VyxUpdate(unsigned int elapsedMilliseconds);
void VyxRender();
// Input words: type, state and controller (see vyx_animation_pool.h).
void VyxAddToInputQueue(int type, int state, int controller);
void VyxAddToInputAnalogQueue(const VyxAnalogStickInfo& info);
void VyxFlushInputQueue();
// Calls a movie function with text arguments (first argument first); the
// result as text into resultText (truncated to its capacity; may be null).
// False, calling nothing, for more than kVyxMaxCallArguments arguments.
bool VyxCallFunction(const char* functionName, char* resultText, std::size_t resultCapacity, const char* targetPath,
                     int argumentCount, ...);
// Frees zombies whose counts fell to 0 (every zombie with force); with
// `onlyOf`, only zombies showing a movie of that game data are looked at.
void VyxUpdateZombieVector(bool force, const void* onlyOf = nullptr);

unsigned long VyxGetSizeOfVyxValue(const VyxValue* value);
void* VyxNonGCAllocSaveSize(unsigned long size);
void VyxNonGCFreeSavedSize(void* block);
// The class-wide native function of a method, made on first use (root count
// 1, one reference) and kept in *cache; null when it cannot be had.
VyxNativeFunction* VyxGetMemberFunctionDispatch(VyxNativeFunction** cache, VyxValue* (*fn)(VyxValue*, int));

}  // namespace TULM::Vyx
