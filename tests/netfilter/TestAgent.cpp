// A tray agent for the filter's tests: registers the agent window over the real
// channel and answers each command from a table the test writes.
//
// $VNETF_TEST_AGENT_TABLE: one answer per line, "<command> key=value ...";
// the first line of the command whose "match" (if any) begins FParam1 is used.
//   result=N   FResult            reply=0     no 7427 (a failed request)
//   param2=T   FParam2            user=N name=T parent=0|1 restr=T exe=0|1 doc=0|1
//   words=PATH copy PATH to <install>/Data/words.tmp
//   minutes=N  FDayMinutes        die=1       exit at once, without an answer
//   wnd=N      FAgentWnd
// Command 21 is posted: it is logged from its payload, "21 <visit> 0
// <address>|<category>", and leaves the block alone.
// Commands without a line get FResult 0 and 7427 (posted commands need none);
// command 0 also publishes the window in FAgentWnd. A second start ends at once.
// $VNETF_TEST_AGENT_LOG: one line per command, "<command> <lParam> <FParam>
// <FParam1>|<FParam2>", and at start "start LD_PRELOAD=<value or ->".
// kTestAgentSettle is logged as "settled <lParam>".
#include "foundation/core/AgentChannel.h"
#include "foundation/core/InstallPath.h"
#include "foundation/core/PostedVisit.h"
#include "foundation/core/SharedBlock.h"
#include "platform/ipc/WindowMessages.h"
#include "tests/netfilter/TestAgentProtocol.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Answer = std::map<std::string, std::string>;

struct TableLine {
    int command;
    Answer answer;
};

std::vector<TableLine> ReadTable() {
    std::vector<TableLine> table;
    const char* path = std::getenv("VNETF_TEST_AGENT_TABLE");
    std::ifstream file(path ? path : "");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        TableLine entry{-1, {}};
        std::string word;
        if (!(words >> entry.command)) {
            continue;
        }
        while (words >> word) {
            std::size_t eq = word.find('=');
            entry.answer[word.substr(0, eq)] = eq == std::string::npos ? "" : word.substr(eq + 1);
        }
        table.push_back(entry);
    }
    return table;
}

void Log(const std::string& text) {
    const char* path = std::getenv("VNETF_TEST_AGENT_LOG");
    std::ofstream(path ? path : "/dev/null", std::ios::app) << text << "\n";
}

const Answer* FindAnswer(int command, const std::string& param1) {
    static const std::vector<TableLine> table = ReadTable();
    for (const TableLine& entry : table) {
        auto match = entry.answer.find("match");
        if (entry.command == command &&
            (match == entry.answer.end() || param1.rfind(match->second, 0) == 0)) {
            return &entry.answer;
        }
    }
    return nullptr;
}

void ApplyUser(foundation::SharedBlock& block, const Answer& answer) {
    auto has = [&](const char* key) { return answer.count(key) != 0; };
    if (has("user")) {
        block.FUserId = std::stoi(answer.at("user"));
    }
    if (has("name")) {
        block.FUserName.Set(answer.at("name"));
    }
    if (has("parent")) {
        block.FIsParent = answer.at("parent") == "1";
    }
    if (has("restr")) {
        block.FContentRestr.Set(answer.at("restr"));
    }
    if (has("exe")) {
        block.FExeBlocking = answer.at("exe") == "1";
    }
    if (has("doc")) {
        block.FDocBlocking = answer.at("doc") == "1";
    }
    if (has("minutes")) {
        block.FDayMinutes = std::stoi(answer.at("minutes"));
    }
    if (has("wnd")) {
        block.FAgentWnd = static_cast<foundation::WindowHandle>(std::stoul(answer.at("wnd")));
    }
}

std::int32_t Handle(std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
    foundation::SharedBlock& block = *foundation::Shared();
    if (msg == netfilter::testing_support::kTestAgentSettle) {
        Log("settled " + std::to_string(lParam));
        return 0;
    }
    if (msg != foundation::WM_FONTCHANGE) {
        return 0;
    }
    block.FResult = 0;
    if (foundation::LOWORD(wParam) != foundation::AgentRequest) {
        return 0;
    }
    int command = foundation::HIWORD(wParam) & foundation::kCommandMask;
    if (command == foundation::acPostURLToLog) {
        // Posted: the texts come with the message, none from the block.
        auto visit = foundation::DecodePostedVisit(platform::ipc::CurrentPayload());
        Log(std::to_string(command) + " " + std::to_string(lParam) + " 0 " +
            (visit ? visit->Address + "|" + visit->Category : std::string("refused")));
        return 0;
    }
    std::string param1 = block.FParam1.Get();
    Log(std::to_string(command) + " " + std::to_string(lParam) + " " +
        std::to_string(block.FParam) + " " + param1 + "|" + block.FParam2.Get());
    if (command == foundation::acHandshake) {
        block.FAgentWnd = platform::ipc::FindWindow(foundation::kAgentWindowClass,
                                                    foundation::kAgentWindowCaption);
    }
    const Answer* answer = FindAnswer(command, param1);
    if (!answer) {
        return foundation::AgentReplyHandled;
    }
    if (answer->count("die")) {
        std::_Exit(3);
    }
    ApplyUser(block, *answer);
    if (answer->count("words")) {
        std::filesystem::copy_file(answer->at("words"), foundation::InstallDir() + "Data/words.tmp",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    if (answer->count("param2")) {
        block.FParam2.Set(answer->at("param2"));
    }
    if (answer->count("result")) {
        block.FResult = std::stoi(answer->at("result"));
    }
    return answer->count("reply") && answer->at("reply") == "0" ? 0 : foundation::AgentReplyHandled;
}

} // namespace

int main() {
    const char* preload = std::getenv("LD_PRELOAD");
    Log(std::string("start LD_PRELOAD=") + (preload ? preload : "-"));
    foundation::OpenSharedBlock();
    // One agent per session, as the real one: a second start only ends.
    if (platform::ipc::FindWindow(foundation::kAgentWindowClass, foundation::kAgentWindowCaption) !=
        0) {
        Log("second");
        return 0;
    }
    platform::ipc::HWND wnd = platform::ipc::CreateWindow(
        foundation::kAgentWindowClass, foundation::kAgentWindowCaption, 0,
        [](platform::ipc::HWND, std::uint32_t msg, std::uint32_t wParam, std::int32_t lParam) {
            return Handle(msg, wParam, lParam);
        });
    if (wnd == 0) {
        return 1;
    }
    foundation::Shared()->FAgentWnd = wnd;
    Log("ready");
    return platform::ipc::RunMessageLoop();
}
