#include "foundation/core/PostedVisit.h"

#include <cstddef>

namespace foundation {
namespace {

constexpr std::size_t kTextLimit = 255;

void AppendText(std::string& payload, std::string_view text) {
    text = text.substr(0, kTextLimit);
    payload.push_back(static_cast<char>(text.size()));
    payload.append(text);
}

// Takes one text off the front of payload; nullopt when it runs past the end.
std::optional<std::string> TakeText(std::string_view& payload) {
    if (payload.empty())
        return std::nullopt;
    std::size_t length = static_cast<unsigned char>(payload.front());
    if (payload.size() - 1 < length)
        return std::nullopt;
    std::string text(payload.substr(1, length));
    payload.remove_prefix(1 + length);
    return text;
}

} // namespace

std::string EncodePostedVisit(std::string_view Category, std::string_view Address) {
    std::string payload;
    AppendText(payload, Category);
    AppendText(payload, Address);
    return payload;
}

std::optional<TPostedVisit> DecodePostedVisit(std::string_view Payload) {
    auto category = TakeText(Payload);
    auto address = category ? TakeText(Payload) : std::nullopt;
    if (!address || !Payload.empty())
        return std::nullopt;
    return TPostedVisit{std::move(*category), std::move(*address)};
}

} // namespace foundation
