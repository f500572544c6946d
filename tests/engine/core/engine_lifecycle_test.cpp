// Engine init, open, start, stop, close and term over the test device.
#include <cstring>
#include <vector>

#include "engine/core/core_modules.h"
#include "engine/core/free_list.h"
#include "engine/core/plugin_registry.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using ::testing::ElementsAre;

// Begins in the initialised state, so each test opens and starts the engine itself; the base
// TearDown steps down from whatever state the test ends in.
class LifecycleTest : public EngineInitTest {};

TEST_F(LifecycleTest, FullCycleMovesThroughTheStatesOverTheDevice) {
  // Open replaces the global pointer with a freshly allocated instance and close puts this one
  // back, so both addresses are kept for comparison.
  ZwGlobals* const staticRecord = ZwEngineInstance;
  EXPECT_EQ(zwENGINESTATUSINITED, ZwEngineInstance->status);
  EXPECT_EQ(0, _zwGetNumEngineInstances());

  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  ZwGlobals* const instance = ZwEngineInstance;
  EXPECT_NE(staticRecord, instance);
  EXPECT_EQ(zwENGINESTATUSOPENED, instance->status);
  EXPECT_EQ(1, _zwGetNumEngineInstances());
  // The instance holds the record and every plug-in's data.
  EXPECT_EQ(static_cast<std::size_t>(engineTKList.sizeOfStruct), Memory().live.at(instance));
  // Request 4 copied the device record and was given the memory functions;
  // request 0 got the open parameters; request 11 the 29 slots.
  EXPECT_FLOAT_EQ(kTestDeviceGamma, instance->device.gamma);
  // This is the largest float below 1, that is 1 - 2^-24.
  EXPECT_FLOAT_EQ(0.99999994f, instance->device.depthFar);
  // The device must get the table inside the instance, not the fixture's own copy, because that is
  // the one in force while the engine is open.
  EXPECT_EQ(&instance->memoryFunctions, Device().registerMemory);
  EXPECT_EQ(&params, Device().openParams);
  EXPECT_EQ(29, Device().standardsCount);
  // Calls go through the slots the device filled in. Each one is logged with its slot number and
  // arguments, which shows that a slot leads to its own handler.
  EXPECT_EQ(0, instance->standardFunctions[zwSTANDARDHINTRENDERF2B](nullptr, nullptr, 0));
  EXPECT_EQ(1, instance->standardFunctions[zwSTANDARDCAMERABEGINUPDATE](nullptr, &display, 0));
  ASSERT_EQ(2u, Device().standardCalls.size());
  EXPECT_EQ(zwSTANDARDHINTRENDERF2B, Device().standardCalls[0].slot);
  EXPECT_EQ(zwSTANDARDCAMERABEGINUPDATE, Device().standardCalls[1].slot);
  EXPECT_EQ(&display, Device().standardCalls[1].inOut);

  ASSERT_EQ(1, ZwEngineStart());
  EXPECT_EQ(zwENGINESTATUSSTARTED, ZwEngineInstance->status);
  EXPECT_FLOAT_EQ(kTestDeviceGamma, ZwImageGetGamma());
  ASSERT_EQ(1, ZwEngineStop());
  EXPECT_EQ(zwENGINESTATUSOPENED, ZwEngineInstance->status);
  ASSERT_EQ(1, ZwEngineClose());
  EXPECT_EQ(staticRecord, ZwEngineInstance);
  EXPECT_EQ(zwENGINESTATUSINITED, ZwEngineInstance->status);
  EXPECT_EQ(0, _zwGetNumEngineInstances());
  // The instance is freed by now, so its address serves only as a lookup key and must not be
  // dereferenced.
  EXPECT_EQ(0u, Memory().live.count(instance));
  // The static record keeps what the open instance record held.
  EXPECT_FLOAT_EQ(kTestDeviceGamma, ZwEngineInstance->device.gamma);

  // Three requests belong to open, two to start, two to stop and one to close. The list is
  // compared before the term, so it covers nothing that the term might send.
  EXPECT_THAT(Device().requests,
              ElementsAre(zwDEVICESYSTEMREGISTER, zwDEVICESYSTEMOPEN, zwDEVICESYSTEMSTANDARDS, zwDEVICESYSTEMSTART,
                          zwDEVICESYSTEMFINALIZESTART, zwDEVICESYSTEMINITIATESTOP, zwDEVICESYSTEMSTOP,
                          zwDEVICESYSTEMCLOSE));
  ASSERT_EQ(1, ZwEngineTerm());
  EXPECT_EQ(zwENGINESTATUSIDLE, ZwEngineInstance->status);
}

TEST_F(LifecycleTest, CoreModulesAndTheDriverPluginTakeAlignedOffsetsInTableOrder) {
  const std::uint32_t order[] = {zwID_ERRORMODULE,  zwID_VECTORMODULE,  zwID_COLORMODULE,  zwID_MATRIXMODULE,
                                 zwID_FRAMEMODULE,  zwID_STREAMMODULE,  zwID_CAMERAMODULE, zwID_IMAGEMODULE,
                                 zwID_RASTERMODULE, zwID_TEXTUREMODULE, zwID_PIPEMODULE,   zwID_CHUNKGROUPMODULE,
                                 zwID_IM3DMODULE,   zwID_RESOURCESMODULE, kTestDevicePluginID};
  // One less than the record size, so the first module may begin exactly at the end of ZwGlobals.
  std::int32_t previous = static_cast<std::int32_t>(sizeof(ZwGlobals)) - 1;
  for (std::uint32_t id : order) {
    const std::int32_t offset = ZwEngineGetPluginOffset(id);
    SCOPED_TRACE(id);
    // Offsets must strictly grow, except after the colour module. If that one sat at 400, previous
    // would become 399 and the next module could be at 400 too.
    EXPECT_GT(offset, previous);
    EXPECT_EQ(0, offset % 8);
    // The colour module reserves nothing, so it shares the next module's offset.
    previous = id == zwID_COLORMODULE ? offset - 1 : offset;
  }
  EXPECT_EQ(Device().driverPluginOffset, ZwEngineGetPluginOffset(kTestDevicePluginID));
  // An id that was never registered gives -1, which cannot be mistaken for an offset.
  EXPECT_EQ(-1, ZwEngineGetPluginOffset(0x7777));
}

TEST_F(LifecycleTest, StateErrorsAreRecorded) {
  // Open with null parameters.
  EXPECT_EQ(0, ZwEngineOpen(nullptr));
  EXPECT_EQ(E_ZW_INVALIDOPENPARAMS, CurrentError().code);
  // A refused open leaves the engine initialised, so the caller may try again with proper
  // parameters.
  EXPECT_EQ(zwENGINESTATUSINITED, ZwEngineInstance->status);

  // A second init is refused while the engine is initialised.
  EXPECT_EQ(0, ZwEngineInit(&memory_, 0, 0));
}

// Uses no fixture because the engine has to be idle here, and the fixture would have initialised
// it.
TEST(LifecycleStateTest, OpenBeforeInitFailsWithBadState) {
  ResetMemory();
  InstallTestDevice();
  // The record keeps the first error it is given, so one left behind by an earlier test would hide
  // the one expected below.
  _zwErrorResetStatic();
  ASSERT_EQ(zwENGINESTATUSIDLE, ZwEngineInstance->status);
  int display = 0;
  ZwEngineOpenParams params{&display};
  EXPECT_EQ(0, ZwEngineOpen(&params));
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(0, e.pluginValue);
  EXPECT_EQ(E_ZW_BADENGINESTATE, e.code);
  // The state is checked before the device hears anything, so a refused open has nothing to undo
  // there.
  EXPECT_TRUE(Device().requests.empty());
  RemoveTestDevice();
}

TEST_F(LifecycleTest, OpenTwiceFailsWithBadState) {
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  EXPECT_EQ(0, ZwEngineOpen(&params));
  EXPECT_EQ(E_ZW_BADENGINESTATE, CurrentError().code);
  // The failed second open must not count as another instance, nor disturb the one already open.
  EXPECT_EQ(1, _zwGetNumEngineInstances());
}

TEST_F(LifecycleTest, TermWhileOpenReturnsZeroAndClosesNothing) {
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  // Kept to show that the refused term left the plug-in registry alone: the module still resolves
  // to the same offset afterwards.
  const std::int32_t offset = ZwEngineGetPluginOffset(zwID_RESOURCESMODULE);
  EXPECT_EQ(0, ZwEngineTerm());
  EXPECT_EQ(zwENGINESTATUSOPENED, ZwEngineInstance->status);
  EXPECT_EQ(offset, ZwEngineGetPluginOffset(zwID_RESOURCESMODULE));
  // Still fully usable: start and stop work.
  EXPECT_EQ(1, ZwEngineStart());
  EXPECT_EQ(1, ZwEngineStop());
}

TEST_F(LifecycleTest, FailedOpenRestoresTheStaticRecordAndFreesTheInstance) {
  ZwGlobals* const staticRecord = ZwEngineInstance;
  Device().refuse = {zwDEVICESYSTEMOPEN};
  // Init has already allocated blocks of its own, so the count is compared with this value and not
  // with zero.
  const std::size_t liveBefore = Memory().live.size();
  int display = 0;
  ZwEngineOpenParams params{&display};
  EXPECT_EQ(0, ZwEngineOpen(&params));
  EXPECT_EQ(staticRecord, ZwEngineInstance);
  EXPECT_EQ(zwENGINESTATUSINITED, ZwEngineInstance->status);
  EXPECT_EQ(0, _zwGetNumEngineInstances());
  EXPECT_EQ(liveBefore, Memory().live.size());

  // The engine stays initialised and opens once the device agrees.
  Device().refuse.clear();
  // The same parameters succeed now, which shows that the failed attempt left no half-open state
  // behind.
  EXPECT_EQ(1, ZwEngineOpen(&params));
}

TEST_F(LifecycleTest, FailedInstanceAllocationRecordsTheSize) {
  // Fails by hint instead of by count, so that the instance allocation is the one hit, however
  // many others come before it.
  Memory().failHint = zwMEMHINT_ENGINE;
  int display = 0;
  ZwEngineOpenParams params{&display};
  EXPECT_EQ(0, ZwEngineOpen(&params));
  Memory().failHint = 0;
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
  EXPECT_EQ(zwENGINESTATUSINITED, ZwEngineInstance->status);
}

TEST_F(LifecycleTest, WithoutADriverOpenFindsNoDevice) {
  RemoveTestDevice();
  int display = 0;
  ZwEngineOpenParams params{&display};
  EXPECT_EQ(0, ZwEngineOpen(&params));
  EXPECT_EQ(zwENGINESTATUSINITED, ZwEngineInstance->status);
  // Puts the driver back so that the fixture's TearDown finds the device it installed and can
  // remove it as usual.
  InstallTestDevice();
}

TEST_F(LifecycleTest, FailedStartStopsTheDeviceAndStaysOpened) {
  // A plug-in whose constructor fails makes the start fail.
  ZwEngineTerm();
  ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
  // Registration has to come before open, because the instance block is sized then and holds the
  // data of every plug-in. The constructor's null result is what start treats as failure.
  ASSERT_GE(ZwEngineRegisterPlugin(
                8, 0x7001, [](void*, std::int32_t, std::int32_t) -> void* { return nullptr; }, nullptr),
            0);
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  // Drops the requests sent by open, leaving only those of the failing start.
  Device().requests.clear();
  EXPECT_EQ(0, ZwEngineStart());
  // The plug-in fails between the two device steps of a start: the device has been started, the
  // finalising request is not sent, and a stop balances the start.
  EXPECT_THAT(Device().requests, ElementsAre(zwDEVICESYSTEMSTART, zwDEVICESYSTEMSTOP));
  EXPECT_EQ(zwENGINESTATUSOPENED, ZwEngineInstance->status);
  // The core modules that had opened were closed again.
  EXPECT_EQ(nullptr, _zwChunkGroupGetFreeList());
}

TEST_F(LifecycleTest, FailedDeviceStartFailsTheEngineStart) {
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  Device().refuse = {zwDEVICESYSTEMSTART};
  EXPECT_EQ(0, ZwEngineStart());
  EXPECT_EQ(zwENGINESTATUSOPENED, ZwEngineInstance->status);
  // No free list means that the chunk group module is not open after the device has refused to
  // start.
  EXPECT_EQ(nullptr, _zwChunkGroupGetFreeList());
}

TEST_F(LifecycleTest, MemoryFunctionReplacedBeforeOpenIsCarriedIntoTheInstance) {
  // Static because a lambda that captures cannot become a plain function pointer. It is set to
  // zero on every run, since a static keeps its value when the test is repeated in one process.
  static int calls = 0;
  calls = 0;
  // Changes the table of the initialised engine in place. Passing the request on to the counting
  // allocator keeps the blocks tracked, so the matching free and the leak check still work.
  ZwOsGetMemoryInterface()->zwmalloc = [](std::size_t size, unsigned hint) -> void* {
    ++calls;
    return CountingMemoryFunctions().zwmalloc(size, hint);
  };
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  EXPECT_EQ(1, calls);  // the instance itself
  // After open the interface points into the instance, so the replacement must have been copied
  // there to stay in effect.
  EXPECT_EQ(ZwOsGetMemoryInterface(), &ZwEngineInstance->memoryFunctions);
  ASSERT_EQ(1, ZwEngineStart());
  EXPECT_GT(calls, 1);  // the core modules' allocations at start
}

TEST_F(LifecycleTest, VideoModeQueries) {
  // The test device already has one mode, so this one gets index 1 and the count becomes 2.
  Device().modes.push_back({854, 480, 24, zwVIDEOMODE_WIDESCREEN, 60, 0});
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  EXPECT_EQ(2, ZwEngineGetNumVideoModes());
  ZwVideoMode mode{};
  ASSERT_EQ(&mode, ZwEngineGetVideoModeInfo(&mode, 1));
  EXPECT_EQ(854, mode.width);
  // With two modes, index 2 is the first one out of range.
  EXPECT_EQ(nullptr, ZwEngineGetVideoModeInfo(&mode, 2));
  EXPECT_EQ(1, ZwEngineSetVideoMode(1));
  EXPECT_EQ(1, ZwEngineGetCurrentVideoMode());

  // Both queries answer -1 when the device refuses, because 0 is a valid mode index as well as a
  // possible count.
  Device().refuse = {zwDEVICESYSTEMGETMODE, zwDEVICESYSTEMGETNUMMODES};
  EXPECT_EQ(-1, ZwEngineGetCurrentVideoMode());
  EXPECT_EQ(-1, ZwEngineGetNumVideoModes());
}

class SubSystemTest : public EngineStartedTest {};

TEST_F(SubSystemTest, DefaultAnswersWhenTheDriverAnswersNone) {
  EXPECT_EQ(1, ZwEngineGetNumSubSystems());
  ZwSubSystemInfo info;
  // Filled with a character that is no terminator, so the name below compares equal only if the
  // call wrote a complete string.
  std::memset(&info, 'x', sizeof info);
  ASSERT_EQ(&info, ZwEngineGetSubSystemInfo(&info, 0));
  EXPECT_STREQ("Only rendering sub system", info.name);
  EXPECT_EQ(0, ZwEngineGetCurrentSubSystem());
  EXPECT_EQ(1, ZwEngineSetSubSystem(0));
  // Falling back to the default answers must not leave an error behind, although the driver
  // answered none of the requests.
  EXPECT_EQ(E_ZW_NOERROR, CurrentError().code);

  // The default covers index 0 only. For any other index the driver's missing answer counts as a
  // failure and is recorded.
  EXPECT_EQ(nullptr, ZwEngineGetSubSystemInfo(&info, 1));
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(1, e.pluginValue);
  EXPECT_EQ(E_ZW_DEVICEREQUEST, e.code);
  EXPECT_EQ(0, ZwEngineSetSubSystem(1));
}

TEST_F(SubSystemTest, DriverAnswersTakePrecedence) {
  // From here the device answers for itself with two sub systems, so index 1, refused in the test
  // above, becomes valid.
  Device().answerSubSystems = true;
  EXPECT_EQ(2, ZwEngineGetNumSubSystems());
  ZwSubSystemInfo info;
  ASSERT_EQ(&info, ZwEngineGetSubSystemInfo(&info, 1));
  EXPECT_STREQ("Test screen B", info.name);
  EXPECT_EQ(1, ZwEngineSetSubSystem(1));
  EXPECT_EQ(1, ZwEngineGetCurrentSubSystem());
}

TEST_F(SubSystemTest, UnansweredRequestRecordsCode18WithPluginValue1) {
  std::uint16_t id = 0;
  EXPECT_EQ(1, _zwDeviceSystemRequest(&ZwEngineInstance->device, zwDEVICESYSTEMGETID, &id, nullptr, 0));
  // The value comes from the test device through the output pointer, so a served request both
  // returns 1 and fills in its result.
  EXPECT_EQ(11, id);
  // The device does not know request 99, so the call returns 0 and leaves the error record checked
  // below.
  EXPECT_EQ(0, _zwDeviceSystemRequest(&ZwEngineInstance->device, 99, nullptr, nullptr, 0));
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(1, e.pluginValue);
  EXPECT_EQ(E_ZW_DEVICEREQUEST, e.code);
}

// Initialisation failures undo only the steps already taken.
TEST(LifecycleInitTest, InitFailuresUnwindAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    // Number of allocations that succeed before one fails; -1 lets them all through.
    int failAfter;
    bool driverFails;
  };
  const Case cases[] = {
      {"registry entry block", 0, false},  // the first allocation: the registry's preallocated block
      {"driver plug-in attach", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMemory();
    InstallTestDevice();
    Device().registerPluginFails = c.driverFails;
    Memory().failAfter = c.failAfter;
    const ZwMemoryFunctions memory = CountingMemoryFunctions();
    EXPECT_EQ(0, ZwEngineInit(&memory, 0, 0));
    EXPECT_EQ(zwENGINESTATUSIDLE, ZwEngineInstance->status);
    EXPECT_TRUE(Memory().live.empty());
    // The layout size must drop back to the bare record. Otherwise the next init would place its
    // modules behind those of the failed one.
    EXPECT_EQ(static_cast<std::int32_t>(sizeof(ZwGlobals)), engineTKList.sizeOfStruct);
    EXPECT_EQ(nullptr, engineTKList.firstRegEntry);
    // A later init succeeds.
    Device().registerPluginFails = false;
    ASSERT_EQ(1, ZwEngineInit(&memory, 0, 0));
    ASSERT_EQ(1, ZwEngineTerm());
    EXPECT_TRUE(Memory().live.empty());
    RemoveTestDevice();
  }
}

// Runs a whole cycle without the counting allocator, so it checks results and states but not
// whether blocks come back.
TEST(LifecycleInitTest, NullTableInstallsThePlatformAllocator) {
  InstallTestDevice();
  ASSERT_EQ(1, ZwEngineInit(nullptr, 0, 0));
  const ZwMemoryFunctions* mem = ZwOsGetMemoryInterface();
  ASSERT_NE(nullptr, mem->zwmalloc);
  ASSERT_NE(nullptr, mem->zwfree);
  ASSERT_NE(nullptr, mem->zwrealloc);
  ASSERT_NE(nullptr, mem->zwcalloc);
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  ASSERT_EQ(1, ZwEngineStart());
  EXPECT_EQ(1, ZwEngineStop());
  EXPECT_EQ(1, ZwEngineClose());
  EXPECT_EQ(1, ZwEngineTerm());
  RemoveTestDevice();
}

// With free lists disabled every entry comes from zwmalloc, and the cycle
// still leaves nothing behind.
class FreeListsDisabledLifecycleTest : public EngineInitTest {
 protected:
  // The base SetUp passes these two values to ZwEngineInit through virtual calls, so overriding
  // them is enough to change how the engine is initialised.
  std::uint32_t InitFlags() const override { return zwENGINEINITFREELISTS_DISABLED; }
  std::uint32_t ArenaSize() const override { return 4096; }
};

TEST_F(FreeListsDisabledLifecycleTest, CycleWorks) {
  // The flag swaps the two allocation hooks at init, before any module opens and makes entries.
  EXPECT_EQ(&MallocWrapper, ZwEngineInstance->freeListAllocate);
  EXPECT_EQ(&FreeWrapper, ZwEngineInstance->freeListRelease);
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  ASSERT_EQ(1, ZwEngineStart());
  // The free list object still exists in this mode; only the source of its entries differs.
  EXPECT_NE(nullptr, _zwChunkGroupGetFreeList());
  EXPECT_EQ(1, ZwEngineStop());
  EXPECT_EQ(1, ZwEngineClose());
}

}  // namespace
}  // namespace enginetest
