#pragma once

#include "agent/update/UpdateHost.h"
#include "platform/db/Database.h"
#include "tests/common/FileText.h"
#include "tests/common/SigningKey.h"
#include "tests/common/TestSandbox.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace update_tests {

using testing_support::ReadFile;
using testing_support::WriteFile;

using testing_support::SigningKey;

// A sandboxed installation: the shipped database copied into DB/, an Updates
// folder with an empty "update.log", the update key in the settings.
// The fields of one table row, as UrlRow and LastVersionRow read them.
using Row = std::vector<std::string>;

class InstallationTest : public ::testing::Test {
protected:
    InstallationTest();

    agent::UpdateHost Host();
    // A row of table url, or nullopt; values host, path, document, category, allow.
    std::vector<std::string> UrlRow(const std::string& host, const std::string& path = "",
                                    const std::string& document = "");
    // The last row of table version: num, success ("True"/"False"), log.
    std::vector<std::string> LastVersionRow();
    int VersionRowCount();

    // Writes an Updates file and, when signed, its signature.
    std::string UpdateFile(const std::string& name, const std::string& content, bool sign = true);
    void WriteUpdateList(const std::vector<std::string>& paths);

    testing_support::TestSandbox sandbox;
    std::string installDir = sandbox.InstallDir();
    std::string updatesDir = installDir + "Updates/";
    SigningKey key;
    std::unique_ptr<platform::db::Database> database;
    agent::TDatabaseLock databaseLock;
};

// The updater's window in a process of its own, recording progress messages.
class ProgressReceiver {
public:
    explicit ProgressReceiver(const std::string& logFile);
    ~ProgressReceiver();
    ProgressReceiver(const ProgressReceiver&) = delete;
    ProgressReceiver& operator=(const ProgressReceiver&) = delete;

    std::uint32_t Window() const { return hwnd_; }
    // (wParam, lParam) of each message, in arrival order.
    std::vector<std::pair<std::uint32_t, std::int32_t>> Messages() const;

private:
    std::string logFile_;
    pid_t pid_ = -1;
    std::uint32_t hwnd_ = 0;
};

} // namespace update_tests
