#pragma once
// The signed-in hub the frame benches draw: the built-in catalogue taken as the live one, a
// session of bench.user and two programs installed. Each bench adds its own entitlements and
// whatever else its screens should show.
#include <cstdint>
#include <string>

#include "api/library_snapshot.hpp"
#include "api/records.hpp"
#include "main/hub_app.hpp"

namespace quenlari::bench {

// Signed in until `until` (Unix seconds), without entitlements yet.
inline HubApp signed_in_base(std::int64_t until) {
  HubApp app;
  LibrarySnapshot snapshot;
  snapshot.catalog = *builtin_catalog();
  snapshot.catalog_live = true;
  snapshot.session = {"bench.user", "qn_" + std::string(43, 'a'), "https://127.0.0.1:8443/", until};
  snapshot.account.login = "bench.user";
  app.snapshot = snapshot;
  app.installed = {{"photo", "1.1.0"}, {"vector", "1.2.0"}};
  return app;
}

}  // namespace quenlari::bench
