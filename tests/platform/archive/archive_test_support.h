#pragma once
// Shared pieces of the archive tests: a debug channel that keeps what it is
// told (workers print too, so it locks), archive forms, and archives built
// by the project's writer.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug/debug_channel.h"
#include "support/capture_channel.h"
#include "writers/archive_writer.h"

namespace archive_test {

namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

using CaptureChannel = qmtest::CaptureChannel;

// One archive form as qmtool names it.
struct Form {
  const char* label;
  bool compact;
  char width;
  bool trailer;
};

inline const std::vector<Form>& AllForms() {
  static const std::vector<Form> forms = {
      {"full_F", false, 'F', false}, {"full_F_trailer", false, 'F', true}, {"full_1", false, '1', false},
      {"full_1_trailer", false, '1', true}, {"full_2", false, '2', false}, {"full_2_trailer", false, '2', true},
      {"full_3", false, '3', false}, {"full_3_trailer", false, '3', true}, {"full_4", false, '4', false},
      {"full_4_trailer", false, '4', true}, {"compact", true, 'F', false}, {"compact_trailer", true, 'F', true},
  };
  return forms;
}

inline W::ArchiveOptions OptionsFor(const Form& form) {
  W::ArchiveOptions o;
  o.compact = form.compact;
  o.width = form.width;
  o.trailer = form.trailer;
  return o;
}

inline Bytes Pattern(std::size_t size, int seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 13 + static_cast<std::size_t>(seed)) & 0xFF);
  return b;
}

inline std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Builds an archive; fails the test when the writer refuses.
inline Bytes Build(const std::vector<W::ArchiveMember>& members, const W::ArchiveOptions& options = {}) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(W::BuildArchive(members, options, &out, &error)) << error;
  return out;
}

}  // namespace archive_test
