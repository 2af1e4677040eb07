#include "tests/e2e/WebPages.h"

#include "tests/common/ContentCodings.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace e2e::pages {

std::string Paragraphs(const std::string& topic, std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "<p>Akapit " + std::to_string(i) + " o tym: " + topic + ", ogrod i rosliny.</p>\n";
    return text;
}

std::string NoisyParagraphs(std::size_t size) {
    std::string text;
    std::uint32_t state = 1;
    for (int i = 0; text.size() < size; ++i) {
        text += "<p>Akapit " + std::to_string(i) + ":";
        for (int number = 0; number < 8; ++number) {
            state = state * 1103515245u + 12345u;
            text += " " + std::to_string(state);
        }
        text += "</p>\n";
    }
    return text;
}

std::size_t ExpectCutPage(const std::string& got, const std::string& original,
                          const std::string& notice) {
    if (got.size() < notice.size()) {
        ADD_FAILURE() << "shorter than the notice: " << got.size() << " bytes";
        return 0;
    }
    std::size_t kept = got.size() - notice.size();
    EXPECT_EQ(got.substr(kept), notice) << "the notice ends the page";
    EXPECT_EQ(got.substr(0, kept), original.substr(0, kept));
    return kept;
}

std::string ClosedAnswer(const std::string& type, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

std::string LengthHead(const std::string& body, const std::string& headers) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

std::string WithLength(const std::string& body, const std::string& headers) {
    return LengthHead(body, headers) + body;
}

PacedServer::Pieces Paced(const std::string& head, const std::vector<std::string>& parts) {
    PacedServer::Pieces pieces(parts.begin(), parts.end());
    pieces.front().insert(0, head);
    return pieces;
}

PacedServer::Pieces ChunkedPaced(const std::vector<std::string>& parts,
                                 const std::string& headers) {
    PacedServer::Pieces pieces;
    for (const std::string& part : parts) {
        std::string chunk = testing_support::Chunked(part, part.size());
        pieces.push_back(chunk.substr(0, chunk.size() - 5)); // without the last chunk
    }
    pieces.front().insert(0, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" + headers +
                                 "Transfer-Encoding: chunked\r\n\r\n");
    pieces.back() += "0\r\n\r\n";
    return pieces;
}

} // namespace e2e::pages
