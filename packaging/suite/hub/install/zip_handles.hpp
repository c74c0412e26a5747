#pragma once
// Owning handles for libzip's archive and entry objects, closed however the caller leaves.
#include <zip.h>

#include <memory>

namespace quenlari {

struct ZipArchiveCloser {
  // Read-only use: nothing to write back, so the archive is discarded, not closed.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipEntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipArchiveCloser>;
using ZipEntry = std::unique_ptr<zip_file_t, ZipEntryCloser>;

}  // namespace quenlari
