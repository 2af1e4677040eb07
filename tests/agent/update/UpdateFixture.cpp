/*
 * Builds a sandboxed installation for the update tests, plus a child process that stands in for a
 * progress window. The InstallationTest constructor does its setup in this order: it installs the
 * default settings, stores the test key's public half, copies the shipped database, creates the
 * Updates folder with an empty log, and finally opens the database. The row readers share that
 * open connection, and the file writers work in the Updates folder. Host hands the updater a
 * lambda and a pointer into the fixture, so a returned host is usable only while the fixture
 * lives. ProgressReceiver forks a helper, reads the window number it prints, and later parses the
 * messages the helper appends to its log file.
 */
#include "tests/agent/update/UpdateFixture.h"

#include "platform/db/Table.h"
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace update_tests {

namespace fs = std::filesystem;
using platform::db::Access;
using platform::db::Table;

InstallationTest::InstallationTest() {
    platform::InstallDefaultSettings(testing_support::SourcePath("data/settings/Settings.ini"),
                                     testing_support::SourcePath("data/settings/Secrets.ini"));
    // The updater checks signatures against this stored key, so files signed with `key` verify.
    // Tests that overwrite the value later see every signature fail.
    platform::RegistryKey::Open(platform::Hive::LocalMachine, platform::kSettingsKey,
                                platform::Access::ReadWrite, false)
        .WriteString("UpdatePublicKey", key.PublicHex());
    // A recursive copy, so the tests change only the sandbox's database and never the shipped one.
    fs::copy(VIGILOR_SHIPPED_DB, installDir + "DB", fs::copy_options::recursive);
    fs::create_directories(updatesDir);
    // The installer writes its log into this file. The test that removes it checks that an install
    // then fails without consuming anything.
    WriteFile(updatesDir + "update.log", "");
    // `value()` throws if the secret is missing, so construction fails instead of opening the
    // database without a password.
    database = std::make_unique<platform::db::Database>(
        installDir + "DB", platform::ReadInstallSecret("DatabasePassword").value());
    database->Connect();
}

agent::UpdateHost InstallationTest::Host() {
    agent::UpdateHost host;
    // The lambda captures `this`, so the returned reference points into this fixture.
    host.database = [this]() -> platform::db::Database& { return *database; };
    // This is a no-op because the constructor has already connected the database.
    host.waitDatabaseOpen = [] {};
    host.databaseLock = &databaseLock;
    host.updatesDir = updatesDir;
    host.installDir = installDir;
    return host;
}

std::vector<std::string> InstallationTest::UrlRow(const std::string& host, const std::string& path,
                                                  const std::string& document) {
    // The three values are looked up through index idxHost. An empty vector means no row matched,
    // which the tests check with `.empty()`.
    Table url(*database, "url", Access::ReadOnly);
    url.SetIndex("idxHost");
    if (!url.FindKey({host, path, document}))
        return {};
    std::vector<std::string> row;
    // The field order here is the order the tests' Row literals use. Read as strings, the boolean
    // `allow` comes back as "True" or "False".
    for (const char* field : {"host", "path", "document", "category", "allow"})
        row.push_back(url.FieldByName(field).AsString());
    return row;
}

std::vector<std::string> InstallationTest::LastVersionRow() {
    Table version(*database, "version", Access::ReadOnly);
    version.Last();
    return {version.FieldByName("num").AsString(), version.FieldByName("success").AsString(),
            version.FieldByName("log").AsString()};
}

int InstallationTest::VersionRowCount() {
    return database->TableRecordCount("version");
}

std::string InstallationTest::UpdateFile(const std::string& name, const std::string& content,
                                         bool sign) {
    const std::string path = updatesDir + name;
    WriteFile(path, content);
    if (sign)
        key.Sign(path);
    return path;
}

void InstallationTest::WriteUpdateList(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths)
        text += path + "\r\n";
    WriteFile(updatesDir + "update.lst", text);
}

ProgressReceiver::ProgressReceiver(const std::string& logFile) : logFile_(logFile) {
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe");
    const std::string program = testing_support::BuiltBinary("update_progress_receiver");
    // The child sends its stdout into the pipe and then execs the helper. Exit status 127 marks a
    // failed exec.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), logFile.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its copy of the write end. If the child exits without printing, fscanf
    // therefore sees end of file instead of blocking; it reads one unsigned window number.
    FILE* handle = ::fdopen(out[0], "r");
    if (!handle || std::fscanf(handle, "%u", &hwnd_) != 1)
        hwnd_ = 0;
    if (handle)
        std::fclose(handle);
    // Zero stands for "nothing was read", both from a failed fdopen and from a failed scan.
    if (hwnd_ == 0)
        throw std::runtime_error("the progress receiver did not register its window");
}

// Waiting after SIGTERM reaps the child, so each receiver leaves no zombie behind.
ProgressReceiver::~ProgressReceiver() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::vector<std::pair<std::uint32_t, std::int32_t>> ProgressReceiver::Messages() const {
    std::vector<std::pair<std::uint32_t, std::int32_t>> messages;
    std::ifstream in(logFile_);
    std::uint32_t wParam;
    std::int32_t lParam;
    // The log holds whitespace-separated pairs of numbers. Reading stops at end of file or at the
    // first token that is not a number, so each call returns what has been logged so far.
    while (in >> wParam >> lParam)
        messages.emplace_back(wParam, lParam);
    return messages;
}

} // namespace update_tests
