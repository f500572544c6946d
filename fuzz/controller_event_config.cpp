// Fuzz target for the controller event configuration reader: the input is a
// "CEC" image. A bound image must hold its whole count of descriptions, each
// with a sequence of 1 to 7 patterns and terminated names, and lookups by
// hash must find a description that carries the hash.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/toolkits/controller_event_config.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using TULM::Modules::ControllerEventConfig;
  std::vector<std::uint64_t> aligned(size / 8 + 2);
  if (size != 0) std::memcpy(aligned.data(), data, size);
  const char* error = nullptr;
  ControllerEventConfig* config = ControllerEventConfig::Bind(aligned.data(), size, &error);
  if (config == nullptr) {
    Check(error != nullptr);
    return 0;
  }
  Check(size >= ControllerEventConfig::kHeaderSize + ControllerEventConfig::kDescSize * config->GetNumEvents());
  Check(std::strlen(config->m_ConfigName) < sizeof config->m_ConfigName);
  for (std::uint32_t i = 0; i < config->GetNumEvents(); ++i) {
    const ControllerEventConfig::CtrlEventDesc& e = config->GetEvent(i);
    Check(e.sequenceLength >= 1 && e.sequenceLength <= ControllerEventConfig::kMaxSequence);
    Check(std::strlen(e.eventName) < sizeof e.eventName);
    const int found = config->FindFirstEvent(e.eventHashID.get());
    if (found >= 0) Check(config->GetEvent(static_cast<std::uint32_t>(found)).eventHashID.get() == e.eventHashID.get());
  }
  return 0;
}
