#pragma once
// What the library refresh gathers for the signed-in customer: the price list, the session it
// ran with, the account and the builds they may install.
#include <string>
#include <vector>

#include "api/records.hpp"

namespace quenlari {

struct LibrarySnapshot {
  Catalog catalog;                // the merged service catalogue, or the built-in one
  Saved session;                  // the session the refresh ran with
  Account account;                // as the service sent it
  std::vector<Package> packages;  // builds for this Mac the account may install, service order
  std::string notice;             // empty, or the notices above joined
  bool catalog_live = false;      // the catalogue came from the service and passed merge_catalog
  bool operator==(const LibrarySnapshot&) const = default;
};

}  // namespace quenlari
