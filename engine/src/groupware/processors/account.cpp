// Account replies: preferences, directory books, identity, status and quotas,
// time, second factor, certificate and remote mailboxes.
#include <algorithm>

#include "groupware/processors/processors.hpp"
#include "utils/text.hpp"

namespace norva::engine::processors {

// Each child of the chosen element is one preference, named by its tag. MailboxesSort goes into
// its own map and so stays out of prefs, while DirectoryBooks keeps its element form and the rest
// become plain texts. When two children share a tag the later one replaces the earlier, except
// that repeated MailboxesSort elements add to the same map, mailbox by mailbox.
Value prefs_response(const Value& list) {
  const Value& e = chosen({find(list, "prefs"), first_element(list)});
  Value prefs = Value::object();
  Value sort = Value::object();
  for (const auto& pref : children(e)) {
    const std::string name = tag(pref);
    if (name == "MailboxesSort") {
      for (const auto& box : children(pref)) {
        const std::string mailbox = text(box, "key");
        if (mailbox.empty()) continue;
        // The defaults stand for whichever part the box leaves out: a box holding only order "asc"
        // yields field INTERNALDATE with order asc.
        Value setting = {{"field", "INTERNALDATE"}, {"order", "desc"}};
        for (const auto& part : children(box)) {
          const std::string key = text(part, "key");
          if (key == "field" || key == "order") setting[key] = text(part, "_text");
        }
        sort[mailbox] = std::move(setting);
      }
    } else if (name == "DirectoryBooks") {
      // Kept whole: the directory books are read from its children.
      prefs[name] = pref;
    } else if (!name.empty()) {
      prefs[name] = text(pref, "_text");
    }
  }
  return {{"mailboxesSort", std::move(sort)}, {"prefs", std::move(prefs)}};
}

// Configured books keep their order, and the domain book is appended last, when it is switched on
// and not configured already. With "YES" and a configured book "Staff" on $domain$, the answer
// holds Staff alone.
Value directory_books(const Value& input) {
  Value books = Value::array();
  bool has_domain_book = false;
  if (const Value* configured = member(input, "directoryBooks")) {
    for (const auto& c : children(*configured)) {
      std::string name = text(c, "key");
      if (name.empty()) continue;
      std::string base_dn = text(c, "_text");
      // Runs after the name check, so a nameless $domain$ entry does not hold back the default
      // domain book. It must also stay ahead of the push below, which moves base_dn away.
      has_domain_book = has_domain_book || base_dn == "$domain$";
      books.push_back({{"baseDN", std::move(base_dn)}, {"name", std::move(name)}});
    }
  }
  const Value* enable = member(input, "enableDomainBooks");
  // The switch is the exact text "YES"; a missing value, another spelling or a JSON boolean leaves
  // it off. The type test has to come before get_ref, which demands a string.
  if (enable && enable->is_string() && enable->get_ref<const std::string&>() == "YES" && !has_domain_book) {
    books.push_back({{"baseDN", "$domain$"}, {"name", "(My Domain)"}});
  }
  return books;
}

Value who_am_i(const Value& list) {
  // The order of the candidates is their priority: a tagged session element wins even when another
  // element carries userName. An empty list ends in the element without keys, which makes the
  // texts empty instead of failing.
  const Value& e =
      chosen({find(list, "session"), find(list, "whoAmI"), first_having(list, "userName"), first_element(list)});
  const std::string rights = text(e, "rights");
  return {{"accountName", first(e, {"userName", "accountName"})},
          {"canChangePassword", contains(rights, "ModifyPassword")},
          {"canCreateMailboxes", contains(rights, "CreateMailboxes")},
          {"canModifyRules", contains(rights, "ModifyRules")},
          {"domain", text(e, "domain")},
          {"hasCalendar", contains(rights, "Calendar")},
          {"hasContacts", contains(rights, "Contacts")},
          {"hasFileStorage", contains(rights, "FileStorage")},
          {"realName", text(e, "realName")},
          {"rights", rights}};
}

// Every counter has two accepted names, tried in order, and a value that is no integer passes the
// turn to the second. With storageUsed "n/a" and mailboxSize "2048", storageUsed comes out as
// 2048.
Value read_status(const Value& list) {
  const Value& e = chosen(
      {find(list, "readStatus"), find(list, "accountStatus"), first_having(list, "storageUsed"), first_element(list)});
  return {{"messagesCount", firstint(e, {"messagesCount", "messagesTotal"})},
          {"storageLimit", firstint(e, {"storageLimit", "mailboxQuota"})},
          {"storageUsed", firstint(e, {"storageUsed", "mailboxSize"})},
          {"unreadCount", firstint(e, {"unreadCount", "messagesUnread"})}};
}

namespace {

// The counters that the session status and the account summary share.
Value storage_counters(const Value& e) {
  // The mailbox names are tried before the storage names here, the reverse of read_status. An
  // element carrying both mailboxQuota and storageLimit with different values therefore gives
  // different limits through the two paths.
  return {{"fileStorageQuota", int_of(e, "fileStorageQuota")},
          {"fileStorageSize", int_of(e, "fileStorageSize")},
          {"mailboxQuota", firstint(e, {"mailboxQuota", "storageLimit"})},
          {"mailboxSize", firstint(e, {"mailboxSize", "storageUsed"})},
          {"messagesTotal", firstint(e, {"messagesTotal", "messages"})},
          {"messagesUnread", firstint(e, {"messagesUnread", "unread"})}};
}

}  // namespace

Value session_read_status(const Value& list) {
  return storage_counters(chosen({find(list, "readStatus"), find(list, "accountStatus"), first_element(list)}));
}

Value get_summary(const Value& list) {
  const Value& e =
      chosen({find(list, "summary"), find(list, "getSummary"), first_having(list, "mailboxSize"), first_element(list)});
  // The shared counters come first and the three item counts are added to the same record, so a
  // change in storage_counters shows in this reply and in session_read_status alike.
  Value out = storage_counters(e);
  out["contactsCount"] = firstint(e, {"contactsCount", "contacts"});
  out["eventsCount"] = firstint(e, {"eventsCount", "events"});
  out["tasksCount"] = firstint(e, {"tasksCount", "tasks"});
  return out;
}

Value balance(const Value& list) {
  const Value& e = chosen({find(list, "balance"), first_element(list)});
  std::string currency = text(e, "currency");
  // A missing balance reads as 0, but a missing creditLimit becomes null, which keeps "no limit
  // given" apart from a limit of 0. A creditLimit that is present but not a number still reads as
  // 0.
  return {{"balance", dec(e, "balance")},
          {"creditLimit", has(e, "creditLimit") ? dec(e, "creditLimit") : Value(nullptr)},
          {"currency", currency.empty() ? "USD" : std::move(currency)}};
}

Value read_time(const Value& list) {
  const Value& e =
      chosen({find(list, "readTime"), find(list, "time"), first_having(list, "time"), first_element(list)});
  // The time is passed on as the server's text, without conversion. Only a non-empty string
  // counts, so an empty time lets serverTime be used.
  return {{"serverTime", first(e, {"time", "serverTime"})},
          {"timezone", text(e, "timezone")},
          {"timezoneOffset", int_of(e, "timezoneOffset")}};
}

Value two_factor_info(const Value& list) {
  const Value& e = chosen({first_element(list)});
  // qrCode and secret are null when the reply lacks them and keep an empty text when it sends one,
  // so a caller can tell the two apart.
  return {{"enabled", flag(e, "enabled")},
          {"qrCode", opt(e, "qrCode")},
          {"secret", opt(e, "secret")},
          {"setupRequired", flag(e, "setupRequired")},
          {"type", first(e, {"type", "method"})}};
}

Value verify_identity(const Value& list) {
  const Value& e = chosen({first_element(list)});
  // The element is handed on whole, with its tag and children. The check turns a first entry that
  // is a plain value into an empty object, so the result is an object in every case.
  return e.is_object() ? e : Value::object();
}

Value smime_cert(const Value& list) {
  // Only an empty list reports that no certificate exists; after this point exists is true, even
  // if the details turn out empty.
  if (list.empty()) return {{"exists", false}};
  const Value& e = chosen({find(list, "certificate"), find(list, "x509"), first_element(list)});
  // The details may sit in an x509 child or directly on the chosen element. The second candidate
  // is never null, so cert refers either to that child or to e itself, both inside list.
  const Value& cert = chosen({child(e, "x509"), &e});
  // The attribute is only the starting value: a subject child met in the loop replaces it, and the
  // last such child wins. The other three fields are read from children alone.
  std::string subject = text(cert, "subject");
  std::string issuer, valid_from, valid_to;
  for (const auto& c : children(cert)) {
    const std::string name = tag(c);
    if (name == "subject") subject = text(c, "_text");
    if (name == "issuer") issuer = text(c, "_text");
    if (name == "validFrom") valid_from = text(c, "_text");
    if (name == "validTill") valid_to = text(c, "_text");
  }
  return {{"email", opt(cert, "email")},   {"exists", true},          {"issuer", std::move(issuer)},
          {"subject", std::move(subject)}, {"validFrom", valid_from}, {"validTo", valid_to}};
}

// The search ends at the first element whose email or _text is a string, and an empty string
// counts. Within one element email goes before _text.
std::string fallback_email(const Value& list) {
  for (const auto& e : list) {
    if (const Value* email = first_text(e, {"email", "_text"})) return email->get<std::string>();
  }
  return {};
}

Value rpop_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    const std::string name = tag(e);
    // An element qualifies by a server or host key under any tag, or by its tag alone. Other
    // entries of the reply are passed over.
    if (!has(e, "server") && !has(e, "host") && name != "rpop" && name != "rpopServer") continue;
    const Value* enabled = member(e, "enabled");
    std::string target = text(e, "targetMailbox");
    // A mailbox is enabled unless the server says "no" in text, so a missing attribute means
    // enabled. The port is at least 110: a missing one reads as 0 and is lifted to 110, while 995
    // stays. An empty target falls back to INBOX.
    out.push_back({{"checkInterval", text(e, "checkInterval")},
                   {"enabled", !(enabled && enabled->is_string() && enabled->get_ref<const std::string&>() == "no")},
                   {"id", first(e, {"id", "name"})},
                   {"leaveOnServer", flag(e, "leaveOnServer")},
                   {"port", std::max<int64_t>(firstint(e, {"port"}), 110)},
                   {"server", first(e, {"server", "host"})},
                   {"ssl", flag(e, "ssl")},
                   {"targetMailbox", target.empty() ? "INBOX" : std::move(target)},
                   {"username", first(e, {"username", "user"})}});
  }
  return out;
}

}  // namespace norva::engine::processors
