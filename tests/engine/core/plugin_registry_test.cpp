// Plug-in registries: offsets and rounding, duplicates, the open-instance
// rule, construction with unwinding, destruction and copy order, and close.
#include <string>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using ::testing::ElementsAre;

// The log is a function-local static shared by every callback below. It outlives a single test, so
// SetUp has to empty it before each one.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// The callback signature has no room for user data, so the letter is a template argument and each
// letter gives a separate function to register. The call is logged before the result is chosen, so
// a constructor that fails still appears in the log.
template <char Name, bool Fails = false>
void* Construct(void* object, std::int32_t, std::int32_t) {
  Calls().push_back(std::string("construct ") + Name);
  return Fails ? nullptr : object;
}

// Returning the object reports success. No test here makes a destructor fail.
template <char Name>
void* Destruct(void* object, std::int32_t, std::int32_t) {
  Calls().push_back(std::string("destruct ") + Name);
  return object;
}

template <char Name>
void* Copy(void* dst, const void*, std::int32_t, std::int32_t) {
  Calls().push_back(std::string("copy ") + Name);
  return dst;
}

// Both free-list modes keep the same registry behaviour.
class PluginRegistryTest : public EngineInitTest, public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  // The fixture reads the free-list mode from here, so each TEST_P below runs once for each value
  // listed in the instantiation.
  std::uint32_t InitFlags() const override { return GetParam(); }
  void SetUp() override {
    EngineInitTest::SetUp();
    Calls().clear();
  }

  // Members outlive TearDown, whose engine term resets every registry with entries.
  ZwPluginRegistry registry_{};
  // Only the close test fills this one, to show that several registries are reset together.
  ZwPluginRegistry second_{};
};

// The struct starts at 88 bytes. A size of 6 rounds up to 8 and ends it at 96, and a size of 8 is
// kept and ends it at 104. A size of 0 takes no room, so ids 3 and 4 share offset 104. A size of 9
// rounds up to 16 and ends the struct at 120.
TEST_P(PluginRegistryTest, OffsetsFollowTheStructAndRoundToEight) {
  registry_ = ZwPluginRegistryInitializer(88);
  ZwPluginRegistry& registry = registry_;
  EXPECT_EQ(88, _zwPluginRegistryAddPlugin(&registry, 6, 1, nullptr, nullptr, nullptr));
  EXPECT_EQ(96, registry.sizeOfStruct);
  EXPECT_EQ(96, _zwPluginRegistryAddPlugin(&registry, 8, 2, nullptr, nullptr, nullptr));
  EXPECT_EQ(104, registry.sizeOfStruct);
  EXPECT_EQ(104, _zwPluginRegistryAddPlugin(&registry, 0, 3, nullptr, nullptr, nullptr));
  EXPECT_EQ(104, _zwPluginRegistryAddPlugin(&registry, 9, 4, nullptr, nullptr, nullptr));
  EXPECT_EQ(120, registry.sizeOfStruct);
  // Entries keep the requested, unrounded size.
  EXPECT_EQ(6, registry.firstRegEntry->size);
  EXPECT_EQ(9, registry.lastRegEntry->size);
  EXPECT_EQ(96, _zwPluginRegistryGetPluginOffset(&registry, 2));
  // An id that was never added gives -1, which cannot be mistaken for an offset.
  EXPECT_EQ(-1, _zwPluginRegistryGetPluginOffset(&registry, 5));
}

// The second call asks for 40 bytes under a known id. It gets the old offset 16 back, and the
// struct stays at 24, which is 16 plus 4 rounded up to 8. A caller therefore cannot tell a
// duplicate from the return value and has to look at the recorded error.
TEST_P(PluginRegistryTest, DuplicateIdReturnsTheFirstOffsetAndRecordsRefusal) {
  registry_ = ZwPluginRegistryInitializer(16);
  ZwPluginRegistry& registry = registry_;
  ASSERT_EQ(16, _zwPluginRegistryAddPlugin(&registry, 4, 0x99, nullptr, nullptr, nullptr));
  // Clears the error state so that the code checked below can only come from the second call.
  _zwErrorResetStatic();
  EXPECT_EQ(16, _zwPluginRegistryAddPlugin(&registry, 40, 0x99, nullptr, nullptr, nullptr));
  EXPECT_EQ(24, registry.sizeOfStruct);
  // First and last being the same entry shows that the duplicate was not linked into the list.
  EXPECT_EQ(registry.firstRegEntry, registry.lastRegEntry);
  EXPECT_EQ(E_ZW_PLUGINREFUSED, CurrentError().code);
  ASSERT_EQ(1, ZwEngineTerm());
  EXPECT_EQ(16, registry.sizeOfStruct);
  EXPECT_EQ(nullptr, registry.firstRegEntry);
}

// The limit is inclusive: 16 + 16 reaches exactly 32 and is accepted. One more byte would round up
// to 8 and reach 40, so it gets -1. Unlike a duplicate, this refusal records no error.
TEST_P(PluginRegistryTest, BoundedRegistryRefusesSilently) {
  registry_ = ZwPluginRegistryInitializer(16);
  ZwPluginRegistry& registry = registry_;
  registry.maxSizeOfStruct = 32;
  _zwErrorResetStatic();
  EXPECT_EQ(16, _zwPluginRegistryAddPlugin(&registry, 16, 1, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, _zwPluginRegistryAddPlugin(&registry, 1, 2, nullptr, nullptr, nullptr));
  EXPECT_EQ(32, registry.sizeOfStruct);
  EXPECT_EQ(E_ZW_NOERROR, CurrentError().code);
}

TEST_P(PluginRegistryTest, RegistrationAfterOpenIsRefused) {
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  // The size is read rather than written as a number, because the engine's own list may already
  // hold other entries at this point.
  const std::int32_t size = engineTKList.sizeOfStruct;
  EXPECT_EQ(-1, ZwEngineRegisterPlugin(8, 0x7100, nullptr, nullptr));
  EXPECT_EQ(E_ZW_PLUGINREFUSED, CurrentError().code);
  EXPECT_EQ(size, engineTKList.sizeOfStruct);
  ASSERT_EQ(1, ZwEngineClose());
  // Allowed again once no instance is open.
  EXPECT_EQ(size, ZwEngineRegisterPlugin(8, 0x7100, nullptr, nullptr));
}

// The third constructor fails, so its own destructor is not run. Only b and a, which were fully
// constructed, are undone, the latest first.
TEST_P(PluginRegistryTest, ConstructorFailureUnwindsInReverseOrder) {
  registry_ = ZwPluginRegistryInitializer(8);
  ZwPluginRegistry& registry = registry_;
  _zwPluginRegistryAddPlugin(&registry, 4, 1, &Construct<'a'>, &Destruct<'a'>, &Copy<'a'>);
  _zwPluginRegistryAddPlugin(&registry, 4, 2, &Construct<'b'>, &Destruct<'b'>, &Copy<'b'>);
  _zwPluginRegistryAddPlugin(&registry, 4, 3, &Construct<'c', true>, &Destruct<'c'>, &Copy<'c'>);
  // The three entries take 8 bytes each after the 8-byte base, 32 in all, so 64 bytes leave room
  // to spare.
  alignas(16) unsigned char object[64] = {};
  EXPECT_EQ(nullptr, _zwPluginRegistryInitObject(&registry, object));
  EXPECT_THAT(Calls(), ElementsAre("construct a", "construct b", "construct c", "destruct b", "destruct a"));
}

// Entry b has no constructor and no copy callback, so it leaves no such lines in the log, yet its
// destructor still runs in its place between c and a.
TEST_P(PluginRegistryTest, DestructionIsLastFirstAndCopyFirstFirst) {
  registry_ = ZwPluginRegistryInitializer(8);
  ZwPluginRegistry& registry = registry_;
  _zwPluginRegistryAddPlugin(&registry, 4, 1, &Construct<'a'>, &Destruct<'a'>, &Copy<'a'>);
  _zwPluginRegistryAddPlugin(&registry, 4, 2, nullptr, &Destruct<'b'>, nullptr);  // defaults fill the gaps
  _zwPluginRegistryAddPlugin(&registry, 4, 3, &Construct<'c'>, &Destruct<'c'>, &Copy<'c'>);
  alignas(16) unsigned char object[64] = {};
  alignas(16) unsigned char other[64] = {};
  EXPECT_EQ(&registry, _zwPluginRegistryInitObject(&registry, object));
  EXPECT_EQ(&registry, _zwPluginRegistryCopyObject(&registry, other, object));
  EXPECT_EQ(&registry, _zwPluginRegistryDeInitObject(&registry, object));
  EXPECT_THAT(Calls(), ElementsAre("construct a", "construct c", "copy a", "copy c", "destruct c", "destruct b",
                                   "destruct a"));
}

// Attaching stream callbacks returns the plug-in's offset, 8 here, when the id is known. An
// unknown id gives -1 from all three functions.
TEST_P(PluginRegistryTest, StreamCallbacksNeedARegisteredId) {
  registry_ = ZwPluginRegistryInitializer(8);
  ZwPluginRegistry& registry = registry_;
  ASSERT_EQ(8, _zwPluginRegistryAddPlugin(&registry, 4, 1, nullptr, nullptr, nullptr));
  // Neither lambda captures anything, which lets it convert to the plain function pointer the
  // registry stores.
  auto read = [](ZwStream* s, std::int32_t, void*, std::int32_t, std::int32_t) { return s; };
  auto always = [](void*, std::int32_t, std::int32_t) -> std::int32_t { return 1; };
  EXPECT_EQ(8, _zwPluginRegistryAddPluginStream(&registry, 1, read, nullptr, nullptr));
  EXPECT_EQ(8, _zwPluginRegistryAddPlgnStrmlwysCB(&registry, 1, always));
  EXPECT_EQ(-1, _zwPluginRegistryAddPluginStream(&registry, 2, read, nullptr, nullptr));
  EXPECT_EQ(-1, _zwPluginRegistryAddPlgnStrmlwysCB(&registry, 2, always));
  EXPECT_EQ(-1, _zwPluginRegistryAddPlgnStrmRightsCB(&registry, 2, nullptr));
  EXPECT_NE(nullptr, registry.firstRegEntry->readCB);
  EXPECT_NE(nullptr, registry.firstRegEntry->alwaysCB);
}

TEST_P(PluginRegistryTest, CloseResetsEveryRegistryToItsBaseSize) {
  registry_ = ZwPluginRegistryInitializer(24);
  second_ = ZwPluginRegistryInitializer(40);
  ZwPluginRegistry& first = registry_;
  ZwPluginRegistry& second = second_;
  // Odd ids go to the first registry and even ids to the second, 35 each, so entries of both are
  // taken from the same pool in turn.
  for (std::uint32_t id = 1; id <= 70; ++id) {  // more entries than one free-list block holds
    ASSERT_GE(_zwPluginRegistryAddPlugin(id % 2 ? &first : &second, 4, id, nullptr, nullptr, nullptr), 0);
  }
  ASSERT_EQ(1, ZwEngineTerm());
  // The engine's own list is checked with the two local ones, since the term has to reset it as
  // well.
  for (const ZwPluginRegistry* r : {&first, &second, &engineTKList}) {
    EXPECT_EQ(r->origSizeOfStruct, r->sizeOfStruct);
    EXPECT_EQ(nullptr, r->firstRegEntry);
    EXPECT_EQ(nullptr, r->lastRegEntry);
  }
  // With the registries empty, no engine block may remain, so the entries themselves must have
  // been given back in both modes.
  EXPECT_TRUE(Memory().live.empty());
}

INSTANTIATE_TEST_SUITE_P(FreeListModes, PluginRegistryTest,
                         ::testing::Values(0u, std::uint32_t{zwENGINEINITFREELISTS_DISABLED}),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return info.param == 0 ? std::string("FreeLists") : std::string("Malloc");
                         });

// Engine plug-ins get their block inside the instance, constructed at start
// with the instance, their offset and their size.
class EnginePluginTest : public EngineInitTest {};

TEST_F(EnginePluginTest, EnginePluginsOpenAtStartAndCloseAtStop) {
  struct Seen {
    void* instance = nullptr;
    std::int32_t offset = -1;
    std::int32_t size = -1;
    int closes = 0;
  };
  // Static, because the callbacks below must be lambdas without captures to pass as function
  // pointers, and those can still reach a static local.
  static Seen seen;
  // A static keeps its values if the test is repeated in one process, so it is reset before use.
  seen = Seen();
  const std::int32_t offset = ZwEngineRegisterPlugin(
      12, 0x7200,
      [](void* instance, std::int32_t o, std::int32_t s) -> void* {
        // Keeps the arguments for the checks after the start. The write that follows proves that
        // the block at this offset is usable memory.
        seen = {instance, o, s, 0};
        *reinterpret_cast<std::uint32_t*>(static_cast<char*>(instance) + o) = 0xC0FFEE;
        return instance;
      },
      [](void* instance, std::int32_t, std::int32_t) -> void* {
        ++seen.closes;
        return instance;
      });
  ASSERT_GE(offset, 0);
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  ASSERT_EQ(1, ZwEngineStart());
  EXPECT_EQ(ZwEngineInstance, seen.instance);
  EXPECT_EQ(offset, seen.offset);
  EXPECT_EQ(12, seen.size);
  // The block has to lie wholly inside the instance, whose size is the final size of the list.
  EXPECT_LE(offset + 12, engineTKList.sizeOfStruct);
  EXPECT_EQ(0xC0FFEEu, *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(ZwEngineInstance) + offset));
  ASSERT_EQ(1, ZwEngineStop());
  // Counted rather than flagged, so a second destructor call would also be caught.
  EXPECT_EQ(1, seen.closes);
}

}  // namespace
}  // namespace enginetest
