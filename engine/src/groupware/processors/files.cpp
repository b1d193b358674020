// File storage replies: listings, attributes, locks, reads, and the files of
// the server's skins.
#include <algorithm>
#include <vector>

#include "groupware/processors/processors.hpp"
#include "utils/unicode_case.hpp"

namespace norva::engine::processors {

namespace {

// Names beginning with "$" are the server's own entries.
bool listed(const std::string& name) { return !name.empty() && name.front() != '$'; }

// Either sign is enough, the tag or the type attribute; everything else counts as a file.
bool is_directory(const Value& e) { return tag(e) == "directory" || text(e, "type") == "directory"; }

// Writes the same fact in two forms, so both listings must set the kind through here to keep
// isDirectory and type in agreement.
void put_kind(Value& entry, bool directory) {
  entry["isDirectory"] = directory;
  entry["type"] = directory ? "directory" : "file";
}

bool has_acl(const Value& e) { return child(e, "ACL") != nullptr; }
// The presence of accessPwd decides, as an attribute or as a child element, whatever its value. An
// ACL, by contrast, is recognised only as a child element.
bool has_public_link(const Value& e) { return has(e, "accessPwd") || child(e, "accessPwd") != nullptr; }

// The lock under "locks", else one directly under the element.
const Value* lock_of(const Value& e) {
  const Value* locks = child(e, "locks");
  const Value* lock = locks ? child(*locks, "lock") : nullptr;
  return lock ? lock : child(e, "lock");
}

// The sort key is kept beside the entry so each name is lower-cased once, not at every comparison,
// and does not appear in the output.
struct ListedFile {
  bool directory;
  std::string sort_key;
  Value entry;
};

}  // namespace

// Builds an entry for every visible item, sorts them, then moves the entries into the answer.
// Items without a name or with a "$" name are dropped before any other work.
Value list_files(const Value& list) {
  std::vector<ListedFile> files;
  files.reserve(list.size());
  for (const auto& e : list) {
    std::string name = first(e, {"fileName", "name"});
    if (!listed(name)) continue;
    const bool directory = is_directory(e);
    const bool acl = has_acl(e);
    const bool link = has_public_link(e);
    // Points into e, or is null when there is no lock; the four lock fields below all derive from
    // it, and an unlocked item gets empty texts instead of missing keys.
    const Value* lock = lock_of(e);
    Value entry = Value::object();
    // Two flags in one number: 1 for a public link and 2 for an ACL, so an item with both gets 3
    // and an unshared one 0.
    entry["additionalState"] = (link ? 1 : 0) + (acl ? 2 : 0);
    entry["hasACL"] = acl;
    entry["hasPublicLink"] = link;
    entry["isLocked"] = lock != nullptr;
    entry["isShared"] = acl || link;
    entry["lockTimeTill"] = lock ? text(*lock, "timeTill") : "";
    entry["lockToken"] = lock ? text(*lock, "token") : "";
    entry["lockedBy"] = lock ? first(*lock, {"owner", "user"}) : "";
    entry["modified"] = text(e, "timeModified");
    entry["size"] = int_of(e, "size");
    put_kind(entry, directory);
    // Taken before the next line moves name into the entry.
    std::string sort_key = to_lower(name);
    entry["name"] = std::move(name);
    files.push_back({directory, std::move(sort_key), std::move(entry)});
  }
  // Directories first, then by the lower-cased name byte by byte.
  std::stable_sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
    // A directory "z" comes ahead of files "A.txt" and "b.txt", which then compare as "a.txt" and
    // "b.txt". Names that differ only in case have equal keys, and the stable sort leaves them in
    // the server's order.
    if (a.directory != b.directory) return a.directory;
    return a.sort_key < b.sort_key;
  });
  Value out = Value::array();
  for (auto& f : files) out.push_back(std::move(f.entry));
  return out;
}

// Keeps the server's order, unlike list_files, and prefers name to fileName where list_files does
// the opposite. The rule for hidden names is the same.
Value file_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    std::string name = first(e, {"name", "fileName"});
    if (!listed(name)) continue;
    Value entry = Value::object();
    entry["created"] = opt(e, "created");
    entry["mimeType"] = opt(e, "mimeType");
    entry["modified"] = first(e, {"modified", "timeModified"});
    entry["name"] = std::move(name);
    entry["size"] = int_of(e, "size");
    put_kind(entry, is_directory(e));
    out.push_back(std::move(entry));
  }
  return out;
}

Value file_lock(const Value& list) {
  const Value& e = chosen({find(list, "fileLock"), first_having(list, "lockToken"), first_element(list)});
  return {{"expires", first(e, {"expires", "expiry"})}, {"lockToken", first(e, {"lockToken", "token"})}};
}

Value file_read(const Value& list) {
  const Value& e = chosen({find(list, "fileRead"), find(list, "fileData"), first_element(list)});
  // The element's own text goes first, then the two attributes; an empty one is skipped. The
  // content is returned as received, with no decoding.
  return {{"content", first(e, {"_text", "data", "content"})},
          {"mimeType", opt(e, "mimeType")},
          {"size", firstint(e, {"size", "fileSize"})}};
}

Value file_dir_info(const Value& list) {
  const Value& e = chosen({find(list, "fileDirInfo"), find(list, "dirInfo"), first_element(list)});
  return {{"dirCount", firstint(e, {"dirCount", "directories"})},
          {"fileCount", firstint(e, {"fileCount", "files"})},
          {"filesLimit", firstint(e, {"filesLimit"})},
          {"sizeLimit", firstint(e, {"sizeLimit", "quota"})},
          {"totalSize", firstint(e, {"totalSize", "size"})}};
}

Value file_attr_read(const Value& list) {
  const Value& e = chosen({find(list, "fileAttrRead"), find(list, "attributes"), first_element(list)});
  Value out = Value::object();
  if (!e.is_object()) return out;
  for (const auto& [key, value] : e.items()) {
    // The underscore test drops the frame's own keys, such as _tagName and _text, leaving the real
    // attributes. Values that are not strings are left out too.
    if (value.is_string() && !key.starts_with('_')) out[key] = value;
  }
  return out;
}

// Each of the three keys is written only if the element has it, so a missing ACL key differs from
// an empty ACL list.
Value file_attributes(const Value& list) {
  const Value& e = chosen({first_element(list)});
  Value out = Value::object();
  if (const Value* pwd = member(e, "accessPwd")) {
    const Value* key = member(*pwd, "key");
    // A string under key wins, even an empty one; otherwise the text of the accessPwd element is
    // used.
    out["accessPwd"] = key && key->is_string() ? *key : Value(text(*pwd, "_text"));
  }
  if (const Value* locks = member(e, "locks")) {
    // list_out refers into out, so the array is filled in place; its scope ends before the next
    // key is added.
    Value& list_out = out["locks"] = Value::array();
    for (const auto& c : children(*locks)) {
      if (tag(c) == "lock") list_out.push_back({{"time", text(c, "time")}, {"user", first(c, {"user", "owner"})}});
    }
  }
  if (const Value* acl = member(e, "ACL")) {
    Value& list_out = out["ACL"] = Value::array();
    for (const auto& c : children(*acl)) {
      // The user is in the key and the rights are in the text: a subKey with key "anna" and text
      // "lr" becomes user anna with rights lr.
      if (tag(c) == "subKey") list_out.push_back({{"rights", text(c, "_text")}, {"user", text(c, "key")}});
    }
  }
  return out;
}

// Merges all elements into one answer: a single element with an ACL or a link sets that flag for
// the whole reply. isShared follows the same rule as in list_files.
Value fetch_item_attributes(const Value& list) {
  bool acl = false;
  bool link = false;
  for (const auto& e : list) {
    acl = acl || has_acl(e);
    link = link || has_public_link(e);
  }
  return {{"hasACL", acl}, {"hasPublicLink", link}, {"isShared", acl || link}};
}

Value shared_folders(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    std::string path = first(e, {"fileName", "name"});
    if (path.empty()) continue;
    // "~anna/Shared" belongs to anna; without "~" and a "/" there is no owner.
    std::string owner;
    const size_t slash = path.find('/');
    // For "~anna/Shared" the slash is at 5, so four characters from position 1 give "anna".
    // front() relies on the empty path having been skipped, and the owner must be cut out before
    // path is moved below.
    if (path.front() == '~' && slash != std::string::npos) owner = path.substr(1, slash - 1);
    out.push_back({{"owner", std::move(owner)}, {"path", std::move(path)}});
  }
  return out;
}

Value skin_file_list(const Value& list) {
  Value out = Value::array();
  for (const auto& e : list) {
    std::string name = first(e, {"name", "fileName"});
    // Only nameless entries are skipped; names beginning with "$" stay, unlike in the storage
    // listings.
    if (name.empty()) continue;
    out.push_back({{"modified", opt(e, "modified")}, {"name", std::move(name)}, {"size", int_of(e, "size")}});
  }
  return out;
}

// Within an element a base64 child is preferred to the element's own text, and its content is
// returned still encoded. An element offering neither is passed over, and the empty text means
// that no element had content.
std::string skin_file_read(const Value& list) {
  for (const auto& e : list) {
    for (const auto& c : children(e)) {
      const Value* content = member(c, "_text");
      if (tag(c) == "base64" && content && content->is_string()) return content->get<std::string>();
    }
    if (const Value* content = first_text(e, {"_text", "content"})) return content->get<std::string>();
  }
  return {};
}

}  // namespace norva::engine::processors
