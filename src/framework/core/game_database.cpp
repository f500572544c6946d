/*
 * Starts the loads of the database's stream files and keeps a list of stream handles that are not
 * yet dispatched. LoadGameDatabaseFile puts a handle on the list; the stream manager's messages
 * reach HandleEvents, which takes it off and adds the undispatched streams of its hierarchy, so
 * the list can grow as well as shrink. A request to notify is answered at once when the list is
 * empty, or leaves a pending flag for a later dispatch to honour. The free functions reach the one
 * manager through its singleton pointer, so GameDatabaseCreate must run before the first load:
 * without a manager a file is loaded but not awaited.
 */
#include "framework/core/game_database.h"

#include "foundation/array.h"
#include "foundation/string.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/stream_manager.h"

namespace PXD::StartUp {

CEventId iMsgGameDatabaseLoaded;

namespace {

using TULM::Framework::StreamEvent;
using TULM::Framework::StreamManager;

// Tracks the database's streams until each is all dispatched, or cancelled
// (it could not be read): the first of those is remembered.
class DatabaseFileManager : public CEventHandler, public Singleton<DatabaseFileManager> {
 public:
  // The two flags are separate bits of m_flags, so one can change without the other: pending and
  // not signed in together give 0x9.
  static constexpr std::uint32_t kFlagNotifyPending = 0x1;
  static constexpr std::uint32_t kFlagUserNotSignedIn = 0x8;
  // Linking and unlinking both use this mask, so the destructor undoes just what AddStream set up.
  static constexpr std::uint32_t kEvents =
      TULM::Framework::STREAM_EV_ALL_DISPATCHED | TULM::Framework::STREAM_EV_CANCEL;

  DatabaseFileManager() { RegisterMsg(iMsgGameDatabaseLoaded, "iMsgGameDatabaseLoaded"); }
  ~DatabaseFileManager() override {
    // Handles still awaited are unlinked so that the stream manager does not keep a receiver that
    // is gone. At shutdown the stream manager may have gone first, and then there is nothing to
    // unlink from.
    if (StreamManager* sm = StreamManager::GetSingletonPtr()) {
      for (std::uint32_t i = 0; i < m_awaited.Size(); ++i) {
        sm->UnLinkStreamMsg(m_awaited[i], kEvents, *this);
      }
    }
    UnRegisterMsg(iMsgGameDatabaseLoaded);
  }

  // The awaited handles grow as needed: a handle left out would let the
  // announcement come before its stream is loaded.
  void AddStream(std::uint32_t handle) {
    StreamManager* sm = StreamManager::GetSingletonPtr();
    // A duplicate would need two removals but HandleEvents deletes one entry per message, so the
    // list would never empty. A stream that is already dispatched is left out because there is
    // nothing more to wait for.
    if (sm == nullptr || handle == 0 || m_awaited.Find(handle) >= 0 || sm->IsAllDispatched(handle)) return;
    sm->LinkStreamMsg(handle, kEvents, *this);
    m_awaited.Add(handle);
  }

  void NotifyWhenComplete() {
    if (m_awaited.Size() > 0) {
      // The message is then sent by HandleEvents when the list runs empty.
      m_flags |= kFlagNotifyPending;
      return;
    }
    m_flags &= ~kFlagNotifyPending;
    SendMsg(iMsgGameDatabaseLoaded);
  }

  void HandleEvents(CMsg& msg) override {
    const bool cancelled = msg.IsMsg(TULM::Framework::iMsgStreamCancel);
    // The message type is checked before pData is read, since only these two messages are taken to
    // carry a StreamEvent.
    if ((!cancelled && !msg.IsMsg(TULM::Framework::iMsgStreamAllDispatched)) || msg.pData == nullptr) return;
    const std::uint32_t handle = static_cast<const StreamEvent*>(msg.pData)->GetStreamHandle();
    const int at = m_awaited.Find(handle);
    if (handle == 0 || at < 0) return;
    // The handle comes off before its hierarchy is examined, so the size test at the end counts
    // only streams still outstanding.
    m_awaited.Delete(static_cast<unsigned int>(at));
    StreamManager* sm = StreamManager::GetSingletonPtr();
    if (cancelled) {
      // A database that lacks a stream never completes: the announcement
      // is not made, and the loop that waits for it learns why.
      if (m_failedStream.empty()) {
        const TULM::Framework::Stream* s = sm != nullptr ? sm->StreamFromHandle(handle) : nullptr;
        // The "?" keeps the name non-empty when the stream or its file name is unknown, so the
        // failure still shows.
        m_failedStream.assign(s != nullptr && !s->m_fileName.empty() ? s->m_fileName.c_str() : "?");
      }
      return;
    }
    if (sm != nullptr) {
      // Every other stream of its hierarchy is awaited too, under each handle
      // its id has.
      for (auto it = sm->HierarchyIter(handle); it != sm->HierarchyIterEnd(); ++it) {
        const std::uint32_t other = *it;
        if (other == handle) continue;
        const TULM::Framework::Stream* s = sm->StreamFromHandle(other);
        const TULM::Common::guid32_t id = s != nullptr ? s->m_guid : TULM::Common::guid32_t(TULM::Framework::Stream::kNoGuid);
        // Index 0, 1, 2 and so on give the handles that share this id, until a handle of 0 ends
        // the list. AddStream drops those already awaited or dispatched.
        for (int index = 0;; ++index) {
          const std::uint32_t h = sm->GetStreamHandleWithIndex(id, index);
          if (h == 0) break;
          AddStream(h);
        }
      }
    }
    // Tested only after the hierarchy has been added. With A alone on the list and an undispatched
    // B in its hierarchy, the size goes 1, 0, 1 and nothing is sent; B's own message brings it to
    // 0.
    if ((m_flags & kFlagNotifyPending) != 0 && m_awaited.Size() == 0) {
      // Cleared before sending, so a request made by a receiver of the message is not wiped out
      // afterwards.
      m_flags &= ~kFlagNotifyPending;
      SendMsg(iMsgGameDatabaseLoaded);
    }
  }

  std::uint32_t m_flags = 0;
  Array<std::uint32_t> m_awaited;
  String m_failedStream;  // the first awaited stream cancelled, or empty
};

}  // namespace

void GameDatabaseCreate() {
  if (DatabaseFileManager::GetSingletonPtr() == nullptr) new DatabaseFileManager();
}

void GameDatabaseDestroy() { delete DatabaseFileManager::GetSingletonPtr(); }

bool LoadGameDatabaseFile(char* fileName) {
  StreamManager* sm = StreamManager::GetSingletonPtr();
  if (sm == nullptr) return true;
  const std::uint32_t handle =
      sm->Load(fileName, TULM::Framework::STREAM_PRIORITY_DEFAULT, 1, false, nullptr, nullptr);
  if (handle != 0) {
    if (DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr()) db->AddStream(handle);
  }
  return true;
}

void GameDatabaseFileNotifyWhenComplete() {
  if (DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr()) db->NotifyWhenComplete();
}

void UserNotSignedInFlag() {
  // Nothing clears this bit again while the manager lives.
  if (DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr()) db->m_flags |= DatabaseFileManager::kFlagUserNotSignedIn;
}

std::uint32_t GameDatabaseNumAwaited() {
  const DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr();
  return db != nullptr ? db->m_awaited.Size() : 0;
}

bool GameDatabaseIsAwaiting(std::uint32_t handle) {
  const DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr();
  return db != nullptr && db->m_awaited.Find(handle) >= 0;
}

bool GameDatabaseNotificationPending() {
  const DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr();
  return db != nullptr && (db->m_flags & DatabaseFileManager::kFlagNotifyPending) != 0;
}

const char* GameDatabaseFailedStream() {
  const DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr();
  // The pointer leads into the manager's own string, so it must not be kept across a change of the
  // name or the manager's destruction.
  return db != nullptr && !db->m_failedStream.empty() ? db->m_failedStream.c_str() : nullptr;
}

void GameDatabaseNoteFailedStream(const char* fileName) {
  DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr();
  // The first failure wins: after "a" is noted, a later "b" is ignored until the name is
  // forgotten.
  if (db != nullptr && db->m_failedStream.empty())
    db->m_failedStream.assign(fileName != nullptr && fileName[0] != '\0' ? fileName : "?");
}

void GameDatabaseForgetFailure() {
  if (DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr()) db->m_failedStream.assign("");
}

bool GameDatabaseUserNotSignedIn() {
  const DatabaseFileManager* db = DatabaseFileManager::GetSingletonPtr();
  return db != nullptr && (db->m_flags & DatabaseFileManager::kFlagUserNotSignedIn) != 0;
}

}  // namespace PXD::StartUp
