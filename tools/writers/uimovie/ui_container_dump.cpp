/*
 * Runs a container through the game's own loader and prints what the loader found. DumpUiContainer
 * parses a private copy, walks the block heads in the caller's bytes, prints the filled-in slot
 * with the drawing groups of each unit, and ends with DumpUiMovie's text for the movie inside. The
 * slot's pointers are measured against that copy, so the copy has to live as long as the slot is
 * read.
 */
#include "uimovie/ui_container_dump.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/default_allocator.h"
#include "foundation/endian.h"
#include "uimovie/uimovie_writer.h"
#include "uiplayer/game/render_fill_records.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/game/ui_container.h"
#include "uiplayer/game/ui_container_format.h"
#include "uiplayer/game/ui_memory.h"

namespace quillmoor::writers {

namespace V = TULM::Vyx;
namespace F = TULM::Vyx::UixFormat;

namespace {

// Declared apart from its body to carry the format attribute, which lets the compiler check the
// arguments against the format string.
void Add(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string* out, const char* format, ...) {
  // One call adds at most 511 characters; vsnprintf cuts the rest.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  *out += buffer;
}

std::uint32_t Word(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }

// Takes the big-endian word as the bits of a float, by memcpy because a pointer cast would break
// the aliasing rules: 3F 80 00 00 gives 1.0.
float Float(const std::uint8_t* p) {
  const std::uint32_t bits = Word(p);
  float f = 0.0f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Goes from the top byte down, so the text reads in file order. Bytes outside printable ASCII show
// as '?': 0x41420043 becomes 'AB?C'.
std::string Tag(std::uint32_t tag) {
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>(tag >> shift);
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text + "'";
}

// Two nested walks: the outer cursor steps from record to record, the inner one over the commands
// of the current record. Both cursors are moved by the player's own functions, which also end the
// loops by returning false.
void DumpGroups(const std::uint8_t* data, std::uint32_t size, std::string* out) {
  namespace FR = V::FillRecord;
  int group = 0;
  std::uint32_t cursor = 0;
  V::VyxFillRecordView record;
  while (V::VyxNextFillRecord(data, size, &cursor, &record)) {
    const std::uint8_t* g = record.data;
    Add(out, "    group %d: size %u style %u rgba %u %u %u %u texture %g %g %g %g %g %g id %u\n", group++, record.length,
        Word(g + FR::kStyle), g[FR::kRed], g[FR::kRed + 1], g[FR::kRed + 2], g[FR::kRed + 3],
        static_cast<double>(Float(g + FR::kTextureA)), static_cast<double>(Float(g + FR::kTextureB)),
        static_cast<double>(Float(g + FR::kTextureTx)), static_cast<double>(Float(g + FR::kTextureC)),
        static_cast<double>(Float(g + FR::kTextureD)), static_cast<double>(Float(g + FR::kTextureTy)),
        Word(g + FR::kTextureId));
    std::uint32_t at = FR::kCommands;
    V::VyxFillCommand command;
    while (V::VyxNextFillCommand(record, &at, &command)) {
      const bool quad = command.count == FR::kQuadCount;
      // A quad is four numbers whatever its count field says, while a strip has two per vertex, so
      // a count of 5 prints 10 numbers. That is why only strips print their count.
      const int words = quad ? 4 : 2 * command.count;
      *out += quad ? "      quad" : "      strip";
      if (!quad) Add(out, " %d", command.count);
      Add(out, " (1/%d):", static_cast<int>(command.divisor));
      for (int i = 0; i < words; ++i) Add(out, " %g", static_cast<double>(V::VyxFillCoordinate(command, i)));
      *out += "\n";
    }
  }
}

}  // namespace

// Looks at the first tag only, so a true result does not mean that DumpUiContainer will accept the
// bytes. The size test keeps the read inside short input.
bool IsUiContainer(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 4 && Word(bytes.data()) == F::kTagContainer;
}

bool DumpUiContainer(const std::vector<std::uint8_t>& bytes, std::string* out, std::string* error) {
  // The parser works in place (it lower-cases the title): on a copy.
  std::vector<std::uint8_t> copy(bytes);
  // Filled only when the process has no VyxAuxMemory yet, so an existing one is left alone.
  // Declared before the slot and the loader, it is destroyed after both.
  std::unique_ptr<V::VyxAuxMemory> memory;
  if (V::VyxAuxMemory::GetSingletonPtr() == nullptr) {
    memory = std::make_unique<V::VyxAuxMemory>(TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 0);
  }
  V::VyxAnimationInfo slot;
  V::UixLoader loader(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size()));
  // A refused container returns here, before `out` is cleared, so the caller's text stays as it
  // was.
  if (!loader.ParseUix(slot, TULM::Common::guid128_t())) {
    *error = loader.GetError();
    return false;
  }
  out->clear();
  Add(out, "container: %zu bytes\n", bytes.size());
  int number = 0;
  for (std::size_t at = 0; at + 8 <= bytes.size(); ++number) {
    const std::uint32_t tag = Word(bytes.data() + at);
    const std::uint32_t size = Word(bytes.data() + at + 4);
    Add(out, "block %d: %s at %zu size %u\n", number, Tag(tag).c_str(), at, size);
    // A block's size counts from its own head, so adding it would jump over a title nested in the
    // first container block. When a title tag follows that head, the walk steps past the head
    // alone and lists the title as block 1. The limit of 16 covers both 8-byte heads.
    const bool titleNext = tag == F::kTagContainer && number == 0 && at + 16 <= bytes.size() &&
                           Word(bytes.data() + at + 8) == F::kTagTitle;
    at = titleNext ? at + F::kBlockHeadSize : at + size;
  }
  Add(out, "title: \"%s\"\n", slot.vyxFileName);
  // The pointer lies in the copy, but its distance from the start is also the offset in the
  // caller's bytes.
  Add(out, "image: %zu bytes at %zu\n", slot.vyxDataSize,
      static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(slot.vyxData) - copy.data()));
  Add(out, "constants: %zu bytes at %zu\n", slot.vyxConstSize,
      static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(slot.vyxConst) - copy.data()));
  Add(out, "mappings: %u\n", slot.numMappings);
  for (std::uint32_t c = 0; c < slot.numMappings; ++c) {
    // A negative entry marks a character without a rendering unit; it is left out of the list.
    if (slot.mapToRu[c] >= 0) Add(out, "  character %u: unit %d\n", c, slot.mapToRu[c]);
  }
  Add(out, "units: %u\n", slot.numRuFiles);
  for (std::uint32_t u = 0; u < slot.numRuFiles; ++u) {
    const V::VyxFillStyles& styles = slot.ruInfos[u].m_ruFile.m_FillStyle;
    Add(out, "  unit %u: %u bytes, %zu groups\n", u, styles.m_Size, slot.ruInfos[u].m_Textures.size());
    DumpGroups(reinterpret_cast<const std::uint8_t*>(styles.m_RawData), styles.m_Size, out);
  }
  // Both parts are copied out before the slot is marked NOT_USED, and the movie dump below works
  // from these copies only.
  const std::vector<std::uint8_t> image(slot.vyxData, slot.vyxData + slot.vyxDataSize);
  const std::vector<std::uint8_t> table(slot.vyxConst, slot.vyxConst + slot.vyxConstSize);
  slot.SetUsageInfo(V::VyxAnimationInfo::NOT_USED);
  std::string movie;
  // On failure `out` keeps the container lines written so far, and `error` has the movie's
  // message.
  if (!DumpUiMovie(image, table, &movie, error)) return false;
  *out += "movie:\n";
  *out += movie;
  return true;
}

}  // namespace quillmoor::writers
