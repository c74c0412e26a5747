#include "manifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "bundle_tools.hpp"
#include "crypto.hpp"

namespace quenlari::bundle {
namespace {

constexpr std::size_t manifest_limit = 256u * 1024 * 1024;

std::string_view kind_name(tree::Kind kind) {
  switch (kind) {
    case tree::Kind::file:
      return "file";
    case tree::Kind::dir:
      return "dir";
    case tree::Kind::symlink:
      return "symlink";
  }
  return "file";
}

bool is_hex_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The first difference between what the manifest lists and what the folder holds.
Result<void> compare(const std::vector<tree::Entry>& listed, const std::vector<tree::Entry>& found) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < listed.size() || j < found.size()) {
    if (j == found.size() || (i < listed.size() && listed[i].path < found[j].path))
      return error("missing: " + listed[i].path);
    if (i == listed.size() || found[j].path < listed[i].path) return error("not listed: " + found[j].path);
    const tree::Entry& want = listed[i];
    const tree::Entry& have = found[j];
    if (want.kind != have.kind) return error("changed kind: " + have.path);
    // Unpacking applies the user's umask, so only whether a file may be executed is part of the
    // signature, as with the system's own tool.
    if (want.kind == tree::Kind::file && ((want.mode & 0111) != 0) != ((have.mode & 0111) != 0))
      return error("changed mode: " + have.path);
    if (want.kind == tree::Kind::file && want.sha256 != have.sha256) return error("changed contents: " + have.path);
    if (want.kind == tree::Kind::symlink && want.target != have.target) return error("changed link: " + have.path);
    ++i;
    ++j;
  }
  return {};
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

Result<std::string> read_signature_file(int sig_fd, std::string_view name) {
  UniqueFd fd(::openat(sig_fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return error("no " + std::string(name) + " file");
  return tree::read_all(fd.get(), manifest_limit);
}

Result<void> verify_one(const std::filesystem::path& bundle, std::string_view public_key_pem, bool deep) {
  auto root = tree::open_folder(bundle);
  if (!root) return std::unexpected(root.error());
  auto sig_dir = tree::open_beneath(root->get(), signature_folder, O_RDONLY | O_DIRECTORY);
  if (!sig_dir) return error("not signed");
  // The signature folder holds exactly the two signature files, nothing unchecked.
  auto names = tree::list_names(sig_dir->get());
  if (!names) return std::unexpected(names.error());
  if (*names != std::vector<std::string>{std::string(manifest_name), std::string(signature_name)})
    return error("unexpected entries in " + std::string(signature_folder));
  auto manifest = read_signature_file(sig_dir->get(), manifest_name);
  if (!manifest) return std::unexpected(manifest.error());
  auto signature = read_signature_file(sig_dir->get(), signature_name);
  if (!signature) return std::unexpected(signature.error());
  if (auto ok = ed25519_verify(public_key_pem, *manifest, *signature); !ok) return ok;

  auto listed = parse_manifest(*manifest);
  if (!listed) return std::unexpected(listed.error());
  auto found = tree::scan(root->get(), {.hash_files = true, .skip = signature_folder});
  if (!found) return std::unexpected(found.error());
  if (auto same = compare(*listed, *found); !same) return same;

  for (const tree::Entry& entry : *found)
    if (entry.kind == tree::Kind::symlink && !tree::link_stays_inside(*found, entry))
      return error("link leads out of the bundle: " + entry.path);

  if (deep) {
    // Every nested bundle anywhere below is checked on its own; the outer scan already found
    // them all, so they need not look further themselves.
    for (const tree::Entry& entry : *found) {
      if (entry.kind != tree::Kind::dir || !(ends_with(entry.path, ".app") || ends_with(entry.path, ".framework")))
        continue;
      const std::string sig_path = entry.path + "/" + std::string(signature_folder);
      const bool signed_inside = std::any_of(found->begin(), found->end(), [&](const tree::Entry& e) {
        return e.path == sig_path && e.kind == tree::Kind::dir;
      });
      if (!signed_inside) continue;
      if (auto nested = verify_one(bundle / entry.path, public_key_pem, false); !nested)
        return error(entry.path + ": " + nested.error());
    }
  }
  return {};
}

}  // namespace

Result<std::string> manifest_json(const std::vector<tree::Entry>& entries) {
  try {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const tree::Entry& entry : entries) {
      nlohmann::ordered_json item;
      item["path"] = entry.path;
      item["type"] = kind_name(entry.kind);
      if (entry.kind == tree::Kind::symlink) {
        item["target"] = entry.target;
      } else {
        item["mode"] = entry.mode;
        if (entry.kind == tree::Kind::file) item["sha256"] = entry.sha256;
      }
      files.push_back(std::move(item));
    }
    nlohmann::ordered_json doc;
    doc["files"] = std::move(files);
    return doc.dump();
  } catch (const nlohmann::json::exception&) {
    return error("a name or link in the bundle is not UTF-8");
  }
}

Result<std::vector<tree::Entry>> parse_manifest(std::string_view json) {
  std::vector<tree::Entry> entries;
  try {
    const auto doc = nlohmann::json::parse(json);
    const auto& files = doc.at("files");
    if (!files.is_array()) return error("manifest: files is not a list");
    for (const auto& item : files) {
      tree::Entry entry;
      entry.path = item.at("path").get<std::string>();
      const std::string type = item.at("type").get<std::string>();
      if (type == "file" || type == "dir") {
        entry.kind = type == "file" ? tree::Kind::file : tree::Kind::dir;
        const auto& mode = item.at("mode");
        if (!mode.is_number_unsigned() || mode.get<std::uint64_t>() > 07777) return error("manifest: bad mode");
        entry.mode = mode.get<unsigned>();
        if (entry.kind == tree::Kind::file) {
          entry.sha256 = item.at("sha256").get<std::string>();
          if (!is_hex_digest(entry.sha256)) return error("manifest: bad digest");
        }
      } else if (type == "symlink") {
        entry.kind = tree::Kind::symlink;
        entry.target = item.at("target").get<std::string>();
      } else {
        return error("manifest: unknown type " + type);
      }
      if (!entries.empty() && !(entries.back().path < entry.path))
        return error("manifest: paths out of order or repeated");
      entries.push_back(std::move(entry));
    }
  } catch (const nlohmann::json::exception&) {
    return error("manifest is not readable");
  }
  return entries;
}

Result<void> sign_bundle(const std::filesystem::path& bundle, std::string_view private_key_pem) {
  auto root = tree::open_folder(bundle);
  if (!root) return std::unexpected(root.error());
  auto entries = tree::scan(root->get(), {.hash_files = true, .skip = signature_folder});
  if (!entries) return std::unexpected(entries.error());
  auto manifest = manifest_json(*entries);
  if (!manifest) return std::unexpected(manifest.error());
  auto signature = ed25519_sign(private_key_pem, *manifest);
  if (!signature) return std::unexpected(signature.error());

  auto contents = tree::open_beneath(root->get(), "Contents", O_RDONLY | O_DIRECTORY);
  if (!contents) return error("bundle has no Contents folder");
  if (::mkdirat(contents->get(), "_CodeSignature", 0755) != 0 && errno != EEXIST)
    return os_error("cannot create the signature folder");
  UniqueFd sig(::openat(contents->get(), "_CodeSignature", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!sig.valid()) return os_error("cannot open the signature folder");
  if (::fchmod(sig.get(), 0755) != 0) return os_error("cannot set the signature folder's mode");
  if (auto r = tree::remove_contents(sig.get()); !r) return r;  // an earlier signature
  for (auto [name, bytes] : {std::pair{manifest_name, std::string_view(*manifest)},
                             std::pair{signature_name, std::string_view(*signature)}}) {
    UniqueFd fd(
        ::openat(sig.get(), std::string(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return os_error("cannot write " + std::string(name));
    if (auto r = tree::write_all(fd.get(), bytes); !r) return r;
    if (::fchmod(fd.get(), 0644) != 0 || !fd.close()) return os_error("cannot write " + std::string(name));
  }
  return {};
}

Result<void> verify_bundle(const std::filesystem::path& bundle, std::string_view public_key_pem) {
  return verify_one(bundle, public_key_pem, true);
}

}  // namespace quenlari::bundle
