/*
 * Ties five command names to the functions that do the work. Each handler only takes its arguments
 * out of the request by name and type and passes the function's result back.
 */
#include "attachment_text/register_commands.hpp"

#include "attachment_text/commands.hpp"
#include "ipc/blocking.hpp"

namespace norva::attachment_text {

void register_attachment_text_commands(ipc::Dispatcher& d, offline::OfflineStore& s) {
  using A = ipc::Args;
  using ipc::on_blocking_result;
  using std::string;
  using Texts = std::vector<string>;
  on_blocking_result(d, "extract_attachment_text", [](const A& a) -> Result<json::OrderedValue> {
    return extract_attachment_text(a.byte_list("bytes"), a.text("mime"), a.text("filename"));
  });
  // Here and below the handler holds the store by reference and runs after this function has
  // returned, so the store must outlive the dispatcher's use of it.
  on_blocking_result(d, "offline_attachment_text_process_batch",
                     [&s](const A& a) { return offline_attachment_text_process_batch(s, a.count("limit")); });
  on_blocking_result(d, "offline_attachment_text_progress",
                     [&s](const A&) { return offline_attachment_text_progress(s); });
  on_blocking_result(d, "offline_attachment_text_reset_unsupported",
                     [&s](const A&) { return offline_attachment_text_reset_unsupported(s); });
  on_blocking_result(d, "offline_attachment_text_search_full", [&s](const A& a) {
    return offline_attachment_text_search_full(s, a.text("query"), a.opt<int64_t>("limit"), a.opt<Texts>("folders"),
                                               a.opt<Texts>("extensions"));
  });
}

}  // namespace norva::attachment_text
