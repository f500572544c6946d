// Music maps: registration into the four project slots with instance
// numbering, the validator's refusals, the lookups, the peak data rate and
// the track names.
#include <cstring>
#include <functional>

#include "music_fixture.h"

namespace music_test {
namespace {

using Fennic::g;

TEST_F(MusicTest, MapsRegisterAsProjectsAndInstances) {
  W::MusicMapDesc m = RingMap();
  EXPECT_EQ(Register(m), 0);
  EXPECT_EQ(g.pfstates[0]->idflags, 0x11000000u);
  // The same project and build: instance 1.
  EXPECT_EQ(Register(m), 0);
  EXPECT_EQ(g.pfstates[1]->idflags, 0x21000000u);
  // The same project with another build is refused and takes no slot.
  W::MusicMapDesc other = m;
  other.generateID = 8;
  EXPECT_EQ(Register(other), -1);
  EXPECT_EQ(g.pfstates[2], nullptr);
  // Another project.
  W::MusicMapDesc p2 = m;
  p2.projectID = 2;
  p2.generateID = 99;
  EXPECT_EQ(Register(p2), 2);
  EXPECT_EQ(g.pfstates[2]->idflags, 0x14000000u);
  EXPECT_EQ(Register(m), 0);
  EXPECT_EQ(g.pfstates[3]->idflags, 0x41000000u);
  // A fifth map.
  W::MusicMapDesc p1 = m;
  p1.projectID = 1;
  EXPECT_EQ(Register(p1), -1);
  EXPECT_EQ(g.pfstates[0]->taskinterval, 50u);
  EXPECT_EQ(g.pfstates[0]->timerinterval, 10u);
  EXPECT_EQ(g.pfstates[0]->mastertrack, -1);
}

TEST_F(MusicTest, VersionFiveZeroIsRefusedEvenUnvalidated) {
  W::MusicMapDesc m = RingMap();
  m.minorRev = 0;
  images_.emplace_back(W::WriteMusicMap(m));
  EXPECT_EQ(FENNIC_addmapfile(images_.back().data()), -1);
  for (auto* s : g.pfstates) EXPECT_EQ(s, nullptr);
  EXPECT_EQ(FENNIC_validatemap(images_.back().data(), static_cast<std::uint32_t>(images_.back().size)), -1);
}

// Damaged maps the validator refuses, each with what it breaks.
TEST_F(MusicTest, ValidatorRefusesDamagedMaps) {
  struct Case {
    const char* what;
    std::function<void(W::MusicMapDesc&)> damage;
    std::function<void(std::vector<std::uint8_t>&)> patch;
  };
  auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
  };
  const Case cases[] = {
      {"branch past the last node", [](W::MusicMapDesc& m) { m.nodes[1].branches[0].dstnode = 4; }, nullptr},
      {"part past the last node", [](W::MusicMapDesc& m) { m.nodes[2].partID = 9; }, nullptr},
      {"sample past the table", [](W::MusicMapDesc& m) { m.nodes[3].index = 4; }, nullptr},
      {"track 24", [](W::MusicMapDesc& m) { m.nodes[1].trackID = 24; }, nullptr},
      {"router without table", [](W::MusicMapDesc& m) { m.nodes[1].routerID = 1; }, nullptr},
      {"router to a missing node", [](W::MusicMapDesc& m) { m.routers = {{{1, 7}}}; }, nullptr},
      {"project 4", [](W::MusicMapDesc& m) { m.projectID = 4; }, nullptr},
      {"track starting past the samples", [](W::MusicMapDesc& m) { m.tracks[0].startingsample = 4; }, nullptr},
      {"mapfilelen past the bytes", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 56, static_cast<std::uint32_t>(b.size() + 4)); }},
      {"node offset table past the end", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 20, static_cast<std::uint32_t>(b.size())); }},
      {"event offset table unaligned", nullptr, [&](std::vector<std::uint8_t>& b) { put32(b, 28, 73); }},
      {"actions past the end", nullptr,
       [&](std::vector<std::uint8_t>& b) {
         // The first event's action count (low byte of its word 12).
         const std::uint32_t table = (b[28] << 24) | (b[29] << 16) | (b[30] << 8) | b[31];
         const std::uint32_t event = 4u * ((b[table] << 8) | b[table + 1]);
         b[event + 15] = 200;
       }},
      {"bad magic", nullptr, [](std::vector<std::uint8_t>& b) { b[3] = 'y'; }},
      {"short", nullptr, [](std::vector<std::uint8_t>& b) { b.resize(40); }},
  };
  for (const Case& c : cases) {
    W::MusicMapDesc m = RingMap();
    if (c.damage) c.damage(m);
    std::vector<std::uint8_t> bytes = W::WriteMusicMap(m);
    if (c.patch) c.patch(bytes);
    MapImage image(bytes);
    char message[160] = {};
    EXPECT_EQ(FENNIC_validatemap(image.data(), static_cast<std::uint32_t>(bytes.size()), message, sizeof message), -1)
        << c.what;
    EXPECT_NE(message[0], '\0') << c.what;
  }
  EXPECT_NE(Printed().find("FENNIC map refused"), std::string::npos);
  MapImage good(W::WriteMusicMap(RingMap()));
  EXPECT_EQ(FENNIC_validatemap(good.data(), static_cast<std::uint32_t>(good.size)), 0);
}

TEST_F(MusicTest, LookupsReadTheImage) {
  W::MusicMapDesc m = RingMap();
  W::MusicEventDesc a, b;
  a.eventID = 0x000123;
  b.eventID = 0x010123;
  a.actions = b.actions = {W::MusicWaitTime(kMask0, 5)};
  m.events.push_back(a);
  m.events.push_back(b);
  m.tracks.push_back(W::MusicTrackDesc{});
  m.tracks[1].startingsample = 2;
  ASSERT_EQ(Register(m), 0);
  InProject([&] {
    // Mask 0xFFFF matches both; the later entry of the table wins.
    FENNICEVENT* e = Fennic::FENNICI_getevent(0x000123, 0xFFFF);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->eventID(), 0x010123u);
    EXPECT_EQ(Fennic::FENNICI_getevent(0x000123, 0xFFFFFF)->eventID(), 0x000123u);
    EXPECT_EQ(Fennic::FENNICI_getevent(0x000124, 0xFFFFFF), nullptr);
    // Node numbers below numnodes only.
    EXPECT_NE(Fennic::FENNICI_getnode(3), nullptr);
    EXPECT_EQ(Fennic::FENNICI_getnode(4), nullptr);
    EXPECT_EQ(Fennic::FENNICI_getnode(-1), nullptr);
    EXPECT_EQ(Fennic::FENNICI_gettrackinfo(2), nullptr);
    EXPECT_EQ(Fennic::FENNICI_sampleoffset(0), 0u);  // a marker
    EXPECT_EQ(Fennic::FENNICI_sampleoffset(2), 100u);
    EXPECT_EQ(Fennic::FENNICI_sampleoffset(4), 0u);
    // Track 0 owns samples 0 and 1: (100 - 0) * 128 / 1000 = 12.8 and
    // (180 - 100) * 128 / 800 = 12.8; track 1 only sample 2, with no successor.
    EXPECT_EQ(Fennic::FENNICI_bytesperms(0), 13);
    EXPECT_EQ(Fennic::FENNICI_bytesperms(1), 0);
    EXPECT_EQ(Fennic::FENNICI_bytesperms(5), 0);
  });
  EXPECT_EQ(FENNIC_addnamfile(images_.back().data(), nullptr), -8);
}

TEST_F(MusicTest, TrackNamesAndCreation) {
  ASSERT_EQ(Register(RingMap()), 0);
  ASSERT_EQ(Register(RingMap()), 0);
  char file[] = "music/score.mus";
  EXPECT_EQ(FENNIC_createstreamtrack(kTrack0, file, 300), 0);
  EXPECT_STREQ(Track()->trackname, "1score     ");
  EXPECT_EQ(FENNIC_createstreamtrack(kTrack0, file, 300), -13);
  // The second instance's name starts with 2; it is not the main voice.
  char other[] = "c:\\x/long_name12.mus";
  EXPECT_EQ(FENNIC_createstreamtrack(0x21000001, other, 300), 0);
  EXPECT_STREQ(Track(0, 1)->trackname, "2long      ");
  EXPECT_TRUE(Track(0, 0)->mainvoice);
  EXPECT_FALSE(Track(0, 1)->mainvoice);
  // A handle without instance or track bits.
  EXPECT_EQ(FENNIC_createstreamtrack(0x01000002, file, 300), -8);
  EXPECT_EQ(FENNIC_createstreamtrack(0x11000000, file, 300), -8);
  EXPECT_EQ(FENNIC_numtracks(0x01000000), 1);
  EXPECT_EQ(FENNIC_numtracks(0x03000000), 2);
  // Out of memory for the record.
  alloc_.refuse = true;
  EXPECT_EQ(FENNIC_createstreamtrack(0x11000002, file, 300), -108);
  alloc_.refuse = false;
}

TEST_F(MusicTest, StreamImplementationAsksForTheMapsRate) {
  ASSERT_EQ(Register(RingMap()), 0);
  FakeTrack* imp = StreamTrack(kTrack0, 300, 4);
  ASSERT_NE(imp, nullptr);
  EXPECT_EQ(snd_->lastBytesPerMs, 13);
  EXPECT_FLOAT_EQ(snd_->lastSeconds, 2.0f);
  // Its volume is set at once (127 at a scale of 100 is its own volume).
  EXPECT_TRUE(imp->volumes.empty());
  EXPECT_EQ(FENNIC_createstreamimp(kTrack0, 4, 2.0f), nullptr);  // one implementation a track
  EXPECT_EQ(FENNIC_createstreamimp(0x11000004, 4, 2.0f), nullptr);  // no track
}

TEST_F(MusicTest, StreamBufferFromTheMapIsCapped) {
  W::MusicMapDesc m = RingMap();
  m.samples[1].offset = 0x7FFFFFF;  // an absurd rate
  ASSERT_EQ(Register(m), 0);
  char file[] = "music/score.mus";
  ASSERT_EQ(FENNIC_createstreamtrack(kTrack0, file, 300), 0);
  EXPECT_EQ(FENNIC_createstreamimp(kTrack0, 4, 6.2f), nullptr);
  EXPECT_TRUE(snd_->tracks.empty());
}

}  // namespace
}  // namespace music_test
