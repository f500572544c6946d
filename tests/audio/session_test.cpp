// Sessions: sound data regions from bank configurations, writer-built sound
// bank assets loaded as sessions, script and instrument lookups, and damaged
// assets refused without using up the pool.
#include "audio/session_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/audio_system_fixture.h"
#include "audio/voice.h"
#include "audio/ulbo_fixture.h"
#include "foundation/hash.h"
#include "sound/module_bank.h"
#include "sound/module_bank_format.h"
#include "sound/sound_fixture.h"
#include "writers/module_bank_writer.h"
#include "writers/sound_bank_asset_writer.h"
#include "writers/sound_bank_writer.h"

namespace {

using namespace TULM::Audio;
namespace W = quillmoor::writers;

// Builds sound bank and module bank images with the writers, loads them as sessions and checks
// what the session manager stores, finds and gives back. The order is fixed: bank configurations
// are added, InitSessionPool turns them into data regions, and only then are assets loaded. Some
// tests load through SoundManager, which returns a handle, and others call LoadBankAsset on the
// manager to get the session itself. Each failed load must leave the session count as it was.
// Sessions still open at the end are released by the fixture's shutdown.
constexpr std::uint32_t Hash(const char* s) { return TULM::Common::HashString_SDBM(s); }

// Describes a small valid asset that tests then bend in one place: two instruments in one bank and
// one emitter for each. The lookups below rely on the order, since ui_blip is track 0 and footstep
// is track 1.
W::SoundBankAssetDesc TwoScripts() {
  W::SoundBankAssetDesc d;
  W::SessionInstrumentDesc blip;
  blip.id = 0x100;
  blip.tones = {{0, 1.0f}, {1, 0.5f}};
  W::SessionInstrumentDesc step;
  step.id = 0x200;
  step.tones = {{2, 1.0f}};
  d.banks = {{{blip, step}}};
  W::SessionEmitterDesc a;
  a.name = "ui_blip";
  a.instrument = 0x100;
  // This is one variation of two commands, while the footstep below has two variations of one
  // command each. The first number of a command is its delta time.
  a.variations = {{{0, 1, 0, 0}, {10, 2, 0, 0}}};
  W::SessionEmitterDesc b;
  b.name = "footstep";
  b.instrument = 0x200;
  b.variations = {{{0, 1, 0, 0}}, {{5, 1, 0, 0}}};
  d.emitters = {a, b};
  // A sound library bank the provider accepts.
  W::SoundBankDesc bank;
  W::SoundTimbreDesc timbre;
  timbre.channels = {std::vector<std::int16_t>(16, 100)};
  timbre.rendermode = 0x0004;
  // The tones above name bank elements 0, 1 and 2, so the bank needs three patches.
  for (int i = 0; i < 3; ++i) bank.patches.push_back(W::SoundPatchDesc{{timbre}});
  d.bankImage = W::WriteSoundBank(bank);
  // The slot mechanism compares this size with the regions: 50000 bytes fit into 64 KB and into
  // 100 KB.
  d.managedSize = 50000;
  return d;
}

class SessionTest : public audio_test::AudioSystemTest {
 protected:
  // Loads an asset through the sound manager from console memory, where the
  // library reads bank images.
  static std::uint32_t LoadAsset(const std::vector<std::uint8_t>& asset, const BankLoadOpts& opts = {}) {
    // An empty asset is passed as a null pointer with size 0, so nothing is copied for it.
    void* image = asset.empty() ? nullptr : sound_test::ArenaCopy(asset);
    return SoundManager::LoadBank(image, static_cast<std::uint32_t>(asset.size()), opts);
  }
  ASessionManager& S() { return *ASessionManager::GetSingletonPtr(); }
  // Takes pairs of size in kilobytes and quantity. They only become regions at the next
  // InitSessionPool, which works from the configurations added since the previous call.
  void Configure(std::vector<std::pair<std::uint32_t, std::uint32_t>> configs) {
    for (const auto& [size, quantity] : configs) {
      AudioConfigBankAssetHeader c{};
      std::snprintf(c.bankName, sizeof c.bankName, "bank%u", size);
      c.size = size;
      c.quantity = quantity;
      // A failed ASSERT leaves just this helper, so the calling test would go on with fewer
      // configurations.
      ASSERT_TRUE(System::AddBankConfig(&c));
    }
  }
};

class SlotSessionTest : public SessionTest {
 protected:
  // The flag is set in the constructor because SetUp copies it into the options before Init;
  // setting it in a test body would come too late.
  SlotSessionTest() { slots_ = true; }
};

TEST_F(SessionTest, RegionsFollowTheConfigurations) {
  Configure({{100, 2}, {10, 1}});
  ASSERT_TRUE(System::InitSessionPool());
  const SoundDataRegion* r = S().Pool().dataNodes;
  // Regions are laid end to end: two of 100 * 1024 bytes start at 0 and 102400, and the one of 10
  // * 1024 follows at 204800.
  const int expected[3][2] = {{0, 102400}, {102400, 102400}, {204800, 10240}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], r[i].soundDataAddr) << i;
    EXPECT_EQ(expected[i][1], r[i].soundDataSize) << i;
  }
  // A size of -1 marks the first entry after the regions in use.
  EXPECT_EQ(-1, r[3].soundDataSize);
  Configure({{7, 0}});
  EXPECT_FALSE(System::InitSessionPool()) << "all quantities 0";
  // The pointer taken earlier still reads the old layout, so a refused setup does not disturb the
  // regions.
  EXPECT_EQ(102400, r[1].soundDataSize) << "regions kept";
  Configure({{1, 40}});
  EXPECT_TRUE(System::InitSessionPool()) << "stops at 30 regions";
  // Forty regions are asked for but the table holds 30, so the last has index 29 and starts at 29
  // * 1024 = 29696.
  EXPECT_EQ(29 * 1024, r[29].soundDataAddr);
}

TEST_F(SlotSessionTest, SlotMechanismTakesTheTightestRegion) {
  // The larger region comes first on purpose: taking the first that fits would give 102400 bytes,
  // while the tightest fit for 50000 is 65536.
  Configure({{100, 1}, {64, 1}});
  ASSERT_TRUE(System::InitSessionPool());
  const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(TwoScripts());
  Session* s = S().LoadBankAsset(asset.data(), static_cast<std::uint32_t>(asset.size()));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(65536, s->pSoundDataRegion->soundDataSize);
  EXPECT_TRUE(S().FreeSession(s));
}

TEST_F(SessionTest, ScriptsAreFoundByIdAndByName) {
  Configure({{100, 2}});
  ASSERT_TRUE(System::InitSessionPool());
  const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(TwoScripts());
  bool called = false;
  BankLoadOpts opts;
  opts.pUserData = &called;
  // The lambda captures nothing, so it can serve as a plain function pointer, and the flag reaches
  // it through pUserData. The flag is checked right after the load, so the callback has to run
  // before LoadBank returns.
  opts.cbFunc = [](std::uint32_t, BankLoadStatus status, void* user) {
    *static_cast<bool*>(user) = status == BANK_LOAD_COMPLETE;
  };
  const std::uint32_t handle = LoadAsset(asset, opts);
  ASSERT_NE(0u, handle);
  EXPECT_TRUE(called);
  Session* session = S().FindSession(handle);
  ASSERT_NE(nullptr, session);
  EXPECT_TRUE(session->IsProcessed()) << "runtimeFlags bit 0";

  // Starting from 9 shows that a successful lookup writes the type.
  std::uint8_t type = 9;
  Session* found = nullptr;
  const std::uint32_t h = Hash("footstep");
  const TULM::Common::guid128_t fileId{h, h, h, h};  // an id made from the file name: key 2 x hash
  Emitter* byId = S().FindAudioScript(fileId, type, &found);
  ASSERT_NE(nullptr, byId);
  EXPECT_EQ(h, byId->templateID.get());
  EXPECT_EQ(session, found);
  EXPECT_EQ(0, type);
  Emitter* byName = S().FindAudioScript(Hash("ui_blip"), type, &found);
  ASSERT_NE(nullptr, byName);
  EXPECT_EQ(Hash("ui_blip"), byName->templateID.get());
  EXPECT_EQ(nullptr, S().FindAudioScript(Hash("nothing"), type, &found));
  EXPECT_EQ(nullptr, S().FindAudioScript(TULM::Common::guid128_t{0, 0, 0, 0}, type, &found)) << "key 0";

  // Instruments and tones by index.
  Instrument* blip = S().FindInstrument(*session, 0x100);
  ASSERT_NE(nullptr, blip);
  EXPECT_EQ(2, blip->ntones.get());
  EXPECT_EQ(1, Instrument_GetTone(blip, 1)->bankElementID.get());
  // The instrument has two tones, so index 2 is one past the end and gives null instead of reading
  // further.
  EXPECT_EQ(nullptr, Instrument_GetTone(blip, 2));
  EXPECT_EQ(nullptr, S().FindInstrument(*session, 0x300));
  EXPECT_EQ(nullptr, S().FindInstrument(*session, 0));
  // Track 0 already holds the instrument's address, so playing the script needs no search by id.
  EXPECT_EQ(blip, session->tables.trackInstruments[0]);
  ASSERT_NE(nullptr, session->tables.trackCmds[1]);
  // The commands of a track lie in one array, variation after variation. Variation 0 of the
  // footstep has a single command, so index 1 is the first of variation 1, with delta time 5.
  EXPECT_EQ(5, session->tables.trackCmds[1][1].deltime.get()) << "variation 1's command";

  // While a session is being freed (flushed), a script is found by name but not by id.
  session->flushed = true;
  EXPECT_NE(nullptr, S().FindAudioScript(Hash("footstep"), type, &found));
  EXPECT_EQ(nullptr, S().FindAudioScript(fileId, type, &found));
  // The mark was set by hand, so it is taken back before the bank is unloaded in the ordinary way.
  session->flushed = false;
  EXPECT_TRUE(SoundManager::UnloadBank(handle));
  EXPECT_EQ(0u, S().NumSessions());
}

TEST_F(SessionTest, ThirtySessionsAtMostAndIdsAreUnique) {
  // With the slot mechanism off, regions of 1 KB do not stop this asset from loading although its
  // managed size is 50000.
  Configure({{1, 30}});
  ASSERT_TRUE(System::InitSessionPool());
  // Sessions only: the sound library holds fewer banks than the pool does.
  const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(TwoScripts());
  const auto size = static_cast<std::uint32_t>(asset.size());
  std::vector<Session*> sessions;
  for (int i = 0; i < 30; ++i) {
    sessions.push_back(S().LoadBankAsset(asset.data(), size));
    ASSERT_NE(nullptr, sessions.back());
    if (i > 0) {
      // Each id is compared with the one before it, as all 30 sessions come from the same bytes
      // and only the load tells them apart.
      EXPECT_NE(sessions[i - 1]->Guid(), sessions.back()->Guid());
    }
  }
  EXPECT_EQ(nullptr, S().LoadBankAsset(asset.data(), size));
  EXPECT_TRUE(S().FreeSession(sessions[3]));
  // The place freed by session 3 is enough for one more load. Thirty sessions are open when the
  // test ends, and the shutdown has to release them all.
  EXPECT_NE(nullptr, S().LoadBankAsset(asset.data(), size));
}

TEST_F(SessionTest, DamagedAssetsFailAndGiveTheirSessionBack) {
  Configure({{100, 30}});
  ASSERT_TRUE(System::InitSessionPool());
  struct Case {
    const char* what;
    W::SoundBankAssetDesc desc;
    // Zero can mean "all" because no case wants an asset of no bytes.
    std::size_t cut;  // bytes kept, 0 = all
  };
  std::vector<Case> cases;
  cases.push_back({"short header", TwoScripts(), 20});
  cases.push_back({"cut session header", TwoScripts(), 200});
  auto d = TwoScripts();
  // The largest signed 32-bit value: any offset added to it in signed 32-bit arithmetic would
  // overflow, so the size must be refused before it is used in a sum.
  d.sessionHeaderSizeOverride = 0x7FFFFFFF;
  cases.push_back({"session header size", d, 0});
  d = TwoScripts();
  // The asset holds two emitters; trusting 1000 would read far past the end of the data.
  d.emitterCountOverride = 1000;
  cases.push_back({"emitter count", d, 0});
  d = TwoScripts();
  d.emitPoolSizeOverride = 0x10000000;
  cases.push_back({"emitter pool size", d, 0});
  d = TwoScripts();
  // This offset is 2^32 - 256. Added in 32 bits to an image size of 256 or more it wraps to a
  // small number, so a check on the plain sum would let it pass.
  d.dataOffsetOverride = 0xFFFFFF00u;
  cases.push_back({"bank image offset", d, 0});
  d = TwoScripts();
  // The bank defines 0x100 and 0x200 only, so the emitter's instrument cannot be resolved and the
  // whole load fails.
  d.emitters[1].instrument = 0x999;
  cases.push_back({"unknown instrument", d, 0});
  d = TwoScripts();
  d.banks.clear();
  cases.push_back({"no instrument banks", d, 0});
  // The second round repeats the same failures, so anything kept from the first would show up in
  // the session count.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(c.desc);
      if (c.cut != 0) asset.resize(c.cut);
      EXPECT_EQ(0u, LoadAsset(asset)) << c.what;
      EXPECT_EQ(0u, S().NumSessions()) << c.what;
    }
  }
  // The size claims 100 bytes, so it is the null pointer alone that must be refused.
  EXPECT_EQ(0u, SoundManager::LoadBank(nullptr, 100, {}));
  const std::vector<std::uint8_t> good = W::WriteSoundBankAsset(TwoScripts());
  EXPECT_NE(0u, LoadAsset(good))
      << "the failures used up nothing";
}

TEST_F(SessionTest, ALookupTableOfOneEntryFindsItsKeyOnly) {
  Configure({{100, 1}});
  ASSERT_TRUE(System::InitSessionPool());
  W::SoundBankAssetDesc d;
  W::SessionEmitterDesc only;
  only.name = "only";
  only.key = 0x1000;
  // The descriptor has no instrument bank and its emitter is given no instrument, and it still
  // loads. Missing banks are refused above because those emitters name instruments.
  d.emitters = {only};
  const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(d);
  Session* s = S().LoadBankAsset(asset.data(), static_cast<std::uint32_t>(asset.size()));
  ASSERT_NE(nullptr, s);
  // The keys are one below, equal to, one above and far above the stored 0x1000, so a search that
  // settles for the nearest entry would be caught.
  for (std::uint32_t key : {0x0FFFu, 0x1000u, 0x1001u, 0xFFFFFFFFu}) {
    std::uint8_t type = 0;
    // The session output is passed as null, so a caller that only wants the script may leave it
    // out.
    const bool found = S().FindAudioScript(TULM::Common::guid128_t{key, 0, 0, 0}, type, nullptr) != nullptr;
    EXPECT_EQ(key == 0x1000u, found) << key;
    EXPECT_EQ(key == 0x1000u, ASessionManager::LookupResource(key, *s, 0) != nullptr) << key;
  }
  EXPECT_EQ(nullptr, ASessionManager::LookupResource(0x1000u, *s, 2)) << "no third table";
  EXPECT_TRUE(S().FreeSession(s));
}

TEST_F(SessionTest, NoneMarkerAndProcessingOnce) {
  Configure({{100, 1}});
  ASSERT_TRUE(System::InitSessionPool());
  auto d = TwoScripts();
  d.emitters[0].instrument = SessionFormat::kNoInstrumentAlt;  // a track without instrument resolves
  const std::vector<std::uint8_t> asset = W::WriteSoundBankAsset(d);
  Session* s = S().LoadBankAsset(asset.data(), static_cast<std::uint32_t>(asset.size()));
  ASSERT_NE(nullptr, s);
  // The marker resolves to the shared NoInstrument() object and not to null, so code can tell a
  // track without an instrument from one that was not resolved.
  EXPECT_EQ(NoInstrument(), s->tables.trackInstruments[0]);
  const std::uint32_t guid = s->Guid();
  // The call reports success without doing the work twice; a second conversion would start from
  // fields that are already converted, and the id could change.
  EXPECT_TRUE(S().ProcessHeader(*s)) << "a processed header is not converted again";
  EXPECT_EQ(guid, s->Guid());
  EXPECT_EQ(nullptr, S().FindSession(0));
  EXPECT_TRUE(S().FreeSession(s));
  EXPECT_FALSE(S().FreeSession(nullptr));
}

// An audio module bank: a writer-built bank of one module, in console memory.
std::vector<std::uint8_t> ModuleBank() {
  W::InterfaceTableDesc table;
  table.classes = {"engine"};
  // The bytes are static so that the pointer given to Subscribe is still valid after this function
  // returns.
  static std::vector<std::uint8_t> tableBytes;
  tableBytes = W::WriteInterfaceTable(table);
  EXPECT_EQ(Ulbo::System::Subscribe(tableBytes.data()), 0);
  W::ModuleDesc m;
  m.className = "engine";
  m.components.assign(16, 0);
  // The layout is worked out before the program is filled in, because the program entry needs the
  // place of the components.
  const W::ModuleLayout l = W::LayoutModule(m);
  m.program = {{snd_module::kUpdateDestroy, l.components}};
  W::ModuleBankDesc d;
  d.modules = {m};
  return W::WriteModuleBank(d);
}

// The callback given to LoadModule supplies the resident block. This one returns the loaded block
// itself, so the module stays where it is, and the one below returns null to act out a failed
// allocation.
void* InPlace(void* block, std::int32_t, std::int32_t) { return block; }
void* NoRoom(void*, std::int32_t, std::int32_t) { return nullptr; }

// A module bank lives in a module session that holds a region for it: the
// session carries the module's handle until the bank is removed; a bank the
// validator refuses, or one no region can hold, takes no session and loads
// nothing; one the library refuses gives its session back.
TEST_F(SlotSessionTest, ModuleBanksLoadAsModuleSessionsWithTheirRegion) {
  // One region of 8 * 1024 = 8192 bytes is the only one, so a second module has nowhere to go
  // until the first is removed.
  Configure({{8, 1}});
  ASSERT_TRUE(System::InitSessionPool());
  const std::vector<std::uint8_t> bytes = ModuleBank();
  ASSERT_LT(bytes.size(), 8u * 1024);
  void* block = sound_test::ArenaCopy(bytes);
  const auto size = static_cast<std::uint32_t>(bytes.size());
  const int handle = Ovrs::LoadModule(block, nullptr, 0, &InPlace, size);
  ASSERT_GT(handle, 0);
  Session* session = S().LookupOvrsSession(handle);
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(SESSION_TYPE_OVRSMODULE, session->sessionType);
  EXPECT_EQ(nullptr, session->pSessionHeader) << "a module session has no header storage";
  ASSERT_NE(nullptr, session->pSoundDataRegion);
  EXPECT_TRUE(session->pSoundDataRegion->claimed);
  EXPECT_EQ(8 * 1024, session->pSoundDataRegion->soundDataSize);
  EXPECT_EQ(1, SNDOVRS_numbanks());
  // The refusal must not disturb the loaded module: one session is still there, and its handle can
  // be removed below.
  EXPECT_EQ(0, Ovrs::LoadModule(block, nullptr, 0, &InPlace, size)) << "the one region is taken";
  EXPECT_EQ(1u, S().NumSessions());
  EXPECT_TRUE(Ovrs::RemoveModuleBank(handle));
  EXPECT_EQ(nullptr, S().LookupOvrsSession(handle));
  EXPECT_EQ(0u, S().NumSessions());
  EXPECT_EQ(0, SNDOVRS_numbanks());
  // The handle is spent after the first removal, so a second one finds no session and returns
  // false.
  EXPECT_FALSE(Ovrs::RemoveModuleBank(handle));

  // The region is free again here, so the null block is the sole reason for the failure.
  EXPECT_EQ(0, Ovrs::LoadModule(block, nullptr, 0, &NoRoom, size)) << "no resident block";
  EXPECT_EQ(0u, S().NumSessions());
  std::vector<std::uint8_t> big(9 * 1024, 0);
  // The large image begins with the valid bank and is padded with zeros, so its size of 9216 bytes
  // against a region of 8192 is what differs from the load that worked.
  std::copy(bytes.begin(), bytes.end(), big.begin());
  EXPECT_EQ(0, Ovrs::LoadModule(sound_test::ArenaCopy(big), nullptr, 0, &InPlace, 9 * 1024)) << "no region holds it";
  // One byte less than the real size is enough to be refused, although the block in memory is
  // complete.
  EXPECT_EQ(0, Ovrs::LoadModule(block, nullptr, 0, &InPlace, size - 1)) << "shorter than the bank says: refused";
  EXPECT_EQ(0u, S().NumSessions());
  EXPECT_EQ(0, SNDOVRS_numbanks());
}

}  // namespace
