/*
 * Compresses the whole pending input in one pass and writes it as a header, commands and an end
 * command. At each position Exec walks a chain of earlier positions with the same hash, takes the
 * match that saves the most bytes, and otherwise leaves the byte to a growing literal run. Writer
 * flushes that run ahead of the next match or the end command. Init must come before Exec, and the
 * inherited buffer fields move forward only on success.
 */
#include "platform/compression/vornic_deflate.h"

#include <cstring>

#include "platform/compression/vornic_format.h"

namespace KZ::Core::Codec {
namespace {

constexpr std::uint32_t kHashEntries = 65536;
constexpr std::uint32_t kNoPosition = 0xFFFFFFFF;
constexpr std::uint64_t kProgressStep = 1u << 20;

// Mixes three bytes into 16 bits, so the result always indexes the kHashEntries table. The caller
// must have p[0] to p[2] inside the input. Different triples can share a value, so candidates
// still need a byte comparison.
inline std::uint32_t HashAt(const std::uint8_t* p) {
  return ((static_cast<std::uint32_t>(p[0]) << 8) | p[2]) ^ (static_cast<std::uint32_t>(p[1]) << 4);
}

// Length of the common prefix of a and b, at most limit bytes.
inline std::uint32_t MatchLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    const std::uint64_t diff = x ^ y;
    if (diff != 0) {
      // The lowest differing address is the low end of the word on little-endian and the high end
      // on big-endian. On little-endian a diff of 0x00010000 has 16 trailing zeros, so two more
      // bytes match.
      if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return n + (__builtin_ctzll(diff) >> 3);
      else
        return n + (__builtin_clzll(diff) >> 3);
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Appends commands to the output, refusing anything that would pass its end.
struct Writer {
  std::uint8_t* out;
  std::uint8_t* end;

  bool Room(std::size_t n) const { return static_cast<std::size_t>(end - out) >= n; }

  // Literal-run commands until 0 to 3 literals are left; returns false when
  // the output is full.
  bool LiteralRuns(const std::uint8_t*& lit, std::uint32_t& count) {
    while (count >= 4) {
      // Rounds down to a multiple of 4, the only counts a run command can express: 118 literals
      // become runs of 112 and 4, and 2 stay for the next command's two-bit field.
      const std::uint32_t run = count >= Vornic::kMaxLiteralRun ? Vornic::kMaxLiteralRun : (count & ~3u);
      if (!Room(1 + run)) return false;
      *out++ = Vornic::LiteralRunCommand(run);
      std::memcpy(out, lit, run);
      out += run;
      lit += run;
      count -= run;
    }
    return true;
  }
};

}  // namespace

int VornicDeflate::Init(int level) {
  // While ready, another Init keeps the first level and still returns STREAM_OK; a new level takes
  // effect only after End.
  if (!mReady) {
    mLevel = level;
    mReady = true;
  }
  return STREAM_OK;
}

int VornicDeflate::End() {
  mReady = false;
  return STREAM_OK;
}

int VornicDeflate::Reset() {
  ClearValues();
  return STREAM_OK;
}

int VornicDeflate::Exec(unsigned /*flags*/) {
  const std::size_t n = mInputBytesAvailable;
  // Positions are 32 bits with 0xFFFFFFFF as the empty marker.
  if (!mReady || mAllocator == nullptr || mOutputBuffer == nullptr || (n != 0 && mInputBuffer == nullptr) ||
      n >= kNoPosition) {
    return STREAM_ERROR;
  }
  const std::uint8_t* const in = mInputBuffer;
  const std::uint32_t size = static_cast<std::uint32_t>(n);
  Writer w{mOutputBuffer, mOutputBuffer + mOutputBytesAvailable};
  const std::size_t headerSize = Vornic::WriteHeader(w.out, mOutputBytesAvailable, size, mLevel);
  if (headerSize == 0) return STREAM_ERROR;
  w.out += headerSize;

  const std::uint32_t mask = WindowMask(mLevel);
  auto* hash = static_cast<std::uint32_t*>(
      mAllocator->Alloc(kHashEntries * sizeof(std::uint32_t), "VornicDeflate::HashTable", 0));
  auto* link = static_cast<std::uint32_t*>(
      mAllocator->Alloc((mask + 1) * sizeof(std::uint32_t), "VornicDeflate::LinkTable", 0));
  if (hash == nullptr || link == nullptr) {
    if (hash != nullptr) mAllocator->Free(hash, kHashEntries * sizeof(std::uint32_t));
    if (link != nullptr) mAllocator->Free(link, (mask + 1) * sizeof(std::uint32_t));
    return STREAM_ERROR;
  }
  // Filling with 0xFF bytes makes every entry equal kNoPosition.
  std::memset(hash, 0xFF, kHashEntries * sizeof(std::uint32_t));
  std::memset(link, 0xFF, (mask + 1) * sizeof(std::uint32_t));

  // Pushes pos to the front of its hash chain. The link table is a ring indexed by pos & mask, so
  // a slot is reused after mask + 1 positions. Positions must be inserted in ascending order,
  // which makes chains run from newest to oldest.
  auto insert = [&](std::uint32_t pos) {
    const std::uint32_t h = HashAt(in + pos);
    link[pos & mask] = hash[h];
    hash[h] = pos;
  };

  bool ok = true;
  std::uint32_t p = 0;
  std::uint32_t litStart = 0;
  std::uint64_t nextProgress = kProgressStep;
  while (size - p >= 4) {
    const std::uint32_t remaining = size - p;
    // The starting gain is 0, so a match must be longer than its command. This also enforces the
    // minimum lengths: 3 bytes at distance 2000 cost 3 and are refused.
    std::uint32_t bestLen = 2, bestCost = 2, bestDist = 0;
    if (remaining > 7) {
      // Every match leaves at least 4 input bytes uncovered, so the hash reads in insert stay
      // within the input.
      const std::uint32_t limit =
          remaining - 4 < Vornic::kLongMaxLength ? remaining - 4 : Vornic::kLongMaxLength;
      // Older links may already be overwritten in the ring, so the walk stops at distance mask,
      // which the long command can still encode.
      const std::uint32_t lowest = p > mask ? p - mask : 0;
      const std::uint8_t* const cur = in + p;
      for (std::uint32_t c = hash[HashAt(cur)]; c != kNoPosition && c >= lowest; c = link[c & mask]) {
        const std::uint8_t* const cand = in + c;
        // Cheap rejection: a longer match must also agree at index bestLen. That index stays below
        // limit because the search stops once limit is reached.
        if (cand[bestLen] != cur[bestLen]) continue;
        const std::uint32_t len = MatchLength(cand, cur, limit);
        if (len <= bestLen) continue;
        const std::uint32_t dist = p - c;
        const std::uint32_t cost = Vornic::MatchCommandSize(len, dist);
        // Signed: a match that costs more than it covers gains nothing.
        if (static_cast<std::int32_t>(len - cost) > static_cast<std::int32_t>(bestLen - bestCost)) {
          bestLen = len;
          bestCost = cost;
          bestDist = dist;
          // Nothing can beat the longest match a command can carry; at the
          // tail nothing can beat the bytes that remain either.
          if (len >= limit) break;
        }
      }
    }
    if (bestLen <= bestCost) {
      insert(p);
      ++p;
    } else {
      const std::uint8_t* lit = in + litStart;
      std::uint32_t count = p - litStart;
      // bestCost is exactly what WriteMatchCommand will write, since both apply the same distance
      // and length tests.
      if (!w.LiteralRuns(lit, count) || !w.Room(bestCost + count)) {
        ok = false;
        break;
      }
      w.out += Vornic::WriteMatchCommand(w.out, count, bestLen, bestDist);
      std::memcpy(w.out, lit, count);
      w.out += count;
      // Positions inside the match are inserted too, so later matches can start there.
      for (std::uint32_t i = 0; i < bestLen; ++i) insert(p + i);
      p += bestLen;
      litStart = p;
    }
    if (mProgress != nullptr && p >= nextProgress) {
      mProgress(mProgressUser, p, size);
      // Counted from p, because a match can jump past the threshold.
      nextProgress = p + kProgressStep;
    }
  }

  if (ok) {
    const std::uint8_t* lit = in + litStart;
    std::uint32_t count = size - litStart;
    if (!w.LiteralRuns(lit, count) || !w.Room(1 + count)) {
      ok = false;
    } else {
      *w.out++ = Vornic::EndCommand(count);
      if (count != 0) std::memcpy(w.out, lit, count);  // an empty input has no buffer
      w.out += count;
    }
  }

  mAllocator->Free(hash, kHashEntries * sizeof(std::uint32_t));
  mAllocator->Free(link, (mask + 1) * sizeof(std::uint32_t));
  // The output may hold a partial stream here, but the buffer pointers and counts are unchanged.
  if (!ok) return STREAM_ERROR;

  if (mProgress != nullptr) mProgress(mProgressUser, size, size);
  const std::size_t produced = static_cast<std::size_t>(w.out - mOutputBuffer);
  mInputBuffer += n;
  mInputBytesAvailable = 0;
  mOutputBuffer = w.out;
  mOutputBytesAvailable -= produced;
  mOutputBytes += produced;
  return STREAM_END;
}

}  // namespace KZ::Core::Codec
