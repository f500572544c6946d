// Fuzz target for the street-map reader ("Streetmap"): the input is the map.
// A map the handler accepts is tracked along a short walk from positions
// derived from its first node, asked for the street and cross street in four
// facings, and searched whole; unbinding it must leave the handler answering
// nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/hud/street_map_handler.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TULM::StreetMapHandler* streets = new TULM::StreetMapHandler();
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> image(data, data + size);
  if (streets->BindMap(image.data(), image.size())) {
    ZwV3d p{0.0f, 0.0f, 0.0f};
    if (streets->GetNodeCount() > 0) streets->GetXYZW(&p, nullptr, 0);
    streets->Init(&p);
    const ZwV3d facings[4] = {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}, {-1, 0, 0}};
    for (int step = 0; step < 32; ++step) {
      p.x += 3.0f;
      p.z += static_cast<float>(step % 5) - 2.0f;
      streets->Update(&p);
      std::uint32_t street = 0, cross = 0;
      streets->Gets(street, cross, &facings[step % 4]);
      Check(streets->m_NearestStreetN1Index >= 0 && streets->m_NearestStreetN1Index <= streets->GetNodeCount());
    }
    std::int32_t first = 0, second = 0;
    streets->FindNearestStreet(&first, &second);
    streets->ForgetMap(image.data());
  }
  Check(!streets->HasMap());
  std::uint32_t street = 1, cross = 1;
  const ZwV3d facing{0, 0, 1};
  streets->Gets(street, cross, &facing);
  Check(street == 0 && cross == 0);
  return 0;
}
