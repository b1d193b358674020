/*
 * Binds command names to the desktop services, so that a call unpacks its named arguments, runs
 * one service function and wraps the result as a reply. The handlers hold no logic of their own
 * beyond defaults for optional arguments. Most go through on_blocking because they touch files,
 * the network, the bus or a dialog; a few are registered directly on the dispatcher. The command
 * names and argument keys are the contract with the front end, so changing one here breaks its
 * callers.
 */
#include "desktop/register_commands.hpp"

#include "desktop/blob_cache.hpp"
#include "desktop/cache_files.hpp"
#include "desktop/open_files.hpp"
#include "desktop/presence.hpp"
#include "desktop/programs.hpp"
#include "desktop/save_files.hpp"
#include "desktop/secret_store.hpp"
#include "ipc/blocking.hpp"
#include "shell/clipboard.hpp"

namespace norva::desktop {

namespace {

using ipc::Args;
using ipc::Reply;

}  // namespace

void register_desktop_commands(ipc::Dispatcher& d,
                               std::function<void(std::string_view tag, std::string_view message)> log_line) {
  using ipc::on_blocking;
  using std::string;
  // Cache files.
  on_blocking(d, "get_cache_file_path", [](const Args& a) { return Reply(get_cache_file_path(a.text("username"))); });
  on_blocking(d, "read_cache_file", [](const Args& a) { return Reply(read_cache_file(a.text("filePath"))); });
  // The two write commands take the same arguments and differ only in the service function behind
  // them, so a caller can switch between them by name.
  on_blocking(d, "write_cache_file",
              [](const Args& a) { return Reply(write_cache_file(a.text("filePath"), a.text("content"))); });
  on_blocking(d, "write_cache_file_atomic",
              [](const Args& a) { return Reply(write_cache_file_atomic(a.text("filePath"), a.text("content"))); });
  on_blocking(d, "rename_cache_file",
              [](const Args& a) { return Reply(rename_cache_file(a.text("fromPath"), a.text("toPath"))); });
  on_blocking(d, "delete_cache_file", [](const Args& a) { return Reply(delete_cache_file(a.text("filePath"))); });
  on_blocking(d, "list_cache_dir", [](const Args& a) { return Reply(list_cache_dir(a.text("dirPath"))); });
  // Blob cache and clipboard.
  on_blocking(d, "blob_stage", [](const Args& a) { return Reply(blob_stage(a.text("key"), a.text("dataBase64"))); });
  on_blocking(d, "blob_read", [](const Args& a) { return Reply(blob_read(a.text("key"))); });
  // These three and the clipboard command use the dispatcher's own registration and receive the
  // whole call context, so their arguments are reached through c.args.
  d.on("blob_exists", [](const ipc::CallContext& c) { return Reply(blob_exists(c.args.text("key"))); });
  d.on("blob_delete", [](const ipc::CallContext& c) { return Reply(blob_delete(c.args.text("key"))); });
  // The clearing function's result is not used, so the reply is an explicit null.
  d.on("blob_clear_all", [](const ipc::CallContext&) {
    clear_blob_cache();
    return Reply::null();
  });
  d.on("copy_to_clipboard",
       [](const ipc::CallContext& c) { return Reply(shell::set_clipboard_text(c.args.text("text"))); });
  // Secret store and presence.
  on_blocking(d, "store_credential",
              [](const Args& a) { return Reply(store_credential(a.text("key"), a.text("value"))); });
  // A key with nothing stored answers with an empty text, not an error, so the front end cannot
  // tell it from a stored empty value.
  on_blocking(d, "get_credential", [](const Args& a) { return Reply(get_credential(a.text("key"))); });
  on_blocking(d, "delete_credential", [](const Args& a) { return Reply(delete_credential(a.text("key"))); });
  // Can take as long as the user needs to authenticate, since the polkit call has no practical
  // time-out. It must therefore stay on the blocking route.
  on_blocking(d, "verify_user_presence", [](const Args& a) { return Reply(verify_user_presence(a.text("reason"))); });
  // Saving and downloading.
  on_blocking(d, "save_bytes_to_disk", [](const Args& a) {
    return Reply(save_bytes_to_disk(a.text("base64Data"), a.text("suggestedFilename")));
  });
  on_blocking(d, "download_to_disk",
              [](const Args& a) { return Reply(download_to_disk(a.text("url"), a.text("suggestedFilename"))); });
  on_blocking(d, "download_file_base64", [](const Args& a) { return Reply(download_file_base64(a.text("url"))); });
  // Programs and opening files.
  on_blocking(d, "list_installed_programs", [](const Args& a) {
    // An absent "refresh" means false, which answers from the cached list when there is one. The
    // ordered reply carries the keys in the order programs_to_json adds them.
    return Reply::ordered(programs_to_json(list_installed_programs(a.opt<bool>("refresh").value_or(false))));
  });
  // The service returns a plain string, so it is wrapped as a JSON value first; a cancelled picker
  // gives the empty text.
  on_blocking(d, "browse_for_program", [](const Args&) { return Reply(json::Value(browse_for_program())); });
  on_blocking(d, "save_to_temp_and_open", [](const Args& a) {
    // "program" is optional here and in the next command; without it the file opens in the default
    // application.
    return Reply(save_to_temp_and_open(a.text("base64Data"), a.text("filename"), a.opt<string>("program")));
  });
  on_blocking(d, "download_and_open", [](const Args& a) {
    return Reply(download_and_open(a.text("url"), a.text("filename"), a.text("mimeType"), a.opt<string>("program")));
  });
  on_blocking(d, "open_url", [](const Args& a) { return Reply(open_url(a.text("url"))); });
  // Front-end log lines.
  on_blocking(d, "js_log", [log_line = std::move(log_line)](const Args& a) {
    // The front end's level is passed as the tag of the log line.
    log_line(a.text("level"), a.text("msg"));
    return Reply::null();
  });
}

}  // namespace norva::desktop
