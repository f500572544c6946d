/*
 * Wraps the queued file operations into blocking calls: each starts one, waits for it and collects
 * the result, with failures reported as 0 or false. FILE_size joins three such calls into an
 * atomic section on the file's device.
 */
#include "platform/sarncore/file.h"

#include "platform/sarncore/filesys.h"

namespace {

// Waits for the operation and collects it; 0 when none was made.
long long WaitAndCollect(int id) {
  if (id == 0) return 0;
  FILESYS_waitop(id);
  const long long result = FILESYS_completeop64(id);
  // Negative status codes become 0, so callers have one failure value to test.
  return result < 0 ? 0 : result;
}

struct SizeQuery {
  const char* name;
  int size;
};

int filesizeatom(int priority, void* userdata) {
  auto* q = static_cast<SizeQuery*>(userdata);
  q->size = 0;
  const int handle = FILESYS_opensync(q->name, FILESYS_MODE_READ, priority);
  if (handle == 0) return 0;
  // The section admits operations whose priority number is at most its own. Opening at 100 and
  // sizing and closing at 99 passes that gate, and 99 also goes ahead of other work queued at 100.
  q->size = FILESYS_sizesync(handle, priority - 1);
  FILESYS_closesync(handle, priority - 1);
  return q->size;
}

}  // namespace

int FILESYS_opensync(const char* name, unsigned mode, int priority) {
  return static_cast<int>(WaitAndCollect(FILESYS_open(name, mode, priority, nullptr)));
}

int FILESYS_readsync(int handle, int offset, void* buffer, int bytes, int priority) {
  if (bytes < 0 || offset < 0) return 0;
  return static_cast<int>(WaitAndCollect(FILESYS_readlarge(handle, static_cast<unsigned long long>(offset), buffer,
                                                           static_cast<unsigned long long>(bytes), priority,
                                                           nullptr)));
}

bool FILESYS_closesync(int handle, int priority) {
  return WaitAndCollect(FILESYS_close(handle, priority, nullptr)) != 0;
}

int FILESYS_sizesync(int handle, int priority) {
  return static_cast<int>(WaitAndCollect(FILESYS_size(handle, priority, nullptr)));
}

bool FILESYS_existssync(const char* name, int priority) {
  return WaitAndCollect(FILESYS_exists(name, priority, nullptr)) != 0;
}

bool FILE_exists(const char* name) { return FILESYS_existssync(name, 100); }

int FILE_size(const char* name) {
  // Starts at 0, which remains the answer if the device does not start and filesizeatom is not
  // called.
  SizeQuery q{name, 0};
  FILEDEVICE* dev = FILE_nametodevice(name);
  if (!dev) return 0;
  FILESYS_atomic(filesizeatom, dev, 100, &q);
  return q.size;
}
