// Path normalisation and the String path helpers on arbitrary bytes: they
// must stay inside their buffers, terminate, and keep String's invariants.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/string.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Run after each mutating call, so a broken length, capacity or terminator is caught at the helper
// that caused it.
void CheckSound(const String& s) {
  if (!s.has_buffer()) {
    Check(s.length() == 0 && s.capacity() == 0);
    return;
  }
  // Strictly less, because the terminator needs a slot too: length 3 requires capacity of at least
  // 4.
  Check(s.length() < s.capacity());
  Check(s.c_str()[s.length()] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) size = 8192;
  const char* text = reinterpret_cast<const char*>(data);

  String path(text, size);
  CheckSound(path);
  // Measured with strlen because the input may hold NUL bytes; the bound below concerns only the
  // text up to the first one.
  const std::size_t before = std::strlen(path.c_str());
  path.fix_file_path();
  CheckSound(path);
  // Catches a rewrite that moves the terminator without updating the stored length.
  Check(path.length() == std::strlen(path.c_str()));
  Check(path.length() <= before);
  Check(std::strchr(path.c_str(), '/') == nullptr);
  Check(std::strstr(path.c_str(), "\\.\\") == nullptr);

  String parent = path.get_parent_dir();
  CheckSound(parent);
  Check(parent.length() <= path.length());

  String quoted(text, size);
  quoted.dequote();
  CheckSound(quoted);
  Check(quoted.length() <= size);

  String stripped(path);
  stripped.strip_extension();
  CheckSound(stripped);
  stripped.set_extension(".ext");
  CheckSound(stripped);
  const char* ext = stripped.get_extension();
  // The end bound is inclusive, so a pointer to the terminator, an empty extension, passes.
  Check(ext == nullptr || (ext >= stripped.c_str() && ext <= stripped.c_str() + stripped.length()));

  String replaced(text, size);
  // The replacement contains its own search text, so a scan resuming inside inserted text would
  // never finish.
  replaced.replace("\\", "\\\\");
  CheckSound(replaced);
  // Covers the shrinking case; absence of ".." isn't checked, as one pass over "...." can leave
  // "..".
  replaced.replace("..", ".");
  CheckSound(replaced);
  replaced.trim('\\');
  CheckSound(replaced);

  // The id of a path is the hash of its normalised form.
  String zeroTerminated(text, size);
  TULM::Common::guid128_t id;
  if (id.FromPath(zeroTerminated.c_str())) {
    Check(id.m_data[0] == id.m_data[1] && id.m_data[1] == id.m_data[2] && id.m_data[2] == id.m_data[3]);
  }
  // Tries 0, 0x0B, 0x16, 0x21, 0x2C and 0x37, which set and clear each of the low six bits at
  // least once.
  for (std::uint32_t flags = 0; flags < 0x40; flags += 0x0B) {
    (void)TULM::Common::HashString_SDBM(zeroTerminated.c_str(), flags);
  }
  return 0;
}
