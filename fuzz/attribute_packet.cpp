// Fuzz target for the attribute packet reader: the input is bound as a packet
// image (validated) and, unvalidated, laid into a run-time packet buffer; every
// iterator and accessor must stay inside the bytes in both cases.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "fuzz_check.h"

namespace {

using PXD::CAttachResourceIterator;
using PXD::CAttributeCommandIterator;
using PXD::CAttributePacket;

using qmfuzz::Check;

volatile std::uint32_t g_sink;

void ReadEverything(const CAttributePacket& packet, std::uint32_t classId) {
  std::uint32_t steps = 0;
  for (CAttributeCommandIterator it(packet, classId); !it.IsFinished(); ++it) {
    Check(++steps <= (1u << 20));  // bounded: no iteration runs for ever
    std::uint32_t sum = it->GetCommandId() + it->GetAs_u32();
    const char* text = it->GetAs_char_ptr();
    Check(text != nullptr);
    sum += static_cast<std::uint32_t>(std::strlen(text));
    sum += it->GetAs_PXDGUID().m_data[0];
    ZwMatrix m;
    it->GetCommandData(m);
    const ZwV3d v = it->GetAs_ZwV3d();
    ZwRGBA colour;
    it->GetCommandData(colour);
    sum += static_cast<std::uint32_t>(m.right.x != 0.0f) + static_cast<std::uint32_t>(v.x != 0.0f) + colour.red;
    g_sink = sum;
  }
  CAttributeCommandIterator seek(packet, classId);
  seek.SeekTo(3);
  steps = 0;
  for (CAttachResourceIterator it(packet); !it.IsFinished(); ++it) {
    Check(++steps <= (1u << 20));
    g_sink = (*it).m_data[1];
  }
}

void ReadAll(const CAttributePacket& packet) {
  const std::uint32_t ids[] = {packet.GetIdOfClassToCreate(), TULM::Common::HashString_SDBM("Entity"),
                               TULM::Common::HashString_SDBM("Base"), 0};
  g_sink = packet.GetInstanceId().m_data[0] + packet.GetSpawnMask();
  for (std::uint32_t id : ids) ReadEverything(packet, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly sized, 16-byte aligned copy, so the sanitizers see any access past it.
  const std::size_t rounded = (size + 15) / 16 * 16;
  auto* image = static_cast<std::uint8_t*>(std::aligned_alloc(16, rounded == 0 ? 16 : rounded));
  if (size != 0) std::memcpy(image, data, size);
  {
    CAttributePacket packet;
    if (packet.Bind(image, size)) ReadAll(packet);
    // The same bytes inside a larger region (offsets may reach it).
    if (size > 32) {
      CAttributePacket inner;
      if (inner.Bind(image + 16, size - 16, image, size)) ReadAll(inner);
    }
  }
  std::free(image);

  // Unvalidated: the input's chunks behind a run-time packet head.
  const std::size_t bufferSize = 128 + size;
  auto* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(16, (bufferSize + 15) / 16 * 16));
  std::uint32_t header = 0;
  CAttributePacket* dynamic = CAttributePacket::CreateDynamic(buffer, static_cast<std::uint32_t>(bufferSize), &header);
  Check(dynamic != nullptr && header <= 128);
  if (size != 0) std::memcpy(buffer + header, data, size);
  std::memset(buffer + header + size, 0xFF, bufferSize - header - size);
  (void)dynamic->Validate();
  ReadAll(*dynamic);
  std::free(buffer);
  return 0;
}
