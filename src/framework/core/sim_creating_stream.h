#pragma once
// The stream of the simulation group whose packet is being made into an
// object right now, or 0 (no group's creation under way, or an object
// spawned by id). An object whose instance id names no stream takes its
// lifetime from this stream when it needs the stream's post-spawn.
#include <cstdint>

namespace TULM::Framework {

std::uint32_t SimCreatingStreamHandle();

}  // namespace TULM::Framework
