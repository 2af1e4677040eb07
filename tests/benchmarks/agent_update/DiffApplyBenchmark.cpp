// Applying a "url.dif" to the shipped address list as command 19 does: one
// key lookup and at most one posted change per line, progress per line.
#include "agent/update/QMDBDiffText.h"
#include "agent/update/UpdateInstaller.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "platform/ipc/WindowMessages.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::db::Access;
using platform::db::Database;
using platform::db::Table;

// Host names come from the index alone, so line i of a '+' file and seeded row i share a host; for
// example, i = 42 gives "strona-42.pl".
std::string HostOf(int i) {
    return "strona-" + std::to_string(i) + ".pl";
}

// The file opens with a header line naming the fields, then has one tab-separated, CRLF-ended line
// per index, each starting with the operation character. The trunc flag makes each call replace
// the file. Only the host differs between lines. Against seeded rows with category "P", a '~' line
// therefore carries a new category "S" and allow 1.
void WriteUrlDiff(const std::string& path, char operation, int lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "#\tfields\thost\tpath\tdocument\tcategory\tallow\r\n";
    for (int i = 0; i < lines; ++i)
        out << operation << '\t' << HostOf(i) << "\t/dzial/\tindex.html\tS\t1\r\n";
}

// The shipped list, and beside it a copy that already holds the rows the
// difference files name.
class Installation {
public:
    // Default settings are installed first because the database password is read from them. The
    // shipped list is then copied to "seeded", and `rows` rows are appended in one transaction.
    // With rows = 0 the seeded copy equals the shipped list.
    explicit Installation(int rows) {
        platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                         testing_support::SourcePath("data/settings/Secrets.ini"));
        password_ = platform::ReadInstallSecret("DatabasePassword").value();
        fs::copy(VIGILOR_SHIPPED_DB, Seeded(), fs::copy_options::recursive);
        Database database(Seeded(), password_);
        database.StartTransaction();
        {
            // The table sits in its own block so that it is destroyed before Commit runs.
            Table url(database, "url", Access::ReadWrite);
            for (int i = 0; i < rows; ++i) {
                url.Append();
                url.FieldByName("host").SetAsString(HostOf(i));
                url.FieldByName("path").SetAsString("/dzial/");
                url.FieldByName("document").SetAsString("index.html");
                url.FieldByName("category").SetAsString("P");
                url.Post();
            }
        }
        database.Commit();
    }

    // A fresh DB folder: the shipped list alone, or with the rows.
    std::unique_ptr<Database> FreshDatabase(bool seeded) {
        // Each call numbers a new folder (DB1, DB2, ...), so no iteration opens a database that an
        // earlier iteration changed.
        const std::string folder = sandbox_.Root() + "/DB" + std::to_string(++copies_);
        fs::copy(seeded ? Seeded() : std::string(VIGILOR_SHIPPED_DB), folder,
                 fs::copy_options::recursive);
        return std::make_unique<Database>(folder, password_);
    }

    std::string File(const std::string& name) const { return sandbox_.Root() + "/" + name; }

private:
    std::string Seeded() const { return sandbox_.Root() + "/seeded"; }

    testing_support::TestSandbox sandbox_;
    std::string password_;
    int copies_ = 0;
};

// The url table is ordered by idxHost so that DBDiffReadTextFindKey can look up each line's key.
// Execute reads the whole file, and the reader calls OnProgress as it goes.
void Apply(Database& database, const std::string& file, long& progressReports) {
    Table url(database, "url", Access::ReadWrite);
    url.SetIndex("idxHost");
    agent::TQMDBDiffReadText reader;
    reader.Dataset = &url;
    reader.FileName = file;
    reader.OnFindKey = agent::DBDiffReadTextFindKey;
    // The count of progress callbacks accumulates over every iteration. It is only handed to
    // DoNotOptimize, so the callback's work is kept.
    reader.OnProgress = [&progressReports](void*, int) { ++progressReports; };
    reader.Execute();
}

// range(0): the operation ('+' new rows, '~' changed rows, '-' deleted rows);
// range(1): lines of the file.
void BM_ApplyUrlDiff(benchmark::State& state) {
    const char operation = static_cast<char>(state.range(0));
    const int lines = static_cast<int>(state.range(1));
    // '+' starts from the shipped list, because its rows must be new. '~' and '-' need the rows
    // already present, so exactly `lines` rows are seeded, one per line of the file.
    Installation installation(operation == '+' ? 0 : lines);
    const std::string file = installation.File("url.dif");
    WriteUrlDiff(file, operation, lines);
    long progressReports = 0;
    for (auto _ : state) {
        // Copying the folder and connecting stay outside the timed part. Only Apply is measured.
        state.PauseTiming();
        auto database = installation.FreshDatabase(operation != '+');
        database->Connect();
        state.ResumeTiming();
        Apply(*database, file, progressReports);
    }
    state.SetLabel(std::string(1, operation));
    // The counter is lines times iterations, reported as a rate. For example, 100,000 lines
    // applied in 2 s gives 50,000 lines/s.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    benchmark::DoNotOptimize(progressReports);
}

// One iteration per case, because each run needs a freshly copied folder. The delete cases use
// smaller files.
BENCHMARK(BM_ApplyUrlDiff)
    ->Args({'+', 100000})
    ->Args({'~', 100000})
    ->Args({'-', 5000})
    ->Args({'-', 20000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The updater's window in a child process: answers every message at once.
class ProgressWindow {
public:
    // The constructor forks a child that creates a window whose procedure returns 0 to every
    // message. The child sends the handle back over a pipe, then stays in its message loop until
    // it is killed. If the parent gets a short read, the handle becomes 0.
    ProgressWindow() {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            auto hwnd = platform::ipc::CreateWindow(
                "TfrmUpdate", "aktualizacja", 0,
                [](platform::ipc::HWND, std::uint32_t, std::uint32_t, std::int32_t) { return 0; });
            // The handle crosses the pipe so that the parent can address a window owned by the
            // other process.
            [[maybe_unused]] auto written = ::write(out[1], &hwnd, sizeof hwnd);
            ::_exit(platform::ipc::RunMessageLoop());
        }
        ::close(out[1]);
        if (::read(out[0], &hwnd_, sizeof hwnd_) != sizeof hwnd_)
            hwnd_ = 0;
        ::close(out[0]);
    }
    // The child is stopped with SIGTERM and reaped, so no message loop outlives the benchmark.
    ~ProgressWindow() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint32_t Handle() const { return hwnd_; }

private:
    pid_t pid_ = -1;
    std::uint32_t hwnd_ = 0;
};

// Signs the file's exact bytes with a libsodium detached signature. The crypto_sign_BYTES raw
// bytes are written to path + ".sig".
void SignFile(const std::string& path, const unsigned char* secretKey) {
    std::string content = testing_support::ReadFile(path);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(content.data()),
                         content.size(), secretKey);
    std::ofstream(path + ".sig", std::ios::binary)
        .write(reinterpret_cast<char*>(signature), sizeof signature);
}

// The whole of command 19 for one signed 100,000-line "url.dif": signature,
// application and a progress message per line to the updater's window in
// another process.
void BM_InstallUrlDiff(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    Installation installation(0);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    // A fresh key pair is made for each run, so only files signed in this run verify.
    if (sodium_init() < 0 || crypto_sign_keypair(publicKey, secretKey) != 0)
        state.SkipWithError("libsodium");
    char publicHex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    // The public key is stored as hex: two characters per byte plus the terminating NUL. It goes
    // under UpdatePublicKey, where the installer's signature check can find it.
    sodium_bin2hex(publicHex, sizeof publicHex, publicKey, sizeof publicKey);
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                platform::Access::ReadWrite, false)
        .WriteString("UpdatePublicKey", publicHex);
    const std::string updates = installation.File("Updates/");
    fs::create_directories(updates);
    ProgressWindow window;
    agent::TDatabaseLock lock;

    for (auto _ : state) {
        state.PauseTiming();
        auto database = installation.FreshDatabase(false);
        database->Connect();
        // The file is rewritten and re-signed in every iteration, inside the paused part, so the
        // signature always matches the file being installed.
        WriteUrlDiff(updates + "url.dif", '+', lines);
        SignFile(updates + "url.dif", secretKey);
        // update.lst names the file by its full path, and update.log is emptied before each
        // install.
        std::ofstream(updates + "update.lst") << updates << "url.dif\r\n";
        std::ofstream(updates + "update.log", std::ios::trunc).flush();
        agent::UpdateHost host;
        // The host hands the installer this iteration's database. Opening the database needs no
        // wait here, so waitDatabaseOpen does nothing.
        host.database = [&database]() -> Database& { return *database; };
        host.waitDatabaseOpen = [] {};
        host.databaseLock = &lock;
        host.updatesDir = updates;
        host.installDir = installation.File("");
        agent::TUpdateInstaller installer(host);
        state.ResumeTiming();
        // Progress messages go to the window in the child process, so every line pays for a
        // message to another process.
        if (!installer.InstallUpdates(window.Handle(), false))
            state.SkipWithError("installation failed");
    }
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

BENCHMARK(BM_InstallUrlDiff)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
