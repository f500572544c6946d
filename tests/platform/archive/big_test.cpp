// The archive header and directory reader over archives made by the writer,
// and over damaged ones.
#include <cstring>

#include "archive_test_support.h"
#include "foundation/endian.h"
#include "platform/archive/big.h"

namespace {

using namespace archive_test;
namespace BF = KZ::Core::BigFormat;
using KZ::Core::Big;

// Small enough for 1-byte fields.
std::vector<W::ArchiveMember> SmallMembers() {
  // The third member has no data, so a size of 0 must still be served and found by name. The sizes
  // 20, 5 and 0 all differ, which shows up any mix-up between entries.
  return {{"Dir\\File.bin", Pattern(20, 1)}, {"a.txt", Pattern(5, 2)}, {"Dir\\Sub\\empty", {}}};
}

// Holds what one lookup returned. The 0xDEAD and -1 defaults are values no lookup here should
// produce, so a test can tell an output that was written from one left alone: after a miss, offset
// and size must read 0 while position stays -1.
struct Found {
  const char* name = nullptr;
  std::uint32_t offset = 0xDEAD;
  std::uint32_t size = 0xDEAD;
  const void* entry = nullptr;
  int position = -1;
};

// A null name selects by index, and any other name, even an empty one, is searched for. Passing
// all four output pointers lets a test check the outputs together.
Found Locate(const Big& big, const char* name, int index = 0) {
  Found f;
  f.name = big.LocateEntry(name, index, &f.offset, &f.size, &f.entry, &f.position);
  return f;
}

TEST(BigReader, ReadsEveryFormTheWriterMakes) {
  for (const Form& form : AllForms()) {
    SCOPED_TRACE(form.label);
    const auto members = SmallMembers();
    const Bytes archive = Build(members, OptionsFor(form));
    ASSERT_FALSE(archive.empty());

    // The type is read from the raw bytes by a static call, before a reader object exists.
    EXPECT_EQ(Big::GetHeaderType(archive.data(), archive.size()),
              form.compact ? BF::kHeaderCompact : BF::kHeaderFull);
    // The second argument is how many bytes are handed over and the third is the length of the
    // whole archive. They are equal here; the damage and cut tests below make them differ.
    const Big big(archive.data(), archive.size(), archive.size());
    ASSERT_TRUE(big.IsValid());
    EXPECT_TRUE(big.IsDirectoryIntact());
    // The compact form has no width byte to choose from and uses 3-byte fields.
    EXPECT_EQ(big.GetFieldWidth(), form.compact ? 3 : BF::FieldWidthFromByte(form.width));
    // Passing 64 shows that the header's start is enough to learn its size. The buffer must really
    // hold 64 bytes, and it does even with 1-byte fields: 16 fixed bytes, 6 bytes of fields and 33
    // bytes of names make 55, plus 25 bytes of data.
    EXPECT_EQ(big.GetHeaderSize(), Big::GetHeaderSize(archive.data(), 64));
    EXPECT_EQ(big.GetDirectoryEnd(), big.GetHeaderSize() - (form.trailer ? 8u : 0u));
    // Starting from -1 shows that version is left alone when there is no trailer. With one, the
    // call returns the trailer's 8 bytes and sets the number, 123.
    int version = -1;
    EXPECT_EQ(big.GetDebugInfo(version), form.trailer ? 8 : 0);
    EXPECT_EQ(version, form.trailer ? 123 : -1);

    ASSERT_EQ(big.GetEntryCount(), 3);
    for (int i = 0; i < 3; ++i) {
      const Found byIndex = Locate(big, nullptr, i);
      ASSERT_NE(byIndex.name, nullptr);
      EXPECT_EQ(byIndex.position, i);
      const W::ArchiveMember& m = members[static_cast<std::size_t>(i)];
      EXPECT_STREQ(byIndex.name, m.name.c_str());
      ASSERT_EQ(byIndex.size, m.data.size());
      // Adding in 64 bits keeps a large offset plus size from wrapping to a small sum. This must
      // be an ASSERT, because the next line builds iterators from these values and would run past
      // the buffer if they were wrong.
      ASSERT_LE(std::uint64_t{byIndex.offset} + byIndex.size, archive.size());
      EXPECT_EQ(Bytes(archive.begin() + byIndex.offset, archive.begin() + byIndex.offset + byIndex.size), m.data);
      // The entry pointer is the start of the entry: its offset field.
      EXPECT_EQ(KZ::Endian::big_get(byIndex.entry, big.GetFieldWidth()), byIndex.offset);

      const Found byName = Locate(big, m.name.c_str());
      // This compares the addresses, not the text, so both lookups must end at the same stored
      // name and not merely at an equal one.
      EXPECT_EQ(byName.name, byIndex.name);
      EXPECT_EQ(byName.position, i);
    }
    // Index 3 is one past the last of three entries and must give null, which is how a caller
    // stepping through the indices can tell the end.
    EXPECT_EQ(Locate(big, nullptr, 3).name, nullptr);
  }
}

TEST(BigReader, NamesCompareIgnoringAsciiCaseAtTheSameLength) {
  // 0xC4 and 0xE4 differ by 0x20, the same distance as between 'A' (0x41) and 'a' (0x61). A fold
  // that changed that bit without checking for the range of ASCII letters would wrongly match the
  // two.
  const Bytes archive = Build({{"Dir\\File.bin", Pattern(8, 1)}, {"\xC4rger.dat", Pattern(4, 2)}});
  const Big big(archive.data(), archive.size(), archive.size());
  struct Case {
    const char* query;
    bool found;
  };
  // The queries one character shorter and one longer than the stored name guard against a
  // comparison that accepts a common prefix. The empty query must count as a name that matches
  // nothing, not as a request for index 0.
  const Case cases[] = {
      {"Dir\\File.bin", true}, {"dir\\FILE.BIN", true}, {"DIR\\file.bin", true},
      {"dir/file.bin", false},  // separators compare as stored
      {"Dir\\File.bi", false},  {"Dir\\File.bin2", false}, {"", false},
      {"\xC4rger.dat", true},   {"\xE4rger.dat", false},  // only ASCII letters fold
      {"\xC4RGER.DAT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Locate(big, c.query).name != nullptr, c.found);
  }

  // No match: null, offset and size cleared, other outputs untouched; null
  // outputs are skipped.
  const Found miss = Locate(big, "missing");
  EXPECT_EQ(miss.name, nullptr);
  EXPECT_EQ(miss.offset, 0u);
  EXPECT_EQ(miss.size, 0u);
  EXPECT_EQ(miss.position, -1);
  // A caller that only wants to know whether a name exists can pass null for all outputs. The next
  // line checks that a negative index finds nothing.
  EXPECT_NE(big.LocateEntry("dir\\file.bin", 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(big.LocateEntry(nullptr, -1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(BigReader, FirstEntryOfANameWins) {
  // Written by hand: the writer refuses such duplicates.
  Bytes h(16, 0);
  std::memcpy(h.data(), "BIG1", 4);
  // Appends one directory entry with 1-byte fields: offset, size, then the name with its NUL,
  // which the + 1 copies along. "twin" takes 1 + 1 + 5 = 7 bytes.
  auto add = [&](std::uint8_t offset, std::uint8_t size, const char* name) {
    h.push_back(offset);
    h.push_back(size);
    h.insert(h.end(), name, name + std::strlen(name) + 1);
  };
  add(40, 2, "twin");
  add(42, 3, "TWIN");
  // The header size can only be stored once both entries are in place: 16 + 7 + 7 = 30. Growing
  // the vector may also move it, so h.data() is taken afresh. The resize to 64 then gives both
  // members room, the last one ending at 42 + 3 = 45.
  KZ::Endian::big_put(h.data() + 12, static_cast<std::uint32_t>(h.size()), 4);
  h.resize(64, 0);
  const Big big(h.data(), h.size(), h.size());
  // The query matches both stored names when case is ignored and neither of them exactly, so only
  // directory order can decide. The later entry stays reachable by its index.
  const Found f = Locate(big, "Twin");
  EXPECT_EQ(f.offset, 40u);
  EXPECT_EQ(f.position, 0);
  EXPECT_STREQ(Locate(big, nullptr, 1).name, "TWIN");
}

TEST(BigReader, CompactHeaderSizeFieldCountsFourMoreBytes) {
  // Size field 0x0100: a 260-byte header whose entries start at offset 6.
  Bytes h(300, 0);
  // The compact header starts with a 2-byte mark and a 2-byte size field. Bytes 4 and 5 stay zero,
  // and both entries must still be found by walking the directory.
  KZ::Endian::big_put(h.data(), 0xC0FB, 2);
  KZ::Endian::big_put(h.data() + 2, 0x0100, 2);
  // The first entry takes bytes 6 to 17: offset 280, size 20, then "first" with its NUL. 280 + 20
  // is 300, exactly the archive's length, so the member just fits.
  KZ::Endian::big_put(h.data() + 6, 280, 3);
  KZ::Endian::big_put(h.data() + 9, 20, 3);
  std::memcpy(h.data() + 12, "first", 6);
  // The rest of the directory up to 260 is one long name.
  std::memset(h.data() + 18 + 6, 'x', 259 - 24);
  // The second entry starts at 18, right behind the first. Its two fields take 6 bytes, its name
  // fills 24 to 258 and the NUL at 259 is the header's last byte. Reading the size field as 256
  // would cut the name off before its NUL and lose the entry.
  KZ::Endian::big_put(h.data() + 18, 0, 3);
  KZ::Endian::big_put(h.data() + 21, 1, 3);
  h[259] = 0;
  EXPECT_EQ(Big::GetHeaderSize(h.data(), 4), 260u);
  EXPECT_EQ(Big::GetHeaderSize(h.data(), 3), 0u);  // the size field is not among the bytes
  const Big big(h.data(), h.size(), h.size());
  ASSERT_TRUE(big.IsValid());
  EXPECT_EQ(big.GetHeaderSize(), 260u);
  EXPECT_EQ(big.GetEntryCount(), 2);
  EXPECT_TRUE(big.IsDirectoryIntact());
  const Found f = Locate(big, "first");
  EXPECT_EQ(f.offset, 280u);
  EXPECT_EQ(f.size, 20u);
  EXPECT_EQ(static_cast<const std::uint8_t*>(f.entry), h.data() + 6);
}

TEST(BigReader, TrailerEndsTheDirectoryEightBytesEarly) {
  Bytes archive = Build({{"a", Pattern(4, 1)}}, OptionsFor({"", false, 'F', true}));
  const Big big(archive.data(), archive.size(), archive.size());
  const std::uint32_t size = big.GetHeaderSize();
  // The trailer is a letter, three digits and four zero bytes. It lies inside the size the header
  // states, so the directory has to end 8 bytes before that size.
  EXPECT_EQ(std::memcmp(archive.data() + size - 8, "L123\0\0\0\0", 8), 0);
  EXPECT_EQ(big.GetDirectoryEnd(), size - 8);
  EXPECT_EQ(big.GetEntryCount(), 1);

  // Only a letter and three digits make a trailer.
  const char* notTrailers[] = {"1123", "L12x", "_123", "L 23"};
  // Each tag breaks one part of the pattern: a digit or an underscore in the letter's place, a
  // letter as the last digit, a space as the first.
  for (const char* t : notTrailers) {
    SCOPED_TRACE(t);
    // Only the four tag bytes change. Read as an entry, two 4-byte fields use up all 8 bytes and
    // leave none for a name, so the walk stops there and keeps the one entry before it.
    std::memcpy(archive.data() + size - 8, t, 4);
    const Big other(archive.data(), archive.size(), archive.size());
    int version = -1;
    EXPECT_EQ(other.GetDebugInfo(version), 0);
    EXPECT_EQ(other.GetDirectoryEnd(), size);
    // The 8 bytes are then read as directory: they cannot end inside it.
    EXPECT_FALSE(other.IsDirectoryIntact());
    EXPECT_EQ(other.GetEntryCount(), 1);
  }
  // A lowercase letter is accepted too, and the number is read as three decimal digits.
  std::memcpy(archive.data() + size - 8, "z907", 4);
  const Big z(archive.data(), archive.size(), archive.size());
  int version = 0;
  EXPECT_EQ(z.GetDebugInfo(version), 8);
  EXPECT_EQ(version, 907);
}

// A damaged archive is refused, or the entries that cannot be served are
// left out, with a message; nothing outside the bytes given is read (the
// copies are exactly sized, so the sanitizers see any overread).
TEST(BigReader, DamagedHeadersAreRefusedOrTrimmedWithAMessage) {
  // The cases below rely on this layout: 16 fixed bytes, then one.bin at 16, two.bin at 32 and
  // three.bin at 48. An entry is two 4-byte fields and a name with its NUL, so 16 bytes for each
  // of the first two and 18 for the last, 66 in all.
  const Bytes good = Build({{"one.bin", Pattern(10, 1)}, {"two.bin", Pattern(30, 2)}, {"three.bin", Pattern(5, 3)}});
  const std::uint32_t headerSize = Big::GetHeaderSize(good.data(), good.size());

  // The outcomes fall into two groups. Where valid is false the header itself is refused and no
  // entries are served; where it is true, one entry of three is lost and the other two remain.
  struct Case {
    const char* label;
    void (*damage)(Bytes&, std::uint32_t headerSize);
    std::size_t keep;     // bytes given to the reader (0: all)
    std::size_t length;   // archive length (0: the bytes given)
    bool valid;
    int entries;          // served
    const char* message;  // part of what is reported
  };
  const Case cases[] = {
      {"not an archive", [](Bytes& b, std::uint32_t) { b[0] = 'X'; }, 0, 0, false, 0, "not an archive header"},
      {"unknown width byte", [](Bytes& b, std::uint32_t) { b[3] = '5'; }, 0, 0, false, 0, "unknown field width"},
      {"header smaller than its fixed part",
       [](Bytes& b, std::uint32_t) { KZ::Endian::big_put(b.data() + 12, 15, 4); }, 0, 0, false, 0, "fixed part"},
      {"header size larger than the file", [](Bytes&, std::uint32_t) {}, 0, 40, false, 0,
       "exceeds the archive's 40 bytes"},
      {"header size beyond the bytes given", [](Bytes&, std::uint32_t) {}, 40, 0, false, 0,
       "exceeds the 40 header bytes"},
      {"header cut before its size field", [](Bytes&, std::uint32_t) {}, 12, 0, false, 0, "too few"},
      {"last name without its NUL", [](Bytes& b, std::uint32_t size) { b[size - 1] = 'x'; }, 0, 0, true, 2,
       "does not end inside the directory"},
      {"entry runs past the header",
       [](Bytes& b, std::uint32_t size) { KZ::Endian::big_put(b.data() + 12, size - 3, 4); }, 0, 0, true, 2,
       "does not end inside the directory"},
      {"member past the archive end",
       [](Bytes& b, std::uint32_t) {
         // 16 fixed bytes, 8 bytes of one.bin's fields, 8 of its name and 4 of two.bin's offset
         // lead to byte 36, two.bin's size. A size equal to the whole archive overshoots the end
         // from any offset above zero.
         KZ::Endian::big_put(b.data() + 16 + 8 + 8 + 4, static_cast<std::uint32_t>(b.size()), 4);
       },
       0, 0, true, 2, "\"two.bin\" (offset"},
      {"member offset past the archive end",
       [](Bytes& b, std::uint32_t) { KZ::Endian::big_put(b.data() + 16, 0xFFFFFFF0u, 4); }, 0, 0, true, 2,
       "lies past the archive's end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes damaged = good;
    c.damage(damaged, headerSize);
    const std::size_t bytes = c.keep != 0 ? c.keep : damaged.size();
    const Bytes exact(damaged.begin(), damaged.begin() + static_cast<std::ptrdiff_t>(bytes));
    CaptureChannel channel;
    // A length of 0 in the table stands for the full damaged archive, even when keep hands over
    // fewer bytes. The case that keeps 40 bytes is therefore a short header buffer, while the one
    // with length 40 is a short archive.
    const std::uint64_t length = c.length != 0 ? c.length : damaged.size();
    const Big big(exact.data(), exact.size(), length, channel.get(), "test.big");
    EXPECT_EQ(big.IsValid(), c.valid);
    // A trimmed directory is valid but not intact, so IsValid alone does not tell a caller that
    // entries were dropped.
    EXPECT_FALSE(big.IsDirectoryIntact());
    EXPECT_EQ(big.GetEntryCount(), c.entries);
    EXPECT_NE(channel.Text().find("Big: test.big: "), std::string::npos) << channel.Text();
    EXPECT_NE(channel.Text().find(c.message), std::string::npos) << channel.Text();
    for (int i = 0; i < big.GetEntryCount(); ++i) {
      std::uint32_t offset = 0;
      std::uint32_t size = 0;
      ASSERT_NE(big.LocateEntry(nullptr, i, &offset, &size, nullptr, nullptr), nullptr);
      EXPECT_LE(std::uint64_t{offset} + size, damaged.size());
    }
  }
}

TEST(BigReader, SkippedMemberIsNeitherFoundNorCounted) {
  Bytes archive = Build({{"one.bin", Pattern(10, 1)}, {"two.bin", Pattern(30, 2)}, {"three.bin", Pattern(5, 3)}});
  // two.bin's size now reaches one byte past the end.
  std::uint32_t offset = 0;
  // The writer chose the member's offset, so it is looked up in the undamaged archive first. The
  // edit below needs it to place the member's end exactly.
  ASSERT_NE(Big(archive.data(), archive.size(), archive.size()).LocateEntry("two.bin", 0, &offset, nullptr, nullptr,
                                                                             nullptr),
            nullptr);
  KZ::Endian::big_put(archive.data() + 16 + 8 + 8 + 4, static_cast<std::uint32_t>(archive.size() - offset + 1), 4);
  const Big big(archive.data(), archive.size(), archive.size());
  // The parsed count includes the entry that was left out, and the served count does not.
  EXPECT_EQ(big.GetParsedEntryCount(), 3);
  EXPECT_EQ(big.GetEntryCount(), 2);
  EXPECT_EQ(Locate(big, "two.bin").name, nullptr);
  const Found three = Locate(big, "three.bin");
  EXPECT_EQ(three.position, 1);  // indices count the entries served
  EXPECT_STREQ(Locate(big, nullptr, 1).name, "three.bin");
  EXPECT_EQ(Locate(big, nullptr, 2).name, nullptr);
  // Exactly up to the end is served.
  KZ::Endian::big_put(archive.data() + 16 + 8 + 8 + 4, static_cast<std::uint32_t>(archive.size() - offset), 4);
  EXPECT_EQ(Big(archive.data(), archive.size(), archive.size()).GetEntryCount(), 3);
}

TEST(BigReader, EveryCutOfAnArchiveStaysInsideItsBytes) {
  for (const Form& form : AllForms()) {
    SCOPED_TRACE(form.label);
    const Bytes archive = Build(SmallMembers(), OptionsFor(form));
    const std::uint32_t headerSize = Big::GetHeaderSize(archive.data(), archive.size());
    // The range covers a header cut at each length, the complete header, and one byte more. At 0
    // the vector is empty and its data() may be null, which the reader has to accept as well.
    for (std::size_t n = 0; n <= headerSize + 1; ++n) {
      const Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(n));
      // As the header buffer of the full archive, and as a whole archive.
      const Big asHeader(cut.data(), cut.size(), archive.size());
      // The header buffer must hold the whole header and need not hold any member data, since
      // members are checked against the archive's full length.
      EXPECT_EQ(asHeader.IsValid(), n >= headerSize) << n;
      const Big asArchive(cut.data(), cut.size(), cut.size());
      // With the cut length as the archive's length, members beyond it have to drop out. The loop
      // may run no times, so it checks what is served and not how much.
      for (int i = 0; i < asArchive.GetEntryCount(); ++i) {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        ASSERT_NE(asArchive.LocateEntry(nullptr, i, &offset, &size, nullptr, nullptr), nullptr);
        EXPECT_LE(std::uint64_t{offset} + size, cut.size());
      }
    }
  }
}

TEST(BigReader, EmptyDirectoryIsAValidArchive) {
  for (const Form& form : AllForms()) {
    SCOPED_TRACE(form.label);
    const Bytes archive = Build({}, OptionsFor(form));
    const Big big(archive.data(), archive.size(), archive.size());
    EXPECT_TRUE(big.IsValid());
    EXPECT_TRUE(big.IsDirectoryIntact());
    EXPECT_EQ(big.GetEntryCount(), 0);
    EXPECT_EQ(Locate(big, nullptr, 0).name, nullptr);
  }
  // A default-constructed reader has no bytes at all. It must report itself invalid and answer a
  // lookup with null.
  const Big none;
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(none.LocateEntry("x", 0, nullptr, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
