// Fuzz target for the gesture definition file reader: the input is the file.
// A load that succeeds must leave every sequence's list full (no empty
// slot, every transition's descendants inside the list) and names
// terminated; a load that fails must leave the definitions of the previous
// load. A few samples then run the loaded machine over every primitive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gesture/definitions.h"
#include "gesture/gesture.h"
#include "gesture/machine.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

// Serves the fuzzer's bytes as the one file there is.
class BytesPlatform : public KZ::Tarvo::IPlatform {
 public:
  void PlatformAssert(bool, const char*) override {}
  void* Alloc(unsigned long size) override { return std::malloc(size != 0 ? size : 1); }
  void Free(void* p) override { std::free(p); }
  int fopen(const char*, KZ::Tarvo::OpenMode) override {
    m_read = 0;
    return 0;
  }
  unsigned long fsize(int) override { return m_size; }
  unsigned long fread(int, void* buffer, unsigned long size) override {
    const unsigned long n = size < m_size - m_read ? size : m_size - m_read;
    if (n != 0) std::memcpy(buffer, m_data + m_read, n);
    m_read += n;
    return n;
  }
  int fclose(int) override { return 0; }
  unsigned long fwrite(int, void*, unsigned long) override { return 0; }

  void Serve(const std::uint8_t* data, std::size_t size) {
    m_data = data;
    m_size = size;
  }

 private:
  const std::uint8_t* m_data = nullptr;
  unsigned long m_size = 0;
  unsigned long m_read = 0;
};

bool Terminated(const char* name) {
  return std::memchr(name, '\0', KZ::Tarvo::DefinitionFile::kNameField) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace KZ::Tarvo;
  static BytesPlatform platform;
  static const bool started = Initialize(&platform) == 1;
  Check(started);
  SequenceDefinitionManager* sequences = SequenceDefinitionManager::GetInstance();
  MachineDefinitionManager* machines = MachineDefinitionManager::GetInstance();
  const int sequencesBefore = sequences->GetNumberOfDefinitions();
  const SequenceDefinition* firstBefore = sequences->GetDefinition(0);

  platform.Serve(data, size);
  if (LoadFromFiles("/gsmachine.gsm") == 0) {
    Check(sequences->GetNumberOfDefinitions() == sequencesBefore);
    Check(sequences->GetDefinition(0) == firstBefore);
    return 0;
  }
  for (int m = 0; m < machines->GetNumberOfDefinitions(); ++m) {
    const MachineDefinition* machine = machines->GetDefinition(m);
    Check(machine != nullptr && Terminated(machine->mName));
    for (const SequenceEntry& entry : machine->mSequences)
      Check(Terminated(entry.mSequenceName) && Terminated(entry.mCallbackName));
  }
  for (int s = 0; s < sequences->GetNumberOfDefinitions(); ++s) {
    const SequenceDefinition* sequence = sequences->GetDefinition(s);
    Check(sequence != nullptr && Terminated(sequence->mName));
    const int count = sequence->GetNumberOfTransitions();
    for (int t = 0; t < count; ++t) {
      const TransitionDefinition* transition = sequence->GetTransition(t);
      Check(transition != nullptr);
      Check(t + transition->GetNumberOfTotalDescendants() < count);
      Check(transition->GetDevice() >= DV_NONE && transition->GetDevice() < DV_NUM);
    }
  }
  if (machines->GetNumberOfDefinitions() == 0) return 0;
  SetActiveConfig(0, machines->GetDefinition(0)->mName);
  for (int sample = 0; sample < 12; ++sample) {
    Input input{};
    for (int i = 0; i < 8; ++i)
      input.analog[i] = static_cast<std::int16_t>((sample * 37 + i * 101) % 400 - 200);
    input.digital[sample % MAX_BUTTONS] = 1;
    Update(0, input);
  }
  return 0;
}
