// Binary streams of all four kinds, stamps, chunk headers, FindChunk, the
// extension walk to plug-ins, and bad input.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/plugin_registry.h"
#include "engine/core/stream.h"
#include "engine_fixture.h"
#include "test_file_system.h"
#include "writers/engine_chunk_writer.h"

namespace enginetest {
namespace {

using writers::EngineChunkWriter;
using Bytes = std::vector<std::uint8_t>;

TEST(StampTest, PackAndUnpack) {
  struct Case {
    std::uint32_t stamp;
    std::uint32_t version;
    std::uint32_t build;
  };
  // In 0x1803FFFF the low half is the build, 0xFFFF. Of the high half, the low six bits give 3,
  // and the rest, 0x1800 shifted left by two, gives 0x6000; with 0x30000 added the version is
  // 0x36003. When the high half is zero the stamp is the old form: the version is the value
  // shifted left by eight, 0x310 to 0x31000, and the build is 0.
  const Case unpacked[] = {{0x1803FFFF, 0x36003, 0xFFFF}, {0x00000310, 0x31000, 0}, {0x0000FFFF, 0xFFFF00, 0},
                           {0x14000000, 0x35000, 0}};
  for (const Case& c : unpacked) {
    // The build starts at 1, so an old-style stamp must really write the 0 that is expected.
    std::uint32_t v = 0, b = 1;
    _zwStreamUnpackStamp(c.stamp, &v, &b);
    EXPECT_EQ(c.version, v) << std::hex << c.stamp;
    EXPECT_EQ(c.build, b) << std::hex << c.stamp;
  }
  EXPECT_EQ(0x1803FFFFu, _zwStreamPackStamp(0x36003, 0xFFFF));
  // Later tests stamp their chunks with the writer's own packing, so it has to agree with the
  // engine's.
  EXPECT_EQ(0x1803FFFFu, EngineChunkWriter::PackStamp(0x36003, 0xFFFF));
  // Every accepted version survives the round trip.
  for (std::uint32_t version = zwLIBRARYBASEVERSION; version <= zwLIBRARYCURRENTVERSION; ++version) {
    if ((version & 0xC0) != 0) continue;  // only 6 low bits are kept
    std::uint32_t v, b;
    _zwStreamUnpackStamp(_zwStreamPackStamp(version, 0x1234), &v, &b);
    ASSERT_EQ(version, v);
    ASSERT_EQ(0x1234u, b);
  }
}

TEST(StampTest, VersionRangeAndComplexTypes) {
  // Both ends of the range, 0x35000 and 0x37002, are accepted; one step beyond either is not.
  EXPECT_EQ(1, _zwStreamVersionAccepted(0x35000));
  EXPECT_EQ(1, _zwStreamVersionAccepted(0x37002));
  EXPECT_EQ(0, _zwStreamVersionAccepted(0x34FFF));
  EXPECT_EQ(0, _zwStreamVersionAccepted(0x37003));
  std::vector<std::uint32_t> complex;
  // Scanning the whole range from 0 to 40 also catches a type that is wrongly reported as complex,
  // not just a missing one.
  for (std::uint32_t t = 0; t <= 40; ++t) {
    if (ChunkIsComplex(t)) complex.push_back(t);
  }
  EXPECT_EQ((std::vector<std::uint32_t>{5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 18, 20, 26}), complex);
}

TEST(EndianTest, ConversionsLeaveNativeLittleEndianDataAlone) {
  // Seven bytes are not a multiple of four or two, so the test also covers the odd bytes at the
  // end. The expectation holds on a little-endian host.
  std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
  const Bytes before(bytes, bytes + sizeof bytes);
  ZwMemLittleEndian32(bytes, sizeof bytes);
  ZwMemNative32(bytes, sizeof bytes);
  ZwMemLittleEndian16(bytes, sizeof bytes);
  ZwMemNative16(bytes, sizeof bytes);
  EXPECT_EQ(before, Bytes(bytes, bytes + sizeof bytes));
}

class StreamTest : public EngineStartedTest {
 protected:
  // Reads a copy of `data`, kept until the next call.
  ZwStream* OpenRead(const Bytes& data) {
    data_ = data;
    // The block points into data_, so the bytes must stay in place while the stream is open.
    // Opening a second stream this way replaces them under the first.
    memory_block_ = {data_.data(), static_cast<std::uint32_t>(data_.size())};
    return ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory_block_);
  }
  // Reads the memory member of the stream's type data, so it is meaningful for memory streams
  // alone.
  static std::uint32_t Position(const ZwStream* s) { return s->Type.memory.position; }

  Bytes data_;
  ZwMemory memory_block_{};
};

TEST_F(StreamTest, MemoryWriteGrowsTheBlockAsSpecified) {
  struct Case {
    std::uint32_t piece;
    int pieces;
    std::vector<std::size_t> sizes;  // first allocation, then each growth
  };
  // The first block is 512 bytes and a growth adds 512 or the size of the write, whichever is
  // larger. 600 bytes at once lead to 512 + 600 = 1112. Pieces of 100 overflow at the sixth (600 >
  // 512) and again at the eleventh (1100 > 1024). Exactly 512 bytes fit without growing.
  const Case cases[] = {{600, 1, {512, 1112}}, {100, 11, {512, 1024, 1536}}, {512, 1, {512}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    // The allocation record covers the whole test, so the counts taken here separate this case's
    // allocations from those before it.
    const std::size_t before = SizesWithHint(zwMEMHINT_STREAM).size();
    const std::size_t growsBefore = SizesWithHint(zwMEMHINT_STREAMGROW).size();
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, nullptr);
    ASSERT_NE(nullptr, s);
    const Bytes piece(c.piece, 0x77);
    for (int i = 0; i < c.pieces; ++i) ASSERT_EQ(s, ZwStreamWrite(s, piece.data(), c.piece));
    std::vector<std::size_t> sizes = SizesWithHint(zwMEMHINT_STREAM);
    sizes.erase(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(before));
    sizes.erase(sizes.begin());  // the stream record
    const std::vector<std::size_t> grows = SizesWithHint(zwMEMHINT_STREAMGROW);
    sizes.insert(sizes.end(), grows.begin() + static_cast<std::ptrdiff_t>(growsBefore), grows.end());
    EXPECT_EQ(c.sizes, sizes);
    ZwMemory out{};
    EXPECT_EQ(1, ZwStreamClose(s, &out));
    EXPECT_EQ(c.piece * static_cast<std::uint32_t>(c.pieces), out.length);
    ASSERT_NE(nullptr, out.start);
    // The last byte shows that the data survived the final growth.
    EXPECT_EQ(0x77, out.start[out.length - 1]);
    // Closing with a ZwMemory hands the block to the caller, who must free it with the engine's
    // allocator.
    ZwEngineInstance->memoryFunctions.zwfree(out.start);
  }
}

TEST_F(StreamTest, WriteStreamClosedWithoutATakerReleasesItsBlock) {
  const std::size_t live = Memory().live.size();
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, nullptr);
  ASSERT_EQ(s, ZwStreamWrite(s, "data", 4));
  EXPECT_EQ(1, ZwStreamClose(s, nullptr));
  // Back to the earlier count: both the stream record and its data block are gone.
  EXPECT_EQ(live, Memory().live.size());
}

TEST_F(StreamTest, CloseOfAnUnknownTypeKeepsTheRecord) {
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory_block_);
  ASSERT_NE(nullptr, s);
  // Overwriting the type of an open stream is how the test gets a record that the close cannot
  // recognise.
  s->type = zwNASTREAM;
  EXPECT_EQ(0, ZwStreamClose(s, nullptr));
  EXPECT_EQ(E_ZW_BADSTREAMTYPE, CurrentError().code);
  EXPECT_EQ(1u, Memory().live.count(s));
  // The refused close left the record allocated, so the test frees it by hand.
  ZwEngineInstance->memoryFunctions.zwfree(s);
}

TEST_F(StreamTest, MemoryAppendContinuesAtTheEnd) {
  // The block comes from the engine's allocator because appending has to enlarge it. From then on
  // it is reached through the stream.
  auto* block = static_cast<std::uint8_t*>(ZwEngineInstance->memoryFunctions.zwmalloc(4, 0));
  std::memcpy(block, "abcd", 4);
  ZwMemory m{block, 4};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMAPPEND, &m);
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(s, ZwStreamWrite(s, "ef", 2));
  ZwMemory out{};
  ZwStreamClose(s, &out);
  ASSERT_EQ(6u, out.length);
  EXPECT_EQ(0, std::memcmp(out.start, "abcdef", 6));
  // Growing may have moved the data, so the address returned by the close is freed and not the
  // original pointer.
  ZwEngineInstance->memoryFunctions.zwfree(out.start);
}

TEST_F(StreamTest, ShortMemoryReadReturnsWhatRemainsAndRecordsEndOfData) {
  const Bytes data(14, 1);
  ZwStream* s = OpenRead(data);
  std::uint8_t buffer[16];
  EXPECT_EQ(10u, ZwStreamRead(s, buffer, 10));
  // A read that is filled completely records no error, even though just 4 bytes remain after it.
  EXPECT_EQ(E_ZW_NOERROR, CurrentError().code);
  // Four of the ten requested bytes are left; the return value gives that count and the error
  // marks the shortfall.
  EXPECT_EQ(4u, ZwStreamRead(s, buffer, 10));
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(1, e.pluginValue);
  EXPECT_EQ(E_ZW_ENDOFSTREAM, e.code);
  ZwStreamClose(s, nullptr);
}

TEST_F(StreamTest, SkipPastTheEndStopsAtTheEnd) {
  const Bytes data(20, 0);
  ZwStream* s = OpenRead(data);
  EXPECT_EQ(s, ZwStreamSkip(s, 0));
  EXPECT_EQ(s, ZwStreamSkip(s, 15));
  // After 15 of 20 bytes, 5 remain. Skipping 6 fails, yet the position still moves to the end and
  // does not stay at 15.
  EXPECT_EQ(nullptr, ZwStreamSkip(s, 6));
  EXPECT_EQ(20u, Position(s));
  EXPECT_EQ(E_ZW_ENDOFSTREAM, CurrentError().code);
  ZwStreamClose(s, nullptr);
}

TEST_F(StreamTest, OpenRefusesBadTypesAndAccess) {
  struct Case {
    ZwStreamType type;
    ZwStreamAccessType access;
    std::uint32_t code;
  };
  ZwMemory m{nullptr, 0};
  // Bad access is tried with a memory and a file-name stream, and the unknown type with valid
  // access, so each refusal has one cause.
  const Case cases[] = {{zwSTREAMMEMORY, zwNASTREAMACCESS, E_ZW_BADSTREAMACCESS},
                        {zwSTREAMFILENAME, zwNASTREAMACCESS, E_ZW_BADSTREAMACCESS},
                        {zwNASTREAM, zwSTREAMREAD, E_ZW_BADSTREAMTYPE}};
  for (const Case& c : cases) {
    ASSERT_EQ(1, ZwEngineStop());  // a fresh record for each case
    ASSERT_EQ(1, ZwEngineStart());
    const std::size_t live = Memory().live.size();
    // The file name is just a placeholder, since the access value is refused; other types receive
    // the empty memory block.
    EXPECT_EQ(nullptr, ZwStreamOpen(c.type, c.access, c.type == zwSTREAMFILENAME ? "x" : static_cast<void*>(&m)));
    const ZwErrorRecord e = CurrentError();
    EXPECT_EQ(1, e.pluginValue);
    EXPECT_EQ(c.code, e.code);
    EXPECT_EQ(live, Memory().live.size());  // the record was freed
  }
}

TEST_F(StreamTest, IntegersAndRealsAreLittleEndianOnTheWire) {
  std::vector<std::int32_t> values(100);
  // The four bytes of the pattern differ, so a wrong byte order shows. Even the largest value, 100
  // times the pattern, still fits a signed 32-bit integer.
  for (int i = 0; i < 100; ++i) values[static_cast<std::size_t>(i)] = 0x01020304 * (i + 1);
  const float reals[2] = {1.0f, -2.5f};
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, nullptr);
  ASSERT_EQ(w, ZwStreamWriteInt32(w, values.data(), 400));  // more than one 256-byte piece
  ASSERT_EQ(w, ZwStreamWriteReal(w, reals, sizeof reals));
  ZwMemory out{};
  ZwStreamClose(w, &out);
  ASSERT_EQ(408u, out.length);
  EXPECT_EQ((Bytes{0x04, 0x03, 0x02, 0x01}), Bytes(out.start, out.start + 4));
  // 1.0f has the bits 0x3F800000, so its lowest byte comes first. The reals start at offset 400,
  // right after the integers.
  EXPECT_EQ((Bytes{0x00, 0x00, 0x80, 0x3F}), Bytes(out.start + 400, out.start + 404));

  ZwStream* r = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &out);
  std::vector<std::int32_t> back(100);
  float realsBack[2];
  ASSERT_EQ(r, ZwStreamReadInt32(r, back.data(), 400));
  ASSERT_EQ(r, ZwStreamReadReal(r, realsBack, sizeof realsBack));
  EXPECT_EQ(values, back);
  EXPECT_EQ(-2.5f, realsBack[1]);
  EXPECT_EQ(nullptr, ZwStreamReadInt32(r, back.data(), 4));  // nothing left
  EXPECT_EQ(E_ZW_ENDOFSTREAM, CurrentError().code);  // the read's own error came first
  ZwStreamClose(r, nullptr);
  // A stream opened for reading does not take over the block, so it is still the test's to free
  // after the close.
  ZwEngineInstance->memoryFunctions.zwfree(out.start);
}

TEST_F(StreamTest, ChunkHeadersRoundTripAndShortHeadersFail) {
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, nullptr);
  ASSERT_EQ(w, _zwStreamWriteVersionedChunkHeader(w, 0x16, 0x20, 0x36003, 0xFFFF));
  ZwMemory out{};
  ZwStreamClose(w, &out);
  EngineChunkWriter expected;
  // The expected stamp is written out as a number here, so the header is checked without relying
  // on either packing function.
  expected.RawHeader(0x16, 0x20, 0x1803FFFF);
  EXPECT_EQ(expected.Data(), Bytes(out.start, out.start + out.length));

  ZwStream* r = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &out);
  ZwChunkHeaderInfo info{};
  ASSERT_EQ(r, ZwStreamReadChunkHeaderInfo(r, &info));
  EXPECT_EQ(0x16u, info.type);
  EXPECT_EQ(0x20u, info.length);
  EXPECT_EQ(0x36003u, info.version);
  EXPECT_EQ(0xFFFFu, info.buildNum);
  EXPECT_EQ(0, info.isComplex);
  ZwStreamClose(r, nullptr);

  // A header is 12 bytes, three 32-bit words, so 11 bytes leave the last word incomplete.
  const Bytes shortHeader(expected.Data().begin(), expected.Data().begin() + 11);
  r = OpenRead(shortHeader);
  ASSERT_EQ(1, ZwEngineStop());
  ASSERT_EQ(1, ZwEngineStart());
  std::uint32_t type = 0;
  // Null is accepted for results the caller does not need. On failure the type variable still
  // holds its 0.
  EXPECT_EQ(0, _zwStreamReadChunkHeader(r, &type, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, type);
  ZwStreamClose(r, nullptr);
  ZwEngineInstance->memoryFunctions.zwfree(out.start);
}

TEST_F(StreamTest, FindChunkSkipsOtherChunksAndChecksTheVersion) {
  EngineChunkWriter w;
  w.Chunk(1, Bytes{1, 2, 3, 4});
  // This chunk holds another one of type 1 inside. The search has to step over its 12 + 7 bytes by
  // length alone, without going into it.
  w.Begin(0x10).Chunk(1, Bytes(7, 0)).End();
  w.Chunk(0x15, Bytes{9, 9}, 0x35000);
  w.Chunk(0x16, Bytes{}, 0x37003);
  w.RawHeader(0x20, 0, 0x00000310);  // old-style stamp: version 0x31000
  const Bytes& data = w.Data();

  ZwStream* s = OpenRead(data);
  std::uint32_t length = 0, version = 0;
  ASSERT_EQ(1, ZwStreamFindChunk(s, 0x15, &length, &version));
  EXPECT_EQ(2u, length);
  EXPECT_EQ(0x35000u, version);
  std::uint8_t payload[2];
  EXPECT_EQ(2u, ZwStreamRead(s, payload, 2));  // left at the payload
  EXPECT_EQ(9, payload[0]);
  ZwStreamClose(s, nullptr);

  // Version 0x37003 is one past the newest accepted.
  s = OpenRead(data);
  // The chunk is found by type but refused for its version, which is a different failure from not
  // finding it.
  EXPECT_EQ(0, ZwStreamFindChunk(s, 0x16, nullptr, nullptr));
  EXPECT_EQ(E_ZW_BADVERSION, CurrentError().code);
  ZwStreamClose(s, nullptr);

  // Not present: every chunk is skipped to the end of the data.
  s = OpenRead(data);
  EXPECT_EQ(0, ZwStreamFindChunk(s, 0x99, nullptr, nullptr));
  EXPECT_EQ(data.size(), Position(s));
  ZwStreamClose(s, nullptr);
}

TEST_F(StreamTest, OldStyleStampIsRefusedByFindChunk) {
  EngineChunkWriter w;
  w.RawHeader(0x20, 0, 0x00000310);
  ZwStream* s = OpenRead(w.Data());
  // The stamp unpacks to version 0x31000, below the lowest accepted 0x35000.
  EXPECT_EQ(0, ZwStreamFindChunk(s, 0x20, nullptr, nullptr));
  EXPECT_EQ(E_ZW_BADVERSION, CurrentError().code);
  ZwStreamClose(s, nullptr);
}

TEST_F(StreamTest, ChunkClaimingMoreThanTheStreamHoldsFailsTheRead) {
  EngineChunkWriter w;
  w.RawHeader(1, 100, EngineChunkWriter::PackStamp(0x36003, 0)).Bytes("twenty bytes of data", 20);
  ZwStream* s = OpenRead(w.Data());
  std::uint32_t length = 0;
  // The search succeeds because it does not compare the claimed length with what the stream holds.
  // A caller learns of the shortage just when reading.
  ASSERT_EQ(1, ZwStreamFindChunk(s, 1, &length, nullptr));
  EXPECT_EQ(100u, length);
  // 25 integers make 100 bytes, enough room for the full claimed length.
  std::vector<std::int32_t> payload(25);
  EXPECT_EQ(20u, ZwStreamRead(s, payload.data(), length));
  EXPECT_EQ(E_ZW_ENDOFSTREAM, CurrentError().code);
  EXPECT_EQ(w.Size(), Position(s));
  ZwStreamClose(s, nullptr);

  // Skipping such a chunk while searching fails the search.
  s = OpenRead(w.Data());
  EXPECT_EQ(0, ZwStreamFindChunk(s, 2, nullptr, nullptr));
  EXPECT_EQ(w.Size(), Position(s));
  ZwStreamClose(s, nullptr);
}

// The extension walk: sub-chunks go to the plug-ins whose id they carry.
struct SeenRead {
  // One recorded call of a read callback, with the arguments the extension walk passed and the
  // bytes that were read.
  std::uint32_t plugin;
  std::int32_t length;
  void* object;
  std::int32_t offset;
  std::int32_t size;
  Bytes payload;
};

// Callbacks are plain function pointers, so their records are kept in statics. SetUp clears both
// lists for each test.
std::vector<SeenRead>& Reads() {
  static std::vector<SeenRead> reads;
  return reads;
}

std::vector<std::uint32_t>& Always() {
  static std::vector<std::uint32_t> always;
  return always;
}

// The callback is not told which plug-in it serves, so the id is a template argument and each
// instantiation is a function of its own.
template <std::uint32_t Plugin, bool Fails = false>
ZwStream* ReadPlugin(ZwStream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t size) {
  Bytes payload(static_cast<std::size_t>(length));
  // An empty payload skips the read. A short one returns null before anything is recorded, so a
  // record means that the whole payload arrived.
  if (length > 0 && ZwStreamRead(s, payload.data(), static_cast<std::uint32_t>(length)) !=
                        static_cast<std::uint32_t>(length)) {
    return nullptr;
  }
  Reads().push_back({Plugin, length, object, offset, size, payload});
  // A callback set to fail still consumes and records its payload first, so the test can see that
  // it was reached.
  return Fails ? nullptr : s;
}

// Logs its id before returning the chosen result, so a failing callback also shows up in the
// order.
template <std::uint32_t Plugin, std::int32_t Result = 1>
std::int32_t AlwaysPlugin(void*, std::int32_t, std::int32_t) {
  Always().push_back(Plugin);
  return Result;
}

class ExtensionTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // Comes after the base SetUp, so entries left by an earlier test are not mistaken for this
    // test's.
    Reads().clear();
    Always().clear();
  }

  // Registries can only take plug-ins before open; this one is built with the
  // engine closed and reopened around it.
  void Build(bool bFails = false, bool alwaysFails = false) {
    ASSERT_EQ(1, ZwEngineStop());
    ASSERT_EQ(1, ZwEngineClose());
    registry_ = ZwPluginRegistryInitializer(32);
    // The returned offsets are kept to compare with what the walk passes to the callbacks.
    offsetA_ = _zwPluginRegistryAddPlugin(&registry_, 8, 0x120, nullptr, nullptr, nullptr);
    offsetB_ = _zwPluginRegistryAddPlugin(&registry_, 4, 0x121, nullptr, nullptr, nullptr);
    _zwPluginRegistryAddPlugin(&registry_, 4, 0x122, nullptr, nullptr, nullptr);  // no read callback
    // Stream callbacks are attached by plug-in id, so the plug-ins are added first.
    _zwPluginRegistryAddPluginStream(&registry_, 0x120, &ReadPlugin<0x120>, nullptr, nullptr);
    _zwPluginRegistryAddPluginStream(&registry_, 0x121, bFails ? &ReadPlugin<0x121, true> : &ReadPlugin<0x121>,
                                     nullptr, nullptr);
    _zwPluginRegistryAddPlgnStrmlwysCB(&registry_, 0x121, &AlwaysPlugin<0x121>);
    _zwPluginRegistryAddPlgnStrmlwysCB(&registry_, 0x122,
                                       alwaysFails ? &AlwaysPlugin<0x122, 0> : &AlwaysPlugin<0x122>);
    int display = 0;
    ZwEngineOpenParams params{&display};
    // The engine has to run again before streams can be opened. Build may be called twice in one
    // test, because it always starts by stopping and closing.
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  // Struct chunk, then the extension with the given sub-chunks, then a chunk after it.
  static Bytes Object(const std::vector<std::pair<std::uint32_t, Bytes>>& subs,
                      std::uint32_t version = EngineChunkWriter::kDefaultVersion) {
    EngineChunkWriter w;
    w.Chunk(1, Bytes{0xAA, 0xBB, 0xCC, 0xDD});
    // The version argument applies to the extension chunk alone; the chunks around it and inside
    // it use the writer's default.
    w.Begin(3, version);
    for (const auto& [id, payload] : subs) w.Chunk(id, payload);
    w.End();
    w.Chunk(0x15, Bytes{'n', 'e', 'x', 't'});
    return w.Data();
  }

  ZwPluginRegistry registry_{};
  std::int32_t offsetA_ = -1;
  std::int32_t offsetB_ = -1;
  // The callbacks record its address and do not write to it.
  alignas(16) std::uint8_t object_[64] = {};
};

TEST_F(ExtensionTest, SubChunksGoToTheirPluginsAndOthersAreSkipped) {
  Build();
  // The sub-chunks come in an order different from registration: second plug-in, an unknown id,
  // one without a read callback, then the first plug-in. Reads must follow the stream, and two
  // sub-chunks must be skipped by their length.
  const Bytes data = Object({{0x121, {1, 2, 3}}, {0x500, {9, 9, 9, 9, 9}}, {0x122, {7}}, {0x120, {4, 5}}});
  ZwStream* s = OpenRead(data);
  EXPECT_EQ(&registry_, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  ASSERT_EQ(2u, Reads().size());
  EXPECT_EQ(0x121u, Reads()[0].plugin);
  // The length passed on is that of the sub-chunk's payload, without its header.
  EXPECT_EQ(3, Reads()[0].length);
  EXPECT_EQ(offsetB_, Reads()[0].offset);
  EXPECT_EQ(4, Reads()[0].size);
  EXPECT_EQ(object_, Reads()[0].object);
  EXPECT_EQ((Bytes{1, 2, 3}), Reads()[0].payload);
  EXPECT_EQ(0x120u, Reads()[1].plugin);
  EXPECT_EQ(offsetA_, Reads()[1].offset);
  EXPECT_EQ((Bytes{4, 5}), Reads()[1].payload);
  // Always callbacks run after the walk, in registration order.
  EXPECT_EQ((std::vector<std::uint32_t>{0x121, 0x122}), Always());
  // The stream stands at the chunk after the extension.
  ZwChunkHeaderInfo next{};
  // A wrong skip length anywhere in the extension would make this header read as something else.
  ASSERT_EQ(s, ZwStreamReadChunkHeaderInfo(s, &next));
  EXPECT_EQ(0x15u, next.type);
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, EmptyExtensionStillRunsAlwaysCallbacks) {
  Build();
  // The extension header is there with length 0, which is not the same as a missing extension.
  ZwStream* s = OpenRead(Object({}));
  EXPECT_EQ(&registry_, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ((std::vector<std::uint32_t>{0x121, 0x122}), Always());
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, FailingCallbacksFailTheRead) {
  Build(true, false);
  ZwStream* s = OpenRead(Object({{0x121, {1}}, {0x120, {2}}}));
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  // The failure of the first sub-chunk ends the walk: the second is not read and no always
  // callback runs.
  EXPECT_EQ(1u, Reads().size());
  EXPECT_TRUE(Always().empty());
  ZwStreamClose(s, nullptr);

  Build(false, true);
  s = OpenRead(Object({}));
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  // The walk had nothing to read, so both always callbacks run; the result 0 of the second one is
  // what fails the call.
  EXPECT_EQ((std::vector<std::uint32_t>{0x121, 0x122}), Always());
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, SubChunkLongerThanTheRestOfTheExtensionIsRefused) {
  Build();
  // The extension holds one 12-byte header claiming 8 payload bytes that lie
  // outside it, in the following chunk.
  EngineChunkWriter w;
  // The extension's length is 12, filled by the inner header, so no bytes are left for the 8 it
  // claims.
  w.Begin(3).RawHeader(0x120, 8, EngineChunkWriter::PackStamp(0x36003, 0)).End();
  w.Chunk(0x15, Bytes{'n', 'e', 'x', 't', 'm', 'o', 'r', 'e'});
  // 12 bytes of extension header plus 12 of the inner header. The stream must stop there, with the
  // next chunk still unread.
  const std::size_t extensionEnd = 12 + 12;
  ZwStream* s = OpenRead(w.Data());
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  EXPECT_TRUE(Reads().empty());
  EXPECT_TRUE(Always().empty());
  EXPECT_EQ(extensionEnd, Position(s));  // nothing read past the chunk
  EXPECT_EQ(E_ZW_READ, CurrentError().code);
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, SubChunkTooLongForASignedLengthIsRefused) {
  Build();
  // An extension claiming nearly 4 GiB holds a sub-chunk claiming more than
  // 2 GiB: it fits the claimed remainder but not the plug-ins' signed length.
  EngineChunkWriter w;
  // After the inner header 0xFFFFFF04 bytes of the claimed length remain. That is more than
  // 0xF9F9F9F9, so a comparison with the remainder alone would let the sub-chunk pass; as a signed
  // 32-bit length it would be negative.
  w.RawHeader(3, 0xFFFFFF10u, EngineChunkWriter::PackStamp(0x36003, 0));
  w.RawHeader(0x120, 0xF9F9F9F9u, EngineChunkWriter::PackStamp(0x36003, 0)).Bytes("payload", 7);
  ZwStream* s = OpenRead(w.Data());
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  EXPECT_TRUE(Reads().empty());
  // Both headers were read and no payload byte, so the refusal comes before any callback or
  // buffer.
  EXPECT_EQ(24u, Position(s));
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, ExtensionTooShortForASubChunkHeaderIsRefused) {
  Build();
  EngineChunkWriter w;
  w.Begin(3).Bytes("abcde", 5).End();
  // These bytes give the stream enough data for a 12-byte header read, so the refusal must come
  // from the extension's length of 5 and not from the end of the stream.
  w.Chunk(0x15, Bytes(16, 0));
  ZwStream* s = OpenRead(w.Data());
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  // Just the extension header has been consumed.
  EXPECT_EQ(12u, Position(s));
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, ExtensionClaimingMoreThanTheStreamFails) {
  Build();
  EngineChunkWriter w;
  // The header claims 200 bytes, while the one sub-chunk after it supplies 12 + 2 = 14. The walk
  // reads that one and then runs out of data when it looks for the next.
  w.RawHeader(3, 200, EngineChunkWriter::PackStamp(0x36003, 0));
  w.Chunk(0x120, Bytes{1, 2});
  ZwStream* s = OpenRead(w.Data());
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  EXPECT_EQ(1u, Reads().size());  // the one whole sub-chunk
  EXPECT_EQ(w.Size(), Position(s));
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, UnsupportedExtensionVersionFailsWithTheErrorRecorded) {
  Build();
  // 0x34FFF lies just below the accepted range. The stamp keeps six low bits, so it comes back as
  // 0x34F3F, which is still too old.
  ZwStream* s = OpenRead(Object({{0x120, {1}}}, 0x34FFF));
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  EXPECT_TRUE(Reads().empty());
  EXPECT_EQ(E_ZW_BADVERSION, CurrentError().code);
  ZwStreamClose(s, nullptr);
}

TEST_F(ExtensionTest, NoExtensionChunkFails) {
  Build();
  EngineChunkWriter w;
  // The struct chunk is skipped in the search for an extension, and the data ends without one.
  w.Chunk(1, Bytes{1});
  ZwStream* s = OpenRead(w.Data());
  EXPECT_EQ(nullptr, _zwPluginRegistryReadDataChunks(&registry_, s, object_));
  ZwStreamClose(s, nullptr);
}

// The same data through every kind of stream.
struct CustomTarget {
  // Writing appends to bytes, while reading moves readAt through it, so one target can be filled
  // by one stream and then read by another.
  Bytes bytes;
  std::size_t readAt = 0;
  bool closed = false;
};

std::uint32_t CustomRead(void* data, void* buffer, std::uint32_t length) {
  auto* t = static_cast<CustomTarget*>(data);
  // The count is cut to what remains, and a short count tells the stream that the data ended.
  // readAt stays at or below the size, so the subtraction cannot wrap.
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(length, t->bytes.size() - t->readAt));
  std::memcpy(buffer, t->bytes.data() + t->readAt, n);
  t->readAt += n;
  return n;
}

std::int32_t CustomWrite(void* data, const void* buffer, std::uint32_t length) {
  auto* t = static_cast<CustomTarget*>(data);
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  t->bytes.insert(t->bytes.end(), p, p + length);
  return 1;
}

std::int32_t CustomSkip(void* data, std::uint32_t offset) {
  auto* t = static_cast<CustomTarget*>(data);
  // A skip past the end is refused without moving readAt, whereas a memory stream moves to its
  // end.
  if (offset > t->bytes.size() - t->readAt) return 0;
  t->readAt += offset;
  return 1;
}

std::int32_t CustomClose(void* data) {
  static_cast<CustomTarget*>(data)->closed = true;
  return 1;
}

class StreamKindsTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    root_ = std::filesystem::path(::testing::TempDir()) / ("zw_stream_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    // Opens the file system manager before the host file system is registered with it.
    ZtFSManagerOpen(-1);
    host_ = std::make_unique<HostFileSystem>("host", "host:", root_.string(), 4);
    ASSERT_EQ(1, ZtFSManagerRegister(host_->Record()));
  }
  void TearDown() override {
    host_.reset();
    ZtFSManagerOpen(-1);
    // The directory goes after the file system over it has been released.
    std::filesystem::remove_all(root_);
    StreamTest::TearDown();
  }

  // Writes two chunks, reads them back by FindChunk and checks the payload.
  static void RoundTrip(ZwStream* w, const std::function<ZwStream*()>& reopen) {
    ASSERT_NE(nullptr, w);
    const std::int32_t words[3] = {10, -20, 30};
    // A first chunk of another type makes the later search skip 4 bytes, which exercises the skip
    // of each stream kind.
    ASSERT_EQ(w, _zwStreamWriteVersionedChunkHeader(w, 1, 4, 0x36003, 1));
    ASSERT_EQ(w, ZwStreamWrite(w, "skip", 4));
    ASSERT_EQ(w, _zwStreamWriteVersionedChunkHeader(w, 0x15, sizeof words, 0x36003, 1));
    ASSERT_EQ(w, ZwStreamWriteInt32(w, words, sizeof words));
    ZwStream* r = reopen();
    ASSERT_NE(nullptr, r);
    std::uint32_t length = 0;
    ASSERT_EQ(1, ZwStreamFindChunk(r, 0x15, &length, nullptr));
    // Checked with ASSERT because length is then used to read into a buffer of exactly this size.
    ASSERT_EQ(sizeof words, length);
    std::int32_t back[3];
    ASSERT_EQ(r, ZwStreamReadInt32(r, back, length));
    EXPECT_EQ(-20, back[1]);
    EXPECT_EQ(0, ZwStreamFindChunk(r, 0x15, nullptr, nullptr));  // at the end now
    EXPECT_EQ(1, ZwStreamClose(r, nullptr));
  }

  std::filesystem::path root_;
  std::unique_ptr<HostFileSystem> host_;
};

TEST_F(StreamKindsTest, FileName) {
  ZwStream* w = ZwStreamOpen(zwSTREAMFILENAME, zwSTREAMWRITE, "host:kinds.bin");
  RoundTrip(w, [&] {
    // The writer is closed before the file is opened again by name, so that the reader finds the
    // complete data.
    EXPECT_EQ(1, ZwStreamClose(w, nullptr));
    return ZwStreamOpen(zwSTREAMFILENAME, zwSTREAMREAD, "host:kinds.bin");
  });
  ASSERT_EQ(1, ZwEngineStop());  // forget the end-of-data error of the round trip
  ASSERT_EQ(1, ZwEngineStart());
  // A file that does not exist fails the open itself, not a later read.
  EXPECT_EQ(nullptr, ZwStreamOpen(zwSTREAMFILENAME, zwSTREAMREAD, "host:missing.bin"));
  EXPECT_EQ(E_ZW_BADOPEN, CurrentError().code);
}

TEST_F(StreamKindsTest, OpenFile) {
  ZtFile* file = ZwFopen("host:file.bin", "wb");
  ASSERT_NE(nullptr, file);
  ZwStream* w = ZwStreamOpen(zwSTREAMFILE, zwSTREAMWRITE, file);
  ZtFile* readFile = nullptr;
  RoundTrip(w, [&] {
    EXPECT_EQ(1, ZwStreamClose(w, nullptr));  // the caller keeps the handle
    // Closing the stream did not close the file, so the handle is closed here before the file is
    // opened for reading.
    ZwFclose(file);
    readFile = ZwFopen("host:file.bin", "rb");
    return ZwStreamOpen(zwSTREAMFILE, zwSTREAMREAD, readFile);
  });
  // RoundTrip has already closed the read stream, but the file under it still belongs to the test.
  ZwFclose(readFile);
}

TEST_F(StreamKindsTest, Memory) {
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, nullptr);
  ZwMemory block{};
  RoundTrip(w, [&] {
    // The close fills block with the written data, and the read stream then works directly on it.
    EXPECT_EQ(1, ZwStreamClose(w, &block));
    return ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &block);
  });
  ZwEngineInstance->memoryFunctions.zwfree(block.start);
}

TEST_F(StreamKindsTest, Custom) {
  CustomTarget target;
  // The same callbacks and target serve both streams; after writing, readAt is still 0, so reading
  // begins at the first byte.
  ZwStreamCustom callbacks{&CustomClose, &CustomRead, &CustomWrite, &CustomSkip, &target};
  ZwStream* w = ZwStreamOpen(zwSTREAMCUSTOM, zwSTREAMWRITE, &callbacks);
  RoundTrip(w, [&] {
    EXPECT_EQ(1, ZwStreamClose(w, nullptr));
    // Closing the stream has to reach the target through the close callback.
    EXPECT_TRUE(target.closed);
    return ZwStreamOpen(zwSTREAMCUSTOM, zwSTREAMREAD, &callbacks);
  });
}

}  // namespace
}  // namespace enginetest
