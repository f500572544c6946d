#include "uiplayer/vyx_player.h"

#include "uiplayer/vyx_array.h"
#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_gc.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_object.h"
#include "uiplayer/vyx_pools.h"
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
  bInitialized = true;
}

void VyxShutdown(int) {
  gVyxActionInterpreter.mbShutDown = true;
  // Nothing may stay referenced from the stacks once the values go.
  gVyxActionInterpreter.EmptyStacks();
  VyxValueShutdown(0);
  VyxArray::CleanNativeFunctions();
  VyxString::CleanNativeFunctions();
  VyxGC::CleanAll();
  VyxValueShutdownRemaining();
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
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

}  // namespace TULM::Vyx
