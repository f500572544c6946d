// The dialog tree manager over a stream manager and a disc of tree streams
// written by the project's writers: characters asking for one tree share its
// stream and are each told when it is in (at once when it is in already),
// the lock passes from character to character with one waiting request per
// character, the locked stream is never the one unloaded when the mappings
// run out, and a stream the stream manager unloads takes its mapping with
// it.
#include "modules/dialog/dialog_tree_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "framework/core/resource_test_support.h"
#include "framework/core/world_stream_format.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/dialog/dialog_tree_resource_handler.h"
#include "modules/npc/npc.h"
#include "writers/attribute_packet_writer.h"
#include "writers/dialog_tree_writer.h"
#include "writers/embedded_asset_writer.h"
#include "writers/engine_chunk_writer.h"
#include "../../engine/core/engine_fixture.h"
#include "../../framework/core/stream_test_support.h"

namespace {

using namespace TULM::Modules;
namespace WW = quillmoor::writers;
using streamtest::Bytes;

class TreeManager : public streamtest::StreamFixture {
 protected:
  void SetUp() override {
    // Characters are entities: the engine is open under them.
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    StreamFixture::SetUp();
    // The handler is created before the manager and outlives it in TearDown, since trees are still
    // being unloaded after the manager has gone.
    handler = std::make_unique<DialogTreeResourceHandler>(&treeAlloc);
    manager = std::make_unique<DialogTreeManager>();
  }
  void TearDown() override {
    manager.reset();
    npcs.clear();
    // Unloading takes several updates, so the streams are pumped until none is active or on its
    // way out. Only then may the handler be destroyed.
    Pump([&] { return sm_->GetNumActiveStreams() == 0 && sm_->GetNumUnloadingStreams() == 0; }, 2000);
    sm_->Purge();
    handler.reset();
    StreamFixture::TearDown();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }

  // A stream "trees/NAME.str" holding one dialog tree with `lines` lines.
  std::string TreeStream(const std::string& name, int lines = 1) {
    WW::DialogTreeContents contents;
    contents.nodes.resize(1);
    contents.nodes[0].name = "hello";
    contents.nodes[0].type = TULM::DialogTreeFormat::kVoiceOverNode;
    // The number of lines lets a test recognise its tree after loading: three lines here are read
    // back as three voice-overs.
    contents.nodes[0].lines.resize(static_cast<std::size_t>(lines));
    Bytes tree;
    std::string error;
    EXPECT_TRUE(WW::WriteDialogTree(contents, &tree, &error)) << error;
    ::writers::EmbeddedAsset asset;
    asset.name = name;
    // The running counter gives each tree written in a test its own id.
    asset.id = TULM::Common::guid128_t(0xD1A, 0, 0, static_cast<std::uint32_t>(streams++));
    asset.typeName = TULM::DialogTreeFormat::kTypeName;
    asset.data = tree;
    ::writers::EngineChunkWriter w;
    // The tree is wrapped in layers: its bytes become the data of an embedded asset, the asset the
    // payload of a chunk, and the chunk a stored section of the stream file.
    w.Chunk(TULM::Framework::WorldStreamFormat::kChunkEmbeddedAsset, ::writers::BuildEmbeddedAssetPayload(asset));
    WW::StreamFileDesc desc;
    desc.sections.push_back(WW::StoredSection(w.Data()));
    const std::string file = "trees/" + name + ".str";
    WriteStream(file, desc);
    return file;
  }
  // The returned reference stays good as more characters are added, because the vector holds
  // pointers and growing it does not move the NPCs. It ends when the entry is popped. The instance
  // id is taken from the current count, so the first character gets 0 and the second 1.
  NPC& Character() {
    WW::ChunkedPacketWriter w("NPC");
    w.InstanceId({0xC0, 0, 0, static_cast<std::uint32_t>(npcs.size())});
    // The packet is bound to these bytes, so both are kept on the heap for the whole test instead
    // of ending with this function.
    images.push_back(std::make_unique<Bytes>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    npcs.push_back(std::make_unique<NPC>(*packets.back()));
    return *npcs.back();
  }
  // Pumps the streams until the manager lists the name as loaded, and passes on whether that
  // happened.
  bool Loaded(const String& name) {
    return Pump([&] { return manager->IsLoaded(name) != nullptr; });
  }

  ZwMemoryFunctions memory_{};
  int display_ = 0;
  // Declared before the handler that is given its address, so it is destroyed after it.
  streamtest::CountingAllocator treeAlloc;
  std::unique_ptr<DialogTreeResourceHandler> handler;
  std::unique_ptr<DialogTreeManager> manager;
  std::vector<std::unique_ptr<Bytes>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::unique_ptr<NPC>> npcs;
  int streams = 0;
};

TEST_F(TreeManager, CharactersShareATreeAndAreEachToldWhenItIsIn) {
  const String shop(TreeStream("shop", 3).c_str());
  NPC& a = Character();
  NPC& b = Character();
  manager->RequestDialogTreeLoad(shop, &a, false);
  manager->RequestDialogTreeLoad(shop, &b, false);
  ASSERT_EQ(manager->m_loadPendingStreams.size(), 1u) << "one mapping for both";
  // Looked up before any pumping, since the mapping leaves the pending list once the stream is in.
  StreamMapping* m = manager->IsLoadPending(shop);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_interestedNPCs.size(), 2u);
  ASSERT_TRUE(Loaded(shop));
  ASSERT_NE(a.m_pDialogTree, nullptr);
  EXPECT_EQ(a.m_pDialogTree, b.m_pDialogTree);
  EXPECT_EQ(a.m_pDialogTree->GetNode(0)->Variations()->m_numVoiceOvers.get(), 3u);
  EXPECT_TRUE(manager->m_loadPendingStreams.empty());

  NPC& c = Character();
  // No pumping follows this request: the stream is already loaded, so the tree has to be set
  // within the call.
  manager->RequestDialogTreeLoad(shop, &c, false);
  EXPECT_EQ(c.m_pDialogTree, a.m_pDialogTree) << "told at once";
  manager->RequestDialogTreeUnload(shop, &c);
  EXPECT_EQ(c.m_pDialogTree, nullptr);
  // Three characters were interested and only c withdrew, leaving a and b.
  EXPECT_EQ(manager->IsLoaded(shop)->m_interestedNPCs.size(), 2u);
  EXPECT_NE(manager->IsLoaded(shop), nullptr) << "the stream stays";
}

TEST_F(TreeManager, TheLockPassesOnWithOneWaitingRequestPerCharacter) {
  const String first(TreeStream("first").c_str());
  const String second(TreeStream("second").c_str());
  NPC& a = Character();
  NPC& b = Character();
  // The lock is granted at once, before the stream has loaded.
  manager->LockAndLoad(first, &a);
  EXPECT_TRUE(manager->DoesNPCHaveLock(&a));
  manager->LockAndLoad(first, &a);
  EXPECT_TRUE(manager->m_queuedLockRequests.IsEmpty()) << "the holder asking again";
  // The lock is held by a, so this request is queued and its stream is not asked for until the
  // lock comes free.
  manager->LockAndLoad(second, &b);
  manager->LockAndLoad(second, &b);
  EXPECT_EQ(manager->m_queuedLockRequests.Size(), 1) << "asked twice, waiting once";
  EXPECT_FALSE(manager->DoesNPCHaveLock(&b));
  EXPECT_EQ(manager->IsLoadPending(second), nullptr) << "a waiting request loads nothing yet";
  ASSERT_TRUE(Loaded(first));
  EXPECT_NE(a.m_pDialogTree, nullptr);
  // Unlocking does two things in the same call: it hands the lock to the first waiting character
  // and starts the load of the tree that character asked for.
  manager->Unlock(&a);
  EXPECT_TRUE(manager->DoesNPCHaveLock(&b));
  EXPECT_TRUE(manager->m_queuedLockRequests.IsEmpty());
  ASSERT_TRUE(Loaded(second));
  EXPECT_NE(b.m_pDialogTree, nullptr);
  // A waiting character deleted before its turn is skipped.
  NPC& c = Character();
  manager->LockAndLoad(first, &c);
  // Deletes c while its request is waiting behind b's lock. The reference c must not be used after
  // this.
  npcs.pop_back();
  // Called by the holder, this gives up the lock itself. The only request left belongs to the
  // deleted character, so it is discarded and no stream remains locked.
  manager->CancelLockRequest(&b);
  EXPECT_EQ(manager->m_lockedStream, 0u);
  EXPECT_TRUE(manager->m_queuedLockRequests.IsEmpty());
}

TEST_F(TreeManager, WhenTheMappingsRunOutTheLockedStreamStays) {
  std::vector<String> names;
  // One more stream than there are mappings, so that the last request has to push another out.
  for (int i = 0; i <= DialogTreeManager::kNumMappings; ++i)
    names.emplace_back(TreeStream("tree" + std::to_string(i)).c_str());
  NPC& holder = Character();
  manager->LockAndLoad(names[0], &holder);
  std::vector<NPC*> others;
  // Starts at 1 because the holder's stream already occupies a mapping. Together they fill the
  // table exactly.
  for (int i = 1; i < DialogTreeManager::kNumMappings; ++i) {
    others.push_back(&Character());
    manager->RequestDialogTreeLoad(names[static_cast<std::size_t>(i)], others.back(), false);
  }
  // Streams may be pending or loaded, and both kinds take up a mapping, so the two lists are
  // added.
  EXPECT_EQ(manager->m_loadPendingStreams.size() + manager->m_loadedStreams.size(),
            static_cast<std::size_t>(DialogTreeManager::kNumMappings));
  EXPECT_EQ(manager->GetFreeStreamMapping(), nullptr);
  // No character is near the player: all are equally far, the earliest
  // stream not locked goes.
  NPC& late = Character();
  // With no mapping free, one is reclaimed inside this call: names[0] is passed over as locked,
  // and names[1], the next oldest, goes.
  manager->RequestDialogTreeLoad(names.back(), &late, false);
  EXPECT_NE(manager->IsLoadPending(names[0]), nullptr) << "the locked stream";
  EXPECT_EQ(manager->IsLoadPending(names[1]), nullptr);
  EXPECT_NE(manager->IsLoadPending(names.back()), nullptr);
  EXPECT_TRUE(manager->DoesNPCHaveLock(&holder));
  // Pumping now shows that both the newcomer and the locked stream really load, not merely that
  // they are listed.
  ASSERT_TRUE(Loaded(names.back()));
  ASSERT_TRUE(Loaded(names[0]));
  EXPECT_NE(holder.m_pDialogTree, nullptr);
  // This character had asked for names[1], which was dropped before its tree was delivered.
  EXPECT_EQ(others[0]->m_pDialogTree, nullptr);
}

TEST_F(TreeManager, AStreamUnloadedElsewhereTakesItsMappingAndTheLock) {
  const String first(TreeStream("first").c_str());
  const String second(TreeStream("second").c_str());
  NPC& a = Character();
  NPC& b = Character();
  manager->LockAndLoad(first, &a);
  manager->LockAndLoad(second, &b);
  ASSERT_TRUE(Loaded(first));
  ASSERT_NE(a.m_pDialogTree, nullptr);
  // The handle is copied now because the mapping that holds it disappears with the stream, and the
  // last check still needs it.
  const std::uint32_t handle = manager->IsLoaded(first)->m_streamHandle;
  // Goes straight to the stream manager, so the dialog tree manager learns of it only through the
  // unload itself.
  ASSERT_TRUE(sm_->Unload(handle));
  ASSERT_TRUE(Pump([&] { return manager->IsLoaded(first) == nullptr; }));
  EXPECT_EQ(a.m_pDialogTree, nullptr) << "told of the unload";
  // The one mapping left is for the second stream, whose load began when the lock passed to b.
  EXPECT_EQ(manager->m_loadPendingStreams.size() + manager->m_loadedStreams.size(), 1u);
  EXPECT_TRUE(manager->DoesNPCHaveLock(&b)) << "the lock passed on";
  EXPECT_EQ(handler->GetDialogTree(handle), nullptr) << "the unloaded tree left the cache";
}

}  // namespace
