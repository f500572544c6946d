// Banks: the tag reader, the validator against damaged banks, the bank
// table, user-data clients and patch descriptions.
#include <functional>
#include <string>

#include "sound/bank_format.h"
#include "sound_fixture.h"

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;
namespace B = snd_bank;

// One channel of 640 frames unless told otherwise. The damage cases start from this timbre and
// alter it, so its length is what their loop points and frame counts are measured against.
W::SoundTimbreDesc Simple(std::size_t frames = 640) {
  W::SoundTimbreDesc t;
  t.channels = {Tone(800, frames)};
  t.priority = 10;
  return t;
}

TEST(SoundTags, SizesPadsAndSignExtension) {
  // Each row is a type byte, a size byte and a payload with its high byte first, read as a signed
  // number: FF FF FE gives -2, and 00 00 7D 00 gives 32000. The 0xFC bytes before a type are
  // skipped as padding. A size byte of 0xFF means that the real size follows in four bytes, so the
  // last row has size 2.
  const struct {
    std::vector<std::uint8_t> bytes;
    int type, size, value;
  } cases[] = {
      {{6, 1, 0x80}, 6, 1, -128},
      {{6, 2, 0xFF, 0xFF}, 6, 2, -1},
      {{6, 3, 0xFF, 0xFF, 0xFE}, 6, 3, -2},
      {{6, 4, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 4, -1},
      {{6, 4, 0x00, 0x00, 0x7D, 0x00}, 6, 4, 32000},
      {{0xFC, 0xFC, 7, 1, 60}, 7, 1, 60},
      {{20, 0xFF, 0, 0, 0, 2, 0xAA, 0xBB}, 20, 2, static_cast<int>(0xFFFFAABB)},
  };
  for (const auto& c : cases) {
    const std::uint8_t* p = c.bytes.data();
    SNDTAGINFO tag{};
    SNDI_gettag(&p, &tag);
    EXPECT_EQ(tag.tagtype, c.type);
    EXPECT_EQ(tag.tagsize, c.size);
    EXPECT_EQ(tag.tagval, c.value);
    EXPECT_EQ(p, c.bytes.data() + c.bytes.size()) << "the reader moves past the payload";
  }
}

class Banks : public SoundFixture {};

TEST_F(Banks, DamagedBanksAreRefusedWithAMessage) {
  W::SoundBankDesc good;
  good.patches.push_back({{Simple()}});
  // The undamaged bytes serve twice: they must pass the validator themselves, and several cases
  // copy them before changing a few bytes.
  const std::vector<std::uint8_t> base = W::WriteSoundBank(good);
  // Position of patch 0 and of its first tag.
  auto patchAt = [](const std::vector<std::uint8_t>& b) {
    // The table entry is a four-byte offset, high byte first, counted from the entry's own
    // position, so the entry's address is added back to find the patch.
    const std::size_t entry = B::kPatchTableOffset;
    return entry + ((static_cast<std::size_t>(b[entry]) << 24) | (b[entry + 1] << 16) | (b[entry + 2] << 8) | b[entry + 3]);
  };
  // Each call builds a fresh bank from the plain timbre, so a case carries only the changes made
  // by its own lambda.
  auto withTimbre = [](const std::function<void(W::SoundTimbreDesc&)>& change) {
    W::SoundBankDesc d;
    W::SoundTimbreDesc t = Simple();
    change(t);
    d.patches.push_back({{t}});
    return W::WriteSoundBank(d);
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> bank;
    const char* message;
  } cases[] = {
      {"short header", std::vector<std::uint8_t>(base.begin(), base.begin() + 100), "header"},
      {"patch offset past the end", [&] {
         auto b = base;
         // Changing the high byte to 0x7F makes the offset at least 0x7F000000, far beyond a bank
         // of this size.
         b[B::kPatchTableOffset] = 0x7F;
         return b;
       }(), "leaves the bank"},
      {"tag size past the end", [&] {
         auto b = base;
         b[patchAt(b) + 5] = 0xFF;  // the first tag's size escapes to 4 bytes
         // This is the top byte of the escaped size, which now claims at least 0x7F000000 bytes of
         // payload.
         b[patchAt(b) + 6] = 0x7F;
         return b;
       }(), "past"},
      {"seven channels", withTimbre([](W::SoundTimbreDesc& t) { t.extraTags.push_back({B::kNumChan, {7}}); }), "7 channels"},
      {"zero channels", withTimbre([](W::SoundTimbreDesc& t) { t.extraTags.push_back({B::kNumChan, {0}}); }), "0 channels"},
      {"sample rate 0", withTimbre([](W::SoundTimbreDesc& t) { t.extraTags.push_back({B::kSampleRate, {0}}); }), "sample rate 0"},
      {"fifth user-data block", withTimbre([](W::SoundTimbreDesc& t) { t.userData.assign(5, {1, 2}); }), "fifth user-data"},
      {"envelope reference outside", withTimbre([](W::SoundTimbreDesc& t) {
         t.extraTags.push_back({B::kEnvelope, {0x10, 0, 0, 0}});
       }), "refers outside"},
      {"samples past the end", withTimbre([](W::SoundTimbreDesc& t) {
         // The payload is 0x00100000, or 1,048,576 frames, while the bank carries samples for 640.
         t.extraTags.push_back({B::kTotalFrames, {0x00, 0x10, 0, 0}});
       }), "samples lie outside"},
      {"loop past the frames", withTimbre([](W::SoundTimbreDesc& t) {
         t.loopStart = 0;
         t.loopEnd = 5000;
       }), "loop points"},
      {"segments without an envelope", withTimbre([](W::SoundTimbreDesc& t) { t.extraTags.push_back({B::kNumEnvelopes, {3}}); }),
       "no envelope"},
      {"samples past the kept head", [&] {
         auto b = base;
         std::memset(b.data() + 12, 0, 4);  // no sample part travels with the head
         return b;
       }(), "samples lie outside"},
      {"patch past the kept head", [&] {
         auto b = base;
         const std::uint32_t header = B::kHeaderBytes;
         // The length in bytes 8 to 11 is cut to the fixed header alone, so the patch behind it is
         // no longer in the kept head. Only the two low bytes are filled, which holds for a header
         // under 65,536 bytes.
         b[8] = 0, b[9] = 0, b[10] = header >> 8, b[11] = header & 0xFF;
         std::memset(b.data() + 12, 0, 4);
         return b;
       }(), "lies outside"},
      {"frame-codec samples past the end", withTimbre([](W::SoundTimbreDesc& t) {
         t.rendermode = B::kRenderMain;
         t.extraTags.push_back({B::kSampleRep, {4}});
         t.extraTags.push_back({B::kSampleOffset0, {0x00, 0x10, 0, 0}});
       }), "start outside"},
      {"loop data before the bank", withTimbre([](W::SoundTimbreDesc& t) {
         t.rendermode = B::kRenderMain;
         t.loopStart = 0;
         t.loopEnd = 100;
         t.extraTags.push_back({B::kSampleRep, {4}});
         // With its top bit set the offset is negative as a signed 32-bit number, so the loop data
         // would start in front of the bank and not behind it.
         t.extraTags.push_back({B::kLoopOffset0, {0x80, 0, 0, 0}});
       }), "loop data starts outside"},
      {"release into a missing segment", withTimbre([](W::SoundTimbreDesc& t) {
         // The envelope has a single segment, so a release that starts at segment 3 has nowhere to
         // go.
         t.envelope = {{10, 127}};
         t.releaseEnvelope = 3;
       }), "missing segment"},
  };
  char message[200];
  // The good bank has to pass first. Otherwise a validator that refused everything would satisfy
  // the refusals below.
  EXPECT_TRUE(SNDBANK_validate(base.data(), static_cast<std::uint32_t>(base.size()), message, sizeof message)) << message;
  for (const auto& c : cases) {
    // The buffer is cleared for each case, so text left by the case before cannot satisfy the
    // search for this one's message.
    std::memset(message, 0, sizeof message);
    EXPECT_FALSE(SNDBANK_validate(c.bank.data(), static_cast<std::uint32_t>(c.bank.size()), message, sizeof message)) << c.what;
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

TEST_F(Banks, TableHandlesAndMissingPatches) {
  Install();
  EXPECT_EQ(SNDbankremove(-1), 0);
  W::SoundBankDesc desc;
  desc.patches.push_back({{Simple()}});
  desc.patches.push_back({});  // a 0 entry
  const std::int32_t bank = AddBank(desc);
  SNDPLAYOPTS opts;
  SNDplaysetdef(&opts);
  // Three ways to miss give the same error: patch 1 has an empty table entry, patch 2 lies past
  // the table, and the next handle names no bank.
  EXPECT_EQ(SNDBANK_play(bank, 1, &opts), SNDERR_INVALIDHANDLE);
  EXPECT_EQ(SNDBANK_play(bank, 2, &opts), SNDERR_INVALIDHANDLE);
  EXPECT_EQ(SNDBANK_play(bank + 1, 0, &opts), SNDERR_INVALIDHANDLE);
  // A time multiplier of 100 does not make the play fail. The call raises it to 2048 in the
  // caller's own options, so the later play with the same options starts from the changed value.
  opts.timemult = 100;
  EXPECT_GE(SNDBANK_play(bank, 0, &opts), 0);
  EXPECT_EQ(opts.timemult, 2048) << "clamped in place";
  // The head moves and the bank still plays.
  const std::int32_t head = SNDbankheadersize(bank);
  EXPECT_GT(head, static_cast<std::int32_t>(B::kHeaderBytes));
  std::vector<std::uint8_t> bytes = W::WriteSoundBank(desc);
  void* copy = ArenaBlock(bytes.size());
  EXPECT_EQ(SNDbankheadercopy(copy, bank), 0);
  // Sixteen slots in all.
  std::vector<std::int32_t> handles;
  // These 15 and the bank added at the top fill all sixteen slots, so the next add must fail. It
  // reports the error both as its result and in the handle it was given.
  for (int i = 0; i < 15; ++i) handles.push_back(AddBank(desc));
  std::int32_t full = 0;
  EXPECT_EQ(SNDbankadd(&full, copy), SNDERR_NOFREESLOT);
  EXPECT_EQ(full, SNDERR_NOFREESLOT);
  const std::int32_t playing = SNDBANK_play(handles[0], 0, &opts);
  EXPECT_EQ(SNDbankremove(handles[0]), 0);
  EXPECT_EQ(SNDover(playing), 1) << "removing a bank stops its sounds";
  // A handle that has been removed is an error the second time, whereas -1 was accepted above with
  // no bank in the table.
  EXPECT_EQ(SNDbankremove(handles[0]), SNDERR_INVALIDHANDLE);
}

TEST_F(Banks, UserDataClientsHearAddsStartsAndRemoves) {
  Install();
  // The client is a lambda without captures, passed as a plain function, so it can only reach a
  // list with static storage. That list outlives the test, which is why it is cleared before use.
  static std::vector<std::pair<int, int>> heard;  // type, first byte
  heard.clear();
  ASSERT_EQ(SNDSYS_adduserdataclient([](SNDUSERDATACBINFO* info) {
              heard.emplace_back(info->type, static_cast<std::uint8_t*>(info->pdata)[0]);
            }),
            0);
  W::SoundTimbreDesc t = Simple();
  t.userData = {{7}, {9}};
  W::SoundBankDesc desc;
  desc.patches.push_back({{t}});
  const std::int32_t bank = AddBank(desc);
  SNDPLAYOPTS opts;
  SNDplaysetdef(&opts);
  ASSERT_GE(SNDBANK_play(bank, 0, &opts), 0);
  SNDbankremove(bank);
  // Type 0 comes from adding the bank, 1 from starting the sound and 2 from removing the bank.
  // Each event reports both user-data blocks in their stored order, 7 before 9.
  const std::vector<std::pair<int, int>> expected = {{0, 7}, {0, 9}, {1, 7}, {1, 9}, {2, 7}, {2, 9}};
  EXPECT_EQ(heard, expected);
}

TEST_F(Banks, PatchInfoDescribesTheSample) {
  Install({8, 32, Snd::OUTPUTMODE_STEREO, true});
  W::SoundTimbreDesc t = Simple(1400);
  // The second channel has the same 1400 frames as the first, and totalframes is expected to be
  // 1400, so it counts frames per channel and not samples over both.
  t.channels.push_back(Tone(300, 1400));
  t.format = W::SoundTimbreDesc::Format::DspAdpcm;
  t.samplerate = 22050;
  W::SoundBankDesc desc;
  desc.patches.push_back({{t}});
  const std::int32_t bank = AddBank(desc);
  SNDSAMPLEFORMAT format;
  SNDSAMPLEATTR attr;
  SNDSAMPLEDESC sample;
  ASSERT_EQ(SNDBANK_patchinfo(bank, 0, &format, &attr, &sample), 0);
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.samplerate, 22050);
  EXPECT_EQ(format.samplerep, 18);
  EXPECT_EQ(sample.totalframes, 1400);
  // Read as signed 16-bit numbers these are -16384 and 16384, so the two channels sit equally far
  // to either side of 0.
  EXPECT_EQ(attr.azimuth[0], 0xC000);
  EXPECT_EQ(attr.azimuth[1], 0x4000);
  EXPECT_EQ(SNDBANK_patchinfo(bank, 3, &format, &attr, &sample), SNDERR_INVALIDHANDLE);
}

}  // namespace
