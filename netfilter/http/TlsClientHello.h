#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The server name a TLS client sends in the clear: the server_name
// extension of its ClientHello, the first handshake message of the
// connection. The message may span several TLS records and several sends.
namespace netfilter {

enum class ClientHelloRead {
    NotClientHello, // the bytes do not begin with a TLS handshake record
    Incomplete,     // a ClientHello begins, but the bytes end before it does
    Malformed,      // a handshake record that holds no well-formed ClientHello
    Complete,       // a whole ClientHello; the server name, when it has one, was read
};

// A ClientHello larger than this is not taken for one.
inline constexpr std::size_t kClientHelloLimit = 64 * 1024;

// Reads the ClientHello at the start of data; serverName is the host_name
// entry of its server_name extension as sent, empty when it has none.
ClientHelloRead ReadClientHello(std::string_view data, std::string& serverName);

} // namespace netfilter
