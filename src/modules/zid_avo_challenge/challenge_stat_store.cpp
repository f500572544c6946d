#include "modules/zid_avo_challenge/challenge_stat_store.h"

#include <vector>

#include "console/nand.h"
#include "modules/zid_avo_challenge/zid_avo_challenge.h"

namespace TULM::Modules {

namespace {

// Owner read and write, as the save files are made.
constexpr u8 kStatFilePermission = NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE;
// Read errors that mean the file's content is damaged, not the memory.
bool IsDamagedContent(s32 result) {
  return result == NAND_RESULT_ECC_CRIT || result == NAND_RESULT_AUTHENTICATION || result == NAND_RESULT_CORRUPT;
}

}  // namespace

FlashChallengeStats::FlashChallengeStats(const char* fileName)
    : m_fileName(fileName != nullptr ? fileName : kChallengeStatFileName) {}

FlashChallengeStats::~FlashChallengeStats() {
  m_mutex.Lock();
  const bool started = m_bStarted;
  m_bTerminate = true;
  m_workAdded.Signal(true);
  m_mutex.Unlock();
  if (started) m_thread.WaitForEnd();
}

void FlashChallengeStats::RequestRead(ZidAvoChallenge& challenge) {
  Queue(Request{&challenge, challenge.m_sStatName.c_str(), false, 0});
}

void FlashChallengeStats::RequestWrite(ZidAvoChallenge& challenge, std::uint32_t value) {
  Queue(Request{&challenge, challenge.m_sStatName.c_str(), true, value});
}

void FlashChallengeStats::Queue(Request request) {
  ZidAvoChallenge* challenge = request.challenge;
  const bool write = request.write;
  m_mutex.Lock();
  const bool start = !m_bStarted;
  m_bStarted = true;
  m_queue.push_back(std::move(request));
  console::host::TakeClockHold(&m_clockHold);
  m_workAdded.Signal(false);
  m_mutex.Unlock();
  // Started outside the lock: a new thread runs to its first wait first.
  if (!start) return;
  KZ::Thread::ThreadParameters params;
  params.mpName = "ChallengeStats";
  if (m_thread.Begin(&FlashChallengeStats::ThreadEntry, this, &params) != KZ::Thread::kThreadIdInvalid) return;
  m_mutex.Lock();
  m_bStarted = false;
  m_queue.clear();
  console::host::ReleaseClockHold(&m_clockHold);
  m_mutex.Unlock();
  // Without a worker the request fails at once (the challenge offers a retry).
  (write ? challenge->m_uWriteResult : challenge->m_uReadResult)
      .store(ZidAvoChallenge::kStatError, std::memory_order_release);
}

void FlashChallengeStats::Forget(const ZidAvoChallenge& challenge) {
  m_mutex.Lock();
  for (auto it = m_queue.begin(); it != m_queue.end();)
    it = it->challenge == &challenge ? m_queue.erase(it) : it + 1;
  if (m_pServing == &challenge) m_pServing = nullptr;
  m_mutex.Unlock();
}

void FlashChallengeStats::WaitUntilIdle() {
  m_mutex.Lock();
  while (!m_queue.empty() || m_bServing) m_workDone.Wait(&m_mutex);
  m_mutex.Unlock();
}

int FlashChallengeStats::ThreadEntry(void* context) {
  static_cast<FlashChallengeStats*>(context)->RunWorker();
  return 0;
}

void FlashChallengeStats::RunWorker() {
  m_mutex.Lock();
  for (;;) {
    if (m_queue.empty()) {
      console::host::ReleaseClockHold(&m_clockHold);
      m_workDone.Signal(true);
      if (m_bTerminate) break;
      m_workAdded.Wait(&m_mutex);
      continue;
    }
    Request request = std::move(m_queue.front());
    m_queue.pop_front();
    m_pServing = request.challenge;
    m_bServing = true;
    m_mutex.Unlock();

    const Answer answer = Serve(request);

    m_mutex.Lock();
    // Delivered under the lock, so a challenge forgotten meanwhile is never touched.
    if (ZidAvoChallenge* challenge = m_pServing) {
      if (answer.hasBest) challenge->m_uBestResult.store(answer.best, std::memory_order_release);
      (request.write ? challenge->m_uWriteResult : challenge->m_uReadResult)
          .store(answer.result, std::memory_order_release);
    }
    m_pServing = nullptr;
    m_bServing = false;
  }
  m_mutex.Unlock();
}

FlashChallengeStats::Answer FlashChallengeStats::Serve(const Request& request) {
  const bool loaded = LoadTable();
  if (!request.write) {
    if (!loaded) return {ZidAvoChallenge::kStatError, 0, false};
    const auto it = m_table.find(request.name);
    if (it == m_table.end()) return {ZidAvoChallenge::kStatNothingStored, 0, false};
    return {ZidAvoChallenge::kStatGotResult, it->second, true};
  }
  // A write needs the file's other entries first, or it would lose them.
  if (!loaded || !IsStorableChallengeStatName(request.name)) return {ZidAvoChallenge::kStatError, 0, false};
  ChallengeStatTable next = m_table;
  next[request.name] = request.value;
  if (next.size() > kMaxChallengeStats || !StoreTable(next)) return {ZidAvoChallenge::kStatError, 0, false};
  m_table = std::move(next);
  return {ZidAvoChallenge::kStatGotResult, request.value, true};
}

// True once the table holds the file's entries (none for a missing, short or
// damaged file); false while the flash memory cannot be read.
bool FlashChallengeStats::LoadTable() {
  if (m_bLoaded) return true;
  NANDFileInfo file;
  const s32 opened = NANDOpen(m_fileName.c_str(), &file, NAND_ACCESS_READ);
  if (opened == NAND_RESULT_NOEXISTS || IsDamagedContent(opened)) {
    m_bLoaded = true;
    return true;
  }
  if (opened != NAND_RESULT_OK) return false;
  u32 length = 0;
  s32 result = NANDGetLength(&file, &length);
  std::vector<std::uint8_t> bytes;
  // A file longer than the store ever writes is damaged: not read at all.
  if (result == NAND_RESULT_OK && length > kMaxChallengeStatFileSize) {
    NANDClose(&file);
    m_bLoaded = true;
    return true;
  }
  if (result == NAND_RESULT_OK) {
    bytes.resize(length);
    result = length == 0 ? 0 : NANDRead(&file, bytes.data(), length);
  }
  NANDClose(&file);
  if (result < 0 && !IsDamagedContent(result)) return false;
  if (result >= 0 && static_cast<u32>(result) == length) {
    if (ReadChallengeStats(bytes.data(), bytes.size(), m_table) != ChallengeStatStatus::kOk) m_table.clear();
  }
  m_bLoaded = true;
  return true;
}

bool FlashChallengeStats::StoreTable(const ChallengeStatTable& table) {
  const std::vector<std::uint8_t> bytes = WriteChallengeStats(table);
  const s32 created = NANDCreate(m_fileName.c_str(), kStatFilePermission, 0);
  if (created != NAND_RESULT_OK && created != NAND_RESULT_EXISTS) return false;
  NANDFileInfo file;
  if (NANDSafeOpen(m_fileName.c_str(), &file, NAND_ACCESS_WRITE, nullptr, 0) != NAND_RESULT_OK) return false;
  const s32 written = NANDWrite(&file, bytes.data(), static_cast<u32>(bytes.size()));
  if (written < 0 || static_cast<std::size_t>(written) != bytes.size()) {
    NANDClose(&file);  // drops the temporary: the old file stays
    return false;
  }
  return NANDSafeClose(&file) == NAND_RESULT_OK;
}

}  // namespace TULM::Modules
