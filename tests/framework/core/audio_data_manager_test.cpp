// The audio resources: images written by the project's writers go through the
// audio data manager, which builds their objects and hands banks and modules
// to the game audio layer's stand-in in the order the layer allows.
#include "framework/core/audio_data_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_recording.h"
#include "audio/mixer.h"
#include "audio/ulbo.h"
#include "engine/core/stream.h"
#include "foundation/hash.h"
#include "framework/core/host_file_system.h"
#include "framework/core/message_test_support.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/stream_manager.h"
#include "writers/audio_asset_writer.h"
#include "writers/module_bank_writer.h"

namespace {

using namespace TULM::Framework;
using TULM::Audio::AudioOp;
using TULM::Audio::AudioRecording;
using TULM::Audio::AudioStandIn;
using Bytes = std::vector<std::uint8_t>;
namespace W = quillmoor::writers;

// Each test gets a fresh manager over a counting allocator. Load and Unload play the resource
// manager's part and keep track of every object and every block left over, so TearDown can give
// all of it back and then check that the allocator's counts balance.
class AudioData : public ::testing::Test {
 protected:
  // The recording, the AudioStandIn settings and the audio sub-directory are static and outlive a
  // test, so they are put back before the manager is made.
  void SetUp() override {
    msgtest::OpenRegistry();
    AudioRecording::Clear();
    AudioStandIn::Reset();
    AudioStream::SetAudioSubDir(nullptr);
    manager = new AudioDataManager(&alloc, 32);
  }
  // The order matters: objects are unloaded first, deferred banks are purged next, then the blocks
  // those objects pointed into are freed, and the manager goes last. The allocator's counts mean
  // something only after all four steps.
  void TearDown() override {
    while (!loaded.empty()) {
      // A copy, not a reference: Unload erases this entry from loaded, which would destroy the
      // string it was passed. That erase is also what ends the loop.
      const auto last = loaded.back();
      Unload(last.first, last.second);
    }
    // A bank unloaded while still loading is only listed for deletion, so unloading alone may
    // leave it alive.
    SoundBank::SoundBankPurge();
    // The blocks the resources kept go back after their objects.
    for (const Block& b : blocks) {
      b.allocator->Free(b.data, 0);
      // Each kept block carries a reference to its allocator besides the memory, so both are
      // returned. Without this the reference count checked below would stay above 1.
      b.allocator->Release();
    }
    delete manager;
    AudioStandIn::Reset();
    AudioRecording::Clear();
    EXPECT_EQ(alloc.allocs, alloc.frees) << "every block bound with the manager's allocator went back";
    EXPECT_EQ(1, alloc.refs);
  }

  // Loads image as a resource of the type; resident: used in place from the stream's buffer.
  void* Load(const char* type, const Bytes& image, bool resident = false, guid128_t id = {1, 2, 3, 4}) {
    // The image is copied to the heap and kept for the whole test. Its address stays put when the
    // vector grows, and a resident resource goes on using these bytes after the load returns.
    images.push_back(std::make_unique<Bytes>(image));
    Bytes& bytes = *images.back();
    streams.push_back(std::make_unique<ZwStream>(restest::MemoryStream(bytes)));
    // The id is kept as long as the image, because the load info carries only a pointer to it.
    ids.push_back(std::make_unique<guid128_t>(id));
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pGUID = ids.back().get();
    info.m_typeID = TULM::Common::HashString_SDBM(type);
    info.m_pTypeName = type;
    info.m_pStream = streams.back().get();
    info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
    info.m_flags = resident ? PXD::CResourceHandler::CResourceLoadInfo::kFlagResident : 0;
    void* object = manager->LoadResource(info);
    // What the resource manager does with a block the handler left bound.
    if (info.HoldsData()) {
      if (object != nullptr) {
        // The pointer and its allocator are read before the info is told to let go of them.
        blocks.push_back({info.m_pData, info.m_pAllocator});
        info.OrphanResourceData();
      } else {
        info.ReleaseResourceData();
      }
    }
    // Only objects that exist are listed, so a refused load leaves nothing for TearDown to unload.
    if (object != nullptr) loaded.push_back({type, object});
    return object;
  }
  // Finds the entry by address, not by type or id, so the fixed id here need not match the one
  // given to Load. A second call for the same object finds no entry but still reaches the manager,
  // which the deferred bank test relies on.
  void Unload(const std::string& type, void* data) {
    PXD::CResourceHandler::CResourceUnloadInfo info;
    guid128_t id{1, 2, 3, 4};
    info.m_pGUID = &id;
    info.m_typeID = TULM::Common::HashString_SDBM(type.c_str());
    info.m_pTypeName = type.c_str();
    info.m_pData = data;
    manager->UnloadResource(info);
    for (auto it = loaded.begin(); it != loaded.end(); ++it) {
      if (it->second == data) {
        loaded.erase(it);
        // The erase makes the iterator invalid, so the loop must stop here.
        break;
      }
    }
  }
  // Loads a default configuration, then clears the recording so that a test counts only the calls
  // that follow. A failed assertion returns from this helper only; the calling test runs on.
  void Configure() {
    W::AudioConfigContents config;
    ASSERT_NE(nullptr, Load("AUC", W::WriteAudioConfig(config)));
    AudioRecording::Clear();
  }

  // A block must go back to the allocator it came from, so the two are kept together.
  struct Block {
    void* data;
    KZ::Allocator::IAllocator* allocator;
  };

  restest::CountingAllocator alloc;
  AudioDataManager* manager = nullptr;
  std::vector<std::unique_ptr<Bytes>> images;
  std::vector<std::unique_ptr<ZwStream>> streams;
  std::vector<std::unique_ptr<guid128_t>> ids;
  // Kept in load order and emptied from the back, so TearDown unloads the newest object first.
  std::vector<std::pair<std::string, void*>> loaded;
  std::vector<Block> blocks;
};

TEST_F(AudioData, TheEightTypesAreHandledUnderTheirNameHashes) {
  // The ids are written out as numbers. Were they computed with the hash function, a change to it
  // would alter both sides alike and the test would still pass.
  const std::pair<const char*, std::uint32_t> types[] = {{"MIX", 0x3615B43C}, {"SBK", 0x39030F7C},
                                                         {"SMB", 0x390E1228}, {"MSX", 0x361FB6B2},
                                                         {"AMX", 0x3030FB2C}, {"GNX", 0x33265871},
                                                         {"AUC", 0x3038FD0F}, {"FX", 0x00661992}};
  for (const auto& [name, id] : types) {
    SCOPED_TRACE(name);
    EXPECT_EQ(id, TULM::Common::HashString_SDBM(name));
    const PXD::CResourceTypeInfo* info = PXD::CResourceHandler::FindHandler(id);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(manager, info->m_pHandler);
    EXPECT_EQ(0, info->m_bRequiresNames);
    EXPECT_EQ(2, info->m_unloadDelay);
  }
  // The id matches none of the eight types, so the manager must refuse it without a stream or a
  // size being set.
  PXD::CResourceHandler::CResourceLoadInfo unknown;
  unknown.m_typeID = 0x12345678;
  EXPECT_EQ(nullptr, manager->LoadResource(unknown));
}

TEST_F(AudioData, AConfigurationOfVersion7RegistersCategoriesAndBanksInOrder) {
  W::AudioConfigContents config;
  // The 40-letter name is longer than the 32-byte field, so the image holds 32 letters and no
  // terminator. The reader has to stop at the field's end and not run into the next one.
  config.mixCategories = {{"sfx_weapons", "sfx", "ui_weapons"}, {std::string(40, 'm'), "music", "ui_music"}};
  config.banks = {{"bank_guns", 4096, 2}, {"bank_vo", 8192, 1}};
  ASSERT_NE(nullptr, Load("AUC", W::WriteAudioConfig(config)));
  EXPECT_TRUE(manager->IsConfigured());
  // Two categories and then two banks: entries 0 and 1 are mix channels, 2 and 3 are bank
  // configurations.
  ASSERT_EQ(4u, AudioRecording::Count());
  EXPECT_EQ(AudioOp::MixerAddMixChannel, AudioRecording::At(0).op);
  EXPECT_STREQ("sfx_weapons", AudioRecording::At(0).text);
  // The category's second name reaches the layer as a hash, while the first is passed as text.
  EXPECT_EQ(TULM::Common::HashString_SDBM("sfx"), AudioRecording::At(0).value);
  EXPECT_EQ(std::string(32, 'm'), AudioRecording::At(1).text) << "a full 32-byte field is cut at its end";
  EXPECT_EQ(AudioOp::AddBankConfig, AudioRecording::At(2).op);
  EXPECT_STREQ("bank_guns", AudioRecording::At(2).text);
  EXPECT_EQ(4096u, AudioRecording::At(2).id);
  EXPECT_EQ(2u, AudioRecording::At(2).value);
  EXPECT_STREQ("bank_vo", AudioRecording::At(3).text);
}

TEST_F(AudioData, ConfigurationsThatRegisterNothing) {
  struct Case {
    const char* what;
    std::uint32_t version;
    int categoryCount;
    bool loads;
  } cases[] = {{"version 6", 6, -1, true}, {"a category count past the image", 7, 1000000, true},
               {"a count that wraps 32 bits", 7, 0x2AAAAAAB, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioRecording::Clear();
    W::AudioConfigContents config;
    config.version = c.version;
    config.mixCategories = {{"a", "b", "c"}};
    config.categoryCountOverride = c.categoryCount;
    // Even with an unusable count or version the resource is still created; it only registers no
    // categories.
    EXPECT_EQ(c.loads, Load("AUC", W::WriteAudioConfig(config)) != nullptr);
    EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::MixerAddMixChannel));
  }
}

TEST_F(AudioData, BanksBeforeTheConfigurationAreReadyWithoutReachingTheAudioLayer) {
  // Bank loads are set to be accepted, so the missing load call below can only come from the
  // absent configuration and not from a refusal.
  AudioStandIn::Get().banksLoad = true;
  auto* early = static_cast<SoundBank*>(Load("SBK", Bytes(256, 0xAB)));
  ASSERT_NE(nullptr, early);
  // No completion will ever come for a bank that was not handed over, so it has to count as ready
  // or a waiting caller would never go on.
  EXPECT_TRUE(early->IsReady());
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::SoundLoadBank));

  Configure();
  auto* bank = static_cast<SoundBank*>(Load("SBK", Bytes(256, 0xCD)));
  ASSERT_NE(nullptr, bank);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::SoundLoadBank));
  EXPECT_FALSE(bank->IsReady()) << "ready only when the layer reports the load";

  // The stream manager's poll waits for a loading bank only.
  PXD::CEventId poll;
  PXD::CEventHandler::RegisterMsg(poll, "iMsgVolatileStreamSectionPoll");
  StreamManager::VolatileMessageData data;
  data.pResource = bank;
  data.dataType = "SBK";
  PXD::SendMsg(poll, &data);
  EXPECT_FALSE(data.bComplete);
  // Plays the layer's part: the callback and user data that came with the load request are called
  // back with this bank's handle.
  AudioStandIn::Get().bankCallback(bank->m_hSoundBank, TULM::Audio::BANK_LOAD_COMPLETE,
                                   AudioStandIn::Get().bankUserData);
  EXPECT_TRUE(bank->IsReady());
  EXPECT_EQ(nullptr, bank->m_pBuffer) << "the data goes back once the layer has the bank";
  // The second poll starts from true, so the check below fails if the handler clears the flag for
  // a bank that is ready.
  data.bComplete = true;
  PXD::SendMsg(poll, &data);
  EXPECT_TRUE(data.bComplete);
  // The event id is a local, so its registration is ended before it goes out of scope.
  PXD::CEventHandler::UnRegisterMsg(poll);
}

// Bank loads are not switched on here, so the layer refuses the request. With no callback to wait
// for, the bank is ready immediately and its unload need not be deferred.
TEST_F(AudioData, ARefusedBankIsReadyAtOnceAndUnloadsAtOnce) {
  Configure();
  auto* bank = static_cast<SoundBank*>(Load("SBK", Bytes(64, 1)));
  ASSERT_NE(nullptr, bank);
  EXPECT_TRUE(bank->IsReady());
  Unload("SBK", bank);
  EXPECT_FALSE(SoundBank::IsOnKillList(bank));
}

TEST_F(AudioData, UnloadingABankStillLoadingWaitsForItsCompletionAndThePurge) {
  AudioStandIn::Get().banksLoad = true;
  Configure();
  auto* bank = static_cast<SoundBank*>(Load("SBK", Bytes(128, 7)));
  ASSERT_NE(nullptr, bank);
  // The weak pointer becomes null when the bank is deleted, which lets the test see the deletion
  // without touching freed memory.
  SafePtr<SoundBank> watch(bank);
  // Copied now, so the completion below can be sent without reading the handle from a bank that is
  // being unloaded.
  const std::uint32_t handle = bank->m_hSoundBank;
  Unload("SBK", bank);
  Unload("SBK", bank);  // asked twice: listed once
  ASSERT_TRUE(watch.Get() != nullptr) << "deferred while loading";
  EXPECT_TRUE(SoundBank::IsOnKillList(bank));
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::SoundUnloadBank));

  // The completion moves the bank from the kill list to the purge list and unloads it from the
  // layer. The object itself is not deleted inside the callback but outlives it until the purge.
  AudioStandIn::Get().bankCallback(handle, TULM::Audio::BANK_LOAD_COMPLETE, AudioStandIn::Get().bankUserData);
  EXPECT_FALSE(SoundBank::IsOnKillList(bank));
  EXPECT_TRUE(SoundBank::IsOnPurgeList(bank));
  ASSERT_EQ(1u, AudioRecording::CountOf(AudioOp::SoundUnloadBank));

  TULM::Audio::SystemOpts options;
  AudioManager audio(&alloc, options);
  // The update empties the purge list, which is where the deferred bank is finally deleted.
  audio.Update();
  EXPECT_TRUE(watch.Get() == nullptr) << "deleted at the next update";
}

TEST_F(AudioData, AResidentBankIsAnnouncedAsAVolatileResourceAndKeepsItsData) {
  AudioStandIn::Get().banksLoad = true;
  Configure();
  // Taken after the configuration has loaded, so the comparison covers the bank's load alone.
  const int before = alloc.allocs;
  auto* bank = static_cast<SoundBank*>(Load("SBK", Bytes(64, 3), true));
  ASSERT_NE(nullptr, bank);
  EXPECT_EQ(before, alloc.allocs) << "used in place";
  // With no allocator the bank does not own its bytes, so it has nothing to free when it goes.
  EXPECT_EQ(nullptr, bank->m_pAllocator);
  AudioStandIn::Get().bankCallback(bank->m_hSoundBank, TULM::Audio::BANK_LOAD_FAILED,
                                   AudioStandIn::Get().bankUserData);
  EXPECT_TRUE(bank->IsReady()) << "a failed load is reported complete too";
}

// Only the first word of the id varies, which keeps the ids easy to compare in lookups. The
// priority of 7 is there to be read back from the header that is found.
W::AudioStreamDesc Stream(std::uint32_t id, const char* name, std::uint16_t flags = 0) {
  W::AudioStreamDesc s;
  s.id = guid128_t{id, 0, 0, 0};
  s.name = name;
  s.flags = flags;
  s.priority = 7;
  return s;
}

TEST_F(AudioData, StreamsAreFoundByIdInLoadOrderAndLeaveWithTheirBank) {
  W::AudioStreamBankContents first;
  first.streams = {Stream(10, "alpha"), Stream(20, "shared_first"), Stream(30, "gamma")};
  W::AudioStreamBankContents second;
  // Id 20 is in both banks on purpose: the bank loaded first must win while it is there, and the
  // second bank's entry must show once the first is unloaded.
  second.streams = {Stream(20, "shared_second"), Stream(40, "delta")};
  second.streams[1].subtitleEntries = 3;
  void* a = Load("SMB", W::WriteAudioStreamBank(first));
  void* b = Load("SMB", W::WriteAudioStreamBank(second));
  ASSERT_TRUE(a != nullptr && b != nullptr);

  const struct {
    std::uint32_t id;
    // The last two ids must miss: 5 lies below every id in both banks, and 35 falls between 30 and
    // 40.
    const char* name;
  } finds[] = {{10, "alpha"}, {20, "shared_first"}, {30, "gamma"}, {40, "delta"}, {5, nullptr}, {35, nullptr}};
  for (const auto& f : finds) {
    const AudioStreamAssetHeader* h = manager->FindStreamById(guid128_t{f.id, 0, 0, 0});
    if (f.name == nullptr) {
      EXPECT_EQ(nullptr, h) << f.id;
    } else {
      ASSERT_NE(nullptr, h) << f.id;
      EXPECT_STREQ(f.name, h->streamName);
      EXPECT_EQ(7u, h->priority);
    }
  }
  EXPECT_EQ(3u, manager->FindStreamById(guid128_t{40, 0, 0, 0})->numSubtitleEntries);
  Unload("SMB", a);
  // The same lookup gave shared_first before the unload. Id 10 was only in the bank that left, so
  // it is no longer found.
  EXPECT_STREQ("shared_second", manager->FindStreamById(guid128_t{20, 0, 0, 0})->streamName);
  EXPECT_EQ(nullptr, manager->FindStreamById(guid128_t{10, 0, 0, 0}));
}

TEST_F(AudioData, StreamFileNamesAndOptions) {
  TULM::Framework::SarnFileSystem::m_useBigFiles = false;
  struct Case {
    const char* name;
    bool localised;
    const char* subDir;
    // A 16-letter name stays in the top folder. The 17-letter one goes into a folder named by
    // eight of its own letters, efghijkl, which start at index 4. The sub-directory appears only
    // when the stream is localised and a sub-directory is set; either alone changes nothing.
    const char* expected;
  } cases[] = {
      {"abcdefghijklmnop", false, nullptr, "audiostreams\\abcdefghijklmnop"},
      {"abcdefghijklmnopq", false, nullptr, "audiostreams\\efghijkl\\abcdefghijklmnopq"},
      {"short", true, "fr", "audiostreams\\fr\\short"},
      {"short", false, "fr", "audiostreams\\short"},
      {"short", true, nullptr, "audiostreams\\short"},
  };
  for (const Case& c : cases) {
    AudioStream::SetAudioSubDir(c.subDir);
    char name[128];
    EXPECT_TRUE(AudioStream::BuildStreamFilename(name, sizeof name, c.name, c.localised, false));
    EXPECT_STREQ(c.expected, name) << c.name;
  }
  // The path audiostreams\short takes 18 characters and a terminator, so it cannot fit in 8 bytes.
  // The call must fail and leave an empty string, not a cut path.
  char tiny[8];
  EXPECT_FALSE(AudioStream::BuildStreamFilename(tiny, sizeof tiny, "short", false, false));
  EXPECT_STREQ("", tiny);

  W::AudioStreamDesc desc = Stream(1, "vo_line");
  desc.flags = 0x1F;  // localised, looping, exclusive, spatialised, auto-duck
  desc.fadeInSeconds = 1.5f;
  desc.mixCategory = 0x77;
  desc.streamCategory = 3;
  W::AudioStreamBankContents bank;
  bank.streams = {desc};
  ASSERT_NE(nullptr, Load("SMB", W::WriteAudioStreamBank(bank)));
  TULM::Audio::StreamOpts options;
  ASSERT_TRUE(AudioStream::BuildStreamOpts(options, manager->FindStreamById(desc.id)));
  EXPECT_TRUE(options.looping && options.exclusive && options.autoDuck && options.attnOpts.spatialize);
  // This option is not among the five flags set above, so it shows that they do not spill into
  // their neighbours.
  EXPECT_FALSE(options.attnOpts.azimuthOverride);
  EXPECT_EQ(1.5f, options.fadeInOpts.seconds);
  EXPECT_EQ(0x77u, options.attnOpts.mixCategory);
  EXPECT_EQ(3u, options.streamCategory);
  // A lookup that finds nothing returns null, so its result can be passed straight in and is
  // answered with false.
  EXPECT_FALSE(AudioStream::BuildStreamOpts(options, nullptr));
}

// Describes a module that loads if the layer accepts its bank. The script has to be a real
// interface table because one that cannot be read is refused, and the sound settings have distinct
// values so that each can be recognised when read back.
W::OvrsModuleContents Module() {
  W::OvrsModuleContents m;
  m.bankFile = Bytes(100, 0x11);
  W::InterfaceTableDesc table;
  table.classes = {"engine"};
  m.scriptFile = W::WriteInterfaceTable(table);
  m.doppler = true;
  m.dopplerScale = 0.5f;
  m.maxDistance = 80.0f;
  m.mixCategory = 9;
  return m;
}

TEST_F(AudioData, ModulesLoadOneAtATimeAfterTheConfiguration) {
  // A nonzero bank number makes the layer accept module banks; 0 makes it refuse them.
  AudioStandIn::Get().moduleBank = 5;
  auto* early = static_cast<OvrsModule*>(Load("AMX", W::WriteOvrsModule(Module())));
  ASSERT_NE(nullptr, early);
  EXPECT_FALSE(early->IsLoaded()) << "held until a configuration arrives";
  TULM::Audio::AttnOpts attn;
  // The sound settings can be read while the module is still waiting, since its image is kept
  // until it loads.
  ASSERT_TRUE(early->GetAttnOpts(attn));
  EXPECT_TRUE(attn.doppler);
  EXPECT_EQ(0.5f, attn.dopplerScale);
  EXPECT_EQ(80.0f, attn.maxDistance);
  EXPECT_EQ(9u, attn.mixCategory);

  Configure();
  // This module loads as it is created, while the early one stays unloaded: a configuration does
  // not start modules that came before it. They need an explicit Load.
  auto* first = static_cast<OvrsModule*>(Load("AMX", W::WriteOvrsModule(Module())));
  ASSERT_NE(nullptr, first);
  EXPECT_TRUE(first->IsLoaded());
  EXPECT_EQ(first, OvrsModule::GetPendingLoad()) << "its resident block is not asked for yet";
  EXPECT_EQ(1u, Ulbo::SubscribedTables());
  EXPECT_EQ(nullptr, first->m_pAssetHeader) << "the image went back once loaded";

  EXPECT_FALSE(early->Load()) << "a second module while one is pending";
  // Plays the layer asking for the resident block. The request does not name a module, so the
  // block goes to the one that is pending, and that frees the slot for the next load.
  void* resident = AudioStandIn::Get().moduleAllocate(nullptr, 256, 512);
  ASSERT_NE(nullptr, resident);
  EXPECT_EQ(resident, first->m_pResidentModule);
  EXPECT_EQ(nullptr, OvrsModule::GetPendingLoad());
  EXPECT_EQ(nullptr, OvrsModule::OvrsMalloc(nullptr, 16, 16)) << "nothing pending";
  EXPECT_TRUE(early->Load());
  EXPECT_FALSE(early->Load()) << "already loaded";
  // Gives the early module its block too, so that it is no longer pending when the first one is
  // unloaded.
  AudioStandIn::Get().moduleAllocate(nullptr, 64, 128);

  Unload("AMX", first);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::OvrsRemoveModuleBank));
  // The count was 1 after the first module and 2 after the early one, so unloading the first
  // brings it back to 1.
  EXPECT_EQ(1u, Ulbo::SubscribedTables()) << "the early module's table stays";
}

TEST_F(AudioData, AModuleTheLayerRefusesStaysUnloadedAndBlocksNoOther) {
  Configure();
  const struct {
    const char* what;
    bool damagedScript;
    int bank;
  } cases[] = {{"script refused", true, 5}, {"bank refused", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AudioStandIn::Get().moduleBank = c.bank;
    W::OvrsModuleContents contents = Module();
    if (c.damagedScript) contents.scriptFile = Bytes(40, 0x22);
    auto* module = static_cast<OvrsModule*>(Load("AMX", W::WriteOvrsModule(contents)));
    ASSERT_NE(nullptr, module);
    EXPECT_FALSE(module->IsLoaded());
    // A refused module must give up the pending slot, or no later module could load. The second
    // case depends on this after the first.
    EXPECT_EQ(nullptr, OvrsModule::GetPendingLoad());
  }
}

TEST_F(AudioData, MixesOfVersion9ApplyTheirChannels) {
  // The mixer's channels the mix names; a mix reaches only channels that exist.
  restest::CountingAllocator mixerAllocator;
  TULM::Audio::AMixer mixer;
  // The mixer has its own allocator, so its channels do not enter the counts that TearDown checks
  // on the fixture's.
  ASSERT_TRUE(mixer.Init(&mixerAllocator));
  ASSERT_TRUE(mixer.AddMixChannel("sfx", "", ""));
  ASSERT_TRUE(mixer.AddMixChannel("vo", "", ""));
  const std::uint32_t sfx = TULM::Common::HashString_SDBM("sfx");
  const std::uint32_t vo = TULM::Common::HashString_SDBM("vo");
  W::AudioMixContents contents;
  W::AudioMixChannelDesc ch;
  // The image stores the hash in a signed field; the cast keeps the bits, and the mixer still
  // finds the channel by the unsigned hash.
  ch.mixCategoryHash = static_cast<std::int32_t>(sfx);
  ch.defaultLevel = 0.25f;
  contents.channels = {ch, ch};
  contents.channels[1].mixCategoryHash = static_cast<std::int32_t>(vo);
  auto* mix = static_cast<AudioMix*>(Load("MIX", W::WriteAudioMix(contents), false, guid128_t{0xAA, 0, 0, 1}));
  ASSERT_NE(nullptr, mix);
  ASSERT_NE(nullptr, mix->m_pGuid);
  EXPECT_EQ(0xAAu, mix->m_pGuid->m_data[0]);
  EXPECT_TRUE(mix->AddMix(true));
  ASSERT_EQ(2u, AudioRecording::CountOf(AudioOp::MixerAddChannelOpts));
  // One record is made per channel, in the mix's order. It holds the channel's hash, the first
  // word of the mix's id, and a vector of the level, the replace flag and the microphone flag.
  EXPECT_EQ(sfx, AudioRecording::At(0).id);
  EXPECT_EQ(0xAAu, AudioRecording::At(0).value);
  EXPECT_EQ(0.25f, AudioRecording::At(0).vector[0]);
  EXPECT_EQ(0.0f, AudioRecording::At(0).vector[1]) << "combined";
  EXPECT_EQ(1.0f, AudioRecording::At(0).vector[2]) << "microphone conditional";
  EXPECT_EQ(vo, AudioRecording::At(1).id);
  EXPECT_TRUE(mixer.GetMixChannel(sfx)->m_arrMix[0].m_micLocationConditional);
  EXPECT_TRUE(mix->RemoveMix()) << "the combined layer is withdrawn";
  EXPECT_EQ(2u, AudioRecording::CountOf(AudioOp::MixerRemoveChannelOpts));
  // The layer is not taken out at once but marked to go when its fade has finished.
  EXPECT_TRUE(mixer.GetMixChannel(sfx)->m_arrMix[0].m_popOnFadeComplete);
  EXPECT_TRUE(mix->SetMix());
  // Entries 0 and 1 came from AddMix and 2 and 3 from RemoveMix, so 4 is the first one SetMix
  // makes.
  EXPECT_EQ(1.0f, AudioRecording::At(4).vector[1]) << "replacing";
  EXPECT_FALSE(mixer.AddMixChannel("sfx", "", ""));
  mixer.Shutdown();

  // The same channels under version 8: an object is still made, but it has no channels and no id,
  // so setting it reaches nothing.
  contents.version = 8;
  auto* old = static_cast<AudioMix*>(Load("MIX", W::WriteAudioMix(contents)));
  ASSERT_NE(nullptr, old);
  EXPECT_EQ(0u, old->GetNumChannels());
  EXPECT_EQ(nullptr, old->m_pGuid);
  AudioRecording::Clear();
  old->SetMix();
  EXPECT_EQ(0u, AudioRecording::Count());
}

TEST_F(AudioData, MusicProjectsAudioObjectsAndEffects) {
  W::MusicProjectContents music;
  music.mapFile = Bytes(24, 1);
  music.nameFile = Bytes(10, 2);
  music.mixCategory = 0x55;
  music.musicStreamName = std::string(40, 's');
  auto* project = static_cast<MusicProject*>(Load("MSX", W::WriteMusicProject(music)));
  ASSERT_NE(nullptr, project);
  EXPECT_EQ(std::string(32, 's'), project->GetMusicStreamName());
  EXPECT_EQ(0x55u, project->GetMixCategory());
  // The image is a 48-byte header, the 24 map bytes and then the names, which therefore start at
  // byte 72. Both pointers lead into the image itself, so it must live as long as the project.
  EXPECT_EQ(project->m_pAssetHeader + 48, project->m_pMapfile);
  EXPECT_EQ(project->m_pMapfile + 24, project->m_pNamefile);
  Unload("MSX", project);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::MusicStopAll));

  auto* object = static_cast<VellorObject*>(Load("GNX", W::WriteVellorObject({1, 0x66, Bytes(12, 9)})));
  ASSERT_NE(nullptr, object);
  // The payload starts right after a 16-byte header and is used from the image without a copy.
  EXPECT_EQ(object->m_pAssetHeader + 16, object->m_pData);
  EXPECT_EQ(12u, object->m_dataSize);
  EXPECT_EQ(0x66u, object->m_mixCategory);

  auto* effect = static_cast<DspEffect*>(Load("FX", W::WriteDspEffect({Bytes(20, 4)})));
  ASSERT_NE(nullptr, effect);
  EXPECT_EQ(0.0f, effect->m_effectOutput);
  EXPECT_FALSE(effect->Activate(0.75f)) << "no sound provider to switch the effect on";
  // The value is stored and recorded even though activation fails, so the return value alone does
  // not tell whether the output changed.
  EXPECT_EQ(0.75f, effect->m_effectOutput);
  EXPECT_EQ(0.75f, AudioRecording::At(AudioRecording::Count() - 1).vector[0]);
}

TEST_F(AudioData, DamagedImagesAreRefused) {
  W::AudioStreamBankContents overCount;
  overCount.streams = {Stream(1, "a")};
  // The image claims 50 streams but holds one, so its table would run past the end.
  overCount.countOverride = 50;
  W::MusicProjectContents longMap;
  longMap.mapFile = Bytes(8, 0);
  longMap.mapBytesOverride = 4096;
  W::OvrsModuleContents longScript = Module();
  longScript.scriptSizeOverride = 1 << 20;
  Bytes badHeaderWord = W::WriteAudioMix({});
  badHeaderWord[11] = 0xF0;  // the header offset past the image
  Bytes badStreamOffset = W::WriteAudioStreamBank({1, {Stream(1, "a")}, -1});
  badStreamOffset[24 + 3] = 0xFF;  // the first stream header offset past the image
  W::AudioStreamBankContents subtitled{1, {Stream(1, "a")}, -1};
  subtitled.streams[0].subtitleEntries = 2;
  Bytes subtitlesPastEnd = W::WriteAudioStreamBank(subtitled);
  // The subtitle header {count, list} and its two entries end the image.
  const std::size_t subtitleHeader = subtitlesPastEnd.size() - 8 - 2 * 8;
  // The two entries end the image exactly, so any larger count reads beyond it. Only the count is
  // changed; the list's own position stays valid.
  subtitlesPastEnd[subtitleHeader + 3] = 3;
  Bytes subtitlesWithoutList = W::WriteAudioStreamBank(subtitled);
  // Clears the list word and leaves the count at 2: entries are promised, but there is nowhere to
  // read them from.
  std::fill_n(subtitlesWithoutList.begin() + subtitleHeader + 4, 4, 0);
  const struct {
    const char* type;
    Bytes image;
  } cases[] = {
      {"AUC", Bytes(8, 0)},       {"MIX", Bytes(4, 0)},      {"MIX", badHeaderWord},
      {"SMB", W::WriteAudioStreamBank(overCount)},            {"SMB", badStreamOffset},
      {"SMB", subtitlesPastEnd},                              {"SMB", subtitlesWithoutList},
      {"MSX", W::WriteMusicProject(longMap)},                 {"GNX", Bytes(20, 0)},
      {"FX", Bytes(15, 0)},       {"AMX", Bytes(63, 0)},     {"AMX", W::WriteOvrsModule(longScript)},
  };
  for (const auto& c : cases) {
    // Load also releases the block of a refused image, so TearDown's balance check covers these
    // failures as well.
    EXPECT_EQ(nullptr, Load(c.type, c.image)) << c.type;
  }
  // A refused stream bank must not stay registered, since lookups by id would go on searching it.
  EXPECT_EQ(0u, manager->GetNumStreamBanks());
}

}  // namespace
