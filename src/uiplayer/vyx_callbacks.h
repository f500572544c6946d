/*
 * Describes the boundary between the movie player and its host: one struct of function pointers,
 * plus the enums and forward-declared types that their signatures need. The host assigns slots in
 * gVyxFuncs and the player calls through them. A slot may stay null, so the file loading code
 * tests each one before it calls. Loading is split in two: the player asks through
 * pfnLoadAnimation, and the host answers later, or at once, by calling
 * VyxCompleteAnimationAsyncLoad.
 */
#pragma once
// The player's table of platform callbacks. The movie player reaches memory,
// files, textures, drawing, text, sound, commands and debug output only
// through these 43 slots; the game's services fill the ones they implement.
// The table is zero at program start.

namespace TULM::Vyx {

// Declarations are enough here because the slots only name these types in signatures. Code that
// calls pfnLoadAnimation needs the full VyxSharedPtr, which is passed by value.
class VyxValue;
class VyxFile;
template <class T>
class VyxSharedPtr;
struct VyxSavedInputRecord;
struct VyxAllocateStringParameters;
struct VyxMatrix;
struct VyxCXForm;

// Goes with each draw through pfnDrawString and pfnDrawRenderingUnit; None is an ordinary draw
// outside mask building.
enum VyxMaskRenderOperation : int {
  VyxMaskRenderOperation_Subtract = -1,
  VyxMaskRenderOperation_None = 0,
  VyxMaskRenderOperation_Add = 1,
};

// Tells pfnGetBytesTotal and pfnGetBytesLoaded what sort of object the target names.
enum VyxGetBytesEnum : int {
  VyxGetBytesEnum_MovieClip = 0,
  VyxGetBytesEnum_Sound = 1,
  VyxGetBytesEnum_XML = 2,
  VyxGetBytesEnum_LoadVars = 3,
};

// Slot order is fixed: slot number = position.
struct VyxUserFunctions {
  void* (*pfnMemAlloc)(unsigned long size);                                      // 0
  void (*pfnMemFree)(void* block);                                               // 1
  void (*pfnMemFreeSize)(void* block, unsigned long size);                       // 2
  void (*pfnAssertFail)(const char* expression, const char* file, unsigned int line);  // 3
  void (*pfnSetBackgroundColour)(unsigned int colour);                           // 4
  void (*pfnDebugPrint)(const char* format, ...);                                // 5
  void (*pfnDebugAddSavedInput)(VyxSavedInputRecord* record, int length);        // 6
  void (*pfnDebugSetScreenGrabPending)(const char* name);                        // 7
  // The file comes by value, so the host's copy keeps it alive while the data is read. The file is
  // already in WaitingForData when this is called, so the host may complete the load from inside
  // the call.
  void (*pfnLoadAnimation)(const char* name, VyxSharedPtr<VyxFile> file);        // 8
  // Receives the userData given at completion, after the image has been unresolved or when a file
  // still waiting for data is cancelled.
  void (*pfnFreeAnimation)(void* userData);                                      // 9
  // Called as soon as the image has been resolved or refused, so the table need not outlive the
  // completion call.
  void (*pfnFreeConstantTable)(void* table);                                     // 10
  // Called once for each target attached, after its first tick, with the file's name and the
  // target's path.
  void (*pfnLoadAnimationCompleted)(const char* name, const char* target);       // 11
  void (*pfnCommand)(const char* command, const char* parameters);               // 12
  VyxValue* (*pfnLoadVariables)(const char* location);                           // 13
  VyxValue* (*pfnLoadVariablesNULL)();                                           // 14
  void (*pfnSetExternVariable)(const char* name, const char* value);             // 15
  VyxValue* (*pfnGetExternVariable)(const char* name);                           // 16
  void (*pfnSendVariables)();                                                    // 17 (not called)
  void* (*pfnAllocateString)(VyxAllocateStringParameters* parameters);           // 18
  void (*pfnDeallocateString)(void* text, unsigned int size);                    // 19
  void (*pfnDrawString)(void* text, VyxMaskRenderOperation operation);           // 20
  void* (*pfnLoadSound)(void* userData, int characterIndex, const char* exportName);  // 21
  void (*pfnFreeSound)(void* sound);                                             // 22
  void (*pfnStartSound)(void* sound, const char* name);                          // 23
  void (*pfnStartSoundStream)(void* sound, int loops);                           // 24
  void* (*pfnLoadTexture)(void* userData, int characterIndex);                   // 25
  void (*pfnFreeTexture)(void* texture);                                         // 26
  void (*pfnBindTexture)(void* userData, int characterIndex, void* texture);     // 27
  void* (*pfnLoadRenderingUnit)(void* userData, int characterIndex);             // 28
  void (*pfnFreeRenderingUnit)(void* unit);                                      // 29
  void (*pfnSetVertexMatrix)(VyxMatrix* matrix);                                 // 30
  void (*pfnSetColourTransform)(VyxCXForm* transform);                           // 31
  void (*pfnDrawRenderingUnit)(void* unit, VyxMaskRenderOperation operation);    // 32
  void (*pfnCustomControlRender)(char* name, char* parameters, void* userData, const char* text);  // 33
  void (*pfnCustomControlUpdate)(void* userData);                                // 34
  void (*pfnPointHitTest)();                                                     // 35 (not called)
  void (*pfnGetRealTimeClock)();                                                 // 36 (not called)
  int (*pfnGetBytesTotal)(const char* target, VyxGetBytesEnum kind);             // 37
  int (*pfnGetBytesLoaded)(const char* target, VyxGetBytesEnum kind);            // 38
  void (*pfnUninitializedVarAccess)(const char* name);                           // 39
  float (*pfnGetStageHeight)();                                                  // 40
  float (*pfnGetStageWidth)();                                                   // 41
  void (*pfnCustomSavedInputHandler)();                                          // 42 (debug playback only)
};

// Catches a slot added, removed or given another size. Two swapped slots still pass, so their
// order has to be checked by eye.
static_assert(sizeof(VyxUserFunctions) == 43 * sizeof(void*), "43 pointer-sized slots");

extern VyxUserFunctions gVyxFuncs;

}  // namespace TULM::Vyx
