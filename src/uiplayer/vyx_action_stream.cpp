/*
 * Verifies the action bytecode of a movie image, then converts it in place between a stored form,
 * made of offsets and constant indexes, and a running form, made of references and value slots.
 * VyxImageChecker leaves the image unmodified; its CheckTable reads the constant count that Item
 * compares with, so it must run before Stream. Walker converts in both directions without testing
 * image bounds, so it relies on an earlier successful check of the same image and table. The
 * global slot tables carry the state that unresolving needs to undo resolving.
 */
#include "uiplayer/vyx_action_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "uiplayer/vyx_movie_image.h"
#include "uiplayer/vyx_string_pool.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

namespace {

// Nested function bodies and try blocks deeper than this refuse the movie.
constexpr int kMaxBlockDepth = 64;

std::int32_t Signed(std::uint32_t word) { return static_cast<std::int32_t>(word); }

// Tolerates a null queue, so both walks can run when there is none.
void FlushDeferred() {
  if (gpValuesToRelease != nullptr) gpValuesToRelease->ReleaseValues();
}

// Offset field to reference in place (the target was checked).
void ToRef(unsigned char* image, std::uint32_t field) {
  // The offset is read before Set overwrites the same field. Offset 0 means "absent" and becomes a
  // null reference, not a pointer to the start of the image.
  const std::uint32_t offset = VyxRead32(image + field);
  reinterpret_cast<ImageRef<unsigned char>*>(image + field)->Set(offset != 0 ? image + offset : nullptr);
}

void ToOffset(unsigned char* image, std::uint32_t field) {
  PtrToOffset(*reinterpret_cast<ImageRef<unsigned char>*>(image + field), image);
}

}  // namespace

// ---------------------------------------------------------------------------
// Checking.

VyxImageChecker::VyxImageChecker(const unsigned char* image, std::size_t imageSize, const unsigned char* table,
                                 std::size_t tableSize, char* report, std::size_t reportSize)
    : mpImage(image),
      mnSize(imageSize > 0xFFFFFFF0u ? 0 : static_cast<std::uint32_t>(imageSize)),
      mpTable(table),
      mnTableSize(tableSize > 0xFFFFFFF0u ? 0 : static_cast<std::uint32_t>(tableSize)),
      mClaimed((mnSize + 7) / 8, 0),
      mpReport(report),
      mnReportSize(reportSize) {
  // An empty report means no failure yet. A size above 0xFFFFFFF0 has become 0 in the
  // initializers, which makes CheckTable refuse the table and Block refuse the image at its first
  // position, and keeps the rounding of the claim bitmap's size from wrapping.
  if (mpReport != nullptr && mnReportSize > 0) mpReport[0] = 0;
}

// Keeps the first message: later failures still return false but leave the report alone. The
// constant false result lets callers write "return Fail(...)". A long message is cut to the
// report's size, terminator included.
bool VyxImageChecker::Fail(const char* format, ...) {
  if (!mbFailed && mpReport != nullptr && mnReportSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(mpReport, mnReportSize, format, args);
    va_end(args);
  }
  mbFailed = true;
  return false;
}

// An offset outside the image reads as 0, which Text accepts as no string and Array accepts as an
// empty list.
std::uint32_t VyxImageChecker::Word(std::uint32_t offset) const {
  return Inside(offset, 4) ? VyxRead32(mpImage + offset) : 0;
}

// Checks that a list fits, but does not claim its bytes; the callers claim entry by entry. Offset
// 0 is valid just for an empty list.
bool VyxImageChecker::Array(std::uint32_t offset, std::int64_t count, std::uint32_t size, const char* what) {
  if (count < 0) return Fail("%s: negative count %lld", what, static_cast<long long>(count));
  if (offset == 0) {
    if (count == 0) return true;
    return Fail("%s: %lld entries at offset 0", what, static_cast<long long>(count));
  }
  if ((offset & 3) != 0) return Fail("%s at 0x%X is not 4-byte aligned", what, offset);
  // The product is taken in 64 bits: 0x40000001 entries of 4 bytes are 0x100000004 bytes, which 32
  // bits would shrink to 4 and let through.
  if (!Inside(offset, static_cast<std::uint64_t>(count) * size)) {
    return Fail("%s: %lld entries at 0x%X lie outside the image of %u bytes", what, static_cast<long long>(count),
                offset, mnSize);
  }
  return true;
}

// Strings are not claimed, because several instructions may name the same text. The Inside test
// comes first so that mnSize - offset cannot wrap in the search for the terminator.
bool VyxImageChecker::Text(std::uint32_t offset, const char* what) {
  if (offset == 0) return true;
  if (!Inside(offset, 1) || std::memchr(mpImage + offset, 0, mnSize - offset) == nullptr) {
    return Fail("%s at 0x%X does not end inside the image", what, offset);
  }
  return true;
}

// Marks bytes as belonging to one part of the movie. Resolution overwrites operands in place, so a
// shared byte would be converted twice or would change another instruction. Alignment is tested
// here just for 4-byte claims; lists with larger entries get that test from Array.
bool VyxImageChecker::Claim(std::uint32_t offset, const char* what, std::uint32_t bytes) {
  if ((bytes == 4 && (offset & 3) != 0) || !Inside(offset, bytes)) {
    return Fail("%s at 0x%X is outside or unaligned", what, offset);
  }
  for (std::uint32_t at = offset; at < offset + bytes; ++at) {
    // One bit stands for one image byte: offset 13 is bit 5 of mClaimed[1].
    std::uint8_t& bits = mClaimed[at / 8];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << (at % 8));
    if ((bits & bit) != 0) return Fail("%s at 0x%X overlaps another part of the movie", what, offset);
    bits |= bit;
  }
  return true;
}

bool VyxImageChecker::CheckTable() {
  using namespace VyxLayout;
  if (mpTable == nullptr || mnTableSize < kTableHeadSize) return Fail("the constant table is shorter than its head");
  mnConstants = VyxRead32(mpTable + kTableCount);
  mnEntries = VyxRead32(mpTable + kTableEntries);
  if (Signed(mnConstants) < 0) return Fail("the constant table has a negative count");
  // The test against mnTableSize precedes the subtraction, which therefore cannot wrap, and
  // dividing the room left avoids a product of count and entry size that could overflow.
  if (mnConstants > 0 && ((mnEntries & 3) != 0 || mnEntries > mnTableSize ||
                          mnConstants > (mnTableSize - mnEntries) / kConstantSize)) {
    return Fail("%u constants at 0x%X do not fit the constant table of %u bytes", mnConstants, mnEntries,
                mnTableSize);
  }
  // String entries hold an offset into the table, so their text must end inside it; MakeConstant
  // later hands it over as a C string. The other kinds carry their value in the word itself.
  for (std::uint32_t i = 0; i < mnConstants; ++i) {
    const unsigned char* entry = mpTable + mnEntries + i * kConstantSize;
    if (VyxRead32(entry) != VyxConstant_String) continue;
    const std::uint32_t text = VyxRead32(entry + 4);
    if (text >= mnTableSize || std::memchr(mpTable + text, 0, mnTableSize - text) == nullptr) {
      return Fail("constant %u: its text at 0x%X does not end inside the constant table", i, text);
    }
  }
  return true;
}

// Passes end 0 to Block, which then reads until the end opcode instead of up to a known position.
bool VyxImageChecker::Stream(std::uint32_t offset) {
  if (offset == 0) return Fail("an action stream at offset 0");
  return Block(offset, 0, 0);
}

// Claiming first makes the read below stay inside the image and prevents two lists from sharing an
// item, whose index resolution replaces with a slot number.
bool VyxImageChecker::Item(std::uint32_t itemOffset) {
  if (!Claim(itemOffset, "a value-list item")) return false;
  const std::uint32_t index = VyxRead32(mpImage + itemOffset);
  if (index >= mnConstants) return Fail("item at 0x%X names constant %u of %u", itemOffset, index, mnConstants);
  return true;
}

// One segment: a top-level stream (end 0: until a zero opcode) or a body of
// known end. Branch targets and With ends must be instruction starts of the
// segment (or its end).
bool VyxImageChecker::Block(std::uint32_t start, std::uint32_t end, int depth) {
  // A top-level stream has depth 0, so 64 levels of bodies pass and the next one is refused. This
  // also bounds the recursion of Walker::Block, which keeps no depth of its own.
  if (depth > kMaxBlockDepth) return Fail("blocks nest deeper than %d at 0x%X", kMaxBlockDepth, start);
  // Positions are added in ascending order, since each step moves forward, so the binary search at
  // the end needs no sorting.
  std::vector<std::uint32_t> starts;
  std::vector<std::uint32_t> targets;
  const std::uint32_t limit = end != 0 ? end : mnSize;
  std::uint32_t at = start;
  for (;;) {
    if (end != 0 && at == end) break;
    if (at >= limit) return Fail("the action stream at 0x%X runs past its end", start);
    const unsigned opcode = mpImage[at];
    starts.push_back(at);
    if (end == 0 && opcode == VyxActionEnd) {
      // The end byte is read too: nothing may be written over it.
      if (!Claim(at, "a stream end", 1)) return false;
      break;
    }
    const VyxActionInfo& info = VyxGetActionInfo(opcode);
    if (!info.handled) return Fail("opcode 0x%02X at 0x%X has no handler", opcode, at);
    VyxDecoded d;
    // The decoder tests against the whole image; a body's limit is narrower, hence the second
    // test.
    if (!VyxDecodeInstruction(mpImage, mnSize, at, &d) || d.next > limit) {
      return Fail("the record of opcode 0x%02X at 0x%X lies outside its stream", opcode, at);
    }
    const std::uint32_t rec = d.record;
    // Summed in 64 bits: three sizes of 0x7FFFFFFF add up to more than 32 bits can hold and would
    // otherwise wrap back below the limit.
    std::uint64_t blocksEnd = d.next;
    for (int b = 0; b < d.nBlocks; ++b) {
      if (Signed(d.blockSize[b]) < 0) return Fail("a block of negative size at 0x%X", at);
      blocksEnd += d.blockSize[b];
    }
    if (blocksEnd > limit) return Fail("the block of opcode 0x%02X at 0x%X lies outside its parent", opcode, at);
    // Covers the opcode, any padding and the record, but not the bodies, which claim their own
    // bytes when Block recurses into them.
    if (!Claim(at, "an instruction", d.next - at)) return false;
    switch (info.layout) {
      case VyxOperandLayout::String:
        if (!Text(Word(rec), "a string")) return false;
        break;
      case VyxOperandLayout::TwoStrings:
        if (!Text(Word(rec), "a string") || !Text(Word(rec + 4), "a string")) return false;
        break;
      case VyxOperandLayout::ValueList: {
        const std::int64_t count = Signed(Word(rec));
        const std::uint32_t items = Word(rec + 4);
        // Must precede the loop: once the list is known to fit, the 32-bit item offsets cannot
        // wrap.
        if (!Array(items, count, 4, "a value list")) return false;
        for (std::int64_t i = 0; i < count; ++i) {
          if (!Item(items + static_cast<std::uint32_t>(i) * 4)) return false;
        }
        break;
      }
      case VyxOperandLayout::DefineFunction:
      case VyxOperandLayout::DefineFunction2: {
        // Both records start with the name and the parameter count. The second form has another
        // word at 8, so its list and body size sit at 12 and 16 instead of 8 and 12, and its
        // entries hold the name at 4 instead of 0.
        const bool two = info.layout == VyxOperandLayout::DefineFunction2;
        if (!Text(Word(rec), "a function name")) return false;
        const std::int64_t count = Signed(Word(rec + 4));
        const std::uint32_t paramsField = rec + (two ? 12 : 8);
        const std::uint32_t entry = two ? kVyxRegisterParamSize : 4;
        const std::uint32_t params = Word(paramsField);
        if (!Array(params, count, entry, "a parameter list")) return false;
        for (std::int64_t i = 0; i < count; ++i) {
          const std::uint32_t param = params + static_cast<std::uint32_t>(i) * entry;
          if (!Claim(param, "a parameter", entry) || !Text(Word(param + (two ? 4 : 0)), "a parameter name")) {
            return false;
          }
        }
        if (!Block(d.next, d.next + d.blockSize[0], depth + 1)) return false;
        break;
      }
      case VyxOperandLayout::Try: {
        const std::uint8_t flags = mpImage[rec + 12];
        // With the register flag set, the field at 16 is no text offset; Walker tests the same
        // flag before converting it.
        if ((flags & kVyxTryCatchInRegister) == 0) {
          if (!Text(Word(rec + 16), "a catch name")) return false;
        }
        // The three bodies follow the record back to back. Each is a segment of its own, so a
        // branch cannot lead from one into another.
        std::uint32_t block = d.next;
        for (int b = 0; b < 3; ++b) {
          if (!Block(block, block + d.blockSize[b], depth + 1)) return false;
          block += d.blockSize[b];
        }
        break;
      }
      case VyxOperandLayout::With: {
        // A With body stays in the current segment: this loop goes on through its instructions,
        // and just its end is remembered for the test below.
        const std::uint64_t blockEnd = std::uint64_t{d.next} + Word(rec);
        if (blockEnd > limit) return Fail("the With block at 0x%X lies outside its parent", at);
        targets.push_back(static_cast<std::uint32_t>(blockEnd));
        break;
      }
      case VyxOperandLayout::Branch: {
        // The distance counts from the following instruction and may be negative: with d.next 0x20
        // and a word of -0x10 the target is 0x10. A target before the segment's start passes here
        // and fails the search below.
        const std::int64_t target = std::int64_t{d.next} + Signed(Word(rec));
        if (target < 0 || target > limit) return Fail("the branch at 0x%X leaves its stream", at);
        targets.push_back(static_cast<std::uint32_t>(target));
        break;
      }
      default:
        break;
    }
    // Skips the bodies checked above; without any, this equals d.next.
    at = static_cast<std::uint32_t>(blocksEnd);
  }
  // Done after the walk because forward targets are not yet known when their branch is met. A
  // body's end is no instruction start, so it is allowed separately; a top-level stream's end
  // opcode is in the list already.
  for (std::uint32_t target : targets) {
    if (end != 0 && target == end) continue;
    if (!std::binary_search(starts.begin(), starts.end(), target)) {
      return Fail("a branch or With end at 0x%X is not an instruction start of the stream at 0x%X", target, start);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Decoding.

bool VyxDecodeInstruction(const unsigned char* image, std::size_t size, std::uint32_t at, VyxDecoded* out) {
  // On failure the result is left untouched, since it is written in one go at the end.
  if (at >= size) return false;
  VyxDecoded d;
  d.at = at;
  d.opcode = image[at];
  const VyxActionInfo& info = VyxGetActionInfo(d.opcode);
  const std::uint32_t rec = VyxRecordOffset(at);
  // Raw operands follow the opcode directly, so two raw bytes end at at + 3. Other operands start
  // at the aligned record offset. With ends after its size word, because its body is not counted
  // as a block.
  std::uint64_t next = at + 1;
  switch (info.layout) {
    case VyxOperandLayout::None: break;
    case VyxOperandLayout::RawByte: next = at + 2; break;
    case VyxOperandLayout::RawTwoBytes: next = at + 3; break;
    case VyxOperandLayout::RawFourBytes: next = at + 5; break;
    case VyxOperandLayout::Word:
    case VyxOperandLayout::String:
    case VyxOperandLayout::With:
    case VyxOperandLayout::Branch: next = std::uint64_t{rec} + 4; break;
    case VyxOperandLayout::TwoStrings:
    case VyxOperandLayout::ValueList: next = std::uint64_t{rec} + 8; break;
    case VyxOperandLayout::DefineFunction: next = std::uint64_t{rec} + kVyxDefineFunctionSize; break;
    case VyxOperandLayout::DefineFunction2: next = std::uint64_t{rec} + kVyxDefineFunction2Size; break;
    case VyxOperandLayout::Try: next = std::uint64_t{rec} + kVyxTrySize; break;
  }
  // Must come before the body sizes are read from the record below. Those sizes are returned
  // unchecked; VyxImageChecker::Block tests their sign and extent.
  if (next > size) return false;
  if (info.layout != VyxOperandLayout::None && info.layout != VyxOperandLayout::RawByte &&
      info.layout != VyxOperandLayout::RawTwoBytes && info.layout != VyxOperandLayout::RawFourBytes) {
    d.record = rec;
  }
  d.next = static_cast<std::uint32_t>(next);
  if (info.layout == VyxOperandLayout::DefineFunction) {
    d.nBlocks = 1;
    d.blockSize[0] = VyxRead32(image + rec + 12);
  } else if (info.layout == VyxOperandLayout::DefineFunction2) {
    d.nBlocks = 1;
    d.blockSize[0] = VyxRead32(image + rec + 16);
  } else if (info.layout == VyxOperandLayout::Try) {
    d.nBlocks = 3;
    for (int b = 0; b < 3; ++b) d.blockSize[b] = VyxRead32(image + rec + 4 * b);
  }
  *out = d;
  return true;
}

// ---------------------------------------------------------------------------
// Resolution (on checked images only).

namespace {

// Builds the value for one constant and never returns its own null: a failed creation, an unknown
// kind or an index out of range gives the undefined value. The pooled flag tells List not to add a
// reference, as pool strings are given back through the pool.
VyxValue* MakeConstant(const unsigned char* table, std::uint32_t index, bool* pooled) {
  using namespace VyxLayout;
  *pooled = false;
  if (index >= VyxRead32(table + kTableCount)) return VyxGetUndefined();
  const unsigned char* entry = table + VyxRead32(table + kTableEntries) + index * kConstantSize;
  const std::uint32_t word = VyxRead32(entry + 4);
  VyxValue* value = nullptr;
  switch (VyxRead32(entry)) {
    case VyxConstant_String:
      value = StringPool::GetFromPool(reinterpret_cast<const char*>(table + word));
      *pooled = value != nullptr;
      break;
    case VyxConstant_Register: value = VyxNewNoGC<VyxRegister>(Signed(word)); break;
    case VyxConstant_Boolean: value = VyxBoolean::Create(word != 0); break;
    case VyxConstant_Float: {
      float f;
      // Copies the bits without converting the number: 0x3F800000 becomes 1.0, not 1065353216.0.
      std::memcpy(&f, &word, sizeof f);
      value = VyxFloat::Create(f);
      break;
    }
    case VyxConstant_Integer: value = VyxInteger::Create(Signed(word)); break;
    case VyxConstant_Lookup: value = VyxNewNoGC<VyxLookup>(Signed(word)); break;
    default: break;  // undefined, and unknown kinds
  }
  return value != nullptr ? value : VyxGetUndefined();
}

// Serves both directions, chosen by whether table is null. A list's own field is converted before
// its entries when resolving and after them when unresolving, because the entries are reached
// through the reference.
struct Walker {
  unsigned char* image;
  const unsigned char* table;  // null: unresolve
  int* counter;

  void List(std::uint32_t rec) {
    const std::int32_t count = Signed(VyxRead32(image + rec));
    if (table != nullptr) ToRef(image, rec + 4);
    unsigned char* items = VyxRef(image + rec + 4);
    for (std::int32_t i = 0; i < count; ++i) {
      unsigned char* item = items + i * 4;
      if (table != nullptr) {
        bool pooled = false;
        const std::uint32_t index = VyxRead32(item);
        VyxValue* value = MakeConstant(table, index, &pooled);
        if (!pooled) value->AddRef();
        // The item has room for 32 bits, so it receives a slot number while the value lives in the
        // slot table, together with the constant index needed to restore the item.
        VyxWrite32(item, gVyxValueSlots.Add(VyxItemSlot{value, index}));
      } else {
        const VyxItemSlot slot = gVyxValueSlots.Remove(VyxRead32(item));
        VyxValue* value = slot.value;
        if (value != nullptr) {
          // Mirrors the resolving side: strings go back to the pool, other values drop the
          // reference added there.
          if (value->getVtblIndex() == VyxVFT_StringValue) {
            StringPool::RemoveFromPool(value->c_string());
          } else {
            value->Release();
          }
        }
        // The item's own constant index: the running count for movies whose
        // items are numbered in visiting order, and no refused movie when
        // they are not.
        VyxWrite32(item, value != nullptr ? slot.stored : static_cast<std::uint32_t>(*counter));
      }
      ++*counter;
      // Flushes after every 16th item so that a long list does not pile up deferred values: 40
      // items flush here twice, and Block flushes again after the instruction.
      if ((i & 15) == 15) FlushDeferred();
    }
    if (table == nullptr) ToOffset(image, rec + 4);
  }

  void Ref(std::uint32_t field) {
    if (table != nullptr) {
      ToRef(image, field);
    } else {
      ToOffset(image, field);
    }
  }

  void Params(std::uint32_t field, std::int32_t count, std::uint32_t entry, std::uint32_t nameAt) {
    if (table != nullptr) ToRef(image, field);
    unsigned char* params = VyxRef(image + field);
    for (std::int32_t i = 0; i < count; ++i) {
      // Ref wants an image offset, so the pointer is turned back into one: with 4-byte entries and
      // a list at 0x100, the third name field is at 0x108.
      Ref(static_cast<std::uint32_t>(params - image) + i * entry + nameAt);
    }
    if (table == nullptr) ToOffset(image, field);
  }

  // The stored image holds two marker words here. Resolving clears them; at run time the second is
  // a dictionary slot number, which must be removed before the markers overwrite it.
  void Pool(std::uint32_t field) {
    if (table != nullptr) {
      VyxWrite32(image + field, 0);
      VyxWrite32(image + field + 4, 0);
    } else {
      gVyxDictionarySlots.Remove(VyxRead32(image + field + 4));
      VyxWrite32(image + field, kVyxPoolMarker0);
      VyxWrite32(image + field + 4, kVyxPoolMarker1);
    }
  }

  void Block(std::uint32_t at, std::uint32_t end) {
    for (;;) {
      if (end != 0 && at >= end) return;
      const unsigned opcode = image[at];
      if (end == 0 && opcode == VyxActionEnd) return;
      const VyxActionInfo& info = VyxGetActionInfo(opcode);
      const std::uint32_t rec = VyxRecordOffset(at);
      std::uint32_t next = at + 1;
      switch (info.layout) {
        case VyxOperandLayout::Word:
        case VyxOperandLayout::Branch: next = rec + 4; break;
        case VyxOperandLayout::String:
          Ref(rec);
          next = rec + 4;
          break;
        case VyxOperandLayout::TwoStrings:
          Ref(rec);
          Ref(rec + 4);
          next = rec + 8;
          break;
        case VyxOperandLayout::ValueList:
          List(rec);
          next = rec + 8;
          break;
        case VyxOperandLayout::With: {
          next = rec + 4;
          unsigned char* field = image + rec;
          if (table != nullptr) {
            const std::uint32_t size = VyxRead32(field);
            // The size becomes a reference to the body's end, measured from the byte after the
            // field. With next 0x40 and size 0x10 it refers to image offset 0x50, and unresolving
            // subtracts the same base to get 0x10 back.
            reinterpret_cast<ImageRef<unsigned char>*>(field)->Set(image + next + size);
          } else {
            const unsigned char* blockEnd = VyxRef(field);
            VyxWrite32(field, static_cast<std::uint32_t>(blockEnd - (image + next)));
          }
          break;
        }
        case VyxOperandLayout::DefineFunction:
        case VyxOperandLayout::DefineFunction2: {
          const bool two = info.layout == VyxOperandLayout::DefineFunction2;
          Ref(rec);
          const std::int32_t count = Signed(VyxRead32(image + rec + 4));
          Params(rec + (two ? 12 : 8), count, two ? kVyxRegisterParamSize : 4, two ? 4 : 0);
          Pool(rec + (two ? 20 : 16));
          // Body sizes are not rewritten, so they read the same in both directions.
          const std::uint32_t size = VyxRead32(image + rec + (two ? 16 : 12));
          next = rec + (two ? kVyxDefineFunction2Size : kVyxDefineFunctionSize);
          Block(next, next + size);
          next += size;
          break;
        }
        case VyxOperandLayout::Try: {
          if ((image[rec + 12] & kVyxTryCatchInRegister) == 0) Ref(rec + 16);
          next = rec + kVyxTrySize;
          for (int b = 0; b < 3; ++b) {
            const std::uint32_t size = VyxRead32(image + rec + 4 * b);
            Block(next, next + size);
            next += size;
          }
          break;
        }
        default: break;
      }
      FlushDeferred();
      at = next;
    }
  }
};

}  // namespace

// The table must not be null, since Walker would then unresolve. Resolving a stream twice would
// take slot numbers for constant indexes. The counter advances by one per list item and is not
// reset here, so it can run on across streams.
void VyxResolveStream(unsigned char* image, std::uint32_t offset, const unsigned char* table, int* counter) {
  FlushDeferred();
  Walker{image, table, counter}.Block(offset, 0);
}

// Expects a stream that was resolved before. The counter supplies an index just for items whose
// slot holds no value, so it should start from the same number as when resolving.
void VyxUnresolveStream(unsigned char* image, std::uint32_t offset, int* counter) {
  FlushDeferred();
  Walker{image, nullptr, counter}.Block(offset, 0);
}

}  // namespace TULM::Vyx
