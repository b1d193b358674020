#include "offline/wal_checkpointer.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace norva::offline {

namespace {

// SQLite's own threshold for a checkpoint, in log pages.
constexpr int kPagesBeforeCheckpoint = 1000;
// Should the thread fall this far behind (the log then holds about 80 MB),
// the committing connection copies the log itself, so it cannot grow
// without bound.
constexpr int kPagesBeforeInlineCheckpoint = 20 * kPagesBeforeCheckpoint;

class Checkpointer {
 public:
  Checkpointer(sqlite3* writer, Database own) : writer_(writer), own_(std::move(own)) {
    sqlite3_wal_hook(writer_, &Checkpointer::after_commit, this);
    thread_ = std::thread([this] { run(); });
  }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;
  ~Checkpointer() {
    sqlite3_wal_hook(writer_, nullptr, nullptr);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  static int after_commit(void* self, sqlite3* db, const char* schema, int pages) {
    auto* checkpointer = static_cast<Checkpointer*>(self);
    if (pages >= kPagesBeforeInlineCheckpoint) {
      sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= kPagesBeforeCheckpoint) {
      {
        std::lock_guard<std::mutex> hold(checkpointer->mutex_);
        checkpointer->due_ = true;
      }
      checkpointer->wake_.notify_one();
    }
    return SQLITE_OK;
  }

  // A passive checkpoint copies what no reader still needs and never waits
  // for a lock; whatever it leaves is copied on the next round.
  void run() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      wake_.wait(hold, [this] { return due_ || stopping_; });
      if (stopping_) return;
      due_ = false;
      hold.unlock();
      sqlite3_wal_checkpoint_v2(own_.handle(), "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      hold.lock();
    }
  }

  sqlite3* writer_;
  Database own_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

void checkpoint_in_background(Database& db) {
  const std::string path = db.file_name();
  if (path.empty()) return;
  auto own = Database::open(path);
  if (!own) return;
  {
    // Asking reads the file's header, which opens the log on this connection
    // too; a checkpoint on a connection that has not read the file does
    // nothing.
    auto mode = own->prepare("PRAGMA journal_mode");
    if (!mode || !mode->step() || mode->text(0) != "wal") return;
  }
  db.kept("wal checkpointer") = std::make_shared<Checkpointer>(db.handle(), std::move(*own));
}

}  // namespace norva::offline
