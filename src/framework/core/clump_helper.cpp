#include "framework/core/clump_helper.h"

namespace PXD::ClumpHelper {
namespace {
bool opened = false;
}  // namespace

void Open() { opened = true; }

bool IsOpen() { return opened; }

}  // namespace PXD::ClumpHelper
