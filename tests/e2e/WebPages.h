#pragma once

#include "tests/e2e/PacedServer.h"

#include <string>
#include <vector>

// Web pages for the whole-system tests, as a server sends them.
namespace e2e::pages {

// A listed word of category P (no flag) in the shipped database.
inline const std::string kListedWord = "pornografia";
// An address listed in category P of the shipped database, and one listed
// nowhere.
inline const std::string kBlockedHost = "rozbierane-czaty.net";
inline const std::string kSchoolHost = "www.szkola-przyklad.pl";
// An address listed nowhere that a parent's options allow or forbid.
inline const std::string kGamesHost = "gry-bez-konca.example.pl";
// A page with nothing listed, one with the listed word, and a program.
inline const std::string kLessonPage = "<html><body><p>Lekcje przyrody</p></body></html>\n";
inline const std::string kArticle =
    "<html><body><p>Tu pada slowo " + kListedWord + ".</p></body></html>\n";
inline const std::string kProgram(4096, 'M');

// More than the provider reads at once (256 KiB): whatever the timing, what
// comes before a listed word reaches the program before the word is read.
inline constexpr std::size_t kBeyondOneRead = 320 * 1024;
// Of NoisyParagraphs, so much that gzip still makes more than one read of it.
inline constexpr std::size_t kNoisyBeyondOneRead = 800 * 1024;

// Numbered paragraphs, one a line, up to about size bytes.
std::string Paragraphs(const std::string& topic, std::size_t size);
// Paragraphs of random digits, which compress poorly.
std::string NoisyParagraphs(std::size_t size);

// A whole answer of the given type that closes the connection.
std::string ClosedAnswer(const std::string& type, const std::string& body);

// The head of a kept-alive HTML answer with the length of body.
std::string LengthHead(const std::string& body, const std::string& headers = "");
std::string WithLength(const std::string& body, const std::string& headers = "");

// Checks a page the filter cut: the start of original, then notice to the
// end (a gtest failure otherwise). The number of bytes kept of original.
std::size_t ExpectCutPage(const std::string& got, const std::string& original,
                          const std::string& notice);

// head with the first part, then each further part after a pause.
PacedServer::Pieces Paced(const std::string& head, const std::vector<std::string>& parts);

// A chunked answer: each part one chunk after a pause, the last chunk with the last part.
PacedServer::Pieces ChunkedPaced(const std::vector<std::string>& parts,
                                 const std::string& headers = "");

} // namespace e2e::pages
