/*
 * Walks hand-built sections chunk by chunk and checks which handler each chunk reaches, where the
 * stream ends up and when it counts as finished. The handlers write to one static log, which the
 * tests compare with the order of the chunks in the section. Handlers are registered through
 * static calls and outlive a test, so the fixture clears the log before each test and takes its
 * two chunk types out again afterwards.
 */
#include "framework/core/stream_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "message_test_support.h"
#include "resource_test_support.h"

namespace {

using PXD::CStreamHandler;
using restest::Bytes;
using restest::Data;
using restest::MemoryStream;
using restest::Section;

// Chunk types no module of the framework uses.
constexpr std::uint32_t kTypeA = 0x7A01;
constexpr std::uint32_t kTypeB = 0x7A02;

struct Seen {
  static inline std::vector<std::string> log;
};

void HandlerA(const ZwChunkHeaderInfo& header, ZwStream* stream) {
  // HandlerA reads the payload and HandlerB skips it; both move the stream by exactly
  // header.length, which leaves it at the next chunk's header.
  Bytes payload(header.length);
  ZwStreamRead(stream, payload.data(), header.length);
  Seen::log.push_back("A:" + std::string(payload.begin(), payload.end()));
}

void HandlerB(const ZwChunkHeaderInfo& header, ZwStream* stream) {
  ZwStreamSkip(stream, header.length);
  Seen::log.push_back("B");
}

class StreamHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { Seen::log.clear(); }
  // Also runs after tests that registered neither type, so unregistering an absent type has to be
  // harmless.
  void TearDown() override {
    CStreamHandler::UnRegisterChunkHandler(kTypeA);
    CStreamHandler::UnRegisterChunkHandler(kTypeB);
  }
};

TEST_F(StreamHandlerTest, ChunksGoToTheHandlerOfTheirTypeOthersAreSkipped) {
  EXPECT_TRUE(CStreamHandler::RegisterChunkHandler(kTypeA, HandlerA));
  EXPECT_FALSE(CStreamHandler::RegisterChunkHandler(kTypeA, HandlerB)) << "the first handler stays";
  EXPECT_TRUE(CStreamHandler::RegisterChunkHandler(kTypeB, HandlerB));
  EXPECT_EQ(CStreamHandler::FindChunkHandler(kTypeA), HandlerA);
  CStreamHandler::RegisterStreamChunkHandlers();

  Bytes section = Section({{kTypeA, Data({'h', 'i'})},
                           {0x7A99, Data({1, 2, 3, 4, 5})},  // nobody handles it
                           {0x7FF, Data({0, 0, 0, 6})},      // version record
                           {kTypeB, Data({9})},
                           {kTypeA, Data({'y', 'o'})}});
  ZwStream s = MemoryStream(section);
  // The count covers all five chunks, including the unhandled one and the version record that add
  // nothing to the log.
  EXPECT_EQ(restest::WalkSection(s), 5);
  EXPECT_EQ(Seen::log, (std::vector<std::string>{"A:hi", "B", "A:yo"}));
  EXPECT_EQ(s.Type.memory.position, section.size());

  CStreamHandler::UnRegisterChunkHandler(kTypeA);
  EXPECT_EQ(CStreamHandler::FindChunkHandler(kTypeA), nullptr);
  Seen::log.clear();
  // The first walk left the position at the end, so a fresh stream is needed. With A unregistered
  // its two chunks are stepped over like unknown ones.
  s = MemoryStream(section);
  restest::WalkSection(s);
  EXPECT_EQ(Seen::log, (std::vector<std::string>{"B"}));
}

TEST_F(StreamHandlerTest, ChunkLongerThanTheSectionIsNotHandedOn) {
  CStreamHandler::RegisterChunkHandler(kTypeA, HandlerA);
  writers::EngineChunkWriter w;
  w.Chunk(kTypeB, Data({1}));
  // The header announces 1000 bytes but only 3 follow.
  w.RawHeader(kTypeA, 1000, writers::EngineChunkWriter::PackStamp(0x36003, 0xFFFF));
  w.Bytes("abc", 3);
  Bytes section = w.Data();
  CStreamHandler::RegisterChunkHandler(kTypeB, HandlerB);
  ZwStream s = MemoryStream(section);
  // The overlong chunk is counted although its handler is not called, and the stream is then at
  // its end, so nothing tries to read "abc" as a header.
  EXPECT_EQ(restest::WalkSection(s), 2);
  EXPECT_EQ(Seen::log, (std::vector<std::string>{"B"}));
  EXPECT_TRUE(CStreamHandler::ZwStreamEOF(&s));
}

TEST_F(StreamHandlerTest, TruncatedHeaderEndsTheWalk) {
  Bytes section = Section({{0x7A99, Data({1})}});
  section.push_back(0x12);  // 1 byte of a next header
  ZwStream s = MemoryStream(section);
  CStreamHandler& h = CStreamHandler::Instance();
  ASSERT_TRUE(h.ReadChunkHeaderInfo(&s));
  EXPECT_EQ(h.GetChunkHeaderInfo().type, 0x7A99u);
  EXPECT_EQ(h.GetChunkHeaderInfo().length, 1u);
  EXPECT_EQ(h.GetChunkHeaderInfo().version, 0x36003u);
  EXPECT_TRUE(h.ProcessChunk(&s));
  // The chunk has no handler and is still processed successfully; the one leftover byte keeps the
  // stream from being at its end.
  EXPECT_FALSE(CStreamHandler::ZwStreamEOF(&s));
  // A failed header read resets the type to 0, so the previous chunk's 0x7A99 is not seen again,
  // and it uses up the leftover byte.
  EXPECT_FALSE(h.ReadChunkHeaderInfo(&s));
  EXPECT_EQ(h.GetChunkHeaderInfo().type, 0u);
  EXPECT_TRUE(CStreamHandler::ZwStreamEOF(&s));
}

// Ignores buffer and size and returns the number behind data, so the test decides what the
// end-of-stream query gets: 1 means more to come, 0 means the end.
std::uint32_t CustomRead(void* data, void*, std::uint32_t) { return *static_cast<std::uint32_t*>(data); }

TEST(StreamHandlerEOF, ByStreamKind) {
  Bytes bytes = Data({1, 2});
  ZwStream mem = MemoryStream(bytes);
  EXPECT_FALSE(CStreamHandler::ZwStreamEOF(&mem));
  mem.Type.memory.position = 2;
  EXPECT_TRUE(CStreamHandler::ZwStreamEOF(&mem));

  std::uint32_t answer = 1;
  ZwStream custom{};
  custom.type = zwSTREAMCUSTOM;
  custom.Type.custom.sfnread = CustomRead;
  custom.Type.custom.data = &answer;
  EXPECT_FALSE(CStreamHandler::ZwStreamEOF(&custom));
  answer = 0;
  EXPECT_TRUE(CStreamHandler::ZwStreamEOF(&custom));
  EXPECT_TRUE(CStreamHandler::ZwStreamEOF(nullptr));
}

TEST(StreamHandlerEvents, TestEventChunkBroadcastsItsMessageOnce) {
  msgtest::OpenRegistry();
  PXD::CEventHandler::RegisterStreamChunkHandlers();
  const std::string name = msgtest::UniqueName("chunk");
  msgtest::ScopedMsg msg("unused");
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name.c_str());
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(id);

  Bytes terminated(name.begin(), name.end());
  terminated.push_back(0);
  Bytes unterminated(name.begin(), name.end());  // cut at the chunk's end
  Bytes section = Section({{0x712, terminated}, {0x712, Data({0})}, {0x712, unterminated}});
  ZwStream s = MemoryStream(section);
  EXPECT_EQ(restest::WalkSection(s), 3);
  // Three chunks give two calls: the one holding only a terminator reaches no listener, while the
  // name cut off at the chunk's end is still recognised.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].msg, id.pEventId);
  EXPECT_EQ(log[0].data, nullptr);
  EXPECT_EQ(s.Type.memory.position, section.size());

  listener.UnLinkMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}

}  // namespace
