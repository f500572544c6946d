/*
 * Builds small big-endian images in memory and checks that their stored offsets become usable
 * references in place, and that damaged ones are refused. WriteImage lays out a header, an entry
 * table and a string pool and turns the references into offsets; ReadImage goes the other way
 * through an ImageView, which checks bounds and keeps the first error. A reference field therefore
 * has two states, stored offset and resolved reference, and a conversion expects the right one.
 * The later tests drive the conversion functions directly on fields placed by hand.
 */
#include "foundation/image.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// A small image format: a header, a table of entries and a string pool whose
// texts the entries refer to relative to the pool.
struct Entry {
  BE<std::uint32_t> id;
  ImageRef<char> label;  // from the pool's start
};

struct Header {
  BE<std::uint32_t> magic;
  BE<std::uint16_t> version;
  BE<std::uint16_t> count;
  ImageRef<Entry> entries;  // from the image's start
  ImageRef<char> pool;      // from the image's start
  ImageRef<Entry> unused;   // always 0
  BE<float> scale;
};

constexpr std::uint32_t kMagic = 0x54455354;  // "TEST"

// The console's layout: natural alignment, 4-byte references.
static_assert(offsetof(Header, version) == 4 && offsetof(Header, count) == 6 && offsetof(Header, entries) == 8 &&
              offsetof(Header, pool) == 12 && offsetof(Header, unused) == 16 && offsetof(Header, scale) == 20 &&
              sizeof(Header) == 24 && sizeof(Entry) == 8);

// Mixes sizes so that padding shows: three bytes after a and six after c, since d needs an offset
// that is a multiple of 8. A BE value thus keeps the alignment of the plain type.
struct Padded {
  BE<std::uint8_t> a;
  BE<std::uint32_t> b;
  BE<std::int16_t> c;
  BE<double> d;
};
static_assert(offsetof(Padded, b) == 4 && offsetof(Padded, c) == 8 && offsetof(Padded, d) == 16 &&
              sizeof(Padded) == 24);

// Writes an image the way a tool does: lay out the blocks, point the fields
// at them, then turn every reference into a stored offset.
std::vector<unsigned char> WriteImage(const std::vector<std::string>& labels) {
  std::size_t poolSize = 0;
  for (const std::string& s : labels) poolSize += s.size() + 1;
  const std::size_t entriesAt = sizeof(Header);
  const std::size_t poolAt = entriesAt + labels.size() * sizeof(Entry);
  // For "alpha" and "be" this is 24 + 2 * 8 = 40 bytes before the pool, then 6 + 3 bytes of text
  // and the spare byte, 50 in all.
  std::vector<unsigned char> bytes(poolAt + poolSize + 1, 0);  // the pool's first byte is never referred to

  Header* h = new (bytes.data()) Header;
  h->magic = kMagic;
  h->version = 3;
  h->count = static_cast<std::uint16_t>(labels.size());
  h->scale = 0.5f;
  Entry* entries = new (bytes.data() + entriesAt) Entry[labels.size()];
  char* pool = reinterpret_cast<char*>(bytes.data() + poolAt);
  h->entries.Set(entries);
  h->pool.Set(pool);
  h->unused.Set(nullptr);
  // Offset 0 means null, so a label at the very start of the pool could not be told from a missing
  // one. The first text goes to offset 1.
  std::size_t at = 1;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    entries[i].id = static_cast<std::uint32_t>(0x100 + i);
    std::memcpy(pool + at, labels[i].c_str(), labels[i].size() + 1);
    entries[i].label.Set(pool + at);
    at += labels[i].size() + 1;
  }
  // Labels count from the pool and the header's fields from the image, so each call must name the
  // right base. Once all are offsets, nothing in the bytes depends on their address and the vector
  // can be copied freely.
  for (std::size_t i = 0; i < labels.size(); ++i) PtrToOffset(entries[i].label, pool);
  PtrToOffset(h->entries, bytes.data());
  PtrToOffset(h->pool, bytes.data());
  PtrToOffset(h->unused, bytes.data());
  return bytes;
}

// Reads the image in place; null and the view's message on failure.
Header* ReadImage(std::vector<unsigned char>& bytes, std::string* error) {
  ImageView image(bytes.data(), bytes.size());
  // An image shorter than a Header fails here and the view holds the error, so the magic is read
  // only after the null check.
  Header* h = image.At<Header>(0);
  if (h != nullptr && h->magic != kMagic) image.Fail("bad magic");
  if (image.Ok()) {
    // The count makes the check cover the whole table, not just its first entry.
    RecoverPtr(h->entries, image, h->count);
    RecoverPtr(h->pool, image);
    RecoverPtr(h->unused, image);
  }
  // Labels wait until the header's references have passed: the loop walks the entries and uses the
  // resolved pool as the base. A bad label does not stop the loop, but the view remembers it for
  // the check below.
  if (image.Ok()) {
    Entry* entries = h->entries.get();
    for (unsigned int i = 0; i < h->count; ++i) RecoverString(entries[i].label, h->pool.get(), image);
  }
  if (!image.Ok()) {
    *error = image.Error();
    return nullptr;
  }
  return h;
}

TEST(BigEndianValues, ReadAndWriteInFileOrder) {
  BE<std::uint32_t> u32 = 0x12345678u;
  const unsigned char u32Bytes[4] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(std::memcmp(&u32, u32Bytes, 4), 0);
  EXPECT_EQ(u32.get(), 0x12345678u);

  BE<std::int16_t> s16 = static_cast<std::int16_t>(-2);
  EXPECT_EQ(static_cast<std::int16_t>(s16), -2);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&s16)[0], 0xFF);

  BE<float> f = 1.0f;
  const unsigned char oneBytes[4] = {0x3F, 0x80, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(&f, oneBytes, 4), 0);
  EXPECT_EQ(static_cast<float>(f), 1.0f);

  BE<std::uint64_t> u64 = 0x0102030405060708ull;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&u64)[0], 0x01);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&u64)[7], 0x08);
  EXPECT_EQ(u64.get(), 0x0102030405060708ull);

  BE<double> d = -2.5;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&d)[0], 0xC0);
  EXPECT_EQ(d.get(), -2.5);

  enum class Kind : std::uint16_t { kA = 0x0102 };
  BE<Kind> k = Kind::kA;
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&k)[0], 0x01);
  EXPECT_EQ(k.get(), Kind::kA);
}

TEST(ImageFixups, LoadedImageResolvesEveryReference) {
  std::vector<unsigned char> bytes = WriteImage({"alpha", "be", "gamma"});
  const std::vector<unsigned char> written = bytes;
  // Copies the header out to look at its offsets before ReadImage overwrites them.
  Header probe;
  std::memcpy(static_cast<void*>(&probe), bytes.data(), sizeof probe);
  const std::uint32_t storedEntries = probe.entries.StoredOffset();
  EXPECT_EQ(storedEntries, sizeof(Header));

  std::string error;
  Header* h = ReadImage(bytes, &error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_EQ(h->version.get(), 3);
  EXPECT_EQ(h->scale.get(), 0.5f);
  EXPECT_EQ(h->unused.get(), nullptr);  // 0 stays null
  EXPECT_FALSE(h->unused);
  ASSERT_EQ(h->count.get(), 3);
  Entry* entries = h->entries.get();
  EXPECT_EQ(reinterpret_cast<unsigned char*>(entries), bytes.data() + sizeof(Header));
  EXPECT_EQ(entries[2].id.get(), 0x102u);
  EXPECT_STREQ(entries[0].label.get(), "alpha");
  EXPECT_STREQ(entries[1].label.get(), "be");
  EXPECT_STREQ(entries[2].label.get(), "gamma");
  EXPECT_EQ(h->entries->id.get(), 0x100u);

  // Turning the references back into offsets gives the stored image exactly.
  for (unsigned int i = 0; i < 3; ++i) PtrToOffset(entries[i].label, h->pool.get());
  // The pool turns back into an offset only after the labels, because they need its resolved
  // address as their base.
  PtrToOffset(h->pool, bytes.data());
  PtrToOffset(h->entries, bytes.data());
  PtrToOffset(h->unused, bytes.data());
  EXPECT_EQ(bytes, written);
}

TEST(ImageFixups, CorruptOffsetsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::size_t at;  // byte offset of the big-endian word to overwrite
    std::uint32_t value;
    const char* message;
  };
  const std::vector<unsigned char> good = WriteImage({"alpha", "be"});
  const std::uint32_t size = static_cast<std::uint32_t>(good.size());
  const std::size_t label1 = sizeof(Header) + sizeof(Entry) + offsetof(Entry, label);
  // The image has 50 bytes and its two entries take 16. Entries at 38 would end at 54; at
  // 0xFFFFFFFF their end would wrap to 15 in 32 bits, and such a wrapped sum must not pass the
  // bounds check. The last label gets 50 - 41 = 9, which from the pool at 40 is byte 49, the last
  // one.
  const Case cases[] = {
      {"entries past the end", offsetof(Header, entries), size + 4, "outside"},
      {"entries straddling the end", offsetof(Header, entries), size - 12, "outside"},
      {"entries at the very end", offsetof(Header, entries), size, "outside"},
      {"entries at 2 GiB", offsetof(Header, entries), 0x80000000u, "outside"},
      {"entries at 4 GiB - 1", offsetof(Header, entries), 0xFFFFFFFFu, "outside"},
      {"pool past the end", offsetof(Header, pool), size, "outside"},
      {"label past the end", label1, size, "outside"},
      {"label without terminator", label1, size - std::uint32_t{sizeof(Header) + 2 * sizeof(Entry) + 1}, "terminator"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> image = good;
    // Left at zero, this byte would make the label a valid empty string and nothing would fail.
    if (std::string(c.message) == "terminator") image.back() = 'x';  // the last byte ends "be"
    image[c.at + 0] = static_cast<unsigned char>(c.value >> 24);
    image[c.at + 1] = static_cast<unsigned char>(c.value >> 16);
    image[c.at + 2] = static_cast<unsigned char>(c.value >> 8);
    image[c.at + 3] = static_cast<unsigned char>(c.value);
    std::string error;
    EXPECT_EQ(ReadImage(image, &error), nullptr) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    if (c.at == label1 && c.value == size) {
      // Byte 36 is the second label field: 24 for the header, 8 for the first entry, 4 for the id.
      // The message gives the offset as stored, 50 or 0x32, though counted from the pool it points
      // at byte 90.
      EXPECT_EQ(error, "field at byte 36: 1 bytes at offset 0x00000032 lie outside the image of 50 bytes");
    }
  }

  // Too many entries for the image.
  std::vector<unsigned char> image = good;
  // Only the high byte changes, so the count goes from 2 to 0x4002 = 16386 entries, or 131088
  // bytes.
  image[offsetof(Header, count)] = 0x40;
  std::string error;
  EXPECT_EQ(ReadImage(image, &error), nullptr);
  EXPECT_NE(error.find("outside"), std::string::npos) << error;

  // An image shorter than its header.
  std::vector<unsigned char> tiny(10, 0);
  EXPECT_EQ(ReadImage(tiny, &error), nullptr);
  EXPECT_NE(error.find("outside"), std::string::npos) << error;
}

TEST(ImageFixups, AFailedFieldBecomesNullAndTheFirstFailureIsKept) {
  alignas(8) unsigned char bytes[32] = {};
  ImageView image(bytes, sizeof bytes);
  ImageRef<std::uint32_t>* a = new (bytes + 4) ImageRef<std::uint32_t>;
  ImageRef<std::uint32_t>* b = new (bytes + 8) ImageRef<std::uint32_t>;
  a->SetStoredOffset(30);  // 4 bytes from 30 do not fit in 32
  b->SetStoredOffset(40);
  EXPECT_FALSE(RecoverPtr(*a, image));
  EXPECT_FALSE(RecoverPtr(*b, image));
  EXPECT_EQ(a->get(), nullptr);
  EXPECT_EQ(b->get(), nullptr);
  EXPECT_FALSE(image.Ok());
  // 0x1E is 30, the offset in the first field; the second failure, at 40, has not replaced it.
  EXPECT_NE(std::string(image.Error()).find("0x0000001E"), std::string::npos) << image.Error();

  // The failure lives in the view and not in the bytes, so a new view over the same memory starts
  // without one.
  ImageView fresh(bytes, sizeof bytes);
  EXPECT_TRUE(fresh.Ok());
  EXPECT_STREQ(fresh.Error(), "");
  a->SetStoredOffset(28);  // exactly the last 4 bytes
  EXPECT_TRUE(RecoverPtr(*a, fresh));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(a->get()), bytes + 28);
  EXPECT_TRUE(fresh.Ok());
}

TEST(ImageFixups, OtherBases) {
  // An image placed directly behind its owner in one allocation: offsets
  // count from the owner, and targets must still lie in the image.
  struct Owner {
    BE<std::uint32_t> tag;
    BE<std::uint32_t> size;
  };
  alignas(8) unsigned char block[sizeof(Owner) + 16] = {};
  Owner* owner = new (block) Owner;
  unsigned char* imageBytes = block + sizeof(Owner);
  ImageView image(imageBytes, 16);
  ImageRef<std::uint32_t>* field = new (imageBytes + 4) ImageRef<std::uint32_t>;

  // 8 + 8 = 16 bytes from the owner is byte 8 of the image, as Owner itself takes the first 8.
  field->SetStoredOffset(sizeof(Owner) + 8);
  EXPECT_TRUE(RecoverPtr(*field, owner, image));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(field->get()), imageBytes + 8);

  field->SetStoredOffset(4);  // into the owner: not part of the image
  EXPECT_FALSE(RecoverPtr(*field, owner, image));
  EXPECT_EQ(field->get(), nullptr);
}

TEST(ImageFixups, AFieldThatRefersToItself) {
  struct Node {
    ImageRef<Node> next;
    BE<std::uint32_t> value;
  };
  alignas(8) unsigned char bytes[24] = {};
  ImageView image(bytes, sizeof bytes);
  Node* node = new (bytes + 8) Node;
  node->next.SetStoredOffset(8);  // a ring of one node
  ASSERT_TRUE(RecoverPtr(node->next, image));
  // Field and target share one address here, so the distance between them is 0. That must still
  // read as a reference to the node and not as null.
  EXPECT_EQ(node->next.get(), node);
  EXPECT_TRUE(node->next);
  PtrToOffset(node->next, bytes);
  EXPECT_EQ(node->next.StoredOffset(), 8u);
}

TEST(ImageFixups, ConversionsWithoutWriting) {
  alignas(8) unsigned char bytes[16] = {};
  EXPECT_EQ(FixupPtr<int>(0u, bytes), nullptr);
  EXPECT_EQ(FixupPtr<int>(8u, bytes), reinterpret_cast<int*>(bytes + 8));
  EXPECT_EQ(UnFixupPtr<int>(nullptr, bytes), 0u);
  EXPECT_EQ(UnFixupPtr(bytes + 12, bytes), 12u);
  EXPECT_EQ(UnFixupPtr(bytes, bytes), 0u);  // the base itself reads back as null

  ImageRef<std::uint32_t>* field = new (bytes) ImageRef<std::uint32_t>;
  field->SetStoredOffset(12);
  EXPECT_EQ(FixupPtr(*field, bytes), reinterpret_cast<std::uint32_t*>(bytes + 12));
  EXPECT_EQ(field->StoredOffset(), 12u);  // unchanged
  ImageView image(bytes, sizeof bytes);
  EXPECT_EQ(FixupPtr(*field, bytes, image), reinterpret_cast<std::uint32_t*>(bytes + 12));
  // Two values from byte 12 would end at 20, past the 16 bytes, so the result is null and the view
  // records the failure.
  EXPECT_EQ(FixupPtr(*field, bytes, image, 2), nullptr);
  EXPECT_FALSE(image.Ok());
}

TEST(ImageFixups, ShiftingPointersAndCopiedFields) {
  char* p = nullptr;
  ShiftPtr(p, 24);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p), 24u);  // null is shifted too
  char text[8] = "abcdefg";
  char* cursor = text + 5;
  ShiftPtr(cursor, -3);
  EXPECT_EQ(cursor, text + 2);

  // Copying an entry out of an image: its reference leaves with it and must
  // be shifted back by the distance the field moved.
  alignas(8) unsigned char block[64] = {};
  ImageView image(block, 32);
  Entry* entry = new (block + 8) Entry;
  std::memcpy(block + 20, "name", 5);
  entry->label.SetStoredOffset(20);
  ASSERT_TRUE(RecoverPtr(entry->label, image));
  unsigned char* copyAt = block + 40;
  std::memcpy(copyAt, entry, sizeof(Entry));
  Entry* copy = reinterpret_cast<Entry*>(copyAt);
  const std::int32_t moved = static_cast<std::int32_t>(copyAt - reinterpret_cast<unsigned char*>(entry));
  // The label field sat at byte 12, 8 before its text at 20. Its copy sits at 44 and would reach
  // for 52, so it is shifted back by 40 - 8 = 32 to find 20 again.
  EXPECT_TRUE(ShiftPtr(copy->label, -moved));
  EXPECT_STREQ(copy->label.get(), "name");

  ImageRef<char>* none = new (block + 56) ImageRef<char>;
  none->Set(nullptr);
  EXPECT_TRUE(ShiftPtr(*none, 100));
  EXPECT_EQ(none->get(), nullptr);  // a null reference stays null
}

TEST(ImageFixups, TargetsBeyondTwoGigabytesCannotBeHeld) {
  alignas(4) unsigned char bytes[4];
  ImageRef<char>* field = new (bytes) ImageRef<char>;
  // The target is 4 GiB away: cut to 32 bits the distance would be 0, so Set must refuse it and
  // leave the field null. No pointer made in this test is read through.
  const char* far = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(bytes) + 0x100000000ull);
  EXPECT_FALSE(field->Set(far));
  EXPECT_EQ(field->get(), nullptr);
  // A target before the field needs a negative distance, which must work too.
  const char* before = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(bytes) - 1000);
  EXPECT_TRUE(field->Set(before));
  EXPECT_EQ(field->get(), before);
}

}  // namespace
