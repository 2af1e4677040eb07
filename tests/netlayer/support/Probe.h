#pragma once

#include "tests/netlayer/support/LoopbackServer.h"
#include "tests/netlayer/support/RunProgram.h"

#include <ostream>
#include <string>
#include <vector>

// What the provider's tests share: a server answer, two requests, the probe
// client and the shape of a block page.
namespace netlayer_test {

inline const std::string kServerMarker = "SERVER-BODY-MARKER";

// Long enough to need many receives with every buffer size of the tests.
std::string ServerResponse();

inline const std::string kGetRequest = "GET /index.html HTTP/1.1\r\n"
                                       "Host: www.example.test\r\n"
                                       "User-Agent: netlayer-probe\r\nAccept: */*\r\n\r\n";
inline const std::string kHeadRequest = "HEAD /index.html HTTP/1.1\r\n"
                                        "Host: www.example.test\r\n"
                                        "User-Agent: netlayer-probe\r\nAccept: */*\r\n\r\n";

struct ReceiveCase {
    const char* sendCall;
    const char* receiveCall;
    int buffer;
};

std::ostream& operator<<(std::ostream& out, const ReceiveCase& c);

// Every send call, every receive and waiting call, buffers from 1 byte up.
extern const std::vector<ReceiveCase> kReceiveCases;

// netlayer-probe-client run with LD_PRELOAD=provider.
ProgramRun RunProbe(const std::string& provider, const std::vector<std::string>& args);

std::vector<std::string> ProbeArgs(const LoopbackServer& server, const ReceiveCase& c,
                                   const std::string& request);

// A block page as the filter hands it out: its own HTTP head, a body of
// exactly the announced length, and nothing of the server's answer.
void ExpectWholeBlockPage(const std::string& answer);

} // namespace netlayer_test
