/*
 * Builds a TLS ClientHello as raw bytes. Big writes a value big-endian in a fixed width, Prefixed
 * puts a length of that width before a body, and Extension adds a two-byte type in front.
 * ClientHello assembles the extensions, the hello body and the handshake header, then cuts the
 * message into handshake records.
 */
#include "tests/netfilter/TlsTestHello.h"

#include <algorithm>

namespace netfilter::testing_support {
namespace {

// Only the low width bytes are kept, most significant first: Big(0x0102, 3) gives 00 01 02.
std::string Big(std::size_t value, std::size_t width) {
    std::string bytes;
    for (std::size_t i = width; i > 0; --i)
        bytes += static_cast<char>((value >> (8 * (i - 1))) & 0xFF);
    return bytes;
}

std::string Prefixed(const std::string& body, std::size_t width) {
    return Big(body.size(), width) + body;
}

std::string Extension(unsigned type, const std::string& body) {
    return Big(type, 2) + Prefixed(body, 2);
}

} // namespace

std::string ClientHello(const HelloShape& shape) {
    std::string extensions;
    // A supported_versions extension before server_name makes a parser skip an extension to reach
    // the name.
    if (shape.extensionBeforeName)
        extensions += Extension(0x002b, Prefixed("\x03\x04\x03\x03", 1));
    if (!shape.serverName.empty())
        extensions +=
            Extension(0x0000, Prefixed(std::string(1, '\0') + Prefixed(shape.serverName, 2), 2));
    extensions += Extension(0x000a, Prefixed(std::string("\x00\x1d", 2), 2));
    std::string body = std::string("\x03\x03", 2) + std::string(32, '\x5a') +
                       Prefixed(std::string(32, '\x11'), 1) +
                       Prefixed(std::string("\x13\x01\x13\x02", 4), 2) +
                       Prefixed(std::string(1, '\0'), 1) + Prefixed(extensions, 2);
    std::string message = "\x01" + Prefixed(body, 3);
    std::string records;
    // Each record carries at most recordSize bytes, so a 600-byte message with recordSize 256
    // becomes records of 256, 256 and 88 bytes.
    for (std::size_t at = 0; at < message.size(); at += shape.recordSize) {
        std::string fragment = message.substr(at, shape.recordSize);
        records += std::string("\x16\x03\x01", 3) + Prefixed(fragment, 2);
    }
    return records;
}

} // namespace netfilter::testing_support
