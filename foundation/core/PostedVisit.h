#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The payload of acPostURLToLog: the category letters, then the full
// address, each as a length byte followed by that many Windows-1250 bytes
// (255 at most, as the shared block's texts). The visit number travels in
// lParam.
struct TPostedVisit {
    std::string Category;
    std::string Address;
};

// Longer texts are cut to 255 bytes, as the shared block cuts them.
std::string EncodePostedVisit(std::string_view Category, std::string_view Address);
// Any process may post: nullopt unless the payload is exactly two such
// texts.
std::optional<TPostedVisit> DecodePostedVisit(std::string_view Payload);

} // namespace foundation
