// The miscellaneous registers, and the record of the TEV colour registers
// that tests read back.
#include <mutex>

#include "console/gx.h"

namespace {

// Keeps the last miscellaneous values and TEV colours set, zero until then, in one shared record
// whose setters and host-side readers each take the same lock.
struct GXState {
  std::mutex guard;
  std::uint32_t misc[4] = {};
  GXColor tevColor[GX_MAX_TEVREG] = {};
};

// Built on the first call, which C++ makes safe even when threads race to it.
GXState& State() {
  static GXState state;
  return state;
}

}  // namespace

void GXSetMisc(GXMiscToken token, std::uint32_t value) {
  if (token > GX_MT_ABORT_WAIT_COPYOUT) return;
  GXState& s = State();
  std::lock_guard lock(s.guard);
  s.misc[token] = value;
}

void GXSetTevColor(GXTevRegID reg, GXColor color) {
  // An out-of-range register is dropped here, so neither the record nor the call below sees it.
  if (reg >= GX_MAX_TEVREG) return;
  {
    GXState& s = State();
    std::lock_guard lock(s.guard);
    s.tevColor[reg] = color;
  }
  // Runs after the inner scope has released the non-recursive mutex; components pass unscaled, so
  // 255 stays 255.
  GXSetTevColorS10(reg, GXColorS10{color.r, color.g, color.b, color.a});
}

namespace console::host {

std::uint32_t GXMiscValue(GXMiscToken token) {
  if (token > GX_MT_ABORT_WAIT_COPYOUT) return 0;
  GXState& s = State();
  std::lock_guard lock(s.guard);
  return s.misc[token];
}

GXColor GXTevColor(GXTevRegID reg) {
  if (reg >= GX_MAX_TEVREG) return GXColor{};
  GXState& s = State();
  std::lock_guard lock(s.guard);
  return s.tevColor[reg];
}

}  // namespace console::host
