/*
 * Holds the offline root, the current user and at most one open connection each for that user's
 * bodies and outbox databases. The root must be set first, then a user selected; only then can a
 * database be opened. Opening goes through open_user_db, which reuses the slot's connection or
 * opens, prepares and stores a new one. Switching or clearing the user empties the slots, while
 * commands already running keep their shared handles.
 */
#include "offline/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/sha256.hpp"
#include "offline/bodies_schema.hpp"
#include "offline/outbox.hpp"
#include "offline/text.hpp"
#include "offline/wal_checkpointer.hpp"

namespace norva::offline {

namespace fs = std::filesystem;

namespace {

bool is_plain_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '@' || c == '_';
}

int64_t system_now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Creates `dir` alone with the given mode, accepting an existing directory.
std::error_code make_dir(const fs::path& dir, mode_t mode) {
  if (::mkdir(dir.c_str(), mode) == 0) return {};
  // errno is saved at once, before another call can overwrite it.
  std::error_code failure(errno, std::generic_category());
  std::error_code ignored;
  if (failure == std::errc::file_exists && fs::is_directory(dir, ignored)) return {};
  return failure;
}

}  // namespace

// Characters outside the plain set become "_", and such a name gets "+" and 16 hex digits of the
// full name's SHA-256. So "a b" and "a/b" both start "a_b+" but differ in the digits, while "a_b"
// stays as it is. As "+" is not a plain character, an unchanged name cannot equal a replaced one.
std::string user_dir_name(std::string_view username) {
  std::string name;
  bool replaced = false;
  for_each_char(username, [&](char32_t c, size_t) {
    if (is_plain_name_char(c)) {
      name += static_cast<char>(c);
    } else {
      name += '_';
      replaced = true;
    }
  });
  if (replaced) name += "+" + sha256_hex(username).substr(0, 16);
  return name;
}

OfflineStore::OfflineStore() : now_millis(system_now_millis) {}

Status OfflineStore::init_offline_root(const Result<fs::path>& app_data_dir) {
  if (!app_data_dir) return error("app_data_dir: " + app_data_dir.error());
  fs::path root = *app_data_dir / "offline";
  std::error_code failure;
  // The parents are created first, because make_dir creates a single level.
  fs::create_directories(*app_data_dir, failure);
  // The root holds every user's mail: only its owner may enter it.
  if (!failure) failure = make_dir(root, 0700);
  if (failure) return error("mkdir " + root.string() + ": " + failure.message());
  for (const char* sub : {"blobs", "users"}) {
    fs::create_directories(root / sub, failure);
    if (failure) return error(failure.message());
  }
  // Published last, so nobody sees a root whose subdirectories are not there yet, and a failed
  // attempt can be repeated. A second successful run is refused here.
  if (!root_.set(root)) return error("OFFLINE_ROOT already set");
  return ok();
}

Result<fs::path> OfflineStore::offline_root() const {
  auto root = root_.get();
  if (!root) return error(kRootNotInitialisedText);
  return *root;
}

bool OfflineStore::root_is_set() const { return root_.get().has_value(); }

Result<fs::path> OfflineStore::blobs_dir() const {
  auto root = offline_root();
  if (!root) return root;
  return *root / "blobs";
}

Result<fs::path> OfflineStore::user_dir(std::string_view username) const {
  std::string name = user_dir_name(username);
  // "." and ".." would name the users directory or the root itself.
  if (name.empty() || name == "." || name == "..") return error("offline: empty username");
  auto root = offline_root();
  if (!root) return root;
  fs::path dir = *root / "users" / name;
  std::error_code failure;
  fs::create_directories(dir, failure);
  if (failure) return error("mkdir " + dir.string() + ": " + failure.message());
  return dir;
}

Result<std::string> OfflineStore::current_offline_user() const {
  auto user = current_user_.lock();
  if (!user) return error(user.error());
  if (!**user) return error(kNoCurrentUserText);
  // Unwraps the lock result, the guard and the optional in turn. The name is copied, so it stays
  // valid after the lock is released.
  return ***user;
}

Result<bool> OfflineStore::select_user(const std::string& username) {
  auto user = current_user_.lock();
  if (!user) return error(user.error());
  if (**user == username) return false;
  **user = username;
  // Running commands keep their handles; the next command opens the new file.
  if (auto slot = bodies_slot_.lock()) (**slot).reset();
  if (auto slot = outbox_slot_.lock()) (**slot).reset();
  return true;
}

// The root stays set, so another user can be selected without initialising again.
void OfflineStore::clear_user() {
  if (auto user = current_user_.lock()) (**user).reset();
  if (auto slot = bodies_slot_.lock()) (**slot).reset();
  if (auto slot = outbox_slot_.lock()) (**slot).reset();
}

Result<Connection> OfflineStore::open_bodies_db() {
  return open_user_db(bodies_slot_, "bodies.db", [](Database& db, const std::string&) -> Status {
    if (auto schema = apply_bodies_schema(db); !schema) return schema;
    checkpoint_in_background(db);
    return ok();
  });
}

Result<Connection> OfflineStore::open_outbox_db() {
  return open_user_db(outbox_slot_, "outbox.db", [this](Database& db, const std::string& username) -> Status {
    if (auto schema = apply_outbox_schema(db); !schema) return schema;
    // Only once: after a switch away and back, this run's replay may hold entries in flight.
    if (outbox_opened_users_.contains(username)) return ok();
    if (auto recovered = fail_interrupted_entries(db); !recovered) return recovered;
    // Recorded only after recovery succeeded, so a failed one is tried again at the next open. The
    // set is touched while open_user_db holds the outbox slot's lock.
    outbox_opened_users_.insert(username);
    return ok();
  });
}

Result<Connection> OfflineStore::open_user_db(PoisonMutex<std::optional<Slot>>& slot_mutex, const char* file_name,
                                              const PrepareDb& prepare) {
  // The user lock is released before the slot is locked. select_user takes the user first and then
  // the slots, so asking for the user while holding a slot could deadlock.
  auto username = current_offline_user();
  if (!username) return error(username.error());
  // Held to the end, so two commands that find no connection open it once.
  auto slot = slot_mutex.lock();
  if (!slot) return error(slot.error());
  std::optional<Slot>& held = **slot;
  // The user may change between the two locks, so a held connection counts only if its name
  // matches.
  if (held && held->username == *username) return held->connection;

  auto dir = user_dir(*username);
  if (!dir) return error(dir.error());
  auto db = Database::open((*dir / file_name).string());
  if (!db) return error(db.error());
  // On failure the new connection is dropped and the slot is left alone, so the next command
  // starts over.
  if (auto prepared = prepare(*db, *username); !prepared) return error(prepared.error());
  auto connection = std::make_shared<PoisonMutex<Database>>(std::move(*db));
  held = Slot{*username, connection};
  return connection;
}

OfflineStore& process_offline_store() {
  // Built on the first call; C++ makes that initialisation happen once even when threads race for
  // it.
  static OfflineStore store;
  return store;
}

}  // namespace norva::offline
