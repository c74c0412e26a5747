#include "session_store/session_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_home.hpp"
#include "support/unprivileged.hpp"

namespace quenlari {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_unprivileged;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;

const Saved anna{"anna", "tok-anna", "https://127.0.0.1:8443", 1900000000};
const Saved boris{"boris", "tok-boris", "https://127.0.0.1:8443", 1900000600};
const std::string anna_bytes =
    R"({"login":"anna","token":"tok-anna","origin":"https://127.0.0.1:8443","expires_at":1900000000})";

// Where the store keeps things under one home.
struct Layout {
  fs::path home;
  fs::path profile() const { return home / "Library" / "Application Support" / "Quenlari"; }
  fs::path current() const { return profile() / "account-v2"; }
  fs::path earlier() const { return profile() / "hub" / "account-v2"; }
  fs::path file() const { return current() / "session.json"; }
};

mode_t mode_of(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void make_folder(const fs::path& path, mode_t mode = 0700) {
  fs::create_directories(path);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

void put_file(const fs::path& path, const std::string& bytes, mode_t mode = 0600) {
  write_file(path, bytes);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SessionStore : public ::testing::Test {
 protected:
  TempHome home_;
  Layout at_{home_.path()};
};

TEST_F(SessionStore, FirstSaveInAFreshHomeCreatesPrivateFoldersAndFile) {
  ASSERT_TRUE(save_session(anna));

  for (const fs::path& folder :
       {at_.home / "Library", at_.home / "Library" / "Application Support", at_.profile(), at_.current()})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  EXPECT_EQ(mode_of(at_.file()), 0600u);
  EXPECT_EQ(read_file(at_.file()), anna_bytes);
  EXPECT_EQ(entries(at_.current()), std::vector<std::string>{"session.json"});
  EXPECT_TRUE(fs::is_regular_file(at_.profile() / ".account-v2.lock"));

  EXPECT_EQ(load_session(), anna);
  EXPECT_EQ(load_current_session(), anna);
  EXPECT_EQ(session_folder(), at_.current());
  EXPECT_EQ(profile_folder(), at_.profile());
}

TEST_F(SessionStore, SaveReplacesTheRecordAndLeavesExistingFoldersAsTheyAre) {
  make_folder(at_.profile(), 0750);
  put_file(at_.profile() / ".account-v2.lock", "left alone", 0644);
  ASSERT_TRUE(save_session(anna));
  ASSERT_TRUE(save_session(boris));

  EXPECT_EQ(load_session(), boris);
  EXPECT_EQ(mode_of(at_.profile()), 0750u);
  EXPECT_EQ(read_file(at_.profile() / ".account-v2.lock"), "left alone");
  EXPECT_EQ(entries(at_.current()), std::vector<std::string>{"session.json"});
}

TEST_F(SessionStore, LoadAcceptsOnlyPrivateSmallValidRecords) {
  auto padded = [](std::size_t size) { return anna_bytes + std::string(size - anna_bytes.size(), ' '); };
  struct Case {
    const char* name;
    std::string bytes;
    mode_t mode;
    bool loads;
  };
  const Case cases[] = {
      {"private", anna_bytes, 0600, true},
      {"owner read only", anna_bytes, 0400, true},
      {"readable by group", anna_bytes, 0640, false},
      {"readable by all", anna_bytes, 0644, false},
      {"writable by others", anna_bytes, 0602, false},
      {"exactly 8192 bytes", padded(8192), 0600, true},
      {"8193 bytes", padded(8193), 0600, false},
      {"missing expires_at", R"({"login":"anna","token":"t","origin":"https://127.0.0.1:8443"})", 0600, false},
      {"string expires_at",
       R"({"login":"anna","token":"t","origin":"https://127.0.0.1:8443","expires_at":"1900000000"})", 0600, false},
      {"text after the record", anna_bytes + "x", 0600, false},
      {"empty", "", 0600, false},
  };
  make_folder(at_.current());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_file(at_.file(), c.bytes, c.mode);
    EXPECT_EQ(load_session().has_value(), c.loads);
    EXPECT_EQ(load_current_session().has_value(), c.loads);
    fs::remove(at_.file());
  }
}

TEST_F(SessionStore, LoadNeverFollowsLinksNorReadsOtherFileKinds) {
  const fs::path elsewhere = at_.home / "elsewhere";
  make_folder(elsewhere);
  put_file(elsewhere / "session.json", anna_bytes);
  make_folder(at_.earlier());
  put_file(at_.earlier() / "session.json", anna_bytes);

  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  const Case cases[] = {
      {"session.json is a link",
       [&] {
         make_folder(at_.current());
         fs::create_symlink(elsewhere / "session.json", at_.file());
       }},
      {"session.json is a folder", [&] { make_folder(at_.file()); }},
      {"session.json is a pipe",
       [&] {
         make_folder(at_.current());
         ASSERT_EQ(::mkfifo(at_.file().c_str(), 0600), 0);
       }},
      // The link exists, so the current folder counts as present and the earlier one is not read.
      {"session folder is a link",
       [&] {
         make_folder(at_.profile());
         fs::create_symlink(elsewhere, at_.current());
       }},
      {"session folder is a file", [&] { put_file(at_.current(), anna_bytes); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    EXPECT_EQ(load_session(), std::nullopt);
    EXPECT_EQ(load_current_session(), std::nullopt);
    fs::remove_all(at_.current());
  }
}

TEST_F(SessionStore, FolderOpenToOthersStillLoadsButRefusesSaves) {
  ASSERT_TRUE(save_session(anna));
  ASSERT_EQ(::chmod(at_.current().c_str(), 0755), 0);

  EXPECT_EQ(load_session(), anna);
  auto saved = save_session(boris);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Session directory is accessible to other users");
  EXPECT_EQ(mode_of(at_.current()), 0755u);  // never re-permissioned
  EXPECT_EQ(read_file(at_.file()), anna_bytes);
  EXPECT_EQ(entries(at_.current()), std::vector<std::string>{"session.json"});
}

TEST(SessionStoreFolders, SaveAndDeleteRefuseProfileOrSessionFoldersThatAreLinksOrFiles) {
  struct Case {
    const char* name;
    std::function<void(const Layout&, const fs::path& real)> setup;
    const char* reason;  // nullptr: an operating-system error
  };
  const Case cases[] = {
      {"profile folder is a link",
       [](const Layout& at, const fs::path& real) {
         make_folder(at.profile().parent_path());
         fs::create_symlink(real, at.profile());
       },
       "Expected a private session directory"},
      {"profile folder is a file",
       [](const Layout& at, const fs::path&) {
         make_folder(at.profile().parent_path());
         put_file(at.profile(), "");
       },
       "Expected a private session directory"},
      {"session folder is a link",
       [](const Layout& at, const fs::path& real) {
         make_folder(at.profile());
         fs::create_symlink(real, at.current());
       },
       "Expected a private session directory"},
      {"session folder is a file",
       [](const Layout& at, const fs::path&) {
         make_folder(at.profile());
         put_file(at.current(), "");
       },
       "Expected a private session directory"},
      {"Library is a file", [](const Layout& at, const fs::path&) { put_file(at.home / "Library", ""); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const Layout at{home.path()};
    const fs::path real = home.path() / "real";
    make_folder(real);
    c.setup(at, real);

    auto saved = save_session(anna);
    ASSERT_FALSE(saved);
    if (c.reason) {
      EXPECT_EQ(saved.error(), c.reason);
    }
    auto deleted = delete_session(anna.token);
    ASSERT_FALSE(deleted);
    if (c.reason) {
      EXPECT_EQ(deleted.error(), c.reason);
    }
    EXPECT_TRUE(fs::is_empty(real)) << "wrote through a link";
  }
}

// A lock file that is not a regular file fails the save and the delete at once: a FIFO would
// block the open forever, a link would be followed to create its target.
TEST(SessionStoreLock, RefusesALockFileThatIsNotARegularFile) {
  ::alarm(60);  // a hang fails the test instead of stalling the suite
  struct Case {
    const char* name;
    std::function<void(const fs::path& lock, const fs::path& real)> setup;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
      {"dangling link",
       [](const fs::path& lock, const fs::path& real) { fs::create_symlink(real / "target", lock); }},
      {"link to a file",
       [](const fs::path& lock, const fs::path& real) {
         write_file(real / "file", "");
         fs::create_symlink(real / "file", lock);
       }},
      {"folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const Layout at{home.path()};
    const fs::path real = home.path() / "real";
    make_folder(real);
    make_folder(at.profile());
    c.setup(at.profile() / ".account-v2.lock", real);
    EXPECT_FALSE(save_session(anna));
    EXPECT_FALSE(delete_session(anna.token));
    EXPECT_FALSE(fs::exists(real / "target")) << "created the link's target";
    EXPECT_FALSE(fs::exists(at.file()));
  }
  ::alarm(0);
}

// A save killed before its rename leaves a private copy of a live token; the next save or
// sign-out removes it, and only names of the exact form the store gives its temporary files.
TEST(SessionStoreLeftovers, SaveAndSignOutRemoveTemporaryFilesLeftByAnInterruptedSave) {
  struct Case {
    const char* what;
    std::function<bool()> run;
  };
  const std::vector<Case> cases{{"save", [] { return save_session(boris).has_value(); }},
                                {"sign-out", [] { return delete_session(anna.token).has_value(); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempHome home;
    const Layout at{home.path()};
    ASSERT_TRUE(save_session(anna));
    const fs::path left = at.current() / ".session.json.Ab3dE9";
    put_file(left, anna_bytes);
    const std::vector<std::string> others = {".session.json.Ab3dE", ".session.json.Ab3dE9x", ".session.json.Ab-dE9",
                                             "session.json.Ab3dE9"};
    for (const auto& name : others) put_file(at.current() / name, "");
    fs::create_directory(at.current() / ".session.json.Folder");

    ASSERT_TRUE(c.run());
    EXPECT_FALSE(fs::exists(left));
    for (const auto& name : others) EXPECT_TRUE(fs::exists(at.current() / name)) << name;
    EXPECT_TRUE(fs::is_directory(at.current() / ".session.json.Folder"));
  }
}

TEST_F(SessionStore, FailedSaveKeepsThePreviousFileAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(save_session(anna));

  // The write itself fails (a file size limit binds root too); in a child, so the limit and
  // the ignored signal stay there.
  pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(save_session(boris) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "save reported success despite a failed write";
  EXPECT_EQ(read_file(at_.file()), anna_bytes);
  EXPECT_EQ(entries(at_.current()), std::vector<std::string>{"session.json"});
  EXPECT_EQ(load_session(), anna);
}

TEST_F(SessionStore, FailedRenameLeavesNoTemporaryFile) {
  make_folder(at_.file());  // the rename target is a folder
  EXPECT_FALSE(save_session(anna));
  EXPECT_EQ(entries(at_.current()), std::vector<std::string>{"session.json"});
  EXPECT_TRUE(fs::is_directory(at_.file()));
}

TEST_F(SessionStore, ReadOnlySessionFolderFailsTheSave) {
  // Root writes into read-only folders: as root the case runs as nobody.
  run_unprivileged(home_.path(), [&] {
    ASSERT_TRUE(save_session(anna));
    ASSERT_EQ(::chmod(at_.current().c_str(), 0500), 0);
    EXPECT_FALSE(save_session(boris));
    EXPECT_EQ(read_file(at_.file()), anna_bytes);
    EXPECT_EQ(entries(at_.current()), std::vector<std::string>{"session.json"});
  });
}

TEST_F(SessionStore, EarlierLayoutIsReadOnlyWhileTheCurrentFolderIsAbsent) {
  make_folder(at_.earlier());
  put_file(at_.earlier() / "session.json", anna_bytes);

  EXPECT_EQ(load_session(), anna);
  EXPECT_EQ(load_current_session(), std::nullopt);

  ASSERT_TRUE(save_session(boris));
  EXPECT_EQ(load_session(), boris);
  ASSERT_TRUE(delete_session(boris.token));
  EXPECT_EQ(load_session(), std::nullopt) << "the earlier record came back after sign-out";
  EXPECT_EQ(read_file(at_.earlier() / "session.json"), anna_bytes);
}

TEST_F(SessionStore, DeletingTheEarlierLayoutsTokenCreatesTheCurrentFolderAndSignsOut) {
  make_folder(at_.earlier());
  put_file(at_.earlier() / "session.json", anna_bytes);

  ASSERT_TRUE(delete_session(anna.token));
  EXPECT_EQ(mode_of(at_.current()), 0700u);
  EXPECT_EQ(load_session(), std::nullopt);
  EXPECT_EQ(read_file(at_.earlier() / "session.json"), anna_bytes);
}

TEST(SessionStoreDelete, RemovesOnlyAReadableRecordWithTheGivenToken) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // session.json written before the delete, if any
    mode_t mode;
    std::string token;
    bool file_stays;
  };
  const Case cases[] = {
      {"matching token", anna_bytes, 0600, anna.token, false},
      {"another token", anna_bytes, 0600, boris.token, true},
      {"unreadable file", anna_bytes, 0644, anna.token, true},
      {"invalid file", "{", 0600, anna.token, true},
      {"no session folder", std::nullopt, 0, anna.token, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const Layout at{home.path()};
    if (c.bytes) {
      make_folder(at.current());
      put_file(at.file(), *c.bytes, c.mode);
    }

    ASSERT_TRUE(delete_session(c.token));
    EXPECT_EQ(fs::exists(at.file()), c.file_stays);
    if (c.file_stays) {
      EXPECT_EQ(read_file(at.file()), *c.bytes);
    }
    EXPECT_TRUE(fs::is_directory(at.current()));
    if (!c.bytes) {
      for (const fs::path& folder : {at.home / "Library", at.profile(), at.current()})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    }
  }
}

TEST(SessionStoreHome, WithoutAnAbsoluteHomeThereIsNoLocation) {
  TempDir work;
  const fs::path before = fs::current_path();
  fs::current_path(work.path());  // a relative HOME must not land here
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("home"),
        std::optional<std::string>("./home"), std::optional<std::string>("~/home")}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    ScopedEnv env("HOME", value);
    EXPECT_EQ(session_folder(), std::nullopt);
    EXPECT_EQ(profile_folder(), std::nullopt);
    EXPECT_EQ(load_session(), std::nullopt);
    EXPECT_EQ(load_current_session(), std::nullopt);
    EXPECT_FALSE(save_session(anna));
    EXPECT_FALSE(delete_session(anna.token));
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::is_empty(work.path()));
}

}  // namespace
}  // namespace quenlari
