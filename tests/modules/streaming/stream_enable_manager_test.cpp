// The stream enable manager over a real stream manager: the lowest context
// with an opinion decides, for listed streams and for sim groups; only the
// deciding context is applied; context bit 0 survives a save.
#include "modules/streaming/stream_enable_manager.h"

#include <vector>

#include "streaming_test_support.h"

namespace streamingtest {
namespace {

using TULM::Modules::StreamEnableManager;

class EnableManager : public StreamingFixture {
 protected:
  void SetUp() override {
    StreamingFixture::SetUp();
    manager_ = std::make_unique<StreamEnableManager>();
  }
  void TearDown() override {
    manager_.reset();
    StreamingFixture::TearDown();
  }
  std::unique_ptr<StreamEnableManager> manager_;
};

TEST_F(EnableManager, LowestContextWithAnOpinionDecides) {
  // Each step: a request, then the stream's forced state and masks.
  struct Step {
    bool release;
    std::uint16_t mask;
    bool enable;
    int forced;
    std::uint16_t enableMask, disableMask;
  } steps[] = {
      {false, 0x0004, true, 1, 0x0004, 0x0000},   // one context: loaded
      {false, 0x0001, false, -1, 0x0004, 0x0001},  // bit 0 is lower: unloaded
      {false, 0x0010, true, -1, 0x0014, 0x0001},   // a higher bit changes nothing
      {true, 0x0010, false, -1, 0x0004, 0x0001},   // releasing a non-deciding bit keeps the decision
      {true, 0x0001, false, 1, 0x0004, 0x0000},    // bit 0 released: bit 2 decides again
      {false, 0x0004, false, -1, 0x0000, 0x0004},  // a context changes its mind
      {true, 0x0004, false, 0, 0x0000, 0x0000},    // the last release removes the entry
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.release ? "release " : "force ") << s.mask);
    if (s.release) {
      manager_->ReleaseForceLoadEnable(s.mask, guid32_t(kFreeA), s.enable, false);
    } else {
      manager_->ForceLoadEnable(s.mask, guid32_t(kFreeA), s.enable, false);
    }
    EXPECT_EQ(s.forced, Forced(kFreeA));
    const StreamEnableManager::StreamRef* ref = manager_->FindStreamRef(guid32_t(kFreeA));
    if (s.enableMask == 0 && s.disableMask == 0) {
      EXPECT_EQ(nullptr, ref);
      continue;
    }
    ASSERT_NE(nullptr, ref);
    EXPECT_EQ(s.enableMask, ref->m_enableMask);
    EXPECT_EQ(s.disableMask, ref->m_disableMask);
  }
  EXPECT_EQ(0u, manager_->GetNumStreamRefs());
  EXPECT_EQ(STREAM_STATUS_INVALID, StatusOf(kFreeA)) << "no attempt was asked for";
}

TEST_F(EnableManager, SimGroupsTakeTheOverrideAndMaskZeroChangesNothing) {
  manager_->ForceLoadEnable(0x0000, guid32_t(kSimGroup), true, true);
  EXPECT_EQ(0u, manager_->GetNumStreamRefs());
  EXPECT_FALSE(HasSimGroupOverride(kSimGroup));

  manager_->ForceLoadEnable(0x0004, guid32_t(kSimGroup), true, false);
  EXPECT_TRUE(HasSimGroupOverride(kSimGroup));
  manager_->ForceLoadEnable(0x0004, guid32_t(kSimGroup), true, false);  // again: nothing
  EXPECT_EQ(1u, manager_->GetNumStreamRefs());
  manager_->ReleaseForceLoadEnable(0x0004, guid32_t(kSimGroup), true, false);
  EXPECT_FALSE(HasSimGroupOverride(kSimGroup));
  EXPECT_EQ(0u, manager_->GetNumStreamRefs());
}

TEST_F(EnableManager, AttemptsLoadOnlyUnderLoadedAncestors) {
  // The child's parent is not loaded: the attempt does nothing.
  manager_->ForceLoadEnable(0x0001, guid32_t(kChild), true, true);
  EXPECT_EQ(1, Forced(kChild));
  EXPECT_EQ(STREAM_STATUS_INVALID, StatusOf(kChild));

  const std::uint32_t parent = sm_->Load(guid32_t(kParent), 0.0f, 0);
  ASSERT_TRUE(PumpUntilDispatched(parent));
  manager_->ReleaseForceLoadEnable(0x0001, guid32_t(kChild), true, true);
  manager_->ForceLoadEnable(0x0001, guid32_t(kChild), true, true);
  EXPECT_NE(STREAM_STATUS_INVALID, StatusOf(kChild));
  ASSERT_TRUE(Pump([&] { return StatusOf(kChild) == STREAM_STATUS_DISPATCHED; }));

  // Disabling with an attempt unloads it.
  manager_->ForceLoadEnable(0x0001, guid32_t(kChild), false, true);
  EXPECT_EQ(-1, Forced(kChild));
  ASSERT_TRUE(Pump([&] { return StatusOf(kChild) == STREAM_STATUS_INVALID; }));
  // Releasing with an attempt follows the stream's own setting (enabled): loaded again.
  manager_->ReleaseForceLoadEnable(0x0001, guid32_t(kChild), false, true);
  EXPECT_EQ(0, Forced(kChild));
  EXPECT_NE(STREAM_STATUS_INVALID, StatusOf(kChild));
  // Absent GUIDs are never loaded.
  const std::uint32_t queued = sm_->GetNumQueuedStreams();
  StreamEnableManager::AttemptLoad(guid32_t(0));
  StreamEnableManager::AttemptLoad(guid32_t());
  EXPECT_EQ(queued, sm_->GetNumQueuedStreams());
}

TEST_F(EnableManager, OnlyContextZeroSurvivesASave) {
  manager_->ForceLoadEnable(0x0001, guid32_t(kFreeA), true, false);
  manager_->ForceLoadEnable(0x0004, guid32_t(kFreeA), false, false);
  manager_->ForceLoadEnable(0x0004, guid32_t(kFreeB), true, false);
  manager_->ForceLoadEnable(0x0001, guid32_t(kSimGroup), false, false);
  const std::uint32_t size = manager_->PersistableGetSize(StreamEnableManager::kPersistKey);
  ASSERT_EQ(4u + 8u * 3u, size);
  std::vector<std::uint8_t> record(size);
  manager_->PersistableStore(StreamEnableManager::kPersistKey, record.data(), size - 1);  // wrong size: nothing
  EXPECT_EQ(std::vector<std::uint8_t>(size, 0), record);
  manager_->PersistableStore(StreamEnableManager::kPersistKey, record.data(), size);

  PXD::CEventId done;
  EXPECT_TRUE(manager_->PersistableRestore(StreamEnableManager::kPersistKey, record.data(), size, done));
  // Context 2's opinions are gone; context 0's are back.
  ASSERT_NE(nullptr, manager_->FindStreamRef(guid32_t(kFreeA)));
  EXPECT_EQ(0x0001, manager_->FindStreamRef(guid32_t(kFreeA))->m_enableMask);
  EXPECT_EQ(0x0000, manager_->FindStreamRef(guid32_t(kFreeA))->m_disableMask);
  EXPECT_EQ(1, Forced(kFreeA));
  EXPECT_EQ(nullptr, manager_->FindStreamRef(guid32_t(kFreeB)));
  EXPECT_EQ(0, Forced(kFreeB));
  EXPECT_TRUE(HasSimGroupOverride(kSimGroup));
  ASSERT_TRUE(Pump([&] { return StatusOf(kFreeA) == STREAM_STATUS_DISPATCHED; })) << "restored with an attempt";
}

TEST_F(EnableManager, RecordsOfTheWrongSizeAreNotRestored) {
  std::vector<std::uint8_t> record = {0, 0, 0, 1, 0, 0, 0x03, 0x00, 0, 1, 0, 0};  // one entry, kFreeA enabled
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    bool clears;
  } cases[] = {
      {"shorter than the count", {0, 0, 0, 1, 0, 0, 0x03, 0x00}, true},
      {"longer than the count", {0, 0, 0, 1, 0, 0, 0x03, 0x00, 0, 1, 0, 0, 0}, true},
      {"a count whose size wraps to the record's", {0x20, 0, 0, 1, 0, 0, 0x03, 0x00, 0, 1, 0, 0}, true},
      {"below the header", {0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    manager_->ForceLoadEnable(0x0001, guid32_t(kFreeB), true, false);
    PXD::CEventId done;
    EXPECT_TRUE(manager_->PersistableRestore(StreamEnableManager::kPersistKey, c.data.data(),
                                             static_cast<std::uint32_t>(c.data.size()), done));
    EXPECT_EQ(nullptr, manager_->FindStreamRef(guid32_t(kFreeA)));
    EXPECT_EQ(c.clears, manager_->FindStreamRef(guid32_t(kFreeB)) == nullptr);
    EXPECT_EQ(c.clears ? 0 : 1, Forced(kFreeB));
    manager_->Clear();
  }
  PXD::CEventId done;
  EXPECT_TRUE(manager_->PersistableRestore(StreamEnableManager::kPersistKey, record.data(), 12, done));
  EXPECT_NE(nullptr, manager_->FindStreamRef(guid32_t(kFreeA)));
}

}  // namespace
}  // namespace streamingtest
