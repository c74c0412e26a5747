/*
 * Checks the pure rules the API layer applies to clock readings, logins, tokens, saved sessions
 * and accounts, mostly as tables of inputs with expected verdicts run in a loop. Each loop streams
 * the failing input after the assertion, so a failed row names itself. Session and account
 * fixtures set their times relative to unix_now, so the tests do not depend on when they run. The
 * token prefix comes from the build settings, so the session cases hold for whatever prefix a
 * build defines.
 */
#include "api/session_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "api/unix_time.hpp"
#include "build_settings.hpp"

namespace quenlari {
namespace {

using std::chrono::system_clock;
// The value unix_seconds gives for any time before the epoch, and an input format_expiry must
// refuse.
constexpr std::int64_t max_i64 = std::numeric_limits<std::int64_t>::max();

// Letters, digits, '-' and '_' only; the token test asserts the length of 43 before its cases rely
// on it.
const std::string body43 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_Z";  // 43 characters
const std::string prefix = std::string(build::token_prefix);

TEST(UnixNow, ReadsWholeSecondsAndRefusesTimeBeforeTheEpoch) {
  const auto epoch = system_clock::time_point{};
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  EXPECT_EQ(unix_seconds(epoch), 0);
  // Fractions of a second are floored, so 999 ms past the epoch is still second 0.
  EXPECT_EQ(unix_seconds(epoch + milliseconds(999)), 0);
  EXPECT_EQ(unix_seconds(epoch + seconds(1767225600) + milliseconds(500)), 1767225600);
  // Even one millisecond before the epoch maps to max_i64 rather than to -1.
  EXPECT_EQ(unix_seconds(epoch - milliseconds(1)), max_i64);
  EXPECT_EQ(unix_seconds(epoch - seconds(86400 * 365)), max_i64);

  // unix_now is read between two floored readings of the same clock, so it must fall between them
  // even when a second boundary passes during the calls.
  const auto before = std::chrono::floor<seconds>(system_clock::now().time_since_epoch()).count();
  const auto now = unix_now();
  const auto after = std::chrono::floor<seconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

TEST(CheckLogin, FollowsTheLoginRule) {
  // A login passes only at 3 to 64 bytes, starting with an ASCII letter and going on with ASCII
  // letters, digits, '.', '-' or '_'. The reserved starts are refused only in lower case with a
  // hyphen: "Qn-user" and "qn_user" pass, and "qn-" fails although it has three bytes.
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},
      {"ab", false},
      {"a" + std::string(63, 'b'), true},   // 64 bytes
      {"a" + std::string(64, 'b'), false},  // 65 bytes
      {"", false},
      {"Ivan.Petrov-2_x", true},
      {"1van", false},
      {"_ivan", false},
      {".ivan", false},
      {"-ivan", false},
      {"iv an", false},
      {"ivan!", false},
      {"ivanж", false},
      {"жёлудь", false},
      {std::string("iva\0n", 5), false},
      {"qn-user", false},
      {"suite-user", false},
      {"Qn-user", true},
      {"Suite-user", true},
      {"suitex", true},
      {"suite_user", true},
      {"qn_user", true},
      {"qn-", false},
  };
  for (const auto& [login, ok] : cases) {
    EXPECT_EQ(check_login(login), ok) << '"' << login << '"';
  }
}

TEST(TokenHasForm, PrefixThenFortyThreeUrlSafeCharacters) {
  ASSERT_EQ(body43.size(), 43u);
  // Several rows keep the full 46 bytes and change only the last character: "qn_" (3) plus 42 body
  // characters plus "=" is 46, so only the '=' is wrong. The prefix is compared case-sensitively,
  // as the "QN_" row shows.
  const std::pair<std::string, bool> cases[] = {
      {"qn_" + body43, true},
      {"qn_" + body43.substr(1), false},  // 45 bytes
      {"qn_" + body43 + "a", false},      // 47 bytes
      {"qx_" + body43, false},
      {"QN_" + body43, false},
      {"qn_" + body43.substr(1) + "=", false},
      {"qn_" + body43.substr(1) + "+", false},
      {"qn_" + body43.substr(1) + ".", false},
      {"qn_" + body43.substr(1) + " ", false},
      {"qn_" + body43.substr(2) + "\xC3\xA9", false},  // 46 bytes, one of them not ASCII
      {"", false},
  };
  for (const auto& [token, ok] : cases) {
    EXPECT_EQ(token_has_form(token, "qn_"), ok) << token;
  }
}

// Passes every check, with an expiry an hour ahead, so each spoiling lambda below breaks exactly
// one property.
Saved good_session() { return Saved{"ivan", prefix + body43, "https://127.0.0.1:8443/", unix_now() + 3600}; }

TEST(SessionUsable, NeedsOriginTimeLoginAndToken) {
  const std::string origin = "https://127.0.0.1:8443/";
  EXPECT_TRUE(session_usable(origin, good_session()));
  // Passing the build prefix explicitly gives the same verdict as the two-argument call.
  EXPECT_TRUE(session_usable(origin, good_session(), prefix));

  struct Case {
    const char* what;
    void (*spoil)(Saved&);
  };
  // An expiry equal to now already fails, so a session must end strictly after now. The origin is
  // compared as exact text, trailing slash included.
  const Case spoiled[] = {
      {"expiry equal to now", [](Saved& s) { s.expires_at = unix_now(); }},
      {"expired a second ago", [](Saved& s) { s.expires_at = unix_now() - 1; }},
      {"other origin", [](Saved& s) { s.origin = "https://127.0.0.1:8444/"; }},
      {"origin without trailing slash", [](Saved& s) { s.origin = "https://127.0.0.1:8443"; }},
      {"login breaks the rule", [](Saved& s) { s.login = "qn-ivan"; }},
      {"token of the wrong form", [](Saved& s) { s.token.pop_back(); }},
      {"token of another prefix", [](Saved& s) { s.token[0] = 'x'; }},
  };
  for (const auto& c : spoiled) {
    // A fresh session for each case, so the spoils never stack.
    auto session = good_session();
    c.spoil(session);
    EXPECT_FALSE(session_usable(origin, session)) << c.what;
  }
  // The prefix is the caller's to choose.
  auto other = good_session();
  // Same 43-character body, so only the prefix decides the two verdicts below.
  other.token = "zz_" + body43;
  EXPECT_TRUE(session_usable(origin, other, "zz_"));
  EXPECT_FALSE(session_usable(origin, other, prefix));
}

// The result is the end of the first grant for the product whose end lies strictly after now. A
// grant without an end gives nullopt, the same as no grant, and in the list-order case it is
// passed over in favour of the later now + 50. The product is matched case-sensitively and the
// source is ignored.
TEST(IsEntitled, FirstCurrentGrantForTheProduct) {
  const auto now = unix_now();
  struct Case {
    const char* what;
    std::vector<Grant> grants;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"no grants", {}, std::nullopt},
      {"whole-suite grant with a future end", {{"photo", "all", now + 100}}, now + 100},
      {"the same grant without an end", {{"photo", "all", std::nullopt}}, std::nullopt},
      {"source plays no part", {{"photo", "anything", now + 100}}, now + 100},
      {"ended at now", {{"photo", "single", now}}, std::nullopt},
      {"other product", {{"vector", "single", now + 100}}, std::nullopt},
      {"product compared exactly", {{"Photo", "single", now + 100}}, std::nullopt},
      {"first current grant in list order",
       {{"photo", "single", now - 5},
        {"photo", "all", std::nullopt},
        {"photo", "set", now + 50},
        {"photo", "all", now + 500}},
       now + 50},
  };
  for (const auto& c : cases) {
    // Only the grants are filled; the other account fields stay empty.
    const Account account{"ivan", c.grants, {}, {}};
    EXPECT_EQ(is_entitled(account, "photo"), c.expected) << c.what;
  }
}

TEST(ActiveUntil, FirstRunningSubscriptionForTheProduct) {
  const auto now = unix_now();
  const Account account{
      "ivan",
      {},
      {{"photo", now - 10}, {"photo", now}, {"vector", now + 10}, {"photo", now + 20}, {"photo", now + 900}},
      {}};
  // now - 10 and now have ended, so the first running photo subscription is now + 20, chosen by
  // list order and not by the latest end.
  EXPECT_EQ(active_until(account, "photo"), now + 20);
  EXPECT_EQ(active_until(account, "vector"), now + 10);
  EXPECT_EQ(active_until(account, "pdf"), std::nullopt);
  // Ending exactly at now counts as not running.
  EXPECT_EQ(active_until(Account{"ivan", {}, {{"pdf", now}}, {}}, "pdf"), std::nullopt);
}

TEST(HasPendingOrder, ByProductOrAmongTheSetsProducts) {
  // An order counts if its product equals the id or its list of set products contains it, and only
  // when its status is exactly "pending"; "Pending" does not count.
  const Account account{"ivan",
                        {},
                        {},
                        {{"o1", "photo", {}, 100, "pending"},
                         {"o2", "", {"video", "pdf"}, 300, "pending"},
                         {"o3", "cad", {}, 100, "confirmed"},
                         {"o4", "", {"sheets"}, 100, "rejected"},
                         {"o5", "slides", {}, 100, "Pending"}}};
  const std::pair<const char*, bool> cases[] = {
      {"photo", true},   {"video", true},   {"pdf", true},    {"cad", false},
      {"sheets", false}, {"slides", false}, {"audio", false},
  };
  for (const auto& [id, expected] : cases) {
    EXPECT_EQ(has_pending_order(account, id), expected) << id;
  }
}

TEST(HasPendingOrder, APendingWholeSuiteOrderCoversEveryProgram) {
  // A pending order for product "all" answers true for every id, "all" itself included.
  const Account pending{"ivan", {}, {}, {{"o1", "all", {}, 7490, "pending"}}};
  const Account confirmed{"ivan", {}, {}, {{"o1", "all", {}, 7490, "confirmed"}}};
  for (const char* id : {"all", "photo", "sheets"}) {
    EXPECT_TRUE(has_pending_order(pending, id)) << id;
    EXPECT_FALSE(has_pending_order(confirmed, id)) << id;
  }
}

TEST(FormatExpiry, UtcDateOrEmptyWhenItCannotBeWritten) {
  // Any second whose date falls from year 0 through year 9999 is written as DD.MM.YYYY in UTC.
  // Anything outside, including both int64 extremes, gives an empty string.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "01.01.1970"},
      {1767225600, "01.01.2026"},
      {1767225599, "31.12.2025"},
      {-1, "31.12.1969"},
      {951782400, "29.02.2000"},
      {253402300799, "31.12.9999"},  // last second of year 9999
      {253402300800, ""},            // year 10000
      {-62167219200, "01.01.0000"},  // first second of year 0
      {-62167219201, ""},            // year -1
      {-62135596800, "01.01.0001"},
      {max_i64, ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(format_expiry(seconds), text) << seconds;
  }
}

}  // namespace
}  // namespace quenlari
