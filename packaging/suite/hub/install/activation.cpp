#include "install/activation.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <exception>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/json_reader.hpp"
#include "install/program_layout.hpp"
#include "install/remove_tree.hpp"
#include "platform/durable.hpp"
#include "platform/platform.hpp"
#include "platform/temporary_files.hpp"
#include "platform/unique_fd.hpp"

namespace quenlari {
namespace {

using nlohmann::json;

std::optional<Build> decode_build(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto directory = value.find("directory");
  auto version = value.find("version");
  if (directory == value.end() || version == value.end() || !directory->is_string() || !version->is_string())
    return std::nullopt;
  return Build{directory->get<std::string>(), version->get<std::string>()};
}

json encode_build(const Build& build) {
  // nlohmann's default object keeps keys in byte order, which is also the record's order.
  return json{{"directory", build.directory}, {"version", build.version}};
}

bool lstat_is(const std::filesystem::path& path, mode_t kind) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

bool stat_is_file(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_app_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && name.substr(dot + 1) == "app";
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO put in place of the record must not hang the interface thread.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return std::nullopt;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(got));
  }
}

// The first of the record's builds that passes every check, leaving out a build whose folder
// has the name `skip` (see activate_build).
std::optional<UsableBuild> first_usable(const std::filesystem::path& program_folder, std::string_view product_id,
                                        const Selection& selection, std::string_view skip) {
  for (const Build* build : {&selection.current, selection.previous ? &*selection.previous : nullptr}) {
    if (build == nullptr || build->directory == skip) continue;
    auto folder = build_directory_path(program_folder, *build);
    if (!folder) continue;
    if (auto bundle = find_app_bundle(*folder, product_id)) return UsableBuild{*build, *bundle};
  }
  return std::nullopt;
}

// write_selection, telling also whether the rename itself reached stable storage (the program
// folder synced after it). Once the rename is done the new record stands whatever that sync
// gives: it names only what is already on stable storage.
Outcome<bool> replace_selection(const std::filesystem::path& program_folder, const Selection& selection) {
  std::string bytes;
  try {
    bytes = encode_selection(selection);
  } catch (const std::exception&) {
    return fail(texts::program_write_failed);
  }
  auto file = platform::create_temporary_file(program_folder, record_temporary_prefix);
  if (!file) return fail(texts::program_write_failed);
  bool written = platform::write_all(file->fd.get(), bytes) && platform::full_sync(file->fd.get());
  written = file->fd.close() && written;
  const std::filesystem::path target = program_folder / selection_file_name;
  if (!written || ::rename(file->path.c_str(), target.c_str()) != 0) {
    ::unlink(file->path.c_str());
    return fail(texts::program_write_failed);
  }
  return platform::sync_folder(program_folder);
}

}  // namespace

std::string encode_selection(const Selection& selection) {
  json record = json::object();
  record["current"] = encode_build(selection.current);
  record["previous"] = selection.previous ? encode_build(*selection.previous) : json(nullptr);
  // Strict UTF-8: a record the reader would refuse is never written (the caller turns the
  // exception into a write failure).
  return record.dump(-1, ' ', false, json::error_handler_t::strict);
}

std::optional<Selection> decode_selection(std::string_view bytes) {
  auto value = read_json(bytes);
  if (!value || !value->is_object()) return std::nullopt;
  auto current = value->find("current");
  if (current == value->end()) return std::nullopt;
  Selection selection;
  if (auto build = decode_build(*current))
    selection.current = std::move(*build);
  else
    return std::nullopt;
  if (auto previous = value->find("previous"); previous != value->end() && !previous->is_null()) {
    selection.previous = decode_build(*previous);
    if (!selection.previous) return std::nullopt;
  }
  return selection;
}

std::optional<std::filesystem::path> build_directory_path(const std::filesystem::path& program_folder,
                                                          const Build& build) {
  if (!is_build_directory_name(build.directory)) return std::nullopt;
  std::filesystem::path folder = program_folder / build.directory;
  if (!lstat_is(folder, S_IFDIR)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& build_folder,
                                                     std::string_view product_id) {
  if (!is_program_id(product_id)) return std::nullopt;
  auto names = list_names(build_folder);
  if (!names) return std::nullopt;
  std::optional<std::filesystem::path> bundle;
  for (const std::string& name : *names) {
    if (!has_app_extension(name)) continue;
    if (bundle) return std::nullopt;  // a second bundle makes the build ambiguous
    bundle = build_folder / name;
  }
  if (!bundle) return std::nullopt;
  // Each part of the path is looked at in turn, so that a link anywhere on the way (the
  // bundle, Contents, MacOS or the executable) fails the check instead of being followed.
  const std::filesystem::path contents = *bundle / "Contents";
  const std::filesystem::path macos = contents / "MacOS";
  if (!lstat_is(*bundle, S_IFDIR) || !lstat_is(contents, S_IFDIR) || !lstat_is(macos, S_IFDIR) ||
      !lstat_is(macos / executable_name(product_id), S_IFREG) || !stat_is_file(contents / "Info.plist"))
    return std::nullopt;
  return bundle;
}

std::optional<Selection> read_selection(const std::filesystem::path& program_folder) {
  auto bytes = read_whole_file(program_folder / selection_file_name);
  if (!bytes) return std::nullopt;
  return decode_selection(*bytes);
}

Outcome<void> write_selection(const std::filesystem::path& program_folder, const Selection& selection) {
  auto replaced = replace_selection(program_folder, selection);
  if (!replaced) return std::unexpected(std::move(replaced.error()));
  return {};
}

std::optional<UsableBuild> usable_build(const std::filesystem::path& program_folder, std::string_view product_id) {
  auto selection = read_selection(program_folder);
  if (!selection) return std::nullopt;
  return first_usable(program_folder, product_id, *selection, {});
}

std::optional<std::string> installed_version(std::string_view product_id) {
  auto folder = program_directory(product_id);
  if (!folder) return std::nullopt;
  auto usable = usable_build(*folder, product_id);
  if (!usable) return std::nullopt;
  return usable->build.version;
}

Outcome<void> activate_build(const std::filesystem::path& program_folder, std::string_view product_id,
                             std::string_view new_directory, std::string_view version) {
  assert(is_build_directory_name(new_directory));
  // Durable before recorded: every file and folder of the new build, and its name in the program
  // folder, are on stable storage before the record names it.
  if (!platform::sync_tree(program_folder / new_directory) || !platform::sync_folder(program_folder))
    return fail(texts::program_write_failed);

  const std::optional<Selection> old = read_selection(program_folder);
  // A fresh random name can equal one that an old record still names for a folder that has
  // since gone. That entry now points at the new build: it is neither an older build to fall
  // back to nor one to delete.
  std::optional<UsableBuild> keep;
  if (old) keep = first_usable(program_folder, product_id, *old, new_directory);

  Selection fresh{Build{std::string(new_directory), std::string(version)}, std::nullopt};
  if (keep) fresh.previous = keep->build;
  const auto written = replace_selection(program_folder, fresh);
  if (!written) return std::unexpected(written.error());

  // Should the rename not be on stable storage yet, a power cut could bring the old record
  // back: its builds stay until a later install or launch finds them unrecorded.
  if (old && *written) {
    for (const Build* entry : {&old->current, old->previous ? &*old->previous : nullptr}) {
      if (entry == nullptr || entry->directory == fresh.current.directory) continue;
      if (fresh.previous && fresh.previous->directory == entry->directory) continue;
      // A bundle may hold read-only folders; plain remove_all would stop half-way.
      if (auto folder = build_directory_path(program_folder, *entry)) remove_tree(*folder);
    }
  }
  return {};
}

}  // namespace quenlari
