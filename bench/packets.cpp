// Object creation from attribute packets: the class factory's MakeNew (look-up,
// the factory's new, HandleAttributes over the packet) from a compact and a
// chunked packet of the same 30 attributes, split over two class levels as
// placed objects are; beside it the attribute walk alone and the binding
// (validation) a packet goes through once when its section loads.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/attribute_handler.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "writers/attribute_packet_writer.h"

namespace {

using PXD::CAttributeCommandIterator;
using PXD::CAttributeHandler;
using PXD::CAttributePacket;
using PXD::CClassFactory;
using quillmoor::writers::ChunkedPacketWriter;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Common::guid128_t;
using TULM::Common::HashString_SDBM;

// The ids must come from the same spellings that ChunkedImage gives its sections: the chunked form
// names a level by text, the compact one by these hashes, and one iterator call has to find
// either.
const std::uint32_t kPropBaseId = HashString_SDBM("BenchPropBase");
const std::uint32_t kPropId = HashString_SDBM("BenchProp");

// Level 1: 10 attributes (command ids 0-9): counts, flags, a colour, floats.
class BenchPropBase : public CAttributeHandler {
 public:
  void HandleAttributes(const CAttributePacket& packet) override {
    // The iterator is limited to this level's attributes. Command ids restart at 0 in each level,
    // so without the class id the base's 0 and the derived class's 0 would be confused.
    for (CAttributeCommandIterator it(packet, kPropBaseId); !it.IsFinished(); ++it) {
      const std::uint32_t id = it->GetCommandId();
      switch (id) {
        case 0: case 1: case 2: case 3:
          m_counts[id] = it->GetAs_s32();
          break;
        case 4: case 5: case 6: case 7:
          // Ids 4 to 7 land in slots 0 to 3: id 6 carries 0.5 * 6 = 3.0 and goes to m_weights[2].
          m_weights[id - 4] = it->GetAs_f32();
          break;
        case 8:
          m_visible = it->GetAs_bool();
          break;
        case 9:
          m_colour = it->GetAs_ZwRGBA();
          break;
        default:
          break;
      }
    }
  }

 protected:
  std::int32_t m_counts[4] = {};
  float m_weights[4] = {};
  bool m_visible = false;
  std::uint32_t m_colour = 0;
};

// Level 2: 20 attributes (command ids 0-19): floats, a position, a matrix, an
// asset id, two names, integers.
class BenchProp : public BenchPropBase {
 public:
  void HandleAttributes(const CAttributePacket& packet) override {
    // The base walks the packet for its own level first, so filling one object takes two walks, 10
    // attributes and then 20.
    BenchPropBase::HandleAttributes(packet);
    for (CAttributeCommandIterator it(packet, kPropId); !it.IsFinished(); ++it) {
      const std::uint32_t id = it->GetCommandId();
      switch (id) {
        case 0: case 1: case 2: case 3: case 4: case 5:
          m_floats[id] = it->GetAs_f32();
          break;
        case 6:
          it->GetCommandData(m_position);
          break;
        case 7:
          it->GetCommandData(m_matrix);
          break;
        case 8:
          m_asset = it->GetAs_PXDGUID();
          break;
        case 9:
          // Only the pointer is kept. The object neither copies nor frees the characters, so their
          // storage must outlive any use of the name; the same holds for m_group.
          m_name = it->GetAs_char_ptr();
          break;
        case 10:
          m_group = it->GetAs_char_ptr();
          break;
        default:
          // Ids 0 to 10 have cases above, so id is at least 11 here and the subtraction cannot
          // wrap. The upper bound keeps the index within the nine slots: 11 goes to 0, 19 to 8,
          // and 20 or more is ignored.
          if (id < 20) m_ints[id - 11] = it->GetAs_u32();
          break;
      }
    }
  }
  // Hands back an object with its default values and leaves the packet unread; the attributes
  // arrive through HandleAttributes.
  static CAttributeHandler* MakeNew(const CAttributePacket&) { return new BenchProp(); }

 private:
  float m_floats[6] = {};
  ZwV3d m_position{0, 0, 0};
  ZwMatrix m_matrix;
  guid128_t m_asset{0, 0, 0, 0};
  const char* m_name = nullptr;
  const char* m_group = nullptr;
  std::uint32_t m_ints[9] = {};
};

// The same 30 values in both forms; two of the compact ones are zero bits.
std::vector<std::uint8_t> ChunkedImage() {
  // Each value is written with its command id, unlike in CompactImage. Any change to a value, an
  // id or the order here has to be repeated there, or the two forms stop measuring the same work.
  ChunkedPacketWriter w("BenchProp");
  w.InstanceId(guid128_t(0x1234, 1, 2, 3)).Section("BenchPropBase");
  for (std::uint32_t i = 0; i < 4; ++i) w.Word(i, i == 2 ? 0 : 10 + i);
  for (std::uint32_t i = 4; i < 8; ++i) w.Float(i, 0.5f * static_cast<float>(i));
  w.Word(8, 0x01000000).Word(9, 0xFF8040FF);
  w.Section("BenchProp");
  for (std::uint32_t i = 0; i < 6; ++i) w.Float(i, 1.5f + static_cast<float>(i));
  w.Floats(6, {10.0f, 2.0f, -30.0f});
  w.Floats(7, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1});
  w.Guid(8, guid128_t(0xABCD, 5, 6, 7)).Text(9, "warehouse_door_02").Text(10, "docks");
  // Ids 11 to 19 fill m_ints: id 12 writes 36, read back into m_ints[1], while id 15 writes the
  // zero for m_ints[4].
  for (std::uint32_t i = 11; i < 20; ++i) w.Word(i, i == 15 ? 0 : i * 3);
  return w.Finish();
}

std::vector<std::uint8_t> CompactImage() {
  std::vector<CompactAttribute> base;
  // No id is passed, so an attribute's place in the list stands for it. The zero at index 2 must
  // still be pushed; left out, the values after it would each move down one id.
  for (std::uint32_t i = 0; i < 4; ++i) base.push_back(i == 2 ? CompactAttribute::Zero() : CompactAttribute::Word(10 + i));
  for (std::uint32_t i = 4; i < 8; ++i) base.push_back(CompactAttribute::Float(0.5f * static_cast<float>(i)));
  base.push_back(CompactAttribute::Word(0x01000000));
  base.push_back(CompactAttribute::Word(0xFF8040FF));
  std::vector<CompactAttribute> prop;
  for (std::uint32_t i = 0; i < 6; ++i) prop.push_back(CompactAttribute::Float(1.5f + static_cast<float>(i)));
  prop.push_back(CompactAttribute::Floats({10.0f, 2.0f, -30.0f}));
  prop.push_back(CompactAttribute::Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}));
  prop.push_back(CompactAttribute::Guid(guid128_t(0xABCD, 5, 6, 7)));
  prop.push_back(CompactAttribute::Text("warehouse_door_02"));
  prop.push_back(CompactAttribute::Text("docks"));
  for (std::uint32_t i = 11; i < 20; ++i) prop.push_back(i == 15 ? CompactAttribute::Zero() : CompactAttribute::Word(i * 3));
  // The writer gets the class to create, which BM_MakeNew checks, and then one block per level,
  // base first as in the chunked image.
  return CompactPacketWriter(kPropId)
      .InstanceId(guid128_t(0x1234, 1, 2, 3))
      .Block(kPropBaseId, std::move(base))
      .Block(kPropId, std::move(prop))
      .Finish();
}

// An image in 16-byte aligned storage, as sections are loaded.
struct Image {
  // Rounds the storage up to whole blocks but keeps the true length: 100 bytes take 7 blocks, 112
  // bytes, while size stays 100 and is what Bind is given. The tail left over is zero.
  explicit Image(const std::vector<std::uint8_t>& bytes) : blocks((bytes.size() + 15) / 16), size(bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<std::uint8_t*>(blocks.data()));
  }
  // The alignment sits on the element type, so the vector's storage starts on a 16-byte boundary,
  // which a vector of plain bytes does not promise.
  struct alignas(16) Block {
    std::uint8_t b[16];
  };
  const void* data() const { return blocks.data(); }
  std::vector<Block> blocks;
  std::size_t size;
};

// Both images are built on the first call, whichever is asked for, and live until the program
// ends, so a bound packet cannot outlast its bytes.
const Image& ImageOf(bool compact) {
  static const Image chunked(ChunkedImage());
  static const Image packed(CompactImage());
  return compact ? packed : chunked;
}

void Register() {
  // The benchmark library may enter a benchmark function several times while it settles the
  // iteration count; the static makes the set-up happen once.
  static const bool registered = [] {
    // Pools are created only where none exist yet, and ahead of the registration, so they are in
    // place before the factory makes its first object.
    if (TULM::Allocator::GlobalHeapAllocator::GetFixedPoolCount() == 0) {
      TULM::Allocator::GlobalHeapAllocator::CreateFixedPools(TULM::Allocator::kFixedPoolDefinitions,
                                                             TULM::Allocator::kFixedPoolDefinitionCount);
    }
    CClassFactory::RegisterClass(kPropId, "BenchProp", &BenchProp::MakeNew, sizeof(BenchProp));
    return true;
  }();
  (void)registered;
}

const char* FormName(bool compact) { return compact ? "compact, 30 attributes" : "chunked, 30 attributes"; }

// MakeNew from the packet, then delete: one placed object's creation.
void BM_MakeNew(benchmark::State& state) {
  Register();
  const bool compact = state.range(0) != 0;
  const Image& image = ImageOf(compact);
  CAttributePacket packet;
  // Binding stays outside the loop, so validation is not part of the creation time. The class id
  // is asked for only once Bind has succeeded, and a mismatch ends the run with an error instead
  // of a misleading time.
  if (!packet.Bind(image.data(), image.size) || packet.GetIdOfClassToCreate() != kPropId) {
    state.SkipWithError("packet does not bind");
    return;
  }
  for (auto _ : state) {
    CAttributeHandler* object = CClassFactory::MakeNew(kPropId, packet);
    benchmark::DoNotOptimize(object);
    // The delete is inside the timed loop, so a result is the cost of making and destroying one
    // object, and memory does not grow with the iterations.
    delete object;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(FormName(compact));
}

// HandleAttributes alone, on one object.
void BM_HandleAttributes(benchmark::State& state) {
  const bool compact = state.range(0) != 0;
  const Image& image = ImageOf(compact);
  CAttributePacket packet;
  if (!packet.Bind(image.data(), image.size)) {
    state.SkipWithError("packet does not bind");
    return;
  }
  // One object on the stack is refilled with the same values each time, so no allocation and no
  // factory look-up enter this figure.
  BenchProp object;
  for (auto _ : state) {
    object.HandleAttributes(packet);
    // Exposing the object's address, together with the clobber below, makes the compiler treat the
    // members as read. Otherwise it could drop stores that the next iteration overwrites.
    benchmark::DoNotOptimize(&object);
    benchmark::ClobberMemory();
  }
  // Items here are attributes, 10 from the base and 20 from the derived class, so 1,000 iterations
  // report 30,000. BM_MakeNew counts objects, so the two rates differ in unit.
  state.SetItemsProcessed(state.iterations() * 30);
  state.SetLabel(FormName(compact));
}

// Bind: the validation walk over the whole packet.
void BM_Bind(benchmark::State& state) {
  const bool compact = state.range(0) != 0;
  const Image& image = ImageOf(compact);
  for (auto _ : state) {
    // A new packet each time, so no iteration starts from one that is already bound.
    CAttributePacket packet;
    bool bound = packet.Bind(image.data(), image.size);
    benchmark::DoNotOptimize(bound);
  }
  state.SetItemsProcessed(state.iterations());
  // The two images may differ in size, so compare the forms by time per packet; bytes per second
  // also reflects how long each image is.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size));
  state.SetLabel(FormName(compact));
}

// Argument 1 selects the compact form and 0 the chunked one, so the compact row comes first in
// each pair.
BENCHMARK(BM_MakeNew)->Arg(1)->Arg(0);
BENCHMARK(BM_HandleAttributes)->Arg(1)->Arg(0);
BENCHMARK(BM_Bind)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
