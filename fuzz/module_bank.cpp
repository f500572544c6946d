// Fuzz target for the module bank validator and the add with its fix-ups: a
// bank the validator accepts is added in place against a fixed interface
// table, instances of its classes are made, ticked with the globals changing,
// released and ticked again, and the bank is removed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/ulbo.h"
#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"
#include "sound/module_bank.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"
#include "writers/module_bank_writer.h"

namespace {

namespace W = quillmoor::writers;

// The reference counts are constants, so a Release never destroys the heap; it lives as long as
// the Installed object that holds it.
class Heap : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return new std::uint8_t[size]; }
  void Free(void* p, std::size_t) override { delete[] static_cast<std::uint8_t*>(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// Largest bank the target takes; the hardware heap begins right behind these bytes.
constexpr std::size_t kArena = 1 << 20;

// Process-wide set-up, built once by the first input and kept for the later ones. The heap and the
// interface table are members so that they outlive the constructor that hands their addresses to
// the library.
struct Installed {
  std::uint8_t* arena = nullptr;
  std::vector<std::uint8_t> table;
  Heap heap;
  Installed() {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink("none");
    auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
    // Lowers the top of MEM2 by 1048576 + 1280 bytes, then rounds down to 32. Rounding down can
    // only widen the reserve, and as kArena is a multiple of 32 the hardware heap behind it is
    // aligned too.
    hi = (hi - kArena - 1280) & ~std::uintptr_t{31};
    OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
    arena = reinterpret_cast<std::uint8_t*>(hi);
    static std::vector<std::uint8_t> libraryHeap(1 << 18);
    Snd::System::VectorToUlboMutex();
    Snd::Memory::SetHeap(Snd::DEVICE_MAIN, libraryHeap.data(), static_cast<std::int32_t>(libraryHeap.size()));
    Snd::Memory::SetHeap(Snd::DEVICE_HARDWARE, arena + kArena, 1280);
    Snd::System::Init(0x00090A01);
    Ulbo::System::SetAllocator(&heap);
    Ulbo::System::Init();
    W::InterfaceTableDesc t;
    t.functions = {"honk"};
    t.classes = {"engine", "siren"};
    t.globals = {{"rpm", 2048}, {"speed", 0}};
    table = W::WriteInterfaceTable(t);
    Ulbo::System::Subscribe(table.data());
  }
};

// Hands back the block it was given, so the bank's data stays in the arena.
void* InPlace(void* block, std::int32_t, std::int32_t) { return block; }

void Tick() {
  SNDSYS_entercritical();
  SNDOVRSI_timerupdate(nullptr);
  SNDSYS_leavecritical();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Installed installed;
  char message[200];
  if (!SNDOVRS_validatemodulebank(data, static_cast<std::uint32_t>(size), message, sizeof message)) return 0;
  // A larger bank would be copied over the hardware heap.
  if (size > kArena) return 0;
  // The add works on the bank in place, so it gets a writable copy and the input stays const.
  std::memcpy(installed.arena, data, size);
  const std::int32_t bank = SNDOVRS_addmodulebank(installed.arena, "fuzz.snd", 0, InPlace);
  if (bank < 1) return 0;
  const std::int16_t system = W::InterfaceChecksum("sample");
  const char* names[] = {"engine", "siren"};
  // Starts as nulls because the result of CreateInstance is not looked at; an entry left null is
  // skipped at release.
  Ulbo::Class* instances[4] = {};
  for (int i = 0; i < 4; ++i) {
    Ulbo::ClassHandle h;
    const Ulbo::InterfaceId id{names[i % 2], system, W::InterfaceChecksum(names[i % 2])};
    h.Set(&id);
    // A parameter block's length is the two sides' agreement: the widest a
    // module may read (255 values).
    Ulbo::Parameter params[255];
    // Runs from -3000 to 251000, so negative and large values both occur.
    for (int k = 0; k < 255; ++k) params[k] = Ulbo::FromInt(k * 1000 - 3000);
    Ulbo::Class::CreateInstance(&h, params, &instances[i]);
  }
  Ulbo::GlobalVariableHandle rpm;
  const Ulbo::InterfaceId rpmId{"rpm", system, W::InterfaceChecksum("rpm")};
  rpm.SetFast(&rpmId);
  Ulbo::FunctionHandle honk;
  const Ulbo::InterfaceId honkId{"honk", system, W::InterfaceChecksum("honk")};
  honk.SetFast(&honkId);
  for (int t = 0; t < 4; ++t) {
    Ulbo::Parameter v = Ulbo::FromInt(1024 * (t + 1));
    Ulbo::GlobalVariable::SetFast(&rpm, &v);
    Ulbo::Parameter args[255];
    for (int k = 0; k < 255; ++k) args[k] = Ulbo::FromInt(t * k - 7);
    Ulbo::Function::CallFast(&honk, args);
    Tick();
  }
  for (Ulbo::Class* c : instances)
    if (c != nullptr) c->Release();
  // One more update after the releases, while the bank is still in the arena.
  Tick();
  // The next input overwrites the same arena, so the bank has to be out before returning.
  SNDOVRS_removemodulebank(bank);
  return 0;
}
