// The offline store's process-wide state: the offline root, the current
// offline user and one connection slot per database of that user.
//
// A command takes a shared handle to its connection and keeps it until it
// finishes, so a command that runs during a user switch completes on the old
// user's file; the file closes when the last handle goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/poison_mutex.hpp"
#include "core/result.hpp"
#include "core/writer_first_shared_mutex.hpp"
#include "offline/set_once.hpp"
#include "offline/sqlite.hpp"

namespace norva::offline {

using Connection = std::shared_ptr<PoisonMutex<Database>>;

inline constexpr const char* kNoCurrentUserText = "offline: no current user — call offline_set_current_user first";
inline constexpr const char* kRootNotInitialisedText = "offline root not initialised — call init first";

// The directory name of a user: the name itself when it holds only ASCII
// letters, digits, "-", ".", "@" and "_"; otherwise every other character
// becomes "_" and "+" with 16 hex digits of the name's SHA-256 follows, so
// two different names never share a directory. Empty for the empty name.
std::string user_dir_name(std::string_view username);

class OfflineStore {
 public:
  OfflineStore();
  OfflineStore(const OfflineStore&) = delete;
  OfflineStore& operator=(const OfflineStore&) = delete;

  // Creates "offline" (mode 0700) under the application data directory, with
  // "blobs" and "users" in it, and sets the root once. `app_data_dir` carries
  // the window shell's failure when it could not name the directory.
  Status init_offline_root(const Result<std::filesystem::path>& app_data_dir);
  Result<std::filesystem::path> offline_root() const;
  bool root_is_set() const;
  Result<std::filesystem::path> blobs_dir() const;
  // The user's directory, created when missing.
  Result<std::filesystem::path> user_dir(std::string_view username) const;

  Result<std::string> current_offline_user() const;
  // Stores the (already trimmed) name; true when it differs from the one set.
  // A change empties both connection slots.
  Result<bool> select_user(const std::string& username);
  // Forgets the user and empties both slots; never fails.
  void clear_user();

  // The current user's bodies database, opened and given its schema on first
  // use after a selection.
  Result<Connection> open_bodies_db();
  // The current user's outbox, created by the first outbox command after a
  // selection. The first opening of a user's outbox in a run fails the
  // entries an earlier run left in flight.
  Result<Connection> open_outbox_db();

  // Held shared from writing a blob until the row that names it is stored,
  // and exclusively while a clean-up tests blobs for references and removes
  // them, so no row comes to name a blob that is going. The blob directory is
  // shared by all users, so the lock is too. Taken before any connection lock;
  // a steady flow of puts cannot keep the clean-up out.
  WriterFirstSharedMutex& blob_names_lock() { return blob_names_lock_; }

  // Epoch milliseconds; tests replace it.
  std::function<int64_t()> now_millis;

 private:
  struct Slot {
    std::string username;
    Connection connection;
  };

  // The slot's connection when it belongs to the current user, else a new
  // one to the user's file, given its schema and kept in the slot.
  using PrepareDb = std::function<Status(Database&, const std::string& username)>;
  Result<Connection> open_user_db(PoisonMutex<std::optional<Slot>>& slot, const char* file_name,
                                  const PrepareDb& prepare);

  SetOnce<std::filesystem::path> root_;
  mutable PoisonMutex<std::optional<std::string>> current_user_;
  PoisonMutex<std::optional<Slot>> bodies_slot_;
  PoisonMutex<std::optional<Slot>> outbox_slot_;
  // Users whose outbox this run has opened; used under the outbox slot's lock.
  std::set<std::string> outbox_opened_users_;
  WriterFirstSharedMutex blob_names_lock_;
};

// The one store of the running program.
OfflineStore& process_offline_store();

}  // namespace norva::offline

namespace norva::offline {

// Runs `work(Database&)` on a connection with its lock held; the open and
// lock failures pass through as `work`'s result type.
template <class Work>
auto with_connection(const Result<Connection>& connection, Work&& work) -> decltype(work(std::declval<Database&>())) {
  if (!connection) return error(connection.error());
  auto db = (*connection)->lock();
  if (!db) return error(db.error());
  return work(**db);
}

template <class Work>
auto with_bodies_db(OfflineStore& store, Work&& work) -> decltype(work(std::declval<Database&>())) {
  return with_connection(store.open_bodies_db(), std::forward<Work>(work));
}

template <class Work>
auto with_outbox_db(OfflineStore& store, Work&& work) -> decltype(work(std::declval<Database&>())) {
  return with_connection(store.open_outbox_db(), std::forward<Work>(work));
}

}  // namespace norva::offline
