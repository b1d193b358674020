/*
 * Follows queued changes through the outbox: enqueued as pending, marked by the offline commands,
 * listed when due and purged once done. The tests drive the commands on a real store and read the
 * rows back, either as JSON or by SQL on the current user's outbox database. The fixture's clock
 * decides what is due and what may be purged. User switches and a second store on the same
 * directory show which entries stay apart and which are recovered. The last test covers the
 * database's cached statements on their own.
 */
#include <filesystem>

#include "offline/outbox.hpp"
#include "offline_fixture.hpp"

namespace norva::offline::testing {
namespace {

namespace fs = std::filesystem;

class Outbox : public OfflineFixture {
 protected:
  // Queues the same flag change each time, so tests tell entries apart by id, target or time. A
  // failed enqueue is reported and gives -1.
  int64_t enqueue(const std::string& target = "INBOX/1", std::optional<int64_t> base_ts = std::nullopt) {
    auto id = offline_outbox_enqueue(store, "acc", "flag", target, R"({"seen":true})", base_ts);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : -1;
  }
  // Joins the first column of each row with "|", so one string comparison checks both the values
  // and their order. No rows give an empty string, as does a failure, which is also reported.
  std::string outbox_text(const std::string& query) {
    auto text = with_outbox_db(store, [&](Database& db) -> Result<std::string> {
      auto st = db.prepare(query);
      if (!st) return error(st.error());
      std::string out;
      for (;;) {
        auto row = st->step();
        if (!row) return error(row.error());
        if (*row == Step::Done) return out;
        out += (out.empty() ? "" : "|") + st->text(0);
      }
    });
    EXPECT_TRUE(text.ok()) << text.error();
    return text.ok() ? *text : "";
  }
  // Gives "status attempts error", such as "failed 1 boom". IFNULL is needed because joining NULL
  // with || would make the whole text NULL; "-" stands for no error.
  std::string status_of(int64_t id) {
    return outbox_text("SELECT status || ' ' || attempts || ' ' || IFNULL(last_error, '-') FROM outbox WHERE id = " +
                       std::to_string(id));
  }
  std::string pending_ids(int64_t limit = 200) {
    std::string ids;
    auto due = offline_outbox_pending(store, limit);
    for (const auto& entry : *due) {
      ids += (ids.empty() ? "" : ",") + std::to_string(entry["id"].get<int64_t>());
    }
    return ids;
  }
  fs::path outbox_file(const std::string& user = "alice") { return root() / "users" / user / "outbox.db"; }
};

TEST_F(Outbox, CreatedByTheFirstOutboxCommandWithItsIndexes) {
  // Signing in during SetUp has not made the file; even a command that only counts does.
  EXPECT_FALSE(fs::exists(outbox_file()));
  EXPECT_EQ(json::to_text(*offline_outbox_counts(store)),
            R"({"pending":0,"inflight":0,"failed":0,"conflict":0,"done":0})");
  EXPECT_TRUE(fs::exists(outbox_file()));
  EXPECT_EQ(outbox_text("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'outbox%' ORDER BY name"),
            "outbox_done|outbox_status_next|outbox_target");
}

TEST_F(Outbox, EntriesKeepTheirFormAndIdsOnlyGrow) {
  int64_t first = enqueue("t", 55);
  now = 1'500;
  int64_t second = enqueue();
  // The limit of 1 returns the later entry, so the listing starts with the newest. A new entry is
  // due at once: next_attempt_at equals its ts.
  EXPECT_EQ(json::to_text(*offline_outbox_all(store, 1)),
            R"([{"id":)" + std::to_string(second) +
                R"(,"ts":1500,"account_id":"acc","kind":"flag","target":"INBOX/1","args_json":"{\"seen\":true}",)"
                R"("base_ts":null,"status":"pending","attempts":0,"next_attempt_at":1500,"last_error":null,)"
                R"("done_ts":null}])");
  EXPECT_EQ(outbox_text("SELECT base_ts FROM outbox WHERE id = " + std::to_string(first)), "55");

  EXPECT_TRUE(*offline_outbox_delete(store, second));
  EXPECT_FALSE(*offline_outbox_delete(store, second));
  ASSERT_TRUE(offline_outbox_mark_done(store, first).ok());
  // The comparison is strict. With an age of 0 the limit is now itself: 1500 is not before 1500,
  // but it is before 1501 one step later.
  EXPECT_EQ(*offline_outbox_purge_done(store, 0), 0);  // done at 1500, not before it
  now = 1'501;
  EXPECT_EQ(*offline_outbox_purge_done(store, 0), 1);
  // Both entries are gone by now. A plain SQLite rowid would start again at 1 in an empty table,
  // and an old id could then mean a new entry.
  EXPECT_GT(enqueue(), second);
}

TEST_F(Outbox, EachMarkMovesEntriesAsTheLifeCycleSays) {
  struct Case {
    const char* name;
    std::function<Status(int64_t)> mark;
    // Status, attempts and error after the mark, for an entry that was pending, inflight, failed, conflict, done.
    std::array<const char*, 5> after;
  };
  // Marking in flight counts an attempt only for a pending entry: 0 becomes 1, a repeat stays at
  // 1, and failed, conflict and done entries are left as they are. The other marks apply from
  // every state and keep the count. Done, and pending without an error, also clear the "old" text.
  const std::vector<Case> cases = {
      {"inflight",
       [&](int64_t id) { return offline_outbox_mark_inflight(store, id); },
       {"inflight 1 -", "inflight 1 -", "failed 1 old", "conflict 1 old", "done 1 -"}},
      {"done",
       [&](int64_t id) { return offline_outbox_mark_done(store, id); },
       {"done 0 -", "done 1 -", "done 1 -", "done 1 -", "done 1 -"}},
      {"failed",
       [&](int64_t id) { return offline_outbox_mark_failed(store, id, "boom"); },
       {"failed 0 boom", "failed 1 boom", "failed 1 boom", "failed 1 boom", "failed 1 boom"}},
      {"pending",
       [&](int64_t id) { return offline_outbox_mark_pending(store, id, 5'000, std::nullopt); },
       {"pending 0 -", "pending 1 -", "pending 1 -", "pending 1 -", "pending 1 -"}},
      {"conflict",
       [&](int64_t id) { return offline_outbox_mark_conflict(store, id, "newer"); },
       {"conflict 0 newer", "conflict 1 newer", "conflict 1 newer", "conflict 1 newer", "conflict 1 newer"}},
  };
  for (const auto& c : cases) {
    std::array<int64_t, 5> ids{};
    for (auto& id : ids) id = enqueue();
    // Starts at 1 so that the first entry stays pending with 0 attempts. The other four pass
    // through inflight first, which is why their expected texts show 1 attempt.
    for (size_t i = 1; i < ids.size(); ++i) ASSERT_TRUE(offline_outbox_mark_inflight(store, ids[i]).ok());
    ASSERT_TRUE(offline_outbox_mark_failed(store, ids[2], "old").ok());
    ASSERT_TRUE(offline_outbox_mark_conflict(store, ids[3], "old").ok());
    ASSERT_TRUE(offline_outbox_mark_done(store, ids[4]).ok());
    for (size_t i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(c.mark(ids[i]).ok());
      EXPECT_EQ(status_of(ids[i]), c.after[i]) << c.name << " from state " << i;
    }
    ASSERT_TRUE(c.mark(999'999).ok()) << "an unknown id changes nothing and is not an error";
  }
}

TEST_F(Outbox, DueToTheMillisecondOldestFirst) {
  // Created first but stamped 1'000, while the next ones are stamped 900, so order by id and order
  // by time differ.
  int64_t later = enqueue();
  now = 900;
  int64_t older = enqueue();
  int64_t rescheduled = enqueue();
  ASSERT_TRUE(offline_outbox_mark_pending(store, rescheduled, 1'001, "503").ok());
  int64_t inflight = enqueue();
  ASSERT_TRUE(offline_outbox_mark_inflight(store, inflight).ok());

  now = 1'000;
  EXPECT_EQ(pending_ids(), std::to_string(older) + "," + std::to_string(later));
  now = 1'001;
  // Sorted by creation time, not by due time: the rescheduled entry is due last, at 1'001, yet its
  // ts of 900 puts it before the one from 1'000.
  EXPECT_EQ(pending_ids(), std::to_string(older) + "," + std::to_string(rescheduled) + "," + std::to_string(later));
  EXPECT_EQ(pending_ids(0), "");
  // A negative limit means no limit, while 0 returns nothing.
  EXPECT_EQ(pending_ids(-1), pending_ids());
  EXPECT_EQ(json::to_text(*offline_outbox_counts(store)),
            R"({"pending":3,"inflight":1,"failed":0,"conflict":0,"done":0})");
  EXPECT_EQ(offline_outbox_all(store, 0)->size(), 0u);
  EXPECT_EQ(offline_outbox_all(store, -1)->size(), 4u);
}

TEST_F(Outbox, UsersNeverSeeEachOthersEntriesAndRunningCommandsFinishOnTheOldFile) {
  enqueue();
  // Keeps alice's connection across the switch, as a command still running at that moment would.
  auto held = store.open_outbox_db();
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(offline_set_current_user(store, "bob").ok());
  EXPECT_EQ((*offline_outbox_counts(store))["pending"], 0);
  // A command that took alice's connection before the switch still writes to her queue.
  ASSERT_TRUE(with_connection(held, [&](Database& db) {
                return enqueue_outbox_entry(db, {"acc", "move", "x", "{}", std::nullopt}, now);
              }).ok());
  ASSERT_TRUE(offline_set_current_user(store, "alice").ok());
  // One entry from before the switch and one written through the held connection while bob was
  // signed in.
  EXPECT_EQ((*offline_outbox_counts(store))["pending"], 2);

  ASSERT_TRUE(offline_clear_current_user(store).ok());
  EXPECT_EQ(offline_outbox_counts(store).error(), kNoCurrentUserText);
}

TEST_F(Outbox, EntriesLeftInFlightByAnEarlierRunComeBackFailed) {
  int64_t interrupted = enqueue();
  int64_t waiting = enqueue();
  ASSERT_TRUE(offline_outbox_mark_inflight(store, interrupted).ok());

  // A second store on the same directory plays the next start of the program. Setting the user
  // there turns the entry left in flight into a failed one and keeps its attempt count.
  OfflineStore next_run;
  next_run.now_millis = [this] { return now; };
  ASSERT_TRUE(next_run.init_offline_root(app_dir()).ok());
  ASSERT_TRUE(offline_set_current_user(next_run, "alice").ok());
  EXPECT_EQ(json::to_text(*offline_outbox_counts(next_run)),
            R"({"pending":1,"inflight":0,"failed":1,"conflict":0,"done":0})");
  auto entries = offline_outbox_all(next_run, 10);
  ASSERT_EQ(entries->size(), 2u);
  for (const auto& entry : *entries) {
    if (entry["id"] != interrupted) continue;
    EXPECT_EQ(entry["attempts"], 1);
    EXPECT_EQ(entry["last_error"], kInterruptedText);
  }

  // This run's own flights survive a switch away and back.
  ASSERT_TRUE(offline_outbox_mark_inflight(next_run, waiting).ok());
  ASSERT_TRUE(offline_set_current_user(next_run, "bob").ok());
  ASSERT_TRUE(offline_set_current_user(next_run, "alice").ok());
  // Recovery must not run again at a later sign-in in the same run, or this entry would become
  // failed while its command is still at work.
  EXPECT_EQ((*offline_outbox_counts(next_run))["inflight"], 1);

  ASSERT_TRUE(offline_outbox_mark_pending(next_run, interrupted, now, std::nullopt).ok());
  // Only the interrupted entry is due, since the other one is still in flight.
  EXPECT_EQ((*offline_outbox_pending(next_run, 10)).size(), 1u);
}

TEST(StatementCache, AHandleInUseIsNeverShared) {
  TempDir temp;
  auto db = Database::open((temp.path() / "t.db").string());
  ASSERT_TRUE(db.ok());
  const char* sql = "SELECT ?1";
  {
    auto outer = db->prepare_cached(sql);
    outer->bind(1, int64_t{1});
    ASSERT_EQ(*outer->step(), Step::Row);
    // The same SQL is asked for while outer still stands on its row. Sharing the statement would
    // let this bind and step disturb outer's value of 1.
    auto inner = db->prepare_cached(sql);
    inner->bind(1, int64_t{2});
    ASSERT_EQ(*inner->step(), Step::Row);
    EXPECT_EQ(outer->int64(0), 1);
    EXPECT_EQ(inner->int64(0), 2);
  }
  // Handed back reset and unbound.
  auto again = db->prepare_cached(sql);
  // Steps without binding: SQLite reads an unbound parameter as NULL, so a value left over from
  // the block above would show here.
  ASSERT_EQ(*again->step(), Step::Row);
  EXPECT_TRUE(again->is_null(0));
}

}  // namespace
}  // namespace norva::offline::testing
