#pragma once

#include "foundation/core/SharedBlock.h"
#include "netfilter/entry/VnetfExports.h"
#include "tests/common/TestSandbox.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace netfilter::testing_support {

// "words.tmp" lines as the agent writes them, with the installation's key.
std::string EncodeWordRow(const std::string& row);
std::string WordFile(const std::vector<std::string>& rows);

// A socket's receive buffer.
struct ReceiveBuffer {
    explicit ReceiveBuffer(std::size_t capacity) : bytes(capacity, '\0') {
        wsabuf = {static_cast<std::uint32_t>(capacity), bytes.data()};
    }
    // Puts received bytes behind `room` bytes at the start and returns their
    // count (as many as fit).
    std::int32_t Receive(const std::string& data, std::int32_t room = 0);
    // WSPRecvCheck after a Receive, with the second buffer that tells where
    // the received bytes lie when there was a room.
    void Check(SocketFilterContext& context, std::int32_t room, std::int32_t& count);
    std::string Text(std::int32_t count) const { return bytes.substr(0, count); }

    std::string bytes;
    WSABUF wsabuf;
};

// A sandboxed installation (registry, settings, Data/ templates, DB/) in
// which the filter's code runs inside the test process.
class FilterFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    foundation::SharedBlock& Block() { return *foundation::Shared(); }
    // The block with a child logged in: id 7, "Ala", all categories blocked.
    void LogInChild();
    void ExceedTime();

    // peer: the address the provider gives with a connection's first bytes.
    void Send(SocketFilterContext& context, const std::string& request,
              const sockaddr* peer = nullptr);
    // One receive as the provider does it: WSPRecv, then WSPRecvCheck when the
    // network delivered data. Returns what the program gets; 'eof' when the
    // filter reports end of data.
    std::string Receive(SocketFilterContext& context, ReceiveBuffer& buffer,
                        const std::string& network, bool* eof = nullptr);

    std::string ReadInstallFile(const std::string& relative) const;
    std::vector<std::string> MessageBoxCaptions() const;

    ::testing_support::TestSandbox sandbox;
    std::string install;
    std::string boxLog;
};

// The fixture with the real load work and an agent over the real channel: the
// test agent program, installed as the agent, answering from a table.
class AgentFixture : public FilterFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the agent's answers; call before Attach.
    void SetAgentTable(const std::vector<std::string>& lines);
    // The load work: starts the agent through the channel like a host would.
    void Attach();
    // Commands the agent received, as "<command> <lParam> <FParam> <FParam1>|<FParam2>",
    // this thread's posts included.
    std::vector<std::string> AgentCommands() const;
    // Returns once the agent has handled what this thread posted.
    void SettlePosts() const;
    std::vector<std::string> AgentLog() const;
    void StopAgent();

    std::string tableFile;
    std::string logFile;
    bool attached = false;
};

} // namespace netfilter::testing_support
