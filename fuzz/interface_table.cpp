// Fuzz target for the interface table validator and Subscribe: a table the
// validator accepts is subscribed, every declaration is resolved by its own
// name and checksum and used (called, instantiated, set), the table is
// subscribed a second time (refused) and withdrawn, and the handles heal.
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/ulbo.h"
#include "audio/ulbo_format.h"

namespace {

namespace U = ulbo_table;

// The reference count is a constant 1, so Release never reports zero; the one instance is a static
// that serves every input.
class Heap : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return new std::uint8_t[size]; }
  void Free(void* p, std::size_t) override { delete[] static_cast<std::uint8_t*>(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

std::uint32_t Be32(const std::uint8_t* p) {
  // Each byte is widened before its shift, since a plain int shifted by 24 would overflow for a
  // first byte of 0x80 or more.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
// The result is signed: bytes FF FE give -2.
std::int16_t Be16(const std::uint8_t* p) { return static_cast<std::int16_t>((p[0] << 8) | p[1]); }

void Client(Ulbo::Parameter*, void* data) { ++*static_cast<int*>(data); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Heap heap;
  // The comma operator fixes the order, allocator first and then Init, and the static runs both
  // once per process.
  static const bool ready = (Ulbo::System::SetAllocator(&heap), Ulbo::System::Init(), true);
  (void)ready;
  char message[200];
  // The loop below adds offsets from the table without range checks of its own, so nothing may be
  // read before this accepts the bytes.
  if (!Ulbo::System::Validate(data, static_cast<std::uint32_t>(size), message, sizeof message)) return 0;
  std::vector<std::uint8_t> table(data, data + size);
  if (Ulbo::System::Subscribe(table.data()) != 0) return 0;
  const std::uint8_t* b = table.data();
  // Going through uint16_t stops sign extension: bytes 80 00 read as -32768 and become 32768, not
  // 4294934592.
  const std::uint32_t functions = static_cast<std::uint16_t>(Be16(b + U::kNumFunctionsOffset));
  const std::uint32_t classes = static_cast<std::uint16_t>(Be16(b + U::kNumClassesOffset));
  const std::uint32_t globals = static_cast<std::uint16_t>(Be16(b + U::kNumGlobalsOffset));
  const std::int16_t system = Be16(b + U::kCrcOffset);
  int calls = 0;
  std::vector<Ulbo::FunctionHandle> handles;
  const std::uint8_t* d = b + U::kHeaderBytes;
  // Descriptors are walked as functions, classes, then globals. With 2, 1 and 3 of them, i is 0-1,
  // 2 and 3-5. At most 64 are tried.
  for (std::uint32_t i = 0; i < functions + classes + globals && i < 64; ++i) {
    const bool global = i >= functions + classes;
    // Classes share the function descriptor's layout, and name offsets count from the table's
    // start, not from the descriptor.
    const Ulbo::InterfaceId id{
        reinterpret_cast<const char*>(b + Be32(d + (global ? U::kGlobalNameOffset : U::kFunctionNameOffset))), system,
        Be16(d + (global ? U::kGlobalCrcOffset : U::kFunctionCrcOffset))};
    // The client lives for one iteration, so each branch that subscribes it also unsubscribes it
    // before the scope ends.
    Ulbo::FunctionClient client{{}, Client, &calls};
    Ulbo::Parameter p = Ulbo::FromInt(static_cast<std::int32_t>(i));
    if (i < functions) {
      Ulbo::FunctionHandle h;
      if (h.SetFast(&id) == 0) {
        Ulbo::Function::SubscribeFast(&h, &client);
        Ulbo::Function::CallFast(&h, &p);
        Ulbo::Function::UnsubscribeFast(&h, &client);
        // The copy outlives this iteration so that it can be called after the table is withdrawn.
        handles.push_back(h);
      }
    } else if (!global) {
      Ulbo::ClassHandle h;
      Ulbo::Class* instance = nullptr;
      if (h.Set(&id) == 0 && Ulbo::Class::CreateInstance(&h, &p, &instance) == 0) {
        instance->SubscribeMemberDataFast(&client);
        instance->SetMemberData(&p);
        instance->UnsubscribeMemberDataFast(&client);
        instance->Release();
      }
    } else {
      Ulbo::GlobalVariableHandle h;
      if (h.SetFast(&id) == 0) {
        Ulbo::GlobalVariable::SubscribeFast(&h, &client);
        Ulbo::GlobalVariable::SetFast(&h, &p);
        Ulbo::GlobalVariable::UnsubscribeFast(&h, &client);
      }
    }
    // The stride follows the kind just handled, so d reaches the first global exactly when i does.
    d += global ? U::kGlobalDescBytes : U::kFunctionDescBytes;
  }
  Ulbo::System::Subscribe(table.data());
  Ulbo::System::Unsubscribe(table.data());
  for (Ulbo::FunctionHandle& h : handles) Ulbo::Function::CallFast(&h, nullptr);
  return 0;
}
