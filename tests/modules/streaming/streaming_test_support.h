#pragma once
// A stream manager over a writer-made disc whose table of contents lists a
// parent stream, a child of it and two free streams; a simulation manager
// for the sim-group overrides; the logic toolkit for pauses; and entities
// made from packets built by the packet writer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "writers/attribute_packet_writer.h"

#include "../../framework/core/stream_test_support.h"

namespace streamingtest {

using namespace streamtest;
using TULM::Common::guid128_t;
using TULM::Common::guid32_t;

inline constexpr std::uint32_t kParent = 0x100;
inline constexpr std::uint32_t kChild = 0x200;
inline constexpr std::uint32_t kFreeA = 0x300;
inline constexpr std::uint32_t kFreeB = 0x400;
// A GUID no table lists: a sim group to the managers.
inline constexpr std::uint32_t kSimGroup = 0x7777;

// The 128-bit GUID whose 32-bit form is `id`.
inline guid128_t Guid128(std::uint32_t id) { return guid128_t(id - 5, 5, 0x51, 0x52); }

class StreamingFixture : public StreamFixture {
 protected:
  void SetUp() override {
    StreamFixture::SetUp();
    PXD::MainLoop::Logic::Open();
    W::StreamTocDesc toc;
    toc.root = "world";
    const struct {
      std::uint32_t guid;
      const char* name;
      std::vector<std::uint32_t> parents;
    } records[] = {{kParent, "parent", {}}, {kChild, "child", {0}}, {kFreeA, "a", {}}, {kFreeB, "b", {}}};
    int seed = 1;
    for (const auto& r : records) {
      WriteSimple(std::string("world/") + r.name + ".str", seed++);
      toc.records.push_back({r.guid, r.name, 0, r.parents, {}, {}});
    }
    W::StreamFileDesc tocStream;
    tocStream.sections.push_back(W::StoredSection(W::TocAssetChunk(W::BuildStreamTOC(toc))));
    WriteStream("toc.str", tocStream);
    tocHandle_ = sm_->Load("toc.str", 0.0f, 0);
    ASSERT_TRUE(PumpUntilDispatched(tocHandle_));
    sim_ = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                         2000, 4000);
  }
  void TearDown() override {
    objects_.clear();
    sim_.reset();
    sm_->Purge();
    PXD::MainLoop::Logic::Close();
    StreamFixture::TearDown();
  }

  // An entity of class T from a chunked packet whose class section the
  // caller fills.
  template <typename T>
  T* Make(const char* className, const std::function<void(quillmoor::writers::ChunkedPacketWriter&)>& fill) {
    quillmoor::writers::ChunkedPacketWriter w(className);
    w.InstanceId({0x5EED, 7, 7, static_cast<std::uint32_t>(images_.size())}).Section(className);
    fill(w);
    images_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
    auto* object = static_cast<T*>(T::MakeNew(*packets_.back()));
    object->HandleAttributes(*packets_.back());  // as the class factory does
    objects_.emplace_back(object);
    return object;
  }
  // Destroys an object made by Make.
  void Destroy(const TULM::Framework::Base* object) {
    for (auto& o : objects_) {
      if (o.get() == object) o.reset();
    }
  }

  // The stream's status by its 32-bit GUID (-1 when the manager holds none).
  StreamStatus StatusOf(std::uint32_t id) { return Status(sm_->GetStreamHandle(guid32_t(id))); }
  bool IsPaused() {
    PXD::MainLoop::Logic::Poll();
    return PXD::MainLoop::Logic::IsPaused();
  }
  bool HasSimGroupOverride(std::uint32_t id) { return sim_->FindSimGroupOverride(guid32_t(id)) >= 0; }
  // The forced state of a listed stream: 1 kept loaded, -1 kept unloaded, 0 neither.
  int Forced(std::uint32_t id) {
    const auto* f = sm_->Lookup(guid32_t(id));
    if (f == nullptr) return 0;
    if ((f->GetFlags() & TULM::Framework::WorldStreamFormat::kFlagForceLoadOn) != 0) return 1;
    if ((f->GetFlags() & TULM::Framework::WorldStreamFormat::kFlagForceLoadOff) != 0) return -1;
    return 0;
  }

  std::uint32_t tocHandle_ = 0;
  std::unique_ptr<TULM::Framework::SimManager> sim_;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets_;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects_;
};

}  // namespace streamingtest
