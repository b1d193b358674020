// Instant messaging, presence, call and meeting replies.
#include "groupware/processors/processors.hpp"

namespace norva::engine::processors {

// Splits one reply into two lists: requests waiting for an answer and contacts already on the
// roster. No element lands in both.
Value roster_list(const Value& list) {
  Value pending = Value::array();
  Value roster = Value::array();
  for (const auto& e : list) {
    // Tested before the roster filter, because a request carrying peer would otherwise pass that
    // filter and show up as a contact.
    if (text(e, "type") == "subscribe") {
      pending.push_back({{"jid", first(e, {"peer", "from"})}, {"type", "subscribe"}});
      continue;
    }
    const std::string name = tag(e);
    if (!has(e, "peer") && !has(e, "jid") && name != "rosterItem" && name != "item") continue;
    Value groups = Value::array();
    for (const auto& c : children(e)) {
      // A group child without a text is left out of the groups, so the list holds strings only.
      const Value* group = member(c, "_text");
      if (tag(c) == "group" && group && group->is_string()) groups.push_back(*group);
    }
    roster.push_back({{"groups", std::move(groups)},
                      {"jid", first(e, {"peer", "jid"})},
                      {"name", opt(e, "name")},
                      {"presence", opt(e, "presence")},
                      {"status", opt(e, "status")},
                      {"subscription", opt(e, "subscription")}});
  }
  return {{"pendingSubscriptions", std::move(pending)}, {"roster", std::move(roster)}};
}

Value presence_probe(const Value& list) {
  const Value& e = chosen({find(list, "presence"), first_having(list, "show"), first_element(list)});
  std::string status = "offline";
  // "unavailable" overrides whatever show says. Otherwise show is the status, and a missing or
  // empty show means plain "online": show "away" gives away, no show gives online.
  if (text(e, "type") != "unavailable") {
    status = text(e, "show");
    if (status.empty()) status = "online";
  }
  // The names cross over here: the answer's status comes from type and show, while the server's
  // own status attribute is the free text returned as statusText.
  return {{"resource", opt(e, "resource")}, {"status", std::move(status)}, {"statusText", opt(e, "status")}};
}

Value muc_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    const std::string name = tag(e);
    if (!has(e, "jid") && name != "room" && name != "item") continue;
    std::string jid = text(e, "jid");
    std::string title = text(e, "name");
    // A room without a name is shown by its jid. The copy has to be made before the next statement
    // moves jid away.
    if (title.empty()) title = jid;
    out.push_back({{"description", opt(e, "description")}, {"jid", std::move(jid)}, {"name", std::move(title)}});
  }
  return out;
}

Value call_history(const Value& list) {
  Value calls = Value::array();
  int64_t reported = 0;
  for (const auto& e : list) {
    const std::string name = tag(e);
    // The callHistory element only carries the total, so it is consumed here and never becomes a
    // call. If several appear, the last total counts.
    if (name == "callHistory") {
      reported = int_of(e, "total");
      continue;
    }
    if (name != "call" && name != "cdr" && !has(e, "peer")) continue;
    // Anything other than "incoming" or "in" is reported as outgoing, a missing direction
    // included.
    const std::string direction = first(e, {"direction", "type"});
    calls.push_back({{"direction", direction == "incoming" || direction == "in" ? "incoming" : "outgoing"},
                     {"duration", int_of(e, "duration")},
                     {"id", text(e, "id")},
                     {"peer", first(e, {"peer", "remoteParty"})},
                     {"peerName", opt(e, "peerName")},
                     {"startTime", first(e, {"startTime", "timestamp"})},
                     {"status", first(e, {"status", "result"})}});
  }
  // The server's total can exceed the calls in this reply: 120 reported with 20 listed gives 120.
  // Without a positive total the listed calls are counted, which has to happen before calls is
  // moved below.
  const int64_t total = reported > 0 ? reported : static_cast<int64_t>(calls.size());
  return {{"calls", std::move(calls)}, {"total", total}};
}

Value call_start(const Value& list) {
  // The key is searched before the tag, so an element that really carries a callId wins over a
  // callStart element without one.
  const Value& e = chosen({first_having(list, "callId"), find(list, "callStart"), first_element(list)});
  return {{"callId", text(e, "callId")}, {"legId", first(e, {"callLegId", "legId"})}};
}

Value meeting_activate(const Value& list) {
  const Value& e = chosen({find(list, "meeting"), first_having(list, "documentUrl"), first_element(list)});
  return {{"documentUrl", first(e, {"documentUrl", "url"})}, {"token", opt(e, "token")}};
}

namespace {

// One record shape for both creating and finding; the id is used only when taskId is missing or
// empty.
Value meeting(const Value& e) {
  return {{"callbackUrl", text(e, "callbackUrl")},
          {"created", text(e, "created")},
          {"documentUrl", text(e, "documentUrl")},
          {"status", text(e, "status")},
          {"taskId", first(e, {"taskId", "id"})}};
}

}  // namespace

Value meeting_create(const Value& list) {
  // Always yields a record: if nothing matches, the first element is read, and an empty list gives
  // empty texts.
  return meeting(chosen({find(list, "meeting"), first_having(list, "taskId"), first_element(list)}));
}

Value meeting_find(const Value& list) {
  // There is no fallback to the first element, so an unrelated entry is not taken for a meeting.
  // Null tells the caller that none was found, which meeting_create does not do.
  const Value* e = find(list, "meeting");
  if (!e) e = first_having(list, "taskId");
  return e ? meeting(*e) : Value(nullptr);
}

}  // namespace norva::engine::processors
