// The archive writer's layout: what it refuses, how it keeps a directory
// from reading as a trailer, and which member names extraction accepts.
#include "archive_test_support.h"
#include "foundation/endian.h"
#include "platform/archive/big.h"

namespace {

using namespace archive_test;
namespace BF = KZ::Core::BigFormat;
using KZ::Core::Big;

bool Refuses(const std::vector<W::ArchiveMember>& members, const W::ArchiveOptions& options, const char* part) {
  Bytes out;
  std::string error;
  if (W::BuildArchive(members, options, &out, &error)) return false;
  EXPECT_NE(error.find(part), std::string::npos) << error;
  return true;
}

TEST(ArchiveWriter, LaysOutHeaderFieldsAndAlignedMembers) {
  const Bytes archive = Build({{"a", Pattern(3, 1)}, {"b", Pattern(40, 2)}});
  // Full form: magic and width, the archive size and entry count in the
  // bytes the reader skips, the header size at 12.
  EXPECT_EQ(std::string(archive.begin(), archive.begin() + 4), "BIGF");
  EXPECT_EQ(KZ::Endian::big_get(archive.data() + 4, 4), archive.size());
  EXPECT_EQ(KZ::Endian::big_get(archive.data() + 8, 4), 2u);
  EXPECT_EQ(KZ::Endian::big_get(archive.data() + 12, 4), 16u + 10u + 10u);
  // Members begin after the header rounded to 32 bytes, each on 32 bytes.
  EXPECT_EQ(KZ::Endian::big_get(archive.data() + 16, 4), 64u);
  EXPECT_EQ(KZ::Endian::big_get(archive.data() + 26, 4), 96u);
  EXPECT_EQ(archive.size(), 96u + 40u);

  W::ArchiveOptions compact;
  compact.compact = true;
  const Bytes c = Build({{"a", Pattern(3, 1)}}, compact);
  EXPECT_EQ(KZ::Endian::big_get(c.data(), 2), 0xC0FBu);
  EXPECT_EQ(KZ::Endian::big_get(c.data() + 2, 2) + 4, 6u + 8u);
  EXPECT_EQ(KZ::Endian::big_get(c.data() + 4, 2), 1u);
}

TEST(ArchiveWriter, RefusesWhatTheFormCannotHold) {
  W::ArchiveOptions width1;
  width1.width = '1';
  EXPECT_TRUE(Refuses({{"a", Pattern(300, 1)}}, width1, "does not fit 1-byte fields"));
  // The second member's offset passes 255.
  EXPECT_TRUE(Refuses({{"a", Pattern(250, 1)}, {"b", Pattern(1, 2)}}, width1, "\"b\""));
  EXPECT_TRUE(Refuses({{"Name", {}}, {"NAME", {}}}, {}, "equal ignoring case"));
  EXPECT_TRUE(Refuses({{"", {}}}, {}, "empty name"));
  EXPECT_TRUE(Refuses({{std::string("a\0b", 3), {}}}, {}, "zero byte"));
  W::ArchiveOptions badWidth;
  badWidth.width = '5';
  EXPECT_TRUE(Refuses({}, badWidth, "field width"));
  W::ArchiveOptions badTrailer;
  badTrailer.trailer = true;
  badTrailer.trailerVersion = 1000;
  EXPECT_TRUE(Refuses({}, badTrailer, "version"));

  // A compact header holds at most 65539 bytes.
  W::ArchiveOptions compact;
  compact.compact = true;
  std::vector<W::ArchiveMember> many;
  for (int i = 0; i < 4000; ++i) many.push_back({"member_" + std::to_string(i) + ".bin", {}});
  EXPECT_TRUE(Refuses(many, compact, "compact form holds at most 65539"));
  Bytes out;
  std::string error;
  EXPECT_TRUE(W::BuildArchive(many, {}, &out, &error)) << error;
  EXPECT_EQ(Big(out.data(), out.size(), out.size()).GetEntryCount(), 4000);
}

TEST(ArchiveWriter, KeepsTheDirectoryFromEndingLikeATrailer) {
  // "A001.rw" plus its NUL are 8 bytes: a letter and three digits.
  const std::vector<W::ArchiveMember> members = {{"tex\\A001.rw", Pattern(4, 1)}, {"plain.bin", Pattern(4, 2)},
                                                 {"mesh\\B123.rw", Pattern(4, 3)}};
  for (const Form& form : AllForms()) {
    if (form.trailer) continue;
    SCOPED_TRACE(form.label);
    const Bytes archive = Build(members, OptionsFor(form));
    const Big big(archive.data(), archive.size(), archive.size());
    int version = -1;
    EXPECT_EQ(big.GetDebugInfo(version), 0);
    EXPECT_TRUE(big.IsDirectoryIntact());
    ASSERT_EQ(big.GetEntryCount(), 3);
    EXPECT_STREQ(big.LocateEntry(nullptr, 2, nullptr, nullptr, nullptr, nullptr), "plain.bin");
    for (const W::ArchiveMember& m : members) {
      std::uint32_t offset = 0;
      std::uint32_t size = 0;
      ASSERT_NE(big.LocateEntry(m.name.c_str(), 0, &offset, &size, nullptr, nullptr), nullptr) << m.name;
      EXPECT_EQ(Bytes(archive.begin() + offset, archive.begin() + offset + size), m.data);
    }
  }
  // With a trailer the names may end any way; when every name ends like a
  // trailer and none is asked for, the writer refuses.
  EXPECT_FALSE(Build({{"A001.rw", {}}}, OptionsFor({"", false, 'F', true})).empty());
  EXPECT_TRUE(Refuses({{"A001.rw", {}}, {"x\\Q999abc", {}}}, {}, "use --trailer"));
}

TEST(ArchiveWriter, ExtractPathsStayInsideTheFolder) {
  struct Case {
    const char* name;
    const char* path;  // null: refused
  };
  const Case cases[] = {
      {"Dir\\File.bin", "Dir/File.bin"},
      {"a/b\\c.txt", "a/b/c.txt"},
      {"file..name", "file..name"},
      {"..", nullptr},
      {"..\\escape", nullptr},
      {"dir/../../escape", nullptr},
      {"dir\\..", nullptr},
      {"/etc/passwd", nullptr},
      {"\\root", nullptr},
      {"C:\\windows", nullptr},
      {"dir//file", nullptr},
      {"./file", nullptr},
      {"dir\\", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path;
    std::string error;
    const bool ok = W::MemberExtractPath(c.name, &path, &error);
    EXPECT_EQ(ok, c.path != nullptr) << error;
    if (ok && c.path != nullptr) {
      EXPECT_EQ(path, c.path);
    }
    if (!ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
