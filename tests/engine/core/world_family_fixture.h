#pragma once
// The engine started with the whole world plug-in family attached over the
// test device, whose world pipelines are recorded: the platform atomic and
// sector pipelines are one-node pipelines whose node records what it drew.
#include <string>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/light.h"
#include "engine/core/pipeline.h"
#include "engine/core/world.h"
#include "engine/core/world_camera.h"
#include "engine_fixture.h"

namespace enginetest {

struct WorldDriverLog {
  std::vector<std::string> calls;
  std::vector<void*> drawn;      // data of every execution of a recording node
  bool atomicPipelineFails = false;
  bool worldDeviceFails = false;
  std::int32_t drawResult = 1;   // what the recording node answers
};

inline WorldDriverLog& WorldDriver() {
  static WorldDriverLog log;
  return log;
}

inline std::int32_t RecordingBody(ZxPipelineNode*, const ZxPipelineNodeParam* param) {
  WorldDriver().drawn.push_back(param->dataParam);
  return WorldDriver().drawResult;
}

inline ZxNodeDefinition* RecordingNode() {
  static ZxNodeDefinition def = [] {
    ZxNodeDefinition d{};
    d.name = "record";
    d.nodeMethods.nodeBody = &RecordingBody;
    d.editable = zxNODEDEFCONST;
    return d;
  }();
  return &def;
}

// A one-node pipeline running the recording node, or null.
inline ZxPipeline* RecordingPipeline() {
  ZxPipeline* p = ZxPipelineCreate();
  if (p == nullptr) return nullptr;
  std::uint32_t first = 0;
  if (ZxPipelineLock(p) == nullptr || ZxLockedPipeAddFragment(p, &first, RecordingNode(), nullptr) == nullptr ||
      ZxLockedPipeUnlock(p) == nullptr) {
    _zxPipelineDestroy(p);
    return nullptr;
  }
  return p;
}

inline std::int32_t CreateMaterialPipelines() {
  WorldDriver().calls.push_back("create material");
  return 1;
}
inline std::int32_t CreateAtomicPipelines() {
  WorldDriver().calls.push_back("create atomic");
  if (WorldDriver().atomicPipelineFails) return 0;
  ZxPipeline* p = RecordingPipeline();
  if (p == nullptr) return 0;
  _zpWorldPipelineDefaults()->platformAtomicPipeline = p;
  ZpAtomicSetDefaultPipeline(p);
  return 1;
}
inline std::int32_t CreateSectorPipelines() {
  WorldDriver().calls.push_back("create sector");
  ZxPipeline* p = RecordingPipeline();
  if (p == nullptr) return 0;
  _zpWorldPipelineDefaults()->platformWorldSectorPipeline = p;
  ZpWorldSetDefaultSectorPipeline(p);
  return 1;
}
inline void DestroyPlatform(ZxPipeline* ZpWorldPipelineDefaults::*platform, ZxPipeline* (*reset)(ZxPipeline*)) {
  ZpWorldPipelineDefaults* d = _zpWorldPipelineDefaults();
  ZxPipeline* p = d->*platform;
  d->*platform = nullptr;
  reset(nullptr);
  if (p != nullptr) _zxPipelineDestroy(p);
}
inline void DestroySectorPipelines() {
  WorldDriver().calls.push_back("destroy sector");
  DestroyPlatform(&ZpWorldPipelineDefaults::platformWorldSectorPipeline, &ZpWorldSetDefaultSectorPipeline);
}
inline void DestroyAtomicPipelines() {
  WorldDriver().calls.push_back("destroy atomic");
  DestroyPlatform(&ZpWorldPipelineDefaults::platformAtomicPipeline, &ZpAtomicSetDefaultPipeline);
}
inline void DestroyMaterialPipelines() { WorldDriver().calls.push_back("destroy material"); }
inline std::int32_t WorldDeviceAttach() {
  WorldDriver().calls.push_back("world device");
  return WorldDriver().worldDeviceFails ? 0 : 1;
}

// The test device with its world pipelines and world-device attach.
inline void InstallWorldDriver() {
  WorldDriver() = WorldDriverLog();
  ZwDeviceDriver driver = *ZwGetDeviceDriver();
  driver.createPlatformMaterialPipelines = &CreateMaterialPipelines;
  driver.createPlatformAtomicPipelines = &CreateAtomicPipelines;
  driver.createPlatformWorldSectorPipelines = &CreateSectorPipelines;
  driver.destroyPlatformWorldSectorPipelines = &DestroySectorPipelines;
  driver.destroyPlatformAtomicPipelines = &DestroyAtomicPipelines;
  driver.destroyPlatformMaterialPipelines = &DestroyMaterialPipelines;
  driver.worldDeviceAttach = &WorldDeviceAttach;
  ZwRegisterDeviceDriver(&driver);
}

// Initialised with the family attached; not yet opened.
class WorldFamilyInitTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    InstallWorldDriver();
    ASSERT_TRUE(TULM_ZpWorldPluginAttach());
  }

  std::int32_t Start() {
    ZwEngineOpenParams params{&displayId_};
    if (ZwEngineOpen(&params) != 1) return 0;
    return ZwEngineStart();
  }

  int displayId_ = 0;
};

class WorldFamilyTest : public WorldFamilyInitTest {
 protected:
  // Registered before the engine opens; a plug-in whose data tags objects.
  virtual void RegisterPlugins() {}

  void SetUp() override {
    WorldFamilyInitTest::SetUp();
    RegisterPlugins();
    ASSERT_EQ(1, Start());
    WorldDriver().calls.clear();
  }
};

}  // namespace enginetest
