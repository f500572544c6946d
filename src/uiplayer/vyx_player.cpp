#include "uiplayer/vyx_player.h"

#include <cstdarg>

#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_builtins.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_file.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_pools.h"
#include "uiplayer/vyx_render_context.h"
#include "uiplayer/vyx_script_function.h"
#include "uiplayer/vyx_string_pool.h"

namespace TULM::Vyx {

PELLIX_PoolManager* gpNonGCPoolManager = nullptr;
VyxValueGC_PoolManager* gpGCPoolManager = nullptr;

bool bInitialized = false;
VyxInitParmsT gVyxInitParms;
VyxValueVector* gpZombieVector = nullptr;
bool gbGarbageCollectThisFrame = false;
bool gbPrintZombieDump = false;
KZStringC gstrTempString;
std::uint32_t gnCurTick = 0;

namespace {

std::int32_t nSwfVersion = 0;

// Sized frees when the platform gives only a plain free.
void _passthruToMemFree(void* block, unsigned long) {
  if (gVyxFuncs.pfnMemFree != nullptr) gVyxFuncs.pfnMemFree(block);
}

constexpr unsigned long kSavedSizeHeader = 8;

template <class T>
void DeleteGlobal(T*& global) {
  T* object = global;
  global = nullptr;
  delete object;
}

}  // namespace

VyxInitParmsT::VyxInitParmsT()
    : iButtonSetSize(512),
      iInputSetSize(512),
      iListenerSetSize(64),
      iActionPoolSize(256),
      iMaxIntervalFunctions(64),
      iMaxButtonInstances(256),
      iMaxNewMovieClipsPerFrame(384),
      iMaxQueuedInputs(64),
      iStackSize(384),
      iCallStackDepth(32),
      iDeferedVectorSize(256),
      iStringPoolSize(1024),
      iRegArraySize(128),
      iZombieVectorSize(8),
      bDefaultMouseWheelFlag(false),
      bPrintZombieDump(false) {}

void VyxAllocatorInitialize(unsigned long collectedFirst, unsigned long collectedOverflow, unsigned long plainFirst,
                            unsigned long plainOverflow) {
  VyxValueGC_PoolManager::StaticInitialize();
  gpNonGCPoolManager = new PELLIX_PoolManager(plainFirst, plainOverflow, 4, 256, 0, false, 0, false, 0, true);
  if (gpNonGCPoolManager != nullptr && !gpNonGCPoolManager->IsValid()) DeleteGlobal(gpNonGCPoolManager);
  gpGCPoolManager = new VyxValueGC_PoolManager(collectedFirst, collectedOverflow);
  if (gpGCPoolManager != nullptr && !gpGCPoolManager->IsValid()) DeleteGlobal(gpGCPoolManager);
}

void VyxAllocatorShutdown() {
  DeleteGlobal(gpNonGCPoolManager);
  DeleteGlobal(gpGCPoolManager);
}

void VyxInitialize(const VyxInitParmsT* parms) {
  gVyxInitParms = parms != nullptr ? *parms : VyxInitParmsT();
  gstrTempString.Validate();
  gbPrintZombieDump = gVyxInitParms.bPrintZombieDump;
  if (gVyxFuncs.pfnMemFreeSize == nullptr) gVyxFuncs.pfnMemFreeSize = _passthruToMemFree;

  VyxGC::Initialize();
  KZStringC::MemInitialize(&gVyxFuncs);
  StringPool::Initialize(gVyxInitParms.iStringPoolSize);

  gpValuesToRelease = new VyxValueVector(gVyxInitParms.iDeferedVectorSize);
  if (gpValuesToRelease != nullptr && !gpValuesToRelease->IsValid()) DeleteGlobal(gpValuesToRelease);
  if (gVyxInitParms.iZombieVectorSize != 0) {
    gpZombieVector = new VyxValueVector(gVyxInitParms.iZombieVectorSize);
    if (gpZombieVector != nullptr && !gpZombieVector->IsValid()) DeleteGlobal(gpZombieVector);
  }

  VyxValueInitialize();
  gVyxActionInterpreter.initialize(gVyxInitParms);
  gpLoader = new VyxLoader();
  gpLinker = new VyxLinker();
  gpPool = new VyxAnimationPoolData(gVyxInitParms);
  if (gpPool != nullptr && !gpPool->IsValid()) DeleteGlobal(gpPool);
  gpRenderingContext->Reset();
  VyxMath::ClipStackInit(128);
  gnCurTick = 0;
  gbBackgroundColorSet = false;
  bInitialized = true;
}

void VyxShutdown(int) {
  gVyxActionInterpreter.mbShutDown = true;
  // Nothing may stay referenced from the stacks once the values go.
  gVyxActionInterpreter.EmptyStacks();
  VyxMath::ClipStackShutdown();
  if (gpPool != nullptr) gpPool->PreDestroy();
  VyxUpdateZombieVector(true);
  DeleteGlobal(gpLinker);
  DeleteGlobal(gpLoader);
  VyxValueShutdown(0);
  VyxArray::CleanNativeFunctions();
  VyxCharacterInstCleanNativeFunctions();
  VyxString::CleanNativeFunctions();
  VyxMathObj::CleanNativeFunctions();
  VyxKey::CleanNativeFunctions();
  VyxScriptColour::CleanNativeFunctions();
  VyxError::CleanNativeFunctions();
  VyxSound::CleanNativeFunctions();
  VyxGC::CleanAll();
  VyxValueShutdownRemaining();
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
  DeleteGlobal(gpPool);
  DeleteGlobal(gpZombieVector);
  gstrTempString.Clear();
  StringPool::Teardown();
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
  DeleteGlobal(gpValuesToRelease);
  KZStringC::MemUninitialize();
  gVyxActionInterpreter.shutdown();
  VyxBoolean::ClearPool();
  VyxInteger::ClearPool();
  VyxFloat::ClearPool();
  StringPool::ClearTemporaryPool();
  nSwfVersion = 0;
  bInitialized = false;
}

void VyxPartialGarbageCollection() { gbGarbageCollectThisFrame = true; }
void VyxSetSwfVersion(int version) { nSwfVersion = version; }
int VyxGetSwfVersion() { return nSwfVersion; }

void VyxRegisterGlobalReferences() {
  // The interpreter's stacks are empty between runs; marking them keeps a
  // collection inside a native call from freeing its arguments.
  gVyxActionInterpreter.RegisterReferences();
  if (gpPool != nullptr) gpPool->RegisterReferences();
  for (int i = 0; gpZombieVector != nullptr && i < gpZombieVector->GetNumValues(); ++i) {
    VyxGC::Mark(gpZombieVector->GetAt(i));
  }
  if (gpObjRegistrationHash != nullptr) gpObjRegistrationHash->RegisterReferences(nullptr);
}

void VyxRegisterExtension(VyxExtObject* extension) {
  if (extension == nullptr || gpGlobalExtensionObject == nullptr) return;
  const KZStringC name(extension->GetName());
  extension->Initialize();
  gpGlobalExtensionObject->Set(&name, extension);
}

unsigned long VyxGetSizeOfVyxValue(const VyxValue* value) {
  if (value == nullptr) return 0;
  const int tag = value->getVtblIndex();
  if (tag == VyxVFT_Extension) return static_cast<const VyxExtObject*>(value)->GetObjectSize();
  return tag >= 0 && tag < VyxVFT_NumVFTs ? VyxValueSizesByVType[tag] : 0;
}

void* VyxNonGCAllocSaveSize(unsigned long size) {
  if (gpNonGCPoolManager == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(gpNonGCPoolManager->Allocate(size + kSavedSizeHeader));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<unsigned long*>(block) = size;
  return block + kSavedSizeHeader;
}

void VyxNonGCFreeSavedSize(void* block) {
  if (block == nullptr || gpNonGCPoolManager == nullptr) return;
  unsigned char* header = static_cast<unsigned char*>(block) - kSavedSizeHeader;
  gpNonGCPoolManager->Deallocate(header, *reinterpret_cast<unsigned long*>(header) + kSavedSizeHeader);
}

VyxNativeFunction* VyxGetMemberFunctionDispatch(VyxNativeFunction** cache, VyxValue* (*fn)(VyxValue*, int)) {
  if (*cache == nullptr) {
    VyxNativeFunction* function = VyxNativeFunction::Create(fn);
    if (function == nullptr) return nullptr;
    function->setGCRoot(1);
    function->AddRef();
    *cache = function;
  }
  return *cache;
}

// ---------------------------------------------------------------------------
// The frame loop.

namespace {

VyxCIH* FirstLevel() { return gpPool != nullptr ? gpPool->displayList.First() : nullptr; }

int _tick(unsigned ms) {
  VyxCIH* level = FirstLevel();
  VyxCharacterAnimationInst* animation = level != nullptr ? level->Animation() : nullptr;
  if (animation == nullptr || animation->pCharacter == nullptr) return 0;
  const unsigned frame = VyxRead32(animation->pCharacter + VyxLayout::kAnimMsPerFrame);
  unsigned time = ms + animation->nLeftoverTime;
  int ran = 0;
  // A movie without a frame duration runs one step per update.
  const unsigned step = frame != 0 ? frame : (time != 0 ? time : 1);
  while (time >= step) {
    gpPool->tickIntervalTimers(static_cast<int>(step));
    gpPool->displayList.tick();
    gpPool->runActions();
    gpPool->ProcessInputs();
    if (gpLinker != nullptr) gpLinker->Update();
    time -= step;
    gnCurTick += step;
    ran = 1;
    level = FirstLevel();
    animation = level != nullptr ? level->Animation() : nullptr;
    if (animation == nullptr) return 1;
    if (frame == 0) break;
  }
  animation->nLeftoverTime = time;
  return ran;
}

}  // namespace

void VyxUpdate(unsigned int elapsedMilliseconds) {
  if (gpPool == nullptr) return;
  // Every listed file is held for the update, however many there are.
  int nFiles = 0;
  VyxSharedPtr<VyxFile>* files = gpLoader != nullptr ? gpLoader->GetFileVector(&nFiles) : nullptr;
  VyxCIH* level = FirstLevel();
  if (level != nullptr && level->IsAnimation()) {
    _tick(elapsedMilliseconds);
  } else {
    if (gpLinker != nullptr) gpLinker->Update();
    gpPool->nQueuedInputs = 0;
  }
  VyxReleaseFileVector(files, nFiles);
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
  if (gbGarbageCollectThisFrame) {
    VyxGC::CleanUnreachable();
    gbGarbageCollectThisFrame = false;
  }
}

void VyxRender() {
  if (gpPool == nullptr) return;
  const bool pushed = VyxMath::ClipStackPushUnit();
  gpPool->displayList.render(gpRenderingContext, VyxMaskRenderOperation_None);
  if (pushed) VyxMath::ClipStackPop();
}

void VyxAddToInputQueue(int type, int state, int controller) {
  if (!bInitialized || gpPool == nullptr) return;
  gpPool->addInput(VyxMakeInputWord(type, state, controller));
}

void VyxAddToInputAnalogQueue(const VyxAnalogStickInfo& info) {
  if (!bInitialized || gpPool == nullptr) return;
  gpPool->addAnalogInput(info);
}

void VyxFlushInputQueue() {
  if (gpPool != nullptr) gpPool->nQueuedInputs = 0;
}

bool VyxCallFunction(const char* functionName, char* resultText, std::size_t resultCapacity, const char* targetPath,
                     int argumentCount, ...) {
  if (gpPool == nullptr || functionName == nullptr || argumentCount < 0 || argumentCount > kVyxMaxCallArguments) {
    return false;
  }
  VyxValue* level0 = _VyxGetAnimationAtLevel(0);
  if (level0 == nullptr) return false;
  VyxValue* target = level0;
  if (targetPath != nullptr) {
    target = gVyxActionInterpreter.getVariable(level0, nullptr, KZStringC(targetPath), 0, 0, 0);
    if (target == nullptr) target = VyxGetUndefined();
  }
  target->AddRef();
  VyxString* arguments[kVyxMaxCallArguments] = {};
  va_list list;
  va_start(list, argumentCount);
  for (int i = 0; i < argumentCount; ++i) {
    const char* text = va_arg(list, const char*);
    arguments[i] = VyxString::Create(text != nullptr ? text : "");
  }
  va_end(list);
  const int base = gVyxActionInterpreter.stack.GetCount();
  for (int i = argumentCount - 1; i >= 0; --i) gVyxActionInterpreter.stackPush(arguments[i]);
  const int pushed = gVyxActionInterpreter.stack.GetCount() - base;
  VyxValue* function = gVyxActionInterpreter.getVariable(target, nullptr, KZStringC(functionName), 0, 0, 0);
  const int token = gVyxActionInterpreter.PrepareForExecution();
  gVyxActionInterpreter.callFunction(target, function != nullptr ? function : VyxGetUndefined(), pushed);
  gVyxActionInterpreter.CleanupAfterExecution(token);
  if (resultText != nullptr && resultCapacity > 0) {
    if (gVyxActionInterpreter.stack.GetCount() > base) {
      gVyxActionInterpreter.stackAt(0)->toString(resultText, resultCapacity);
    } else {
      resultText[0] = 0;
    }
  }
  while (gVyxActionInterpreter.stack.GetCount() > base) gVyxActionInterpreter.stackPop();
  target->Release();
  return true;
}

void VyxUpdateZombieVector(bool force, const void* onlyOf) {
  if (gpZombieVector == nullptr) return;
  for (int i = gpZombieVector->GetNumValues() - 1; i >= 0; --i) {
    // Freeing a zombie can free functions of another, which updates the
    // vector again: entries are read afresh each time.
    VyxValue* value = gpZombieVector->GetAt(i);
    if (value == nullptr) continue;
    auto* zombie = static_cast<VyxCIH*>(value);
    if (zombie->GetZombieState() != 1 || (!force && zombie->GetZombieCount() != 0)) continue;
    if (onlyOf != nullptr) {
      const VyxCharacterAnimationInst* shown = zombie->Animation();
      if (shown == nullptr || !shown->mFile || shown->mFile->GetUserData() != onlyOf) continue;
    }
    gpZombieVector->RemoveAt(i);
    zombie->SetZombieState(0);
    if (VyxCharacterAnimationInst* animation = zombie->Animation()) {
      if (animation->mFile) animation->mFile->setState(VyxFile::Resolved);
      animation->mFile.Dispose();
    }
    zombie->setGCRoot(0);
    zombie->DestroyData();
    zombie->setVtblIndex(VyxVFT_CharacterLevelInst);
    gbGarbageCollectThisFrame = true;
    // The reference its display list had went with it.
    zombie->Release();
    if (i > gpZombieVector->GetNumValues()) i = gpZombieVector->GetNumValues();
  }
}

}  // namespace TULM::Vyx
