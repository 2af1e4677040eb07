#pragma once

#include "netfilter/entry/VnetfExports.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/socket.h>

// What WSPSend does with an outgoing request.
namespace netfilter {

// The parts of a request the checks need.
struct AnalysedRequest {
    std::string host;         // as it came, for the address
    std::string address;      // protocol "://" host path document
    std::string fullAddress;  // the address with the query as it came
    std::string decodedQuery; // URL-decoded, lower case
    std::string extension;    // of the document, from its last dot, upper case
};

// The request in data when it is a GET or POST; the host comes from the
// target or else from a complete "Host:" line.
bool AnalyseRequest(std::string_view data, AnalysedRequest& request);

// Sets the socket's state for the request in the first buffer. peer: the
// address the socket is connected to, when the provider gave it (null
// otherwise).
void FilterSend(SocketFilterContext& context, const WSABUF& buffer, const sockaddr* peer);

} // namespace netfilter
