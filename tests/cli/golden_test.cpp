// The golden run: `veltora-cli demo` as a process, one backup of a file edition
// and one of a SQL edition (on the SQL Server stand-in), under a frozen clock.
// Everything the run leaves for a user to read (its exit code, what it prints,
// the systemctl calls it makes, the run-log file byte for byte, the folder tree
// with its modes and every table of the settings database) is compared with
// golden/demo_run.txt. A change there is a change of behaviour.
//
// To accept a deliberate change, regenerate the file and review its diff:
//   VELTORA_GOLDEN_UPDATE=1 ctest --test-dir build/ci -R GoldenTest
//
// Only what differs between runs or machines is replaced, each by a marker
// (Normalised):
//   - the run's temporary folder                     -> <DIR>
//   - the machine's uptime and idle texts            -> <uptime>, <idle>
//   - SHA-256 digests: one equal to a sample account file's -> <sha256 of
//     accounts/NAME>; any other -> <sha256> (an archive's changes with 7-Zip's
//     random salt and IV; a SQL backup's holds the database file's path, i.e.
//     the temporary folder)
//   - the archive size of such a SQL backup, for the same path -> <bytes>
// Control characters are written out (CR as \r), so the CR LF line ends of
// the run log stay visible.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_systemctl.h"
#include "support/temp_dir.h"

namespace veltora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::ShellQuoted;
using testing::TempDir;
using testing::WriteFile;

const std::string kGoldenFile = std::string(VELTORA_SOURCE_DIR) + "/tests/cli/golden/demo_run.txt";

// The frozen local time of the run, in the test's own zone (UTC+8, no summer
// time, so no time-zone database is needed). libfaketime leaves file times
// real, and the run log is deleted at the end of a run once its creation time
// lies more than 943 days from the clock's time: the frozen clock must stay
// within that of the real date. This one does from August 2026 to October 2031.
constexpr char kFrozenClock[] = "2029-03-15 10:00:00";
constexpr char kTimeZone[] = "CST-8";
constexpr std::chrono::seconds kFrozenClockUtc{1868234400};  // 2029-03-15 02:00:00 UTC
constexpr auto kRunLogMaxAge = std::chrono::hours(24 * 940);

// libfaketime as the Debian package installs it; the thread-safe build, since
// the run has a backup thread beside its main one.
std::optional<std::string> FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                           "/usr/lib/faketime/libfaketimeMT.so.1"})
    if (fs::exists(path)) return std::string(path);
  return std::nullopt;
}

struct Outcome {
  std::optional<int> exitCode;  // empty: killed, or ended by a signal
  std::string out;
  std::string err;
};

// Runs `args` with exactly `environment`, in `folder`, umask 022, standard
// input empty; killed after `limit`.
Outcome RunProcess(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment, const std::string& folder,
                   std::chrono::seconds limit = 120s) {
  const std::string outFile = folder + "/stdout.txt";
  const std::string errFile = folder + "/stderr.txt";
  // Everything the child needs is made before the fork.
  std::vector<std::string> argCopy = args, envCopy = environment;
  std::vector<char*> argv, envp;
  for (auto& a : argCopy) argv.push_back(a.data());
  for (auto& e : envCopy) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::umask(022);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  Outcome run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadFile(outFile);
  run.err = ReadFile(errFile);
  return run;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Control characters but the line feed written out; a missing last line end
// marked, so that every byte of the text shows.
std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if ((c < 0x20 && c != '\n') || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (!out.empty() && out.back() != '\n') out += "<no line end>\n";
  return out;
}

// The folder tree below `root`: kind, permission bits and relative path.
std::string Tree(const fs::path& root) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    const char kind = S_ISDIR(st.st_mode)   ? 'd'
                      : S_ISREG(st.st_mode) ? 'f'
                      : S_ISLNK(st.st_mode) ? 'l'
                                            : '?';
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    lines.push_back(std::string(1, kind) + " " + mode + " " +
                    fs::relative(entry.path(), root).generic_string());
  }
  // By path, not by the line: the kind and mode lead the line.
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return a.substr(7) < b.substr(7); });
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// Every table of the SQLite file, in name order: its columns, then its rows
// in rowid order, values joined by " | ", NULL as NULL.
std::string DumpDatabase(const std::string& file) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(raw);
    return "cannot open " + file + "\n";
  }
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  auto query = [&](const std::string& sql, bool header, std::string& out) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      out += std::string("error: ") + sqlite3_errmsg(db.get()) + "\n";
      return std::vector<std::string>{};
    }
    std::vector<std::string> firstColumn;
    const int columns = sqlite3_column_count(stmt);
    if (header) {
      for (int i = 0; i < columns; ++i)
        out += (i ? " | " : "") + std::string(sqlite3_column_name(stmt, i));
      out += "\n";
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int i = 0; i < columns; ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        const std::string value = sqlite3_column_type(stmt, i) == SQLITE_NULL
                                      ? "NULL"
                                      : std::string(text, sqlite3_column_bytes(stmt, i));
        if (i == 0) firstColumn.push_back(value);
        out += (i ? " | " : "") + value;
      }
      out += "\n";
    }
    sqlite3_finalize(stmt);
    return firstColumn;
  };
  std::string names;
  const auto tables =
      query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", false, names);
  std::string out;
  for (const auto& table : tables) {
    out += "-- " + table + "\n";
    std::string quoted = table;
    ReplaceAll(quoted, "\"", "\"\"");
    query("SELECT * FROM \"" + quoted + "\" ORDER BY rowid", true, out);
  }
  return out;
}

// The SHA-256 of a file as sha256sum prints it; empty when it cannot run.
std::string Sha256Of(const std::string& path) {
  std::string out;
  if (FILE* pipe = ::popen(("sha256sum -- " + ShellQuoted(path)).c_str(), "r")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    ::pclose(pipe);
  }
  return out.substr(0, std::min<std::size_t>(out.find(' '), 64));
}

// What varies between runs and machines, replaced as the comment at the top
// says; every other character is kept.
std::string Normalised(std::string text, const std::string& root,
                       const std::map<std::string, std::string>& knownDigests) {
  ReplaceAll(text, root, "<DIR>");
  text = std::regex_replace(text, std::regex("Windows操作系统运行了[0-9]+时[0-9]+分[0-9]+秒"),
                            "Windows操作系统运行了<uptime>");
  text = std::regex_replace(text, std::regex("计算机空闲了[0-9]+时[0-9]+分[0-9]+秒"),
                            "计算机空闲了<idle>");
  std::string out;
  const std::regex digest("\\b[0-9a-f]{64}\\b");
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), digest), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    const auto known = knownDigests.find(it->str());
    out += known != knownDigests.end() ? "<sha256 of " + known->second + ">" : "<sha256>";
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  // A backup-digest row whose content is not a sample file's is a SQL backup:
  // the size of its archive varies with the path inside it.
  return std::regex_replace(out,
                            std::regex("\\| <sha256> \\| ([0-9]+) \\| <sha256> \\| [0-9]+ \\|"),
                            "| <sha256> | $1 | <sha256> | <bytes> |");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The lines only one side has ("-N: golden line N", "+N: this run's line N"),
// by the longest common subsequence; at most `limit` of them.
std::string LineDiff(const std::string& expected, const std::string& actual,
                     std::size_t limit = 40) {
  const auto a = Lines(expected), b = Lines(actual);
  std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      common[i][j] =
          a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::string out;
  std::size_t shown = 0, i = 0, j = 0;
  while ((i < a.size() || j < b.size()) && shown < limit) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      ++i, ++j;
    } else if (j == b.size() || (i < a.size() && common[i + 1][j] >= common[i][j + 1])) {
      out += "-" + std::to_string(i + 1) + ": " + a[i] + "\n", ++i, ++shown;
    } else {
      out += "+" + std::to_string(j + 1) + ": " + b[j] + "\n", ++j, ++shown;
    }
  }
  if (shown == limit) out += "...\n";
  return out;
}

TEST(GoldenTest, DemoRunOfBothEditionsIsUnchanged) {
  const auto library = FakeTimeLibrary();
  if (!library) VELTORA_SKIP_OR_FAIL("libfaketime is not installed (package faketime)");
  const auto sinceFrozen = std::chrono::system_clock::now().time_since_epoch() - kFrozenClockUtc;
  ASSERT_LT(std::chrono::abs(sinceFrozen), kRunLogMaxAge)
      << "the frozen clock " << kFrozenClock
      << " is too far from today: the run log would be deleted as too old. Move kFrozenClock "
         "(and kFrozenClockUtc) near today and regenerate the golden file.";

  TempDir dir;
  const std::string root = dir / "demo";
  // SQL Server known to the service manager and stopped: the SQL edition's
  // listing and run each ask for its start.
  testing::FakeSystemctl systemctl;
  systemctl.SetUnit("mssql-server", "inactive", "running", "SQL Server Database Engine");
  const std::vector<std::string> environment = {
      "PATH=" + systemctl.searchPath(),
      std::string("TZ=") + kTimeZone,
      "LC_ALL=C.UTF-8",
      "LD_PRELOAD=" + *library,
      std::string("FAKETIME=") + kFrozenClock,
      "FAKETIME_DONT_FAKE_MONOTONIC=1",
      "NO_FAKE_STAT=1",
  };
  const Outcome run = RunProcess({std::string(VELTORA_BIN_DIR) + "/veltora-cli", "demo", root},
                                 environment, dir.str());
  ASSERT_TRUE(fs::is_directory(root)) << run.out << run.err;

  std::map<std::string, std::string> accountFiles;
  for (const auto& entry : fs::directory_iterator(root + "/accounts"))
    accountFiles[Sha256Of(entry.path().string())] = "accounts/" + entry.path().filename().string();
  ASSERT_EQ(accountFiles.count(""), 0u) << "sha256sum did not run";

  // In this order: reading the settings database leaves files beside it.
  std::string text = "# veltora-cli demo under a clock frozen at " + std::string(kFrozenClock) +
                     " (TZ " + kTimeZone + "); made by tests/cli/golden_test.cpp\n";
  text += "== exit code ==\n";
  text += run.exitCode ? std::to_string(*run.exitCode) : "none: killed or ended by a signal";
  text += "\n== standard output ==\n" + Visible(run.out);
  text += "== standard error ==\n" + Visible(run.err);
  text += "== systemctl calls ==\n";
  for (const auto& call : systemctl.Calls()) text += Visible(call + "\n");
  text += "== app/程序运行日志.txt ==\n" + Visible(ReadFile(root + "/app/程序运行日志.txt"));
  text += "== files ==\n" + Visible(Tree(root));
  text += "== app/Setlog.dll ==\n" + Visible(DumpDatabase(root + "/app/Setlog.dll"));
  const std::string actual = Normalised(text, root, accountFiles);

  const char* update = std::getenv("VELTORA_GOLDEN_UPDATE");
  if (update != nullptr && std::string(update) == "1") {
    fs::create_directories(fs::path(kGoldenFile).parent_path());
    WriteFile(kGoldenFile, actual);
    std::cout << "wrote " << kGoldenFile << "\n";
    return;
  }
  ASSERT_TRUE(fs::exists(kGoldenFile))
      << kGoldenFile << " is missing; make it with VELTORA_GOLDEN_UPDATE=1";
  const std::string expected = ReadFile(kGoldenFile);
  if (expected != actual) {
    const std::string actualFile = fs::absolute("golden_demo_run.actual.txt").string();
    WriteFile(actualFile, actual);
    ADD_FAILURE() << "the run differs from the golden file (- golden, + this run):\n"
                  << LineDiff(expected, actual) << "compare: diff -u " << kGoldenFile << " "
                  << actualFile
                  << "\nIf the change is meant, regenerate it with VELTORA_GOLDEN_UPDATE=1 and "
                     "review its diff.";
  }
}

}  // namespace
}  // namespace veltora
