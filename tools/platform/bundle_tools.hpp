#pragma once
// Makes, signs, checks and packs program bundles laid out as BUNDLE_FORMAT.md describes.
// Used by the platform stand-ins, the local service, the package command and benchmarks.
// Every function reports failure as a value (an English reason); none throws.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace quenlari::bundle {

// ---- Bundles -------------------------------------------------------------------------------

// `photo` → "Quenlari", `vector` → "QuenlariVector", any other id → "quenlari-<id>".
std::string executable_name(std::string_view product);

// "Quenlari.app" for `photo`, "<executable name>.app" for the others.
std::string default_bundle_name(std::string_view product);

enum class BulkContent { random, compressible };

// Extra files for size and speed measurements: Contents/Resources/bulk/data-NNNNN.bin.
struct BulkFiles {
  std::size_t count = 0;
  std::uint64_t bytes_each = 0;
  BulkContent content = BulkContent::random;  // random data does not shrink in a zip
};

struct BundleRecipe {
  std::string product;        // lower-case letters and digits
  std::string version;        // letters, digits, '.', '+', '-'
  std::string bundle_name;    // empty: default_bundle_name(product); must end in ".app"
  bool relative_link = true;  // Contents/Resources/Data/current → "A" (the hub's zip reader refuses links)
  BulkFiles bulk;
};

// Creates <parent>/<bundle name> (must not exist) with Info.plist, the executable script,
// resources and the bulk files; modes are set explicitly (folders and the executable 0755,
// other files 0644), whatever the umask. Not signed yet. Returns the bundle's path.
Result<std::filesystem::path> make_bundle(const std::filesystem::path& parent, const BundleRecipe& recipe);

// ---- Signing -------------------------------------------------------------------------------

struct KeyPair {
  std::string private_pem;  // PKCS#8 PEM
  std::string public_pem;   // SubjectPublicKeyInfo PEM
};

// A fresh Ed25519 key pair (tests, tools).
Result<KeyPair> generate_key_pair();

// Writes Contents/_CodeSignature/CodeResources (the manifest of everything else in the bundle)
// and CodeSignature (Ed25519 signature of the manifest's bytes). Nested bundles must be signed
// first: the outer manifest covers their signature files.
Result<void> sign_bundle(const std::filesystem::path& bundle, std::string_view private_key_pem);

// The check of `codesign --verify --deep --strict`: signature, every listed entry, nothing
// unlisted, no link leading out, nested bundles likewise. Never follows links.
Result<void> verify_bundle(const std::filesystem::path& bundle, std::string_view public_key_pem);

// ---- Packing -------------------------------------------------------------------------------

// Zip archive of the bundle folder (entry names start with "<bundle name>/"): folders as
// entries ending in '/', Unix modes in the external attributes (creator Unix), links as Unix
// link entries. Replaces out_file.
Result<void> pack_zip(const std::filesystem::path& bundle, const std::filesystem::path& out_file);

// The disk-image stand-in: a ustar archive of the bundle folder. Replaces out_file.
Result<void> pack_tar(const std::filesystem::path& bundle, const std::filesystem::path& out_file);

// Unpacks a ustar archive into the existing folder `into`, refusing (and removing what it
// wrote) absolute names, "." and ".." components, links that lead out, hard links, devices
// and anything else but folders, files and links.
Result<void> unpack_tar(const std::filesystem::path& image, const std::filesystem::path& into);

// ---- Packages ------------------------------------------------------------------------------

struct PackageFile {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};

// Size and SHA-256 of a file.
Result<PackageFile> describe_file(const std::filesystem::path& file);

// A signed package for recipe.product: the disk-image stand-in for `photo` (out_file must end in
// ".dmg"), a zip archive for the others (".zip", and no link inside, as the hub refuses links in
// archives). Works in a temporary folder; out_file is replaced by rename.
Result<PackageFile> make_package(BundleRecipe recipe, std::string_view private_key_pem,
                                 const std::filesystem::path& out_file);

// ---- File trees (the copier and the disk-image stand-in) -----------------------------------

// Copies src to dst (which must not exist) keeping modes, times and links; never follows a
// link. Folders, regular files and links only. On failure dst is removed again.
Result<void> copy_tree(const std::filesystem::path& src, const std::filesystem::path& dst);

// Removes everything inside `folder` (a real folder, kept), opening up read-only folders
// first; links are removed, never followed.
Result<void> empty_folder(const std::filesystem::path& folder);

// CFBundleExecutable of an XML Info.plist's text, or an error when there is none.
Result<std::string> bundle_executable(std::string_view info_plist);

}  // namespace quenlari::bundle
