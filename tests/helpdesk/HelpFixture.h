#pragma once

#include "helpdesk/core/HelpDatabase.h"
#include "helpdesk/core/HelpSchema.h"
#include "tests/common/TestSandbox.h"

#include <memory>
#include <string>
#include <vector>

namespace helpdesk_test {

inline constexpr const char* kPassword = "Pergamin-Sowy3";

struct TopicRow {
    int id;
    int parent;
    std::string caption;
    std::string code;
};

// A sandbox with help database files made on demand and one data module.
class HelpFixture {
public:
    HelpFixture();

    // A new help database file in the sandbox with these topics.
    std::string MakeFile(const std::string& name, const std::vector<TopicRow>& topics = {});
    helpdesk::HelpDatabase& Module() { return *module_; }
    helpdesk::TAppInfo& AppInfo() { return appInfo_; }
    std::string Path(const std::string& name) const;

private:
    testing_support::TestSandbox sandbox_;
    helpdesk::TAppInfo appInfo_;
    std::unique_ptr<helpdesk::HelpDatabase> module_;
};

void AddTopics(platform::db::Database& db, const std::vector<TopicRow>& topics);

} // namespace helpdesk_test
