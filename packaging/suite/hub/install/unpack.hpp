#pragma once
// Turns a downloaded, verified package file into the contents of a new, empty build folder: the
// photo editor's disk image through the system's disk-image tool and copier, every other
// program's zip archive in-process under strict rules on entry names, kinds and sizes.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "api/records.hpp"
#include "api/service_text.hpp"
#include "install/platform_tools.hpp"

namespace quenlari {

namespace texts {
inline constexpr std::string_view disk_image_not_attached = "Не удалось открыть образ диска с фоторедактором.";
inline constexpr std::string_view disk_image_not_detached =
    "Не удалось извлечь образ Quenlari. Извлеките его в Finder.";
}  // namespace texts

// The disk-image route serves the photo editor for macOS; every other package is a zip archive.
bool is_disk_image_package(const Package& package);

// What unpacking may do with the package file: leave it as it is, or, for the install's own
// temporary download (which is deleted afterwards), give up each stretch of a zip archive once no
// later entry reads it, so its pages are freed for the files being written instead of the two
// being held together. Nothing read is changed, so the verdict is the same either way.
enum class PackageFile { keep, release_as_read };

// Unpacks the package file into the build folder by the package's route. Called with the
// program lock held. Nothing extracted is removed on failure: the caller deletes the folder.
Outcome<void> unpack_package(const std::filesystem::path& package_file, const std::filesystem::path& build_folder,
                             const Package& package, const PlatformTools& tools = default_platform_tools(),
                             PackageFile file = PackageFile::keep);

// Deflated entries up to this size (compressed and plain, each) are inflated in memory, so
// unpacking holds two buffers of this size at most.
inline constexpr std::uint64_t whole_inflate_limit = std::uint64_t{8} << 20;

// The zip route: every entry checked before it is written, files created new and streamed, or
// inflated whole when small (`inflate_in_memory_up_to`; 0 streams every entry). Refused
// archives give the build-refused text; I/O failures (including read errors and CRC
// mismatches) the write-failed text.
Outcome<void> unpack_zip(const std::filesystem::path& archive, const std::filesystem::path& build_folder,
                         std::uint64_t inflate_in_memory_up_to = whole_inflate_limit,
                         PackageFile file = PackageFile::keep);

// The disk-image route: attach read-only at a private mount point beside the build folder (in the
// program folder, see mount_folder_prefix), copy `Quenlari.app` out, detach on every path.
Outcome<void> unpack_disk_image(const std::filesystem::path& image, const std::filesystem::path& build_folder,
                                const PlatformTools& tools);

}  // namespace quenlari
