#pragma once
// Writer of "VariableDictionary" resources (version 3): a header {version,
// record count, name-table size}, 16-byte records {name hash, flags, initial
// value, name offset}, then the table of the variables' names. Big-endian.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

class VariableDictionaryWriter {
 public:
  VariableDictionaryWriter& Version(std::uint32_t version) {
    m_version = version;
    return *this;
  }
  // A variable by name; the id is the name hash of the name.
  VariableDictionaryWriter& Add(const std::string& name, std::uint32_t flags, std::int32_t initialValue);

  std::vector<std::uint8_t> Finish() const;

 private:
  struct Record {
    std::string name;
    std::uint32_t flags;
    std::int32_t value;
  };
  std::uint32_t m_version = 3;
  std::vector<Record> m_records;
};

}  // namespace quillmoor::writers
