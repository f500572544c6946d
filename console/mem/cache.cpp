// The data cache calls. The host's memory is coherent between the processor
// and the software graphics chip, so writing back or dropping lines is a
// fence that orders the writes before whatever reads them next.
#include <atomic>

#include "console/os.h"

void DCFlushRange(void*, u32) { std::atomic_thread_fence(std::memory_order_seq_cst); }
void DCFlushRangeNoSync(void*, u32) { std::atomic_thread_fence(std::memory_order_release); }
void DCInvalidateRange(void*, u32) { std::atomic_thread_fence(std::memory_order_acquire); }
