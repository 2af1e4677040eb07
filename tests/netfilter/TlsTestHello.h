#pragma once

#include <cstddef>
#include <string>
#include <vector>

// TLS ClientHello bytes for the filter's tests, laid out as RFC 8446 gives
// them: one handshake message cut into records of at most recordSize bytes.
namespace netfilter::testing_support {

struct HelloShape {
    std::string serverName; // empty: no server_name extension
    std::size_t recordSize = 16384;
    bool extensionBeforeName = true; // a supported_versions extension first
};

std::string ClientHello(const HelloShape& shape);

} // namespace netfilter::testing_support
