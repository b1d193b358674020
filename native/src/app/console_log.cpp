/*
 * Appending a line checks the size of the file, moves it aside if it is too large, then opens,
 * writes and closes it, so no descriptor is kept between calls. Both commands work out the path
 * afresh, which also creates the directory, even when only the path is asked for.
 */
#include "app/console_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "app/paths.hpp"
#include "ipc/dispatcher.hpp"

namespace norva::app {

namespace {

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // An interrupted call wrote nothing and is repeated; a short write goes round again with the
    // rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(std::strerror(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return ok();
}

}  // namespace

Result<std::filesystem::path> console_log_file(const std::filesystem::path& app_data_dir) {
  std::filesystem::path dir = app_data_dir / "imap-cache";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return error(ec.message());
  return dir / "console.log";
}

Status console_log_append(const std::filesystem::path& file, std::string_view line, uint64_t limit) {
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  // A file that does not exist yet sets the error code and skips the rotation. The size is taken
  // before the line is added, so the file may end up beyond the limit.
  if (!ec && size > limit) {
    std::filesystem::path old = file;
    // Replaces ".log", giving "console.log.old"; the rename then overwrites an earlier one.
    old.replace_extension("log.old");
    std::filesystem::rename(file, old, ec);  // a failed rename leaves the line to the big file
  }
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return error(std::strerror(errno));
  std::string data(line);
  data += '\n';
  Status written = write_all(fd, data);
  ::close(fd);
  return written;
}

void register_console_log_commands(ipc::Dispatcher& d) {
  d.on("console_log_append", [](const ipc::CallContext& ctx) -> ipc::Reply {
    auto dir = application_data_dir();
    if (!dir) return error(dir.error());
    auto file = console_log_file(*dir);
    if (!file) return error(file.error());
    return console_log_append(*file, ctx.args.text("line"));
  });
  d.on("console_log_path", [](const ipc::CallContext&) -> ipc::Reply {
    auto dir = application_data_dir();
    if (!dir) return error(dir.error());
    auto file = console_log_file(*dir);
    if (!file) return error(file.error());
    return json::Value(file->string());
  });
}

}  // namespace norva::app
