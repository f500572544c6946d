// The stream set entity over the framework's stream set 0 and a real stream
// manager: completion once the streams have loaded, at once for an empty
// list, cancels, re-activation while loading, and destruction mid-load.
#include "modules/streaming/stream_set.h"

#include "framework/core/system.h"
#include "framework/toolkits/stream_set_manager.h"
#include "streaming_test_support.h"

namespace streamingtest {
namespace {

using TULM::Framework::StreamSetManager;
using TULM::Modules::StreamSet;
using quillmoor::writers::ChunkedPacketWriter;

class StreamSets : public StreamingFixture {
 protected:
  void SetUp() override {
    StreamingFixture::SetUp();
    sets_ = std::make_unique<StreamSetManager>();
    std::uint32_t index = 99;
    ASSERT_NE(nullptr, sets_->AddSet(index));
    ASSERT_EQ(0u, index);
    listener_ = std::make_unique<msgtest::RecordingHandler>("listener", &log_);
    listener_->Link(done_.id());
  }
  void TearDown() override {
    listener_.reset();
    objects_.clear();
    sets_.reset();
    StreamingFixture::TearDown();
  }
  StreamSet* MakeSet(const std::vector<guid128_t>& guids) {
    return Make<StreamSet>("StreamSet", [&](ChunkedPacketWriter& w) {
      w.Text(0, go_.name()).Text(1, done_.name());
      for (std::size_t i = 0; i < guids.size(); ++i) w.Guid(static_cast<std::uint32_t>(2 + i), guids[i]);
    });
  }
  int Done() {
    int n = 0;
    for (const msgtest::Call& c : log_) n += c.msg == done_.id().pEventId;
    return n;
  }
  bool Run(const std::function<bool()>& done) {
    return Pump([&] {
      PXD::SendMsg(TULM::Framework::System::iMsgSystemTick);
      return done();
    });
  }

  msgtest::ScopedMsg go_{"go"}, done_{"done"};
  std::unique_ptr<StreamSetManager> sets_;
  std::vector<msgtest::Call> log_;
  std::unique_ptr<msgtest::RecordingHandler> listener_;
};

TEST_F(StreamSets, ListsEachUsableStreamOnceInCommandOrder) {
  guid128_t invalid;
  invalid.Invalidate();
  StreamSet* set = MakeSet({Guid128(kFreeB), guid128_t(0, 0, 0, 0), Guid128(kFreeA), Guid128(kFreeB), invalid});
  ASSERT_EQ(2u, set->m_nStreamRef);
  EXPECT_EQ(Guid128(kFreeB), set->m_aStreamRef[0]);
  EXPECT_EQ(Guid128(kFreeA), set->m_aStreamRef[1]);
}

// A checkpoint finds its stage's set by instance id and asks for it by
// class: the set answers its own class, and other classes as a Base.
TEST_F(StreamSets, AnswersTheQueryForItsClass) {
  StreamSet* set = MakeSet({Guid128(kFreeA)});
  TULM::Framework::Base* base = set;
  EXPECT_EQ(set, TULM::Framework::_QueryInterface<StreamSet>(base, StreamSet::kClassId));
  void* out = nullptr;
  EXPECT_FALSE(set->QueryInterface(TULM::Common::HashString_SDBM("Checkpoint"), out));
}

TEST_F(StreamSets, CompletesOnceTheStreamsHaveLoaded) {
  StreamSet* set = MakeSet({Guid128(kFreeA), Guid128(kFreeB)});
  PXD::SendMsg(go_.id());
  EXPECT_EQ(StreamSet::SetBit(0), set->m_completionFlags);
  EXPECT_EQ(0, Done());
  ASSERT_TRUE(Run([&] { return Done() == 1; }));
  EXPECT_EQ(STREAM_STATUS_DISPATCHED, StatusOf(kFreeA));
  EXPECT_EQ(STREAM_STATUS_DISPATCHED, StatusOf(kFreeB));
  EXPECT_EQ(0u, set->m_completionFlags);
  // Triggered again with the same content: set 0 has nothing to do.
  PXD::SendMsg(go_.id());
  EXPECT_EQ(2, Done());
}

TEST_F(StreamSets, AnEmptySetEmptiesSetZeroAndCompletesAtOnce) {
  StreamSet* full = MakeSet({Guid128(kFreeA)});
  PXD::SendMsg(go_.id());
  ASSERT_TRUE(Run([&] { return Done() == 1; }));
  Destroy(full);

  StreamSet* empty = MakeSet({});
  EXPECT_EQ(nullptr, empty->m_aStreamRef);
  PXD::SendMsg(go_.id());
  EXPECT_EQ(2, Done()) << "completed at once";
  ASSERT_TRUE(Run([&] { return StatusOf(kFreeA) == STREAM_STATUS_INVALID; })) << "set 0 emptied";
}

TEST_F(StreamSets, ReactivationWhileLoadingStillCompletesOnce) {
  MakeSet({Guid128(kFreeA)});
  PXD::SendMsg(go_.id());
  PXD::SendMsg(go_.id());  // set 0 cancels the first request, which this one replaces
  ASSERT_TRUE(Run([&] { return Done() == 1; }));
  for (int i = 0; i < 20; ++i) PXD::SendMsg(TULM::Framework::System::iMsgSystemTick);
  EXPECT_EQ(1, Done());
}

TEST_F(StreamSets, CancelsStopTheWaitOnlyForAPendingSet) {
  StreamSet* set = MakeSet({Guid128(kFreeA)});
  PXD::SendMsg(go_.id());
  // A cancel for a set that is not pending is ignored.
  PXD::CMsg other(StreamSetManager::iMsgStreamSetLoadCancel, reinterpret_cast<void*>(std::uintptr_t{3}));
  PXD::SendMsg(other);
  EXPECT_TRUE(set->IsLinked(StreamSetManager::iMsgStreamSetLoadComplete));
  // Another requester gives set 0 other streams: this set's wait ends unreported.
  const guid128_t b = Guid128(kFreeB);
  sets_->GetSet(0)->SetDesired(&b, 1);
  EXPECT_FALSE(set->IsLinked(StreamSetManager::iMsgStreamSetLoadComplete));
  EXPECT_EQ(StreamSet::SetBit(0), set->m_completionFlags) << "the bit stays";
  ASSERT_TRUE(Run([&] { return sets_->GetSet(0)->WorkComplete(); }));
  EXPECT_EQ(0, Done());
}

TEST_F(StreamSets, DestroyedWhileItsStreamsLoad) {
  StreamSet* set = MakeSet({Guid128(kFreeA)});
  PXD::SendMsg(go_.id());
  Destroy(set);
  ASSERT_TRUE(Run([&] { return sets_->GetSet(0)->WorkComplete(); }));
  EXPECT_EQ(0, Done());
}

}  // namespace
}  // namespace streamingtest
