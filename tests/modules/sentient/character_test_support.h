#pragma once
// Characters in a test: the engine started (entities have frames) over the
// test device, and sentients made from packets the packet writer builds, as
// a stream's objects are (constructed, given their packet). The packets stay
// alive as long as the fixture. The message registry must be open before
// the first character is made.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_fixture.h"
#include "framework/core/attribute_packet.h"
#include "writers/attribute_packet_writer.h"

namespace chartest {

using Bytes = std::vector<std::uint8_t>;
namespace W = quillmoor::writers;

class EngineUp {
 public:
  // False when the engine did not come up. `plugins` registers plug-ins
  // before the engine opens (false: it did not come up).
  bool Start(bool (*plugins)() = nullptr) {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    if (ZwEngineInit(&memory_, 0, 0) != 1) return false;
    if (plugins != nullptr && !plugins()) return false;
    ZwEngineOpenParams params{&display_};
    return ZwEngineOpen(&params) == 1 && ZwEngineStart() == 1;
  }
  void Stop() {
    packets_.clear();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }

  // A bound packet that lives as long as the fixture.
  const PXD::CAttributePacket& Bind(const Bytes& bytes) {
    packets_.push_back(std::make_unique<Held>());
    Held& h = *packets_.back();
    h.bytes = bytes;
    EXPECT_TRUE(h.packet.Bind(h.bytes.data(), h.bytes.size()));
    return h.packet;
  }

  // A T made from a packet of class `className` (the section that `more`
  // writes follows the system commands), handed its packet.
  template <typename T, typename More>
  std::unique_ptr<T> Make(const char* className, More more) {
    W::ChunkedPacketWriter w(className);
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto object = std::make_unique<T>(packet);
    object->HandleAttributes(packet);
    return object;
  }
  template <typename T>
  std::unique_ptr<T> Make(const char* className) {
    return Make<T>(className, [](W::ChunkedPacketWriter&) {});
  }

 private:
  struct Held {
    Bytes bytes;
    PXD::CAttributePacket packet;
  };
  ZwMemoryFunctions memory_{};
  int display_ = 0;
  std::vector<std::unique_ptr<Held>> packets_;
};

}  // namespace chartest
