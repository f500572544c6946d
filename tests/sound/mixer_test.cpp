// The software mixer: voices, gain ramps, declicks, chain ends, voice units,
// and the effect buses built from effect files.
#include "mixer_fixture.h"
#include "sound/fx_format.h"
#include "writers/fx_writer.h"

namespace {
using namespace mixer_test;
namespace W = quillmoor::writers;
namespace F = snd_fx;

using Mixer = MixerFixture;

// The default of 4096 samples lasts 42 slices of 96, more than a test here pulls. Beyond the end a
// Feed hands out zeros, which would look like a faded voice.
std::vector<float> Constant(float v, std::size_t n = 4096) { return std::vector<float>(n, v); }

TEST_F(Mixer, GainsSetBeforePlayApplyAtOnceAndLaterOnesRamp) {
  Create();
  Feed feed(Constant(1000.0f));
  // Both gains are in place before MIX_play, so the first output sample already has them: 1000 x
  // 0.5 = 500 and 1000 x 0.25 = 250.
  PlayFeed(0, &feed, 0.5f, 0.25f);
  Slice();
  for (int i = 0; i < 96; ++i) {
    ASSERT_EQ(out_[0][i], 500) << i;
    ASSERT_EQ(out_[1][i], 250) << i;
  }
  SNDMIX_setdrygain(0, 0, 1.0f);
  Slice();
  for (int i = 0; i < 16; ++i) {
    // Neither the old nor the new gain is part of the ramp. Its 16 samples run from 0.5 + 0.5/17
    // (529 after truncation) to 0.5 + 8/17 (970), and sample 16 is the first at the full 1000.
    const float g = 0.5f + static_cast<float>(i + 1) * 0.5f / 17.0f;
    EXPECT_EQ(out_[0][i], static_cast<std::int32_t>(1000.0f * g)) << i;
    EXPECT_EQ(out_[1][i], 250) << i;  // unchanged gain: no ramp
  }
  for (int i = 16; i < 96; ++i) ASSERT_EQ(out_[0][i], 1000) << i;
  // Splitting a slice at the end of the ramp must neither drop nor repeat input: two slices take
  // 192 samples from the feed, however they are divided.
  EXPECT_EQ(feed.pos, 96u * 2);  // the ramp frame pulled 16 and then 80
  Slice();
  for (int i = 0; i < 96; ++i) ASSERT_EQ(out_[0][i], 1000);
}

TEST_F(Mixer, AStoppedVoiceFadesOutItsLastSample) {
  Create();
  // 1700 divides by 17, so the fade goes down in steps of 100 on the left (1600, 1500, ... 100)
  // and of 50 on the right (800, 750, ... 50).
  Feed feed(Constant(1700.0f));
  PlayFeed(0, &feed, 1.0f, 0.5f);
  Slice();
  MIX_stop(0);
  // If each stop added its own fade, the first left sample would be 3200 and not 1600.
  MIX_stop(0);  // a second stop adds nothing
  Slice();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(out_[0][i], static_cast<std::int32_t>(1700.0f * static_cast<float>(16 - i) / 17.0f)) << i;
    EXPECT_EQ(out_[1][i], static_cast<std::int32_t>(850.0f * static_cast<float>(16 - i) / 17.0f)) << i;
  }
  for (int i = 16; i < 96; ++i) ASSERT_EQ(out_[0][i], 0);
  Slice();
  for (int i = 0; i < 96; ++i) ASSERT_EQ(out_[0][i], 0);
  // The end callback reports a chain that ran out. A voice stopped by the caller is not reported,
  // since the caller already knows.
  EXPECT_TRUE(ended.empty());
}

TEST_F(Mixer, AChainAnsweringNothingSkipsAFrameAndAnEndStopsTheVoiceOnce) {
  Create();
  Feed feed(Constant(100.0f));
  PlayFeed(2, &feed);
  feed.answer = 0;
  SNDMIX_setdrygain(2, 0, 3.0f);  // a change while the chain has nothing
  Slice();
  for (int i = 0; i < 96; ++i) ASSERT_EQ(out_[0][i], 0);
  // An answer of 0 means nothing for now: the status stays at 2, the voice goes on, and the chain
  // is asked again in the next slice.
  EXPECT_EQ(sndmix.smv[2].status, 2);
  EXPECT_TRUE(ended.empty());
  feed.answer = Feed::kAsked;
  Slice();
  // 100 x 3 = 300 on the very first sample. A ramp from the old gain of 1 would have started at
  // about 111.
  EXPECT_EQ(out_[0][0], 300);  // the gain came in without a ramp after the empty frame
  // A negative answer ends the chain. The voice goes to status 0 and its number, here 2, is passed
  // to the callback.
  feed.answer = -1;
  Slice();
  EXPECT_EQ(ended, (std::vector<std::int32_t>{2}));
  EXPECT_EQ(sndmix.smv[2].status, 0);
  // The slice in which the chain ends is silent. The fade from the last sample, 300, only comes
  // out in the slice after it.
  EXPECT_EQ(out_[0][0], 0);
  Slice();
  EXPECT_EQ(out_[0][0], static_cast<std::int32_t>(300.0f * 16.0f / 17.0f));  // its last sample fades out
  EXPECT_EQ(ended.size(), 1u);
}

TEST_F(Mixer, PlayinitRefusesSamplesWithoutAnUnpacker) {
  Create();
  static const std::uint8_t data[64] = {};
  // All the formats are tried on the same voice, so a refusal must also leave it clean enough for
  // the next attempt.
  for (std::int32_t format : {16, 18, 23, 99}) {  // 23 until KZLayer3 is linked
    EXPECT_LT(MIX_playinit(1, format, 1, data, data, nullptr, 0, 1, 10, -1, -1, 2, 0, kUnpackUnbounded,
                           kUnpackUnbounded),
              0)
        << format;
    EXPECT_EQ(sndmix.smv[1].status, 0);
    EXPECT_EQ(sndmix.smv[1].filterhead, nullptr);
    // A caller that ignores the refusal and plays anyway gets silence: with no chain set up,
    // MIX_play leaves the voice at status 0.
    MIX_play(1);
    EXPECT_EQ(sndmix.smv[1].status, 0);
  }
}

TEST_F(Mixer, VoiceUnitsSitInPriorityOrder) {
  Create();
  static const std::uint8_t data[200] = {};
  std::vector<std::uint8_t> sd = {0, 50, 0, 0, 0, 100, 0, 0};
  ASSERT_EQ(MIX_playinit(0, 7, 1, data, data, sd.data(), static_cast<std::int32_t>(sd.size()), 1, 100, -1, -1,
                         2, 0, kUnpackUnbounded, kUnpackUnbounded),
            0);
  MIX_setpitch(0, 0x18000);
  MIX_sethighpass(0, 200);
  MIX_setlowpass(0, 0.5f);
  const SNDMIXVOICE& v = sndmix.smv[0];
  std::vector<SFILTERNODE*> chain;
  // The walk starts at the unit the mixer pulls from and goes upstream, so the list runs against
  // the flow of samples: the unpacker, pups, is last here but first to handle the data.
  for (SFILTERNODE* n = v.filterhead; n; n = n->pfnnext) chain.push_back(n);
  EXPECT_EQ(chain, (std::vector<SFILTERNODE*>{v.plps, v.phps, v.prss, v.ptss, v.pups}));
  // These two values switch the filters off, and their units leave the chain rather than staying
  // in it as pass-throughs. The head moves back to prss.
  MIX_setlowpass(0, 1.0f);
  MIX_sethighpass(0, 0);
  EXPECT_EQ(v.filterhead, v.prss);
  EXPECT_EQ(v.plps, nullptr);
  // Side data that cannot drive a stretch is left out.
  std::vector<std::uint8_t> bad = {0, 0, 0, 0, 0, 100};
  // Unusable side data is no error: playinit still returns 0 and the voice is set up, only without
  // the stretch unit.
  ASSERT_EQ(MIX_playinit(1, 7, 1, data, data, bad.data(), static_cast<std::int32_t>(bad.size()), 1, 100, -1,
                         -1, 2, 0, kUnpackUnbounded, kUnpackUnbounded),
            0);
  EXPECT_EQ(sndmix.smv[1].ptss, nullptr);
  EXPECT_EQ(MIX_getframe(1), 0);
}

TEST_F(Mixer, TheLowPassFollowsItsLeakage) {
  Create();
  std::vector<std::uint8_t> data;
  // 192 big-endian 16-bit samples fill exactly two slices of 96, so the chain has nothing left for
  // the third.
  for (int i = 0; i < 192; ++i) data.insert(data.end(), {0x03, 0xE8});  // 1000
  ASSERT_EQ(MIX_playinit(0, 7, 1, data.data(), data.data(), nullptr, 0, 1, 192, -1, -1, 2, 0,
                         kUnpackUnbounded, kUnpackUnbounded),
            0);
  SNDMIX_setdrygain(0, 0, 1.0f);
  // Each output moves a quarter of the way to the input: 250, then 437.5, and after 21 samples
  // about 997.6. The tolerance of 1.5 covers the truncation to integers.
  MIX_setlowpass(0, 0.25f);
  MIX_play(0);
  Slice();
  // A step into the RC low-pass: y[n] = 1000 (1 - 0.75^(n+1)).
  for (int i : {0, 1, 5, 20})
    EXPECT_NEAR(out_[0][i], 1000.0 * (1.0 - std::pow(0.75, i + 1)), 1.5) << i;
  Slice();
  Slice();  // the sample has ended
  EXPECT_EQ(ended, (std::vector<std::int32_t>{0}));
}

// Effect files.
W::FxUnitDesc Unit(std::uint8_t type, std::uint8_t head = 0, std::int16_t a = 0, std::int16_t b = 0, std::int16_t c = 0) {
  return {type, head, a, b, c};
}

// The smallest usable structure: a source into one amplifier whose head is channel 1. A gain of
// 256 leaves the level as it is, so 128 halves it.
W::FxFileDesc Mono(std::int16_t gain) {
  W::FxFileDesc d;
  d.structures[0].units = {Unit(F::kSource), Unit(F::kAmplifier, 1, gain)};
  // A connection is from, to, output, input. Units count from 0, but outputs and inputs count from
  // 1.
  d.structures[0].connections = {{0, 1, 1, 1}};
  return d;
}

class Buses : public MixerFixture {
 protected:
  BUSNODE_INSTANCE* Load(const W::FxFileDesc& d) {
    file_ = W::WriteFxFile(d);
    return MIX_initreverb(32000, 0, file_.data(), static_cast<std::int32_t>(file_.size()));
  }
  // Held by the fixture so that the bytes outlast the instance loaded from them: TearDown destroys
  // the mixer before members go. A second Load replaces them.
  std::vector<std::uint8_t> file_;
};

TEST_F(Buses, AMonoStructureOnStereoIsCopiedToBothOutputs) {
  Create(2);
  W::FxFileDesc d = Mono(128);
  // A four-channel structure the stereo mixer cannot use.
  d.structures[3].units = {Unit(F::kSource), Unit(F::kAmplifier, 1, 512)};
  // Were this structure chosen, its gain of 512 would give 1600. The 400 below shows that the mono
  // one was used.
  d.structures[3].connections = {{0, 1, 1, 1}};
  BUSNODE_INSTANCE* bus = Load(d);
  ASSERT_NE(bus, nullptr);
  EXPECT_TRUE(MIX_busactive(0));
  Feed feed(Constant(800.0f));
  // With both dry gains at 0, whatever reaches the outputs has come through the bus: 800 x 128/256
  // = 400.
  PlayFeed(0, &feed, 0.0f, 0.0f, 1.0f);  // the send is set before play: no ramp
  Slice();
  for (int i = 0; i < 96; ++i) {
    ASSERT_EQ(out_[0][i], 400) << i;
    ASSERT_EQ(out_[1][i], 400) << i;
  }
  // A level change ramps output 0 and its copy over 16 samples.
  MIX_setFxOutputLevel(0, bus, 0.5f);
  Slice();
  for (int i = 0; i < 16; ++i) {
    // The ramp has the shape of a voice's: the first sample is 400 x (1 - 0.5/17), or 388, the
    // last 211, and from sample 16 on it is 200.
    const float g = 1.0f + static_cast<float>(i + 1) * -0.5f / 17.0f;
    EXPECT_EQ(out_[0][i], static_cast<std::int32_t>(400.0f * g)) << i;
    EXPECT_EQ(out_[1][i], out_[0][i]);
  }
  for (int i = 16; i < 96; ++i) ASSERT_EQ(out_[1][i], 200);
  EXPECT_EQ(MIX_restorereverb(0, bus), 0);
  EXPECT_FALSE(MIX_busactive(0));
  EXPECT_EQ(MIX_getwetbuffer(0), nullptr);
  // The voice still plays with its send at 1, but bus 0 is gone, so nothing carries it to the
  // outputs.
  Slice();
  for (int i = 0; i < 96; ++i) ASSERT_EQ(out_[0][i], 0);
}

TEST_F(Buses, AStereoStructureSpreadsOverFourOutputs) {
  Create(4);
  W::FxFileDesc d;
  d.structures[1].units = {Unit(F::kSource), Unit(F::kSplitter), Unit(F::kAmplifier, 1, 256), Unit(F::kAmplifier, 2, 64)};
  // The splitter's output 1 feeds the amplifier at 256 and output 2 the one at 64, which gives
  // 1000 and 250 from the same input.
  d.structures[1].connections = {{0, 1, 1, 1}, {1, 2, 1, 1}, {1, 3, 2, 1}};
  ASSERT_NE(Load(d), nullptr);
  float* wet = MIX_getwetbuffer(0);
  ASSERT_NE(wet, nullptr);
  for (int i = 0; i < 96; ++i) wet[i] = 1000.0f;  // as the driver's callback fills it
  Slice();
  // Structure channels 1 and 2 go to outputs 1 and 3, copied into 2 and 4.
  EXPECT_EQ(out_[0][5], 1000);
  EXPECT_EQ(out_[1][5], 1000);
  EXPECT_EQ(out_[2][5], 250);
  EXPECT_EQ(out_[3][5], 250);
  // Left uncleared, the same input would go into the bus again with the next slice.
  for (int i = 0; i < 96; ++i) EXPECT_EQ(wet[i], 0.0f);  // emptied after the bus ran
}

TEST_F(Buses, TheSampleReverbAddsATail) {
  Create(2);
  std::string error;
  W::FxFileDesc d;
  ASSERT_TRUE(W::ParseFxDescription(
      "structure 1\n source\n echo 180 23\n echo 160 31 head 1\n connect 0 1\n connect 1 2\n", &d, &error))
      << error;
  ASSERT_NE(Load(d), nullptr);
  float* wet = MIX_getwetbuffer(0);
  wet[0] = 10000.0f;
  // This slice takes in the impulse and is not counted. The sum below holds only what the echoes
  // still give back while the wet buffer is empty.
  Slice();
  double later = 0.0;
  for (int frame = 0; frame < 20; ++frame) {
    Slice();
    for (int i = 0; i < 96; ++i) later += std::abs(out_[0][i]);
  }
  EXPECT_GT(later, 1000.0);  // the impulse keeps sounding for frames after it
}

TEST_F(Buses, DamagedEffectFilesAreRefusedAndTheBusStaysAsItWas) {
  Create(2);
  struct Case {
    const char* name;
    W::FxFileDesc desc;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto change) {
    // Each case starts from a description that loads and changes it just enough for one fault, so
    // a refusal can be put down to that fault.
    W::FxFileDesc d = Mono(256);
    change(d);
    cases.push_back({name, d});
  };
  add("no structure at or below two channels", [](W::FxFileDesc& d) {
    d.structures[2] = d.structures[0];
    d.structures[0] = {};
  });
  add("unit type 10", [](W::FxFileDesc& d) { d.structures[0].units[1].type = 10; });
  add("no source", [](W::FxFileDesc& d) { d.structures[0].units[0].type = F::kAmplifier; });
  add("two sources", [](W::FxFileDesc& d) { d.structures[0].units.push_back(Unit(F::kSource)); });
  add("node id past the units", [](W::FxFileDesc& d) { d.structures[0].connections[0].from = 7; });
  add("head past the structure", [](W::FxFileDesc& d) { d.structures[0].units[1].head = 2; });
  add("unit without upstream", [](W::FxFileDesc& d) { d.structures[0].units.push_back(Unit(F::kEcho, 0, 10, 20)); });
  add("mixer with one input", [](W::FxFileDesc& d) {
    d.structures[0].units.push_back(Unit(F::kMixer));
    d.structures[0].connections.push_back({1, 2, 1, 1});
    // The head moves on to the mixer unit, so that its missing second input is the only thing
    // wrong.
    d.structures[0].units[1].head = 0;
    d.structures[0].units[2].head = 1;
  });
  add("input fed twice", [](W::FxFileDesc& d) { d.structures[0].connections.push_back({0, 1, 1, 1}); });
  add("output 2 of an amplifier", [](W::FxFileDesc& d) { d.structures[0].connections[0] = {0, 1, 2, 1}; });
  add("input 2 of an amplifier", [](W::FxFileDesc& d) { d.structures[0].connections[0] = {0, 1, 1, 2}; });
  add("connection number 3", [](W::FxFileDesc& d) { d.structures[0].connections[0].output = 3; });
  add("the source fed", [](W::FxFileDesc& d) { d.structures[0].connections.push_back({1, 0, 1, 1}); });
  add("a source read twice", [](W::FxFileDesc& d) {
    d.structures[0].units.push_back(Unit(F::kAmplifier, 0, 256));
    d.structures[0].connections.push_back({0, 2, 1, 1});
  });
  add("a cycle", [](W::FxFileDesc& d) {
    d.structures[0].units.push_back(Unit(F::kAmplifier, 0, 256));
    d.structures[0].units.push_back(Unit(F::kAmplifier, 0, 256));
    // Units 2 and 3 feed each other, so each has its one input and passes the upstream check. Only
    // a search for cycles can find this.
    d.structures[0].connections.push_back({2, 3, 1, 1});
    d.structures[0].connections.push_back({3, 2, 1, 1});
  });
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> file = W::WriteFxFile(c.desc);
    char message[160] = {};
    EXPECT_FALSE(MIX_fxvalidate(file.data(), static_cast<std::int32_t>(file.size()), 2, message, sizeof message)) << c.name;
    EXPECT_NE(message[0], 0) << c.name;
    // The loader must refuse whatever the validator refuses, and leave bus 0 inactive with no wet
    // buffer.
    EXPECT_EQ(MIX_initreverb(32000, 0, file.data(), static_cast<std::int32_t>(file.size())), nullptr) << c.name;
    EXPECT_FALSE(MIX_busactive(0)) << c.name;
    EXPECT_EQ(MIX_getwetbuffer(0), nullptr) << c.name;
  }
  // Counts that run past the bytes, and a file cut short.
  std::vector<std::uint8_t> file = W::WriteFxFile(Mono(256));
  EXPECT_TRUE(MIX_fxvalidate(file.data(), static_cast<std::int32_t>(file.size()), 2, nullptr, 0));
  EXPECT_FALSE(MIX_fxvalidate(file.data(), static_cast<std::int32_t>(file.size()) - 1, 2, nullptr, 0));
  EXPECT_FALSE(MIX_fxvalidate(file.data(), 40, 2, nullptr, 0));
  const std::vector<std::uint8_t> cut(file.begin(), file.end() - 1);
  EXPECT_EQ(MIX_initreverb(32000, 0, cut.data(), static_cast<std::int32_t>(cut.size())), nullptr);
  EXPECT_FALSE(MIX_busactive(0));
  // The counts are big-endian words, so byte 3 is the lowest: the file now claims 200 connections
  // and holds one.
  file[F::kNumConnectsOffset + 3] = 200;
  EXPECT_FALSE(MIX_fxvalidate(file.data(), static_cast<std::int32_t>(file.size()), 2, nullptr, 0));
  // The connection count is put right first, so that the filter count is the only fault left.
  file[F::kNumConnectsOffset + 3] = 1;
  file[F::kNumFiltersOffset] = 0x80;  // negative
  EXPECT_FALSE(MIX_fxvalidate(file.data(), static_cast<std::int32_t>(file.size()), 2, nullptr, 0));
  // A good file still loads after all that.
  file = W::WriteFxFile(Mono(256));
  EXPECT_NE(MIX_initreverb(32000, 0, file.data(), static_cast<std::int32_t>(file.size())), nullptr);
}

TEST_F(Buses, RemovingAnInstanceOfAnotherBusTouchesNothing) {
  Create(2);
  BUSNODE_INSTANCE* bus = Load(Mono(128));
  ASSERT_NE(bus, nullptr);
  BUSNODE_INSTANCE* stranger = reinterpret_cast<BUSNODE_INSTANCE*>(file_.data());
  // A pointer that is no instance of bus 0 is passed over: the call still returns 0 and the bus
  // keeps running.
  EXPECT_EQ(MIX_restorereverb(0, stranger), 0);
  EXPECT_TRUE(MIX_busactive(0));
  // Two instances on one bus: removing the newer keeps the older running.
  const std::vector<std::uint8_t> second = W::WriteFxFile(Mono(64));
  BUSNODE_INSTANCE* newer = MIX_initreverb(32000, 0, second.data(), static_cast<std::int32_t>(second.size()));
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(MIX_restorereverb(0, newer), 0);
  EXPECT_TRUE(MIX_busactive(0));
  MIX_getwetbuffer(0)[0] = 1000.0f;
  Slice();
  // 1000 x 128/256 = 500 is the older instance's gain. The newer one's 64 would have given 250.
  EXPECT_EQ(out_[0][0], 500);
}

TEST_F(Buses, TheFxDescriptionRoundTrips) {
  std::string error;
  W::FxFileDesc d;
  ASSERT_TRUE(W::ParseFxDescription("# reverb\nid 7\nstructure 2\n source\n splitter head 1 2\n lowpassrc 4000 200\n"
                                    "bandpass 100 3000 head 2\n connect 0 1\n connect 1 2 2 1\n",
                                    &d, &error))
      << error;
  EXPECT_EQ(d.id, 7);
  ASSERT_EQ(d.structures[1].units.size(), 4u);
  // The low half of the byte holds the head for the first output and the high half that for the
  // second, so "head 1 2" becomes 0x21.
  EXPECT_EQ(d.structures[1].units[1].head, 0x21);
  EXPECT_EQ(d.structures[1].units[2].a, 4000);
  EXPECT_EQ(d.structures[1].connections[1].output, 2);
  const std::vector<std::uint8_t> file = W::WriteFxFile(d);
  EXPECT_EQ(file.size(), 56u + 4 + 4 + 8 + 8 + 24);
  // In turn: a unit before any structure, a structure number that is refused, an echo with one of
  // its two numbers, and an amplifier, which has a single output, given two heads.
  EXPECT_FALSE(W::ParseFxDescription("source\n", &d, &error));
  EXPECT_FALSE(W::ParseFxDescription("structure 7\n", &d, &error));
  EXPECT_FALSE(W::ParseFxDescription("structure 1\n echo 3\n", &d, &error));
  EXPECT_FALSE(W::ParseFxDescription("structure 1\n amplifier 3 head 1 2\n", &d, &error));
}

}  // namespace
