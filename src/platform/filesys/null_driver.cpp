/*
 * Defines the one shared driver instance whose opens return null and whose reads, seeks and sizes
 * report zero, leaving the caller's buffer untouched.
 */
#include "platform/filesys/null_driver.h"

namespace KZ::Core::FileSys {

NullFileDriver NullFileDriverInst;

void* NullFileDriver::Open(const char*, unsigned, Handle**) { return nullptr; }
void NullFileDriver::Close(void*) {}
std::int64_t NullFileDriver::Read(void*, void*, std::uint64_t, DeviceDriver*, void*) { return 0; }
std::uint64_t NullFileDriver::Seek(void*, std::uint64_t, int, DeviceDriver*, void*) { return 0; }
std::uint64_t NullFileDriver::GetSize(void*) { return 0; }

}  // namespace KZ::Core::FileSys
