// Serialisation of variable dictionaries.
#include "writers/variable_dictionary_writer.h"

#include "foundation/hash.h"

namespace quillmoor::writers {

namespace {

// Highest byte first: 0x00000102 goes out as 00 00 01 02, whatever the byte order of the host.
void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

VariableDictionaryWriter& VariableDictionaryWriter::Add(const std::string& name, std::uint32_t flags,
                                                        std::int32_t initialValue) {
  m_records.push_back({name, flags, initialValue});
  return *this;
}

std::vector<std::uint8_t> VariableDictionaryWriter::Finish() const {
  std::string names;
  std::vector<std::uint32_t> offsets;
  for (const Record& r : m_records) {
    // An offset counts from the start of the name table and is taken before the name is appended:
    // "ab" then "c" get 0 and 3, and the table is 5 bytes with both terminators.
    offsets.push_back(static_cast<std::uint32_t>(names.size()));
    names += r.name;
    names.push_back('\0');
  }
  std::vector<std::uint8_t> out;
  Put(out, m_version);
  Put(out, static_cast<std::uint32_t>(m_records.size()));
  Put(out, static_cast<std::uint32_t>(names.size()));
  for (std::size_t i = 0; i < m_records.size(); ++i) {
    Put(out, TULM::Common::HashString_SDBM(m_records[i].name.c_str()));
    Put(out, m_records[i].flags);
    Put(out, static_cast<std::uint32_t>(m_records[i].value));
    Put(out, offsets[i]);
  }
  // The zero padding after the names is not counted in the header's size: those two records give
  // 12 + 32 + 5 = 49 bytes, padded to 52.
  out.insert(out.end(), names.begin(), names.end());
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

}  // namespace quillmoor::writers
