/*
 * Turns the raw bytes of a mesh image into a list of records and pointer words, refusing the image
 * at the first rule it breaks. ReadMeshImage checks the header, walks the body record by record,
 * decodes the patch table and then tests each listed word against the record list. That order
 * matters: a record is looked up by binary search over offsets, so the list has to be complete
 * before a pointer is tested. The layout's fields are filled last, so a refusal leaves them at
 * their defaults.
 */
#include "framework/core/graphics/mesh_image.h"

#include <algorithm>
#include <cstdio>

#include "foundation/endian.h"
#include "framework/core/graphics/mesh_image_format.h"

namespace TULM {
namespace {

using namespace MeshImage;

std::uint32_t Be32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }

// Numbers are widened to unsigned long long, so formats need the ll length, and text past 159
// characters is cut. The constant false result lets a caller refuse in one return statement,
// whether or not it wants the message.
bool Refuse(std::string* message, const char* fmt, unsigned long long a = 0, unsigned long long b = 0) {
  if (message != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    *message = text;
  }
  return false;
}

// The record whose start is `offset`, or null.
const MeshImageRecord* RecordAt(const std::vector<MeshImageRecord>& records, std::uint32_t offset) {
  auto it = std::lower_bound(records.begin(), records.end(), offset,
                             [](const MeshImageRecord& r, std::uint32_t o) { return r.offset < o; });
  return it != records.end() && it->offset == offset ? &*it : nullptr;
}

}  // namespace

bool DecodeMeshImagePatchTable(const std::uint8_t* table, std::size_t bytes, std::uint32_t bodyWords,
                               std::vector<std::uint32_t>* words, std::string* message) {
  words->clear();
  std::uint64_t index = 0;
  std::size_t at = 0;
  while (true) {
    if (at >= bytes) return Refuse(message, "mesh image: the patch table has no end");
    const std::uint8_t b = table[at++];
    if (b == kEnd) return true;
    std::uint64_t delta = b;
    std::size_t extra = 0;
    if (b >= kDeltaPairFirst && b <= kDeltaPairLast)
      extra = 1;
    else if (b == kDelta16)
      extra = 2;
    else if (b == kDelta24)
      extra = 3;
    else if (b == kDelta32)
      extra = 4;
    if (bytes - at < extra)
      return Refuse(message, "mesh image: a patch entry at byte %llu runs past the table", at - 1);
    // A first byte of 241 followed by 10 gives 240 * (241 - 239) + 10 = 490. The pair form starts
    // at 240, just past the one-byte deltas, and ends at 240 * 12 + 255 = 3135.
    if (b >= kDeltaPairFirst && b <= kDeltaPairLast) {
      delta = std::uint64_t{kDeltaPairStep} * (b - kDeltaByteMax) + table[at];
    } else if (extra != 0) {
      delta = 0;
      for (std::size_t k = 0; k < extra; ++k) delta |= std::uint64_t{table[at + k]} << (8 * k);
    }
    at += extra;
    // A delta of 0 is accepted for the first entry alone, where it names word 0. Later it would
    // list a word twice and break the strictly rising order that users of the list depend on.
    if (!words->empty() && delta == 0)
      return Refuse(message, "mesh image: patch entry %llu repeats word %llu", words->size(), index);
    index += delta;
    if (index >= bodyWords)
      return Refuse(message, "mesh image: patch word %llu is past the body of %llu words", index, bodyWords);
    words->push_back(static_cast<std::uint32_t>(index));
  }
}

bool ReadMeshImage(const std::uint8_t* image, std::size_t size, MeshImageLayout* layout,
                   std::string* message) {
  *layout = MeshImageLayout{};
  if (image == nullptr || size < kHeaderBytes)
    return Refuse(message, "mesh image: %llu bytes, shorter than its header", size);
  if (Be32(image + kSignatureAt) != kSignature)
    return Refuse(message, "mesh image: wrong signature 0x%08llX", Be32(image));
  const std::uint32_t tableAt = Be32(image + kPatchTableAt);
  // The remainder test makes the body a whole number of words, so bodySize / 4 below loses
  // nothing.
  if (tableAt < kHeaderBytes || tableAt > size || (tableAt - kHeaderBytes) % 4 != 0)
    return Refuse(message, "mesh image: patch table at %llu, outside the %llu bytes", tableAt, size);
  const std::uint32_t bodySize = tableAt - kHeaderBytes;
  const std::uint8_t* body = image + kHeaderBytes;

  // The records tile the body.
  std::vector<MeshImageRecord> records;
  for (std::uint32_t at = 0; at < bodySize;) {
    if (bodySize - at < kRecordHeaderBytes)
      return Refuse(message, "mesh image: a record header at %llu runs past the body", at);
    const std::uint32_t kind = Be32(body + at), bytes = Be32(body + at + 4);
    if (kind == 0 || kind >= kRecordKinds)
      return Refuse(message, "mesh image: record at %llu of unknown kind %llu", at, kind);
    if (bytes < kRecordHeaderBytes || bytes % 4 != 0 || bytes > bodySize - at)
      return Refuse(message, "mesh image: record at %llu of %llu bytes does not fit the body", at, bytes);
    // (32 - 8) % 32 is 24, so such a record starts at 24, 56, 88 and so on, which puts the fields
    // after its 8-byte header at 32, 64, 96.
    if (FieldsOn32Bytes(kind) &&
        at % kChipDataAlignment != (kChipDataAlignment - kRecordHeaderBytes) % kChipDataAlignment)
      return Refuse(message, "mesh image: chip data or texels at %llu do not start on 32 bytes",
                    at + kRecordHeaderBytes);
    records.push_back({kind, at, bytes});
    at += bytes;
  }

  std::vector<std::uint32_t> words;
  if (!DecodeMeshImagePatchTable(image + tableAt, size - tableAt, bodySize / 4, &words, message))
    return false;
  std::size_t r = 0;
  // Words and records both rise, so a single pass pairs them. The index r cannot run off the end,
  // because a listed word lies inside the body and the records cover the body without gaps.
  for (std::uint32_t w : words) {
    const std::uint32_t at = w * 4;
    while (records[r].offset + records[r].size <= at) ++r;
    if (at - records[r].offset < kRecordHeaderBytes)
      return Refuse(message, "mesh image: patch word %llu is in the header of a record", w);
    const std::uint32_t target = Be32(body + at);
    if (target >= bodySize)
      return Refuse(message, "mesh image: pointer word %llu holds %llu, outside the body", w, target);
    if (RecordAt(records, target) == nullptr)
      return Refuse(message, "mesh image: pointer word %llu holds %llu, not the start of a record", w,
                    target);
  }

  const std::uint32_t clump = Be32(image + kClumpAt), dictionary = Be32(image + kDictionaryAt);
  if (clump == kNone) return Refuse(message, "mesh image: the image has no clump");
  const MeshImageRecord* c = RecordAt(records, clump);
  if (c == nullptr || c->kind != kRecordClump)
    return Refuse(message, "mesh image: clump offset %llu is not on a clump record", clump);
  if (dictionary != kNone) {
    const MeshImageRecord* d = RecordAt(records, dictionary);
    if (d == nullptr || d->kind != kRecordUVDictionary)
      return Refuse(message, "mesh image: dictionary offset %llu is not on a UV dictionary record",
                    dictionary);
  }
  layout->body = body;
  layout->bodySize = bodySize;
  layout->clump = clump;
  layout->dictionary = dictionary == kNone ? -1 : std::int64_t{dictionary};
  layout->records = std::move(records);
  layout->pointerWords = std::move(words);
  return true;
}

}  // namespace TULM
