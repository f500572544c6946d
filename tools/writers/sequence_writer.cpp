// Sequence resources from descriptions and text timelines.
#include "writers/sequence_writer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cinematics/sequence_format.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace F = TULM::Quorl::SequenceFormat;

namespace {

// Most significant byte first: 0x73657162 goes out as 73 65 71 62.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
}

// Copies the float's bit pattern rather than converting its value, so 1.0f goes out as 3F 80 00
// 00.
void PutF32(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  PutU32(out, bits);
}

// Overwrites four bytes that must already exist at `at`; the vector is not grown. It fills in
// sizes and offsets that are known only after later data has been appended.
void SetU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

void Pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

}  // namespace

SequenceOp::SequenceOp(std::uint16_t code) : m_code(code) {}

SequenceOp& SequenceOp::U8(std::uint8_t v) {
  m_payload.push_back(v);
  return *this;
}
SequenceOp& SequenceOp::U32(std::uint32_t v) {
  PutU32(m_payload, v);
  return *this;
}
SequenceOp& SequenceOp::F32(float v) {
  PutF32(m_payload, v);
  return *this;
}
SequenceOp& SequenceOp::Guid(const std::uint32_t (&g)[4]) {
  for (std::uint32_t w : g) PutU32(m_payload, w);
  return *this;
}
// Appends exactly `width` bytes, the last of them zero, so longer text is cut to width - 1
// characters. "abc" in a width of 32 gives three letters and 29 zeros.
SequenceOp& SequenceOp::Text(std::string_view text, std::uint32_t width) {
  for (std::uint32_t i = 0; i < width; ++i)
    m_payload.push_back(i + 1 < width && i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
  return *this;
}
// Unlike Text, this has no fixed width: the whole text and one terminating zero, with no padding,
// so a reader finds its end by the zero or the operation's size.
SequenceOp& SequenceOp::Tail(std::string_view text) {
  m_payload.insert(m_payload.end(), text.begin(), text.end());
  m_payload.push_back(0);
  return *this;
}
SequenceOp& SequenceOp::Raw(const std::vector<std::uint8_t>& bytes) {
  m_payload.insert(m_payload.end(), bytes.begin(), bytes.end());
  return *this;
}
// Replaces the size in the header only; Bytes still emits the whole payload.
SequenceOp& SequenceOp::StoredSize(std::uint16_t size) {
  m_storedSize = size;
  return *this;
}

// The size counts the header as well as the payload. Code and size are big-endian 16-bit values in
// the first four bytes, so the payload must start at kOpHeaderSize, past both.
std::vector<std::uint8_t> SequenceOp::Bytes() const {
  const std::size_t size = F::kOpHeaderSize + m_payload.size();
  const std::uint16_t stored = m_storedSize.value_or(static_cast<std::uint16_t>(size));
  std::vector<std::uint8_t> out(size, 0);
  out[0] = static_cast<std::uint8_t>(m_code >> 8);
  out[1] = static_cast<std::uint8_t>(m_code);
  out[2] = static_cast<std::uint8_t>(stored >> 8);
  out[3] = static_cast<std::uint8_t>(stored);
  for (std::size_t i = 0; i < m_payload.size(); ++i) out[F::kOpHeaderSize + i] = m_payload[i];
  return out;
}

// Writes the header fields in file order, then the operations back to back. The default first
// offset is kBinHeaderSize, so the fields written before the operations must add up to exactly
// that; adding or resizing one means changing the constant too.
std::vector<std::uint8_t> WriteSequenceBin(const SequenceBinDesc& bin) {
  std::vector<std::uint8_t> out;
  PutU32(out, bin.magic.value_or(0x73657162u));  // "seqb"
  PutU32(out, bin.version.value_or(F::kVersion));
  PutU32(out, bin.id);
  for (float t : bin.trans) PutF32(out, t);
  PutF32(out, 1.0f);  // not read
  for (float r : bin.rot) PutF32(out, r);
  // The flag takes one byte; three zeros bring the next field back to a multiple of four.
  out.push_back(bin.killVfxAtEnd ? 1 : 0);
  out.push_back(0);
  out.push_back(0);
  out.push_back(0);
  for (std::uint32_t i = 0; i < F::kBinNameSize; ++i)
    out.push_back(i + 1 < F::kBinNameSize && i < bin.name.size() ? static_cast<std::uint8_t>(bin.name[i]) : 0);
  // The size is not known until the operations are in, so its place is remembered and a zero holds
  // it.
  const std::size_t sizeAt = out.size();
  PutU32(out, 0);
  PutF32(out, bin.endTime);
  PutU32(out, bin.firstOffset.value_or(F::kBinHeaderSize));
  for (const std::vector<std::uint8_t>& op : bin.ops) out.insert(out.end(), op.begin(), op.end());
  // Pads before the size is taken, so the stored size includes the padding: operations ending at
  // byte 190 give a size of 192.
  Pad4(out);
  SetU32(out, sizeAt, bin.sizeInBytes.value_or(static_cast<std::uint32_t>(out.size())));
  return out;
}

// Four header words, then a table with one offset for each bin, then the bins. With two bins the
// table fills bytes 16 to 23 and the first bin starts at 24.
std::vector<std::uint8_t> WriteSequenceMaster(const SequenceMasterDesc& master) {
  std::vector<std::uint8_t> out;
  PutU32(out, master.magic.value_or(0x7365716Du));  // "seqm"
  PutU32(out, 0);
  PutU32(out, static_cast<std::uint32_t>(master.bins.size()));
  PutU32(out, F::kMasterSize);
  const std::size_t tableAt = out.size();
  out.resize(out.size() + 4 * master.bins.size(), 0);
  for (std::size_t i = 0; i < master.bins.size(); ++i) {
    Pad4(out);
    // Offsets count from the master's first byte, whereas the first-operation offset inside a bin
    // counts from that bin's start, so a bin can be copied in unchanged.
    SetU32(out, tableAt + 4 * i, static_cast<std::uint32_t>(out.size()));
    const std::vector<std::uint8_t> bin = WriteSequenceBin(master.bins[i]);
    out.insert(out.end(), bin.begin(), bin.end());
  }
  // Byte 4 is the second header word, zero until the total length is known.
  SetU32(out, 4, master.sizeInBytes.value_or(static_cast<std::uint32_t>(out.size())));
  return out;
}

// ---------------------------------------------------------------------------
// Text timelines

namespace {

using Tokens = std::vector<DescriptionToken>;

// Returns false so that a caller can report and give up in one statement; a null `error` just
// drops the message.
bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// A minus sign allows a magnitude up to 0x80000000, so -2147483648 fits. Without one the full
// 32-bit range is taken as a bit pattern: 0xFFFFFFFF gives -1.
bool ParseSigned(const std::string& text, std::int32_t* out) {
  if (!text.empty() && text[0] == '-') {
    std::uint32_t v = 0;
    if (!ParseDescriptionU32(text.substr(1), &v) || v > 0x80000000u) return false;
    *out = static_cast<std::int32_t>(0u - v);
    return true;
  }
  std::uint32_t v = 0;
  if (!ParseDescriptionU32(text, &v)) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// Reads one operation's payload from the words after its name, by layout.
class PayloadReader {
 public:
  PayloadReader(const Tokens& t, std::size_t at, SequenceOp* op, std::string* error)
      : m_t(t), m_at(at), m_op(op), m_error(error) {}

  // A field reads "name:kind", with a trailing '?' for an optional one. The name serves error
  // messages; the kind picks how many words are taken and how they are encoded. Without a colon
  // the whole field is both name and kind.
  bool Field(std::string_view field) {
    const std::size_t colon = field.find(':');
    m_field = std::string(field.substr(0, colon));
    std::string kind(field.substr(colon + 1));
    if (!kind.empty() && kind.back() == '?') {
      // An absent optional field adds nothing to the payload. It is recognised by the words having
      // run out, so optional fields belong at the end of a layout.
      if (m_at >= m_t.size()) return true;
      kind.pop_back();
    }
    if (kind == "g") return Guid();
    if (kind == "u") return Unsigned(false);
    if (kind == "b") return Unsigned(true);
    if (kind == "i") return Signed(false);
    if (kind == "c") return Signed(true);
    if (kind == "f") return Float(1);
    if (kind == "t32") return Text(32);
    if (kind == "t64") return Text(64);
    if (kind == "T") return Text(0);
    if (kind == "K1") return Keys({2});
    if (kind == "K3") return Keys({4});
    if (kind == "K4") return Keys({5});
    if (kind == "KC") return Keys({6});
    // Two strides mean two runs after one count: with a count of 2, eight floats and then ten.
    if (kind == "S") return Keys({4, 5});
    if (kind == "B1") return Keys({2, 4});
    if (kind == "B2") return Keys({2, 2, 4});
    if (kind == "P") return Spline();
    return Fail(m_error, "unknown field kind " + kind);
  }
  bool Done() const { return m_at == m_t.size(); }
  std::size_t At() const { return m_at; }

 private:
  // Records the error itself before returning null, so callers only need to return false.
  const std::string* Next() {
    if (m_at >= m_t.size()) {
      Fail(m_error, "missing " + m_field);
      return nullptr;
    }
    return &m_t[m_at++].text;
  }
  // Checks the count against kMaxKeys before a caller multiplies it by a stride. It does not write
  // the count; the caller does.
  bool Count(std::uint32_t* n) {
    const std::string* w = Next();
    if (w == nullptr) return false;
    if (!ParseDescriptionU32(*w, n) || *n > F::kMaxKeys) return Fail(m_error, m_field + ": \"" + *w + "\" is no key count");
    return true;
  }
  bool Guid() {
    std::uint32_t g[4];
    for (std::uint32_t& w : g) {
      const std::string* t = Next();
      if (t == nullptr) return false;
      if (!ParseDescriptionU32(*t, &w)) return Fail(m_error, m_field + ": \"" + *t + "\" is no GUID word");
    }
    m_op->Guid(g);
    return true;
  }
  bool Unsigned(bool byte) {
    const std::string* w = Next();
    std::uint32_t v = 0;
    if (w == nullptr) return false;
    // The range is checked before the cast, which would otherwise turn 256 into 0.
    if (!ParseDescriptionU32(*w, &v) || (byte && v > 0xFF)) return Fail(m_error, m_field + ": \"" + *w + "\" is out of range");
    if (byte) {
      m_op->U8(static_cast<std::uint8_t>(v));
    } else {
      m_op->U32(v);
    }
    return true;
  }
  bool Signed(bool byte) {
    const std::string* w = Next();
    std::int32_t v = 0;
    if (w == nullptr) return false;
    // The byte form takes -128 to 127 and stores two's complement, so -1 becomes FF; 0xFF is 255
    // here and is refused.
    if (!ParseSigned(*w, &v) || (byte && (v < -128 || v > 127))) return Fail(m_error, m_field + ": \"" + *w + "\" is out of range");
    if (byte) {
      m_op->U8(static_cast<std::uint8_t>(v));
    } else {
      m_op->I32(v);
    }
    return true;
  }
  bool Float(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string* w = Next();
      float f = 0;
      if (w == nullptr) return false;
      if (!ParseDescriptionFloat(*w, &f)) return Fail(m_error, m_field + ": \"" + *w + "\" is not a number");
      m_op->F32(f);
    }
    return true;
  }
  bool Text(std::uint32_t width) {
    if (m_at >= m_t.size()) return Fail(m_error, "missing " + m_field);
    const std::string& w = m_t[m_at++].text;
    // Refused here because SequenceOp::Text would silently cut it: a width of 32 takes at most 31
    // characters. Width 0 stands for the unbounded Tail form.
    if (width != 0 && w.size() >= width)
      return Fail(m_error, m_field + ": \"" + w + "\" is longer than " + std::to_string(width - 1) + " characters");
    if (width == 0) {
      m_op->Tail(w);
    } else {
      m_op->Text(w, width);
    }
    return true;
  }
  // A count, then that many records of each stride (in floats) in turn.
  bool Keys(std::initializer_list<std::uint32_t> strides) {
    std::uint32_t n = 0;
    if (!Count(&n)) return false;
    m_op->U32(n);
    for (std::uint32_t stride : strides) {
      if (!Float(n * stride)) return false;
    }
    return true;
  }
  // All six counts come first, then six runs of six floats per counted item. Counts 1 0 0 0 0 2
  // are followed by 6 + 12 = 18 floats; a zero count has no run.
  bool Spline() {
    std::uint32_t n[6];
    for (std::uint32_t& c : n) {
      if (!Count(&c)) return false;
      m_op->U32(c);
    }
    for (std::uint32_t c : n) {
      if (!Float(c * 6)) return false;
    }
    return true;
  }

  // The words, operation and error string belong to the caller and must outlive the reader.
  const Tokens& m_t;
  std::size_t m_at;
  SequenceOp* m_op;
  std::string* m_error;
  std::string m_field;
};

// The result points into the kOps table. The parser tests "sequence", "at" and "op" first, so an
// operation given one of those names could not be reached through here.
const TULM::Quorl::SequenceFormat::OpInfo* FindOpByName(const std::string& name) {
  for (const auto& op : F::kOps) {
    if (name == op.name) return &op;
  }
  return nullptr;
}

// Reads the big-endian code from the last operation's first two bytes, so an end written through a
// raw `op` line counts too.
bool EndsWithEnd(const SequenceBinDesc& bin) {
  if (bin.ops.empty()) return false;
  const std::vector<std::uint8_t>& last = bin.ops.back();
  return last.size() >= 2 && ((last[0] << 8) | last[1]) == F::kSequenceEnd;
}

}  // namespace

// Builds into a local description and moves it to `out` only after the whole text has parsed, so a
// failure leaves `out` untouched. Each "sequence" line opens a bin, and the lines after it append
// finished operation bytes to that bin.
bool ParseSequenceDescription(std::string_view text, SequenceMasterDesc* out, std::string* error) {
  SequenceMasterDesc desc;
  // Seconds reached so far in the current sequence; `at` lines are turned into waits relative to
  // it.
  float clock = 0.0f;
  int line = 0;
  const bool ok = ForEachDescriptionLine(text, &line, [&](const Tokens& t, std::string* m) {
    const std::string& k = t[0].text;
    if (k == "sequence") {
      if (t.size() < 4 || t[2].text != "id") return Fail(m, "usage: sequence \"NAME\" id ID [end S] [killvfx] [trans X Y Z] [rot X Y Z W]");
      SequenceBinDesc bin;
      bin.name = t[1].text;
      if (bin.name.size() >= F::kBinNameSize) return Fail(m, "a sequence name is at most 127 characters");
      if (!ParseDescriptionU32(t[3].text, &bin.id)) return Fail(m, "\"" + t[3].text + "\" is no id");
      for (std::size_t i = 4; i < t.size(); ++i) {
        const std::string& o = t[i].text;
        // Reads the n words after option i and moves i onto the last of them, so the loop's own
        // increment lands on the next option. For `trans` at index 4, words 5 to 7 must exist.
        auto floats = [&](float* dst, std::size_t n) {
          if (i + n >= t.size()) return false;
          for (std::size_t j = 0; j < n; ++j) {
            if (!ParseDescriptionFloat(t[i + 1 + j].text, &dst[j])) return false;
          }
          i += n;
          return true;
        };
        if (o == "killvfx") {
          bin.killVfxAtEnd = true;
        } else if (o == "end") {
          if (!floats(&bin.endTime, 1)) return Fail(m, "usage: end SECONDS");
        } else if (o == "trans") {
          if (!floats(bin.trans, 3)) return Fail(m, "usage: trans X Y Z");
        } else if (o == "rot") {
          if (!floats(bin.rot, 4)) return Fail(m, "usage: rot X Y Z W");
        } else {
          return Fail(m, "unknown sequence option \"" + o + "\"");
        }
      }
      desc.bins.push_back(std::move(bin));
      clock = 0.0f;
      return true;
    }
    if (desc.bins.empty()) return Fail(m, "operations need a \"sequence\" line first");
    // Fetched anew for each line, since adding a sequence can move the bins in memory.
    SequenceBinDesc& bin = desc.bins.back();
    if (k == "at") {
      float when = 0;
      if (t.size() != 2 || !ParseDescriptionFloat(t[1].text, &when)) return Fail(m, "usage: at SECONDS");
      if (when < clock) return Fail(m, "at " + t[1].text + " lies before the clock's " + std::to_string(clock));
      // The format has waits rather than absolute times: `at 1.5` then `at 4` gives waits of 1.5
      // and 2.5. An `at` equal to the clock adds no operation.
      if (when > clock) bin.ops.push_back(SequenceOp(F::kSequenceWait).F32(when - clock).Bytes());
      clock = when;
      return true;
    }
    if (k == "op") {
      std::uint32_t code = 0;
      if (t.size() < 2 || !ParseDescriptionU32(t[1].text, &code) || code > 0xFFFF) return Fail(m, "usage: op CODE [BYTE...]");
      std::vector<std::uint8_t> bytes;
      for (std::size_t i = 2; i < t.size(); ++i) {
        std::uint32_t b = 0;
        if (!ParseDescriptionU32(t[i].text, &b) || b > 0xFF) return Fail(m, "\"" + t[i].text + "\" is no byte");
        bytes.push_back(static_cast<std::uint8_t>(b));
      }
      bin.ops.push_back(SequenceOp(static_cast<std::uint16_t>(code)).Raw(bytes).Bytes());
      return true;
    }
    const auto* info = FindOpByName(k);
    if (info == nullptr) return Fail(m, "unknown operation \"" + k + "\"");
    SequenceOp op(info->code);
    PayloadReader reader(t, 1, &op, m);
    std::string_view layout = info->layout;
    // Fields are separated by single blanks and are read in layout order, which is also the
    // payload's byte order.
    while (!layout.empty()) {
      const std::size_t blank = layout.find(' ');
      if (!reader.Field(layout.substr(0, blank))) return false;
      layout = blank == std::string_view::npos ? std::string_view() : layout.substr(blank + 1);
    }
    if (!reader.Done()) return Fail(m, "too many values for " + k);
    // A wait written by name moves the clock as well, its seconds read back from just past the
    // header. After `at 1` and a wait of 2, `at 5` adds a wait of 2, not 4.
    if (info->code == F::kSequenceWait) clock += TULM::Quorl::ReadF32(op.Bytes().data() + 4);
    bin.ops.push_back(op.Bytes());
    return true;
  }, error);
  if (!ok) return false;
  for (SequenceBinDesc& bin : desc.bins) {
    // A sequence may leave out its closing operation; one with no operations at all gets just the
    // end.
    if (!EndsWithEnd(bin)) bin.ops.push_back(SequenceOp(F::kSequenceEnd).Bytes());
  }
  *out = std::move(desc);
  return true;
}

}  // namespace quillmoor::writers
