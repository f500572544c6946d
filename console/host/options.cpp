#include "console/host.h"

namespace console::host {
namespace {
Options& Storage() {
  static Options options;
  return options;
}
}  // namespace

const Options& GetOptions() { return Storage(); }
Options& MutableOptions() { return Storage(); }

}  // namespace console::host
