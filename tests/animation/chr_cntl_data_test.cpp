// Character records and motion banks made by the writer: their check, fix-up,
// registration, attachment and relocation, and what damaged ones are refused for.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "animation/anim_tree.h"
#include "animation/chr_cntl.h"
#include "animation/motion_decode.h"
#include "foundation/hash.h"
#include "writers/character_control_writer.h"

namespace {

namespace w = quillmoor::writers;
using TULM::Common::HashString_SDBM;

// A blob in a block of exactly its size, so that a read past the end is a
// fault the sanitizers see.
struct Block {
  // size is declared before data and is therefore initialised first. An empty vector gives a block
  // of no bytes.
  explicit Block(const std::vector<std::uint8_t>& bytes)
      : size(bytes.size()), data(new std::uint8_t[bytes.size()]) {
    // The data pointer of an empty vector may be null, which memcpy must not be given even for a
    // length of 0.
    if (size > 0) std::memcpy(data.get(), bytes.data(), size);
  }
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> data;
  template <typename T>
  T* As() const {
    // A typed view of the same bytes, not a copy: a fix-up through it changes the block, and the
    // pointer is good only while the block lives.
    return reinterpret_cast<T*>(data.get());
  }
};

// A small record with something in each table the checks follow. Head takes a binding (type 2) and
// prop follows bone 2 (type 3). There are four bones and one binding, so bone 4 and binding 1 are
// the first numbers out of range, which the damage cases rely on.
w::CharacterRecordContents Hero() {
  w::CharacterRecordContents c;
  c.nameID = TULM::Common::guid128_t(0x4E1, 1, 2, 3);
  c.baseScale = 2.0f;
  w::SkeletonContents body;
  body.name = "body";
  body.bones = {{"root", -1}, {"spine", 0}, {"head", 1, 0, 0, 2}, {"prop", 0, 0, 2, 3}};
  body.locators = {{"hand", {0, 0, 0, 1}, {1, 2, 3}, 2}};
  w::SkeletonContents lod;
  lod.name = "lod";
  lod.bones = {{"root", -1}};
  c.skeletons = {body, lod};
  // Filter 7 covers 131 bones and needs 17 bytes for its bits. Its highest bone, 130, tests the
  // last byte.
  c.filters = {{7, 131, {0, 2, 130}}, {9, 3, {1}}};
  c.referencedContainerIds = {0xC0DE};
  w::TransformContents t;
  t.translation = {4, 5, 6, 1};
  w::PoseDeltaContents d;
  d.translation = t.translation;
  d.boneIdx = 2;
  // The first delta keeps its defaults and the second carries the values, so a reader with a wrong
  // stride would miss them.
  c.poseAdjustments = {{3, {w::PoseDeltaContents{}, d}}};
  c.skeletonBindings = {t};
  return c;
}

w::MotionContents Motion(std::uint32_t id, std::int32_t frames, std::int32_t compression, std::size_t bytes) {
  w::MotionContents m;
  m.id = id;
  m.numFrames = frames;
  m.compression = compression;
  // Filler bytes. The tests that use these motions look at sizes, ids and pointers, not at decoded
  // poses.
  m.data.assign(bytes, 0xAB);
  return m;
}

w::MotionBankContents HeroBank() {
  w::MotionBankContents c;
  // The same four words as the nameID in Hero.
  c.chrInfoNameID = TULM::Common::guid128_t(0x4E1, 1, 2, 3);
  c.maxInstVars = 6;
  w::AnimNodeContents idle;
  idle.motion = 0;
  w::AnimNodeContents walk;
  walk.kind = CHRCNTL_NODE_EVENT_CHECK;
  walk.numFramesInstVarIndex = 1;
  // Walk has a child node, so its tree contains a pointer that itself lies behind a pointer.
  walk.children = {idle};
  c.states = {{"idle", idle}, {"walk", walk}};
  // Three different compression values and three sizes. The cast is needed because the field is
  // signed and 0x80000001 has the top bit set.
  c.motions = {Motion(0x100, 30, 3, 96), Motion(0x200, 10, static_cast<std::int32_t>(0x80000001u), 40),
               Motion(0x300, 5, 2, 12)};
  // One parameter each as a float, a string and a raw word. 0x3F800000 is the bit pattern of 1.0f.
  c.motions[0].events = {{2.5f, "step", 0, 1, {{1, 0x3F800000u, ""}, {2, 0, "left"}, {0, 7, ""}}}};
  w::TransitionContents rule;
  rule.toStateId = 7;
  c.transitions = {rule};
  c.sharedBuffer = std::vector<std::uint8_t>(32, 4);
  c.flags = 1;
  return c;
}

TEST(ChrCntlBlobs, AWrittenCharacterReadsBackAfterItsFixUp) {
  Block b(w::WriteCharacterRecord(Hero()));
  // Starts as a non-null text so that the test can tell that a successful check sets the pointer
  // to null.
  const char* error = "unset";
  ASSERT_TRUE(Character_CheckRecord(b.data.get(), b.size, &error)) << error;
  EXPECT_EQ(error, nullptr);
  auto* chr = b.As<ChrCntl_ChrInfo_s>();
  // The fix-up is given no size and so cannot tell where the blob ends. The check, which knows the
  // size, has to pass first.
  ASSERT_EQ(Character_HookUpPointers(chr), 1);
  EXPECT_EQ(chr->version, 22);
  EXPECT_EQ(chr->nameID[3], 3u);
  EXPECT_EQ(float{chr->baseScale}, 2.0f);
  ASSERT_EQ(chr->numSkeletons, 2);
  const ChrCntl_Skeleton_s& body = chr->skeletons.get()[0];
  EXPECT_EQ(body.nameID, HashString_SDBM("body"));
  ASSERT_EQ(body.numBones, 4);
  EXPECT_EQ(body.bones.get()[3].parent, 0);
  EXPECT_EQ(body.bones.get()[3].bindType, 3);
  // Hero gives no inverse bind matrices, yet the record holds one per bone with 1 on the diagonal.
  EXPECT_EQ(float{body.invBindMats.get()[1].m[2][2]}, 1.0f);
  // The lookup table is sorted by hash and finds every bone.
  for (const char* name : {"root", "spine", "head", "prop"})
    EXPECT_EQ(ChrCntl_IndexLookup_IndexFromName(name, body.boneIndexLookupTable.get(), 4),
              std::string(name) == "root"    ? 0
              : std::string(name) == "spine" ? 1
              : std::string(name) == "head"  ? 2
                                             : 3)
        << name;
  EXPECT_EQ(ChrCntl_IndexLookup_IndexFromName("tail", body.boneIndexLookupTable.get(), 4), -1);
  // The locator table has one header per skeleton, in skeleton order, so the second skeleton has a
  // header as well, with a count of 0.
  const ChrCntl_LocatorHeader_s& locators = chr->locatorTable.get()[0];
  ASSERT_EQ(locators.numLocators, 1);
  EXPECT_EQ(locators.locators.get()[0].id[0], HashString_SDBM("hand"));
  EXPECT_EQ(float{locators.locators.get()[0].translation[2]}, 3.0f);
  EXPECT_EQ(chr->locatorTable.get()[1].numLocators, 0);
  // Filters keep their little-endian bit strings: bone 130 is bit 2 of byte 16.
  ASSERT_EQ(chr->numSkeletonFilters, 2);
  const KZ::WQT::StoredSkeletonFilter_s& f = *chr->skeletonFilterArr.get()[0].m_filter;
  EXPECT_EQ(f.m_boneCount, 131);
  EXPECT_EQ(f.m_buffer.get()[0], 0x05);
  EXPECT_EQ(f.m_buffer.get()[16], 0x04);
  EXPECT_EQ(chr->GetReferencedContainerId(0), 0xC0DEu);
  ASSERT_EQ(chr->numPoseAdjustments, 1);
  EXPECT_EQ(chr->poseAdjustments.get()[0].numPoseDeltas, 2);
  EXPECT_EQ(float{chr->poseAdjustments.get()[0].poseDeltas.get()[1].translation[1]}, 5.0f);
  EXPECT_EQ(std::int32_t{chr->poseAdjustments.get()[0].poseDeltas.get()[1].boneIdx}, 2);
  EXPECT_EQ(float{chr->skeletonBindings.get()[0].translation[2]}, 6.0f);
}

// A fix-up turns stored offsets into pointers by adding the blob's base. A second run over the
// same blob must still report success and leave each byte as it is, or the pointers would be off
// by the base.
TEST(ChrCntlBlobs, FixingUpTwiceAddsTheBaseOnce) {
  for (bool bank : {false, true}) {
    Block b(bank ? w::WriteMotionBank(HeroBank()) : w::WriteCharacterRecord(Hero()));
    ASSERT_TRUE(bank ? ChrCntl_Motion_CheckBank(b.data.get(), b.size)
                     : Character_CheckRecord(b.data.get(), b.size));
    const auto hookUp = [&] {
      return bank ? ChrCntl_Motion_HookUpBankPointers(b.data.get()) : Character_HookUpPointers(b.data.get());
    };
    ASSERT_EQ(hookUp(), 1);
    // The snapshot is taken after the first fix-up, because that is the state the second one has
    // to preserve.
    const std::vector<std::uint8_t> once(b.data.get(), b.data.get() + b.size);
    ASSERT_EQ(hookUp(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(b.data.get(), b.data.get() + b.size), once) << "bank " << bank;
  }
  // A table whose first entry is 0 changes nothing.
  w::CharacterRecordContents empty;
  Block e(w::WriteCharacterRecord(empty));
  const std::vector<std::uint8_t> before(e.data.get(), e.data.get() + e.size);
  ASSERT_TRUE(Character_CheckRecord(e.data.get(), e.size));
  Character_HookUpPointers(e.data.get());
  EXPECT_EQ(std::vector<std::uint8_t>(e.data.get(), e.data.get() + e.size), before);
}

TEST(ChrCntlBlobs, RegistrationSetsEachMotionsDataOnceWithItsOwnId) {
  Block b(w::WriteMotionBank(HeroBank()));
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(b.data.get(), b.size));
  auto* bank = b.As<ChrCntl_MotionBankHeader_s>();
  ChrCntl_Motion_HookUpBankPointers(bank);
  ASSERT_EQ(bank->numMotions, 3);
  ChrCntl_MotionRef_s* walk = bank->Motion(0);
  // Before registration a motion has no data pointer and its id reads 0, so 0 cannot be the id of
  // a registered motion. The loop below checks that.
  EXPECT_FALSE(walk->motion.compressedData);
  EXPECT_EQ(ChrCntl_Motion_RegisteredId(walk), 0u);
  Character_RegisterMotionBank(bank);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    ChrCntl_MotionRef_s* m = bank->Motion(i);
    // Registration stores the address that Data() works out from the reference's own place.
    EXPECT_EQ(m->motion.compressedData.get(), m->Data());
    ids.push_back(ChrCntl_Motion_RegisteredId(m));
    EXPECT_NE(ids.back(), 0u);
  }
  // Ids are compared with each other and with 0 but not with fixed numbers, since their values
  // depend on earlier registrations.
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  // Each motion's data runs to the next reference (its padding included) or the table.
  EXPECT_GE(ChrCntl_Motion_DataSize(bank->Motion(0)), 96u);
  // The padding in front of the next reference is less than 16 bytes, so a motion of 96 bytes
  // reports from 96 to 111. The last one ends at the table and reports exactly 12.
  EXPECT_LT(ChrCntl_Motion_DataSize(bank->Motion(0)), 96u + 16u);
  EXPECT_EQ(ChrCntl_Motion_DataSize(bank->Motion(2)), 12u);
  // Kinds: 0x80000001 is Tricky without scale channels, 2 is carried but not decoded.
  EXPECT_EQ(bank->Motion(1)->motion.Kind(), CHRCNTL_COMPRESSION_TRICKY);
  EXPECT_NE(static_cast<std::uint32_t>(bank->Motion(1)->motion.compression) & kChrCntl_TrickyNoScale, 0u);
  EXPECT_EQ(bank->Motion(2)->motion.Kind(), CHRCNTL_COMPRESSION_NOT_DECODED);
  EXPECT_EQ(ChrCntl_Motion_NumDataFrames(walk), 30.0f);
  // A second registration stops at the first motion and changes nothing.
  Character_RegisterMotionBank(bank);
  EXPECT_EQ(ChrCntl_Motion_RegisteredId(walk), ids[0]);
  // Registering a single motion answers 0 when it already has its data, and its id stays as it
  // was.
  EXPECT_EQ(Character_RegisterCompressedData(walk), 0);
  // Events and their parameters are read through the fix-up.
  ASSERT_EQ(walk->numEvents, 1);
  const ChrCntl_EventInfo_s& e = walk->events.get()[0];
  EXPECT_STREQ(e.eventName.get(), "step");
  EXPECT_EQ(float{e.frameNum}, 2.5f);
  EXPECT_EQ(e.paramBlock.exclusionHistoryIdx, 1);
  ASSERT_EQ(e.paramBlock.numParams, 3);
  // The three parameters read the same kind of stored word in different ways: as a float, as the
  // text it points to and as a plain number.
  EXPECT_EQ(e.paramBlock.params.get()[0].FloatValue(), 1.0f);
  EXPECT_STREQ(e.paramBlock.params.get()[1].String(), "left");
  EXPECT_EQ(e.paramBlock.params.get()[2].Value(), 7u);
  // The last of the 32 shared bytes, which shows both that the pointer was fixed up and that the
  // buffer is there in full.
  EXPECT_EQ(bank->sharedBuffer.get()[31], 4);
  // Unregistering clears the data so that the bank can be registered again.
  Character_UnregisterMotionBank(bank);
  EXPECT_FALSE(walk->motion.compressedData);
  EXPECT_EQ(ChrCntl_Motion_RegisteredId(walk), 0u);
  // A second unregistration finds nothing to clear and answers 0.
  EXPECT_EQ(Character_UnregisterCompressedData(walk), 0);
  Character_RegisterMotionBank(bank);
  EXPECT_NE(ChrCntl_Motion_RegisteredId(walk), 0u);
  // The old id is not handed out again, so an id remembered from before the unregistration does
  // not match the motion any more.
  EXPECT_NE(ChrCntl_Motion_RegisteredId(walk), ids[0]) << "a fresh id";
  Character_UnregisterMotionBank(bank);
}

// Each encoder's output goes through the writer, check, fix-up and registration, and must come
// back byte for byte at the place the decoders read from.
TEST(ChrCntlBlobs, EncodedMotionsLieWholeBehindTheirReferences) {
  w::MotionTracks tracks;
  tracks.numFrames = 3;
  tracks.bones.resize(2);
  for (int f = 0; f < 3; ++f) {
    w::MotionKey k;
    // x equals the frame number, so a decoded position tells which frame was read.
    k.translation = {static_cast<float>(f), 2.0f, 0.0f};
    tracks.bones[0].push_back(k);
    tracks.bones[1].push_back(w::MotionKey{});
  }
  w::MotionBankContents c;
  const w::EncodedMotion encoded[] = {w::EncodeUncompressedTracks(tracks), w::EncodeSkaMotion(tracks),
                                      w::EncodeTrickyMotion(tracks)};
  for (const w::EncodedMotion& e : encoded) {
    w::MotionContents m;
    w::SetEncodedMotion(m, e);
    c.motions.push_back(m);
  }
  Block b(w::WriteMotionBank(c));
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(b.data.get(), b.size));
  auto* bank = b.As<ChrCntl_MotionBankHeader_s>();
  ChrCntl_Motion_HookUpBankPointers(bank);
  Character_RegisterMotionBank(bank);
  for (int i = 0; i < 3; ++i) {
    const KZ::WQT::MotionData data = KZ::WQT::ChrCntl_Motion_GetData(bank->Motion(i));
    EXPECT_EQ(data.data, bank->Motion(i)->Data()) << i;
    // The size may include padding up to the next reference, so only the encoded length is
    // compared below.
    EXPECT_GE(data.size, encoded[i].data.size()) << i;
    EXPECT_EQ(std::vector<std::uint8_t>(data.data, data.data + encoded[i].data.size()), encoded[i].data) << i;
    EXPECT_EQ(bank->Motion(i)->motion.compression, encoded[i].compression) << i;
  }
  ChrCntl_Transform out[2] = {};
  // Reads frame 2, where bone 0 stands at x = 2 and y = 2, and answers the number of bones
  // written.
  ASSERT_EQ(KZ::WQT::Uncompressed_DecodeFrame(KZ::WQT::ChrCntl_Motion_GetData(bank->Motion(0)), 2, 2, out, 2), 2);
  EXPECT_EQ(out[0].translation[0], 2.0f);
  EXPECT_EQ(out[0].translation[1], 2.0f);
  Character_UnregisterMotionBank(bank);
}

// Damage to a written blob: where and what to write (big-endian words).
struct Damage {
  const char* what;
  // Chooses the blob to damage: HeroBank when true, Hero when false.
  bool bank;
  // Works on the bytes as written, before a fix-up, when pointer fields still hold offsets from
  // the blob's start.
  std::function<void(std::vector<std::uint8_t>&)> apply;
};

// Highest byte first: 0x00FFFF00 is stored as 00 FF FF 00.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
// Each byte is widened to 32 bits before it is shifted. As a plain int, a byte of 0x80 or more
// shifted by 24 would reach the sign bit.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}
// The record's first word is the offset of its relocation table, a list of field offsets ended by
// a 0.
std::uint32_t Table(const std::vector<std::uint8_t>& b) { return Get32(b, 0); }
// The stored target of a header pointer field.
std::uint32_t Target(const std::vector<std::uint8_t>& b, std::size_t field) { return Get32(b, field); }

// Three frames of two bones, one moving.
w::MotionTracks TwoBoneTracks() {
  w::MotionTracks tracks;
  tracks.numFrames = 3;
  tracks.bones.resize(2);
  for (int f = 0; f < 3; ++f) {
    w::MotionKey k;
    k.translation = {static_cast<float>(f), 2.0f, 0.0f};
    // The bone turns as well as moves, by 0, 0.25 and 0.5, so its rotation also changes from frame
    // to frame.
    k.yaw = 0.25f * static_cast<float>(f);
    tracks.bones[0].push_back(k);
    tracks.bones[1].push_back(w::MotionKey{});
  }
  return tracks;
}

// A bank whose motion's data claims more than the data holds is refused
// before anything decodes it; each motion's data ends at the next motion.
TEST(ChrCntlBlobs, MotionDataClaimingMoreThanItHoldsIsRefused) {
  struct Case {
    const char* what;
    std::function<w::EncodedMotion()> make;
    const char* reason;
  };
  // Encodes a good motion and then overwrites one header word, so that this one claim is the only
  // thing wrong with it. field is a byte offset into the data. The static translation size is at
  // 68 in the plain form and at 12 in the packed one.
  const auto ska = [](bool packed, std::size_t field, std::uint32_t value) {
    w::SkaOptions options;
    options.packed = packed;
    w::EncodedMotion e = w::EncodeSkaMotion(TwoBoneTracks(), options);
    Put32(e.data, field, value);
    return e;
  };
  const Case cases[] = {
      {"an SKA motion whose static translations are 0x00FFFF00 bytes",
       [&] { return ska(false, 68, 0x00FFFF00u); }, "SKA sections run past"},
      {"an SKA motion whose bone records run past its data", [&] { return ska(false, 36, 0x10000u); },
       "SKA sections run past"},
      {"a packed SKA motion whose static translations are 0x00FFFF00 bytes",
       [&] { return ska(true, 12, 0x00FFFF00u); }, "packed SKA sections run past"},
      {"a Tricky channel of 4095 samples in 20 bytes",
       [] {
         w::EncodedMotion e;
         e.numFrames = 3;
         e.compression = 1;
         // The header is written by hand, because encoding real tracks would give a count that
         // fits the data.
         w::AppendTrickyHeader(e.data, 4, 4095);
         // Fills up to 20 bytes in total, the header included, far too few for 4095 samples.
         e.data.resize(20, 0x3F);
         return e;
       },
       "Tricky channel runs past"},
      {"a Tricky motion that runs into the next motion",
       [] {
         w::TrickyOptions options;
         w::EncodedMotion e = w::EncodeTrickyMotion(TwoBoneTracks(), options);
         // The last channel's header now claims the next motion's bytes as samples.
         e.data.push_back(0x04);
         e.data.push_back(0x10);
         return e;
       },
       "Tricky channel runs past"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    w::MotionBankContents bank;
    w::MotionContents m;
    w::SetEncodedMotion(m, c.make());
    // A second, sound motion follows, so an overrun of the first would still land inside the blob.
    // The check has to measure against the motion's own end and not the blob's.
    bank.motions = {m, Motion(0x200, 4, 3, 64)};
    Block b(w::WriteMotionBank(bank));
    const char* error = nullptr;
    EXPECT_FALSE(ChrCntl_Motion_CheckBank(b.data.get(), b.size, &error));
    ASSERT_NE(error, nullptr);
    // Looks for the expected text, so that a refusal for some other reason does not pass as this
    // one.
    EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
  }
}

// The relocation table may lie right behind the header: the last motion's
// data then runs to the blob's end, which registration records as its size.
TEST(ChrCntlBlobs, TheLastMotionMayRunToTheBlobsEnd) {
  w::MotionBankContents c;
  c.relocationTableFirst = true;
  const w::EncodedMotion encoded[] = {w::EncodeTrickyMotion(TwoBoneTracks()), w::EncodeSkaMotion(TwoBoneTracks())};
  for (const w::EncodedMotion& e : encoded) {
    w::MotionContents m;
    w::SetEncodedMotion(m, e);
    c.motions.push_back(m);
  }
  Block b(w::WriteMotionBank(c));
  auto* bank = b.As<ChrCntl_MotionBankHeader_s>();
  // Makes sure the writer really put the table right behind the header, without which the rest
  // would test the usual layout.
  ASSERT_EQ(bank->offsetToRelocationTable, sizeof(ChrCntl_MotionBankHeader_s));
  const char* error = nullptr;
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(b.data.get(), b.size, &error)) << error;
  ChrCntl_Motion_HookUpBankPointers(bank);
  // The blob's size is passed here because it is the only thing that bounds the last motion. The
  // other tests leave it out, as their table lies behind the motions.
  Character_RegisterMotionBank(bank, b.size);
  const ChrCntl_MotionRef_s* last = bank->Motion(1);
  EXPECT_EQ(ChrCntl_Motion_DataSize(last), b.size - static_cast<std::size_t>(last->Data() - b.data.get()));
  EXPECT_EQ(std::vector<std::uint8_t>(last->Data(), last->Data() + encoded[1].data.size()), encoded[1].data);
  ChrCntl_Transform out[2] = {};
  // Frame 2 of bone 0, where x is 2.
  EXPECT_TRUE(KZ::WQT::SKA_DecodeBone(KZ::WQT::ChrCntl_Motion_GetData(last), 2, 0, out));
  EXPECT_NEAR(out[0].translation[0], 2.0f, 1e-3f);
  Character_UnregisterMotionBank(bank);
}

// Each case writes a sound blob, spoils one thing in its bytes and expects the check to refuse it
// with a text. The second part cuts sound blobs short instead.
TEST(ChrCntlBlobs, DamagedBlobsAreRefusedWithAReason) {
  // Header fields are found with offsetof, so the cases follow the structures if their layout
  // changes.
  constexpr std::size_t kSkeletons = offsetof(ChrCntl_ChrInfo_s, skeletons);
  constexpr std::size_t kFilters = offsetof(ChrCntl_ChrInfo_s, skeletonFilterArr);
  constexpr std::size_t kMotions = offsetof(ChrCntl_MotionBankHeader_s, motions);
  constexpr std::size_t kStates = offsetof(ChrCntl_MotionBankHeader_s, states);
  // Two steps: the header field leads to an array of offsets, and the first of those leads to the
  // motion reference.
  const auto motion0 = [](const std::vector<std::uint8_t>& b) { return Get32(b, Target(b, kMotions)); };
  // One step only, since the skeletons lie in the array itself.
  const auto skeleton0 = [](const std::vector<std::uint8_t>& b) { return Target(b, kSkeletons); };
  const auto bone = [&](const std::vector<std::uint8_t>& b, int i) {
    // A bone record is 16 bytes long and starts with its parent, so bone 1's parent is 16 bytes
    // into the array.
    return Get32(b, skeleton0(b) + offsetof(ChrCntl_Skeleton_s, bones)) + 16 * static_cast<std::uint32_t>(i);
  };
  const Damage cases[] = {
      {"relocation entry unaligned", false, [](auto& b) { Put32(b, Table(b), 30); }},
      {"relocation entry outside the blob", false,
       [](auto& b) { Put32(b, Table(b), static_cast<std::uint32_t>(b.size())); }},
      {"relocation entry naming a field twice", false,
       [](auto& b) { Put32(b, Table(b) + 4, Get32(b, Table(b))); }},
      {"relocation entry naming the table", false, [](auto& b) { Put32(b, Table(b), Table(b) + 4); }},
      {"relocated field pointing outside", false,
       [](auto& b) { Put32(b, kSkeletons, static_cast<std::uint32_t>(b.size()) + 8); }},
      {"relocation table unaligned", false, [](auto& b) { Put32(b, 0, Table(b) + 2); }},
      {"relocation table without its end", false, [](auto& b) { Put32(b, b.size() - 4, 8); }},
      {"a followed field missing from the table", false,
       [](auto& b) {
         // Walks the table to its closing 0 and replaces the filter field's entry by another
         // field's. The table keeps its length, but the filter pointer would stay a bare offset
         // after a fix-up.
         for (std::uint32_t at = Table(b); Get32(b, at) != 0; at += 4)
           if (Get32(b, at) == kFilters) Put32(b, at, offsetof(ChrCntl_ChrInfo_s, motionRefMap));
       }},
      {"a count named in the relocation table", false,
       [](auto& b) { Put32(b, Table(b), offsetof(ChrCntl_ChrInfo_s, numSkeletons)); }},
      {"bank: an event's text under a motion's data reference", true,
       [&](auto& b) {
         // The event's name now starts at the motion's data field, which registration fills.
         const std::uint32_t events = Get32(b, motion0(b) + offsetof(ChrCntl_MotionRef_s, events));
         Put32(
             b, events + offsetof(ChrCntl_EventInfo_s, eventName),
             motion0(b) + offsetof(ChrCntl_MotionRef_s, motion) + offsetof(ChrCntl_Motion_s, compressedData));
       }},
      {"skeleton count past the blob", false,
       [](auto& b) { Put32(b, offsetof(ChrCntl_ChrInfo_s, numSkeletons), 4000); }},
      {"negative filter count", false,
       [](auto& b) { Put32(b, offsetof(ChrCntl_ChrInfo_s, numSkeletonFilters), ~0u); }},
      {"skeleton of 131 bones", false,
       [&](auto& b) { Put32(b, skeleton0(b) + offsetof(ChrCntl_Skeleton_s, numBones), 131); }},
      {"parent not below its bone", false, [&](auto& b) { Put32(b, bone(b, 1), 1); }},
      {"parent below -1", false, [&](auto& b) { Put32(b, bone(b, 1), static_cast<std::uint32_t>(-2)); }},
      {"binding index out of range", false,
       [&](auto& b) { Put32(b, bone(b, 2) + offsetof(ChrCntl_Bone_s, bindTableIdx), 1); }},
      {"followed bone out of range", false,
       [&](auto& b) { Put32(b, bone(b, 3) + offsetof(ChrCntl_Bone_s, bindSourceIdx), 4); }},
      {"filter of 132 bones", false,
       [&](auto& b) {
         // A filter entry is its id followed by the filter's offset, so the offset is read 4 bytes
         // into the first entry.
         const std::uint32_t ref = Target(b, kFilters);
         Put32(b, Get32(b, ref + 4) + offsetof(KZ::WQT::StoredSkeletonFilter_s, m_boneCount), 132);
       }},
      {"lookup entry naming bone 4 of 4", false,
       [&](auto& b) {
         const std::uint32_t table =
             Get32(b, skeleton0(b) + offsetof(ChrCntl_Skeleton_s, boneIndexLookupTable));
         // An entry's index comes after its 16 bytes of id.
         Put32(b, table + 16, 4);
       }},
      {"locator on a missing bone", false,
       [](auto& b) {
         const std::uint32_t header = Target(b, offsetof(ChrCntl_ChrInfo_s, locatorTable));
         // The locators' offset is the second word of the header, behind the count. The body has
         // four bones, so bone 9 does not exist.
         Put32(b, Get32(b, header + 4) + offsetof(ChrCntl_Locator_s, boneIndex), 9);
       }},
      {"pose delta on bone 130", false,
       [](auto& b) {
         const std::uint32_t adjust = Target(b, offsetof(ChrCntl_ChrInfo_s, poseAdjustments));
         const std::uint32_t deltas = Get32(b, adjust + offsetof(ChrCntl_PoseAdjustment_s, poseDeltas));
         // Damages the second delta, so a check that looked only at the first of the list would
         // miss it.
         Put32(b, deltas + sizeof(ChrCntl_PoseDelta_s) + offsetof(ChrCntl_PoseDelta_s, boneIdx), 130);
       }},
      {"negative pose delta bone", false,
       [](auto& b) {
         const std::uint32_t adjust = Target(b, offsetof(ChrCntl_ChrInfo_s, poseAdjustments));
         const std::uint32_t deltas = Get32(b, adjust + offsetof(ChrCntl_PoseAdjustment_s, poseDeltas));
         Put32(b, deltas + offsetof(ChrCntl_PoseDelta_s, boneIdx), ~0u);
       }},
      {"bank: motion with 0 frames", true,
       [&](auto& b) { Put32(b, motion0(b) + offsetof(ChrCntl_MotionRef_s, motion), 0); }},
      {"bank: motion data named in the file", true,
       [&](auto& b) {
         // This field has to be 0 in the file, because registration fills it and takes a set
         // pointer to mean that the motion is already registered.
         Put32(
             b,
             motion0(b) + offsetof(ChrCntl_MotionRef_s, motion) + offsetof(ChrCntl_Motion_s, compressedData),
             4);
       }},
      {"bank: event count past the blob", true,
       [&](auto& b) { Put32(b, motion0(b) + offsetof(ChrCntl_MotionRef_s, numEvents), 100000); }},
      {"bank: state name unterminated", true,
       [&](auto& b) {
         // Three steps: the header field to the array, the array to the first state, and the
         // state's first word to its name.
         const std::uint32_t name = Get32(b, Get32(b, Target(b, kStates)));
         // Overwrites everything up to the end of the blob, so that no zero byte is left to end
         // the name.
         for (std::size_t i = name; i < b.size(); ++i) b[i] = 'x';
       }},
      {"bank: shared size without a buffer", true,
       [](auto& b) { Put32(b, offsetof(ChrCntl_MotionBankHeader_s, sharedBuffer), 0); }},
      {"bank: shared buffer past the blob", true,
       [](auto& b) { Put32(b, offsetof(ChrCntl_MotionBankHeader_s, numBytesShared), 0x7FFFFFFF); }},
  };
  for (const Damage& d : cases) {
    std::vector<std::uint8_t> bytes =
        d.bank ? w::WriteMotionBank(HeroBank()) : w::WriteCharacterRecord(Hero());
    // The damage is done to the vector, and the exact-size block is made from the result
    // afterwards.
    d.apply(bytes);
    Block b(bytes);
    const char* error = nullptr;
    const bool ok = d.bank ? ChrCntl_Motion_CheckBank(b.data.get(), b.size, &error)
                           : Character_CheckRecord(b.data.get(), b.size, &error);
    EXPECT_FALSE(ok) << d.what;
    EXPECT_NE(error, nullptr) << d.what;
    // Keeps a missing text from being dereferenced once its own failure has been reported.
    if (error != nullptr) {
      EXPECT_NE(error[0], '\0') << d.what;
    }
  }
  // Every prefix of a good blob is refused, reading nothing past it.
  for (bool bank : {false, true}) {
    const std::vector<std::uint8_t> bytes =
        bank ? w::WriteMotionBank(HeroBank()) : w::WriteCharacterRecord(Hero());
    // Lengths go up in steps of 3 and so fall on each remainder modulo 4, which cuts inside words
    // as well as between them. The full length is not reached.
    for (std::size_t n = 0; n < bytes.size(); n += 3) {
      Block b(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
      EXPECT_FALSE(bank ? ChrCntl_Motion_CheckBank(b.data.get(), n) : Character_CheckRecord(b.data.get(), n))
          << n;
    }
  }
}

TEST(ChrCntlBlobs, IndexLookupsFindTheFirstOfEqualIds) {
  // Only the first word of the id is set, which is the part the lookups here compare.
  const auto entry = [](std::uint32_t id, std::int32_t index) {
    ChrCntl_IndexLookupEntry_s e{};
    e.resourceID[0] = id;
    e.index = index;
    return e;
  };
  // Ascending in unsigned order. Read as signed, 0xF0000000 would be negative, the table would not
  // be sorted, and a binary search could miss it.
  const ChrCntl_IndexLookupEntry_s table[] = {entry(3, 0), entry(7, 1), entry(7, 2), entry(0xF0000000u, 3)};
  struct Case {
    // The ids asked for include one below the first entry (0), one between two entries (5) and one
    // above the last (0xFFFFFFFF). With a count of 0, even an id that stands in the table is not
    // found.
    std::uint32_t id;
    int count;
    int entry;
  } cases[] = {{3, 4, 0},  {7, 4, 1}, {0xF0000000u, 4, 3}, {5, 4, -1}, {0xFFFFFFFFu, 4, -1},
               {3, 0, -1}, {0, 4, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(ChrCntl_IndexLookup_EntryNumFromID(c.id, table, c.count), c.entry) << c.id;
  EXPECT_EQ(ChrCntl_IndexLookup_CompareResourceIDs(0xF0000000u, 1), 1) << "unsigned order";
}

class Characters : public ::testing::Test {
 protected:
  // Check, fix-up and Character_Init run in this order: Init works on the record's tables, which
  // can be followed only once their offsets have become pointers. The bank is fixed up too, but
  // each test attaches it itself.
  void SetUp() override {
    ASSERT_TRUE(Character_CheckRecord(chr.data.get(), chr.size));
    Character_HookUpPointers(chr.data.get());
    ASSERT_TRUE(ChrCntl_Motion_CheckBank(bank.data.get(), bank.size));
    ChrCntl_Motion_HookUpBankPointers(bank.data.get());
    KZ::WQT::Character_Init(Chr(), &allocator);
  }
  // Runs after every test, so a test that takes its character down has to initialise it again
  // before it ends.
  void TearDown() override { KZ::WQT::Character_DeInit(Chr(), &allocator); }

  ChrCntl_ChrInfo_s* Chr() const { return chr.As<ChrCntl_ChrInfo_s>(); }
  ChrCntl_MotionBankHeader_s* Bank() const { return bank.As<ChrCntl_MotionBankHeader_s>(); }
  // State ids are passed as signed numbers, while the hash is unsigned.
  static int Id(const char* name) { return static_cast<int>(HashString_SDBM(name)); }

  // Counts blocks not yet freed and references not yet released, so a test can see that both
  // return to 0. It is a plain member of the fixture, so Release only counts and deletes nothing.
  struct Counting : KZ::Allocator::IAllocator {
    void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
      ++live;
      return ::operator new(size);
    }
    void Free(void* p, std::size_t) override {
      --live;
      ::operator delete(p);
    }
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }
    int live = 0;
    int refs = 0;
  } allocator;
  // Written anew for each test, because fixing up and attaching change these bytes and structures.
  Block chr{w::WriteCharacterRecord(Hero())};
  Block bank{w::WriteMotionBank(HeroBank())};
};

TEST_F(Characters, AttachingAddsStatesAndTransitionsAndDetachingRemovesThem) {
  EXPECT_EQ(KZ::WQT::Character_GetSkeletonFilterIndex(Chr(), 9), 1);
  EXPECT_EQ(KZ::WQT::Character_GetSkeletonFilterIndex(Chr(), 8), -1);
  ASSERT_NE(KZ::WQT::Character_GetSkeletonFilterById(Chr(), 7), nullptr);
  EXPECT_EQ(KZ::WQT::Character_GetSkeletonFilterById(Chr(), 7)->m_filter->m_boneCount, 131);
  EXPECT_EQ(KZ::WQT::Character_GetSkeletonFilterById(Chr(), 8), nullptr);
  EXPECT_EQ(KZ::WQT::Character_GetSkeletonFilterByIndex(Chr(), 2), nullptr);
  EXPECT_EQ(KZ::WQT::Character_GetSkeletonFilterByIndex(Chr(), -1), nullptr);
  // The filters were synced once at set-up; syncing again leaves their bits as they are:
  // a first byte of 0x05 connects bones 0 and 2 read as a little-endian word.
  EXPECT_TRUE(KZ::WQT::Character_SkeletonFiltersSynced(Chr()));
  KZ::WQT::Character_SyncSkeletonFilters(Chr());
  const std::uint8_t* bits = KZ::WQT::Character_GetSkeletonFilterById(Chr(), 7)->m_filter->m_buffer.get();
  std::uint32_t word = 0;
  // Copied instead of read through a cast pointer, because the bits are stored as bytes and need
  // not be aligned for a word.
  std::memcpy(&word, bits, 4);
  EXPECT_EQ(word & 0x7u, 0x5u);
  EXPECT_FALSE(KZ::WQT::Character_IsValidStateId(Chr(), Id("idle")));
  Character_AttachMotionBank(Bank(), Chr());
  EXPECT_TRUE(KZ::WQT::Character_IsValidStateId(Chr(), Id("idle")));
  EXPECT_STREQ(KZ::WQT::Character_GetStateName(Chr(), Id("walk")), "walk");
  // The character answers with the bank's own node and not with a copy, so the bank has to stay in
  // memory while it is attached.
  EXPECT_EQ(KZ::WQT::Character_GetStateNode(Chr(), Id("walk")), Bank()->State(1)->stateTree.get());
  EXPECT_EQ(KZ::WQT::Character_GetStateNode(Chr(), Id("run")), nullptr);
  unsigned count = 0;
  ASSERT_EQ(KZ::WQT::Character_GetNumTransitionBlocks(Chr()), 1);
  EXPECT_EQ(KZ::WQT::Character_GetTransitionBlock(Chr(), 0, &count), Bank()->transitions.get());
  EXPECT_EQ(count, 1u);
  // A view answers states by name through its character.
  ChrCntl_AnimViewInfo_s view;
  ASSERT_EQ(Character_InitAnimViewInfo(&view, nullptr, Chr()), 1);
  int id = 0;
  EXPECT_EQ(Character_StateIdFromName("WALK", &view, &id), 1) << "names hash without case";
  EXPECT_EQ(id, Id("walk"));
  // A name no attached bank has answers 0.
  EXPECT_EQ(Character_StateIdFromName("run", &view, &id), 0);
  Character_DeInitAnimViewInfo(&view);

  // Detaching takes out what attaching added: the states are unknown again and no transition block
  // is left.
  Character_DetachMotionBank(Bank(), Chr());
  EXPECT_FALSE(KZ::WQT::Character_IsValidStateId(Chr(), Id("idle")));
  EXPECT_EQ(KZ::WQT::Character_GetNumTransitionBlocks(Chr()), 0);
}

TEST_F(Characters, RelocatingABankMovesOnlyItsOwnReferences) {
  Character_AttachMotionBank(Bank(), Chr());
  // The same bank, loaded again elsewhere and fixed up there.
  Block moved(w::WriteMotionBank(HeroBank()));
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(moved.data.get(), moved.size));
  ChrCntl_Motion_HookUpBankPointers(moved.data.get());
  // The distance that turns an address in the old bank into the matching one in the new. This
  // works because both were written from the same contents and so have the same layout.
  const std::ptrdiff_t offset = moved.data.get() - bank.data.get();
  KZ::WQT::Character_PrepareToRelocateBanks(Chr());
  // References between the two bounds are moved by the offset. The old bank is still in memory
  // here, so the comparisons below tell the two copies apart by address.
  KZ::WQT::Character_RelocateBank(Chr(), bank.data.get(), bank.data.get() + bank.size, offset);
  auto* fresh = moved.As<ChrCntl_MotionBankHeader_s>();
  EXPECT_EQ(KZ::WQT::Character_GetStateName(Chr(), Id("idle")), fresh->State(0)->stateName.get());
  EXPECT_EQ(KZ::WQT::Character_GetStateNode(Chr(), Id("walk")), fresh->State(1)->stateTree.get());
  EXPECT_EQ(KZ::WQT::Character_GetTransitionBlock(Chr(), 0, nullptr), fresh->transitions.get());
  // A bank none of whose states is in the table changes no name entry.
  w::MotionBankContents other = HeroBank();
  other.states = {{"swim", {}}};
  Block stranger(w::WriteMotionBank(other));
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(stranger.data.get(), stranger.size));
  ChrCntl_Motion_HookUpBankPointers(stranger.data.get());
  KZ::WQT::Character_RelocateBank(Chr(), moved.data.get() - 64, moved.data.get() - 32,
                                  stranger.data.get() - (moved.data.get() - 64));
  EXPECT_EQ(KZ::WQT::Character_GetStateName(Chr(), Id("idle")), fresh->State(0)->stateName.get());
  // Detached through the new address, since that is what the character refers to after the move.
  Character_DetachMotionBank(fresh, Chr());
}

TEST_F(Characters, TwoBanksNamingOneStateKeepTheirOwnEntries) {
  Block second(w::WriteMotionBank(HeroBank()));
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(second.data.get(), second.size));
  ChrCntl_Motion_HookUpBankPointers(second.data.get());
  auto* other = second.As<ChrCntl_MotionBankHeader_s>();
  Character_AttachMotionBank(Bank(), Chr());
  // Attached second, so for a state both banks name its entry is found first, while the first
  // bank's entry stays behind it.
  Character_AttachMotionBank(other, Chr());
  EXPECT_EQ(KZ::WQT::Character_GetStateNode(Chr(), Id("idle")), other->State(0)->stateTree.get())
      << "newest first";
  // Moving the first bank leaves the second's entry; detaching it leaves it too.
  Block moved(w::WriteMotionBank(HeroBank()));
  ASSERT_TRUE(ChrCntl_Motion_CheckBank(moved.data.get(), moved.size));
  ChrCntl_Motion_HookUpBankPointers(moved.data.get());
  KZ::WQT::Character_RelocateBank(Chr(), bank.data.get(), bank.data.get() + bank.size,
                                  moved.data.get() - bank.data.get());
  EXPECT_EQ(KZ::WQT::Character_GetStateNode(Chr(), Id("idle")), other->State(0)->stateTree.get());
  // The first bank's entries now point into the moved copy, so that is the address to detach with.
  // Only its entries go.
  Character_DetachMotionBank(moved.As<ChrCntl_MotionBankHeader_s>(), Chr());
  EXPECT_EQ(KZ::WQT::Character_GetStateName(Chr(), Id("idle")), other->State(0)->stateName.get());
  // Of the two transition blocks, the one that is left must be the second bank's.
  EXPECT_EQ(KZ::WQT::Character_GetNumTransitionBlocks(Chr()), 1);
  EXPECT_EQ(KZ::WQT::Character_GetTransitionBlock(Chr(), 0, nullptr), other->transitions.get());
  Character_DetachMotionBank(other, Chr());
  // The state disappears only when the last bank that names it is detached.
  EXPECT_FALSE(KZ::WQT::Character_IsValidStateId(Chr(), Id("idle")));
}

TEST_F(Characters, TheTablesGoWithTheCharacter) {
  EXPECT_GT(allocator.live, 0);
  EXPECT_GT(allocator.refs, 0) << "the tables hold the allocator";
  // After this call every block must have been freed and every reference on the allocator
  // released, and a state lookup must still answer false.
  KZ::WQT::Character_DeInit(Chr(), &allocator);
  EXPECT_EQ(allocator.live, 0);
  EXPECT_EQ(allocator.refs, 0);
  EXPECT_FALSE(KZ::WQT::Character_IsValidStateId(Chr(), Id("idle")));
  // TearDown takes the character down once more, so it is set up again here.
  KZ::WQT::Character_Init(Chr(), &allocator);
}

}  // namespace
