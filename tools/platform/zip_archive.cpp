// Zip packages as the hub reads them: folder entries, Unix modes in the external attributes.
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

#include "bundle_tools.hpp"
#include "tree.hpp"

namespace quenlari::bundle {
namespace {

Result<void> set_mode(zip_t* za, zip_int64_t index, unsigned type_and_mode, const std::string& name) {
  if (zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(type_and_mode) << 16) != 0)
    return error("cannot set the mode of " + name + ": " + zip_strerror(za));
  return {};
}

Result<void> add_entry(zip_t* za, const std::filesystem::path& bundle, const std::string& prefix,
                       const tree::Entry& e) {
  const std::string name = prefix + "/" + e.path;
  zip_int64_t index = -1;
  if (e.kind == tree::Kind::dir) {
    index = zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return error("cannot add " + name + ": " + zip_strerror(za));
    return set_mode(za, index, S_IFDIR | e.mode, name);
  }
  zip_source_t* source = nullptr;
  if (e.kind == tree::Kind::file) {
    // Opened only while the archive is written, one file at a time.
    source = zip_source_file(za, (bundle / e.path).c_str(), 0, -1);
  } else {
    void* copy = std::malloc(e.target.size() + 1);
    if (copy == nullptr) return error("out of memory");
    std::memcpy(copy, e.target.data(), e.target.size());
    source = zip_source_buffer(za, copy, e.target.size(), 1);
    if (source == nullptr) std::free(copy);
  }
  if (source == nullptr) return error("cannot read " + name + ": " + zip_strerror(za));
  index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return error("cannot add " + name + ": " + zip_strerror(za));
  }
  if (e.kind == tree::Kind::symlink) {
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0)
      return error("cannot add " + name + ": " + zip_strerror(za));
    return set_mode(za, index, S_IFLNK | 0777, name);
  }
  return set_mode(za, index, S_IFREG | e.mode, name);
}

}  // namespace

Result<void> pack_zip(const std::filesystem::path& bundle, const std::filesystem::path& out_file) {
  auto root = tree::scan_root(bundle);
  if (!root) return std::unexpected(root.error());

  int code = 0;
  zip_t* za = zip_open(out_file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (za == nullptr) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string reason = "cannot create " + out_file.string() + ": " + zip_error_strerror(&err);
    zip_error_fini(&err);
    return error(reason);
  }
  const std::string prefix = bundle.filename().string();
  Result<void> added = [&]() -> Result<void> {
    const zip_int64_t top = zip_dir_add(za, prefix.c_str(), ZIP_FL_ENC_UTF_8);
    if (top < 0) return error("cannot add " + prefix + ": " + zip_strerror(za));
    if (auto r = set_mode(za, top, S_IFDIR | root->mode, prefix); !r) return r;
    for (const tree::Entry& e : root->entries)
      if (auto r = add_entry(za, bundle, prefix, e); !r) return r;
    return {};
  }();
  if (!added) {
    zip_discard(za);
    return added;
  }
  if (zip_close(za) != 0) {
    std::string reason = "cannot write " + out_file.string() + ": " + zip_strerror(za);
    zip_discard(za);
    return error(reason);
  }
  return {};
}

}  // namespace quenlari::bundle
