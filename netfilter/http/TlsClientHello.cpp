#include "netfilter/http/TlsClientHello.h"

#include <cstdint>
#include <optional>

namespace netfilter {
namespace {

constexpr std::uint8_t kHandshakeRecord = 0x16;
constexpr std::uint8_t kClientHello = 0x01;
constexpr std::size_t kRecordHeader = 5;
constexpr std::size_t kMessageHeader = 4;
// A record holds at most 2^14 bytes of plaintext (RFC 8446, 5.1).
constexpr std::size_t kLongestRecord = 16384;
constexpr std::uint16_t kServerNameExtension = 0;
constexpr std::uint8_t kHostName = 0;

// Reads big-endian fields front to back; every read fails once one has
// run past the end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::size_t> Number(std::size_t width) {
        if (bytes_.size() - pos_ < width)
            return std::nullopt;
        std::size_t value = 0;
        for (std::size_t i = 0; i < width; ++i)
            value = value << 8 | static_cast<std::uint8_t>(bytes_[pos_++]);
        return value;
    }
    // A field of length given by its lengthWidth-byte prefix.
    std::optional<std::string_view> Field(std::size_t lengthWidth) {
        auto length = Number(lengthWidth);
        if (!length || bytes_.size() - pos_ < *length)
            return std::nullopt;
        std::string_view field = bytes_.substr(pos_, *length);
        pos_ += *length;
        return field;
    }
    bool Skip(std::size_t count) {
        if (bytes_.size() - pos_ < count)
            return false;
        pos_ += count;
        return true;
    }
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// The bytes begin a handshake record header, or are the start of one: a
// ClientHello may come a byte at a time.
bool StartsHandshakeRecord(std::string_view data) {
    return !data.empty() && static_cast<std::uint8_t>(data[0]) == kHandshakeRecord &&
           (data.size() < 2 || data[1] == 0x03) &&
           (data.size() < 3 || static_cast<std::uint8_t>(data[2]) <= 0x04);
}

// The first handshake message is whole in the gathered bytes.
bool MessageGathered(std::string_view handshake) {
    if (handshake.size() < kMessageHeader)
        return false;
    std::size_t length = static_cast<std::uint8_t>(handshake[1]) << 16 |
                         static_cast<std::uint8_t>(handshake[2]) << 8 |
                         static_cast<std::uint8_t>(handshake[3]);
    return handshake.size() >= kMessageHeader + length;
}

// The handshake bytes of the consecutive handshake records at the start of
// data, until the first message is whole or the data ends (at most limit
// bytes); false when a record before that is not a handshake record.
bool GatherHandshake(std::string_view data, std::size_t limit, std::string& handshake) {
    for (std::size_t pos = 0;
         pos < data.size() && handshake.size() < limit && !MessageGathered(handshake);) {
        std::string_view header = data.substr(pos, kRecordHeader);
        if (header.size() < kRecordHeader)
            return StartsHandshakeRecord(header) || header.size() < 3;
        if (!StartsHandshakeRecord(header))
            return false;
        std::size_t length =
            static_cast<std::uint8_t>(header[3]) << 8 | static_cast<std::uint8_t>(header[4]);
        if (length == 0 || length > kLongestRecord)
            return false;
        handshake.append(data.substr(pos + kRecordHeader, length));
        pos += kRecordHeader + length;
    }
    return true;
}

// The host name of a server_name extension's body; nullopt when malformed.
std::optional<std::string> HostNameOf(std::string_view extension) {
    Reader reader(extension);
    auto list = reader.Field(2);
    if (!list || !reader.AtEnd())
        return std::nullopt;
    Reader entries(*list);
    while (!entries.AtEnd()) {
        auto type = entries.Number(1);
        auto name = entries.Field(2);
        if (!type || !name)
            return std::nullopt;
        if (*type == kHostName)
            return std::string(*name);
    }
    return std::string();
}

// The body of a ClientHello (RFC 8446, 4.1.2; earlier versions alike).
ClientHelloRead ReadBody(std::string_view body, std::string& serverName) {
    Reader reader(body);
    if (!reader.Skip(2 + 32) || !reader.Field(1) || !reader.Field(2) || !reader.Field(1))
        return ClientHelloRead::Malformed;
    if (reader.AtEnd())
        return ClientHelloRead::Complete; // no extensions at all
    auto extensions = reader.Field(2);
    if (!extensions || !reader.AtEnd())
        return ClientHelloRead::Malformed;
    Reader list(*extensions);
    while (!list.AtEnd()) {
        auto type = list.Number(2);
        auto data = list.Field(2);
        if (!type || !data)
            return ClientHelloRead::Malformed;
        if (*type == kServerNameExtension) {
            auto name = HostNameOf(*data);
            if (!name)
                return ClientHelloRead::Malformed;
            serverName = *name;
        }
    }
    return ClientHelloRead::Complete;
}

} // namespace

ClientHelloRead ReadClientHello(std::string_view data, std::string& serverName) {
    serverName.clear();
    if (!StartsHandshakeRecord(data))
        return ClientHelloRead::NotClientHello;
    std::string handshake;
    if (!GatherHandshake(data, kClientHelloLimit + kMessageHeader, handshake))
        return ClientHelloRead::Malformed;
    if (handshake.empty())
        return ClientHelloRead::Incomplete;
    if (static_cast<std::uint8_t>(handshake[0]) != kClientHello)
        return ClientHelloRead::NotClientHello;
    Reader header(handshake);
    header.Skip(1);
    auto length = header.Number(3);
    if (!length)
        return ClientHelloRead::Incomplete;
    if (*length > kClientHelloLimit)
        return ClientHelloRead::Malformed;
    if (handshake.size() < kMessageHeader + *length)
        return ClientHelloRead::Incomplete;
    return ReadBody(std::string_view(handshake).substr(kMessageHeader, *length), serverName);
}

} // namespace netfilter
