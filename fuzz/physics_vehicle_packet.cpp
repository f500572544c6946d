// Fuzz target for a car's tuning read from its packet: the input is bound as
// a packet and every component section is applied to default components, as
// the car builds them; every tuning value that comes out must be finite and
// every radius and mass positive, whatever the packet holds.
#include <cmath>
#include <cstdint>

#include "packet_fuzz_support.h"
#include "physics/automobile.h"

namespace {

namespace V = TULM::Vehicles;

using qmfuzz::Check;

void ReadCar(const PXD::CAttributePacket& packet) {
  V::VehicleComponents c;
  V::CreateVehicleComponents(4, 2, c);
  V::ApplyVehicleSections(packet, 4, 2, c);
  V::WheeledVehicleSection section;
  V::ReadWheeledVehicleSection(packet, c.data, section);
  hkVehicleDefaultSuspension* suspension = V::Automobile::CreateSuspension();
  V::Automobile::ApplySuspensionSections(packet, *suspension);
  Check(c.chassisMass > 0.0f && std::isfinite(c.chassisMass));
  Check(std::isfinite(section.maxAcceleration) && std::isfinite(section.maxDeceleration));
  for (int i = 0; i < 4; ++i) {
    const hkVehicleData::WheelComponentParams& w = c.data->m_wheelParams[i];
    Check(w.m_radius > 0.0f && w.m_mass > 0.0f && std::isfinite(w.m_radius) && std::isfinite(w.m_mass));
    Check(!(w.m_friction > w.m_maxFriction));
    Check(std::isfinite(c.transmission->m_wheelsTorqueRatio[i]));
    Check(std::isfinite(suspension->m_wheelParams[i].m_length) &&
          std::isfinite(suspension->m_wheelParams[i].m_directionCs.m_x));
  }
  suspension->removeReference();
  V::ReleaseVehicleComponents(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qmfuzz::WithBoundPacket(data, size, [&](PXD::CAttributePacket& packet) {
    ReadCar(packet);
  });
  return 0;
}
