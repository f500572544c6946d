#include "foundation/report.h"

namespace TULM::Common {

// Reports go nowhere in this system.
void Report(const char*, ...) {}

}  // namespace TULM::Common
