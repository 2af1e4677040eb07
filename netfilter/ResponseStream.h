#pragma once

#include "netfilter/ContentDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One HTTP response on its way from the server to the program while the filter
// scans it. The program gets the server's head without the body's framing
// (no chunked coding, no content coding that was decoded), then the plain
// body. A body of a stated length up to a few hundred kilobytes is held until
// it is scanned whole: it goes on with its length and the server's connection
// headers, so the program can send its next request on the same connection,
// and a hit in it replaces the response before any of it went out. A longer
// one, and a chunked one (which may never end), goes on as it is scanned
// under "Connection: close" and ends where the body ends: the filter can end
// it anywhere after a listed word, and no kept-alive connection is left out of
// step with its server.
namespace netfilter {

// Finds listed words in text made of whole lines (the last one may lack its
// line end): the offset where the line holding the first hit starts, or npos.
class TextScanner {
public:
    virtual std::size_t FirstHit(std::string_view text) = 0;

protected:
    ~TextScanner() = default;
};

enum class TResponseCut {
    None,
    WholeResponse, // nothing went to the program yet: a whole page replaces the response
    InPage,        // the program got the start of the page: the notice follows what it got
};

class ResponseStream {
public:
    // An unfinished last line is scanned with what follows it; longer than
    // this, it is scanned as it is and only its end is carried on.
    static constexpr std::size_t kLongestCarriedLine = 64 * 1024;
    static constexpr std::size_t kLongestHead = 64 * 1024;

    ResponseStream();
    ~ResponseStream();
    ResponseStream(const ResponseStream&) = delete;
    ResponseStream& operator=(const ResponseStream&) = delete;

    // Bytes of the response as the network delivered them.
    void Feed(std::string_view network, TextScanner& scanner);
    // The room a read may leave at the start of the program's buffer for the
    // head held back for the first body bytes and the unfinished last line,
    // so the page's bytes are scanned and handed out where the network put
    // them: its size, npos while the response cannot be read that way (its
    // head unfinished, chunks or coding, other bytes still waiting).
    std::size_t InPlaceRoom() const;
    // A read of `received` bytes put behind InPlaceRoom() bytes at `buffer`:
    // the held head and the unfinished line go into the room and the whole
    // lines are scanned in place. Returns the count of bytes at the start of
    // buffer that are the program's; what else is due waits for Drain.
    std::size_t FeedInPlace(char* buffer, std::size_t received, TextScanner& scanner);
    // The first read of a response, `received` bytes at `buffer`, which has
    // room for `capacity`: where the head is whole in it and the body needs
    // no decoding, the head as the program gets it is put before the body's
    // whole lines, which are scanned there. Returns the count of bytes at the
    // start of buffer that are the program's; else it is read as by Feed.
    std::size_t FeedHeadInPlace(char* buffer, std::size_t received, std::size_t capacity,
                                TextScanner& scanner);
    // The network's end of data: what was held back is scanned now.
    void FeedEnd(TextScanner& scanner);
    // Copies bytes for the program into `into` (decoding more when needed);
    // returns their count.
    std::size_t Drain(char* into, std::size_t capacity, TextScanner& scanner);

    // Bytes for the program are waiting.
    bool HasOutput() const;
    // The response is over and every byte for the program went out.
    bool Ended() const;
    TResponseCut Cut() const { return cut_; }
    // Some bytes went to the program.
    bool AnyDelivered() const { return delivered_; }
    // The response went out whole with its own end: the connection may carry
    // the next one.
    bool KeepsConnection() const;

    // The head as the program gets it: the status line and the headers
    // without those of framing and connection, and the server's connection
    // headers apart.
    struct HeadText {
        std::string lines;
        std::string connection;
    };

private:
    enum class Framing { Length, Chunked, Close, None };
    enum class ChunkStep { Size, Data, DataEnd };

    std::string_view ReadHead(std::string_view network, std::string& joined, TextScanner& scanner);
    void StartBody(std::string_view head);
    void TakeBody(std::string_view network, TextScanner& scanner);
    bool ScansInPlace() const;
    std::string_view PlainFramed(std::string_view data);
    void Unframe(std::string_view data);
    void UnframeChunked(std::string_view data);
    void Pump(TextScanner& scanner);
    void AddText(std::string_view plain, TextScanner& scanner);
    void ScanCarried(std::size_t end, TextScanner& scanner);
    void ScanLines(std::string_view lines, TextScanner& scanner);
    static std::size_t WholeLinesEnd(std::string_view text);
    void CutAt();
    bool OutputReleased() const;
    void NoteHeldBody();
    void StreamFromHere();
    void NoteFollowingBytes(std::size_t count);
    void Finish(TextScanner& scanner);
    std::size_t Pending() const { return out_.size() - outBegin_; }

    std::string head_;
    bool inHead_ = true;
    Framing framing_ = Framing::Close;
    std::uint64_t remaining_ = 0; // body bytes still due (Length) or of the current chunk
    ChunkStep chunkStep_ = ChunkStep::Size;
    std::string chunkLine_;
    std::unique_ptr<ContentDecoder> decoder_;
    bool scanBody_ = true;
    std::string coded_;         // body bytes not decoded yet
    std::string decoded_;       // what one decoding step gave
    bool decoderFull_ = false;  // the decoder stopped for room, not for input
    bool bodyComplete_ = false; // no more body bytes will come
    bool finished_ = false;     // every body byte was scanned
    std::string carry_;         // the unfinished last line
    std::string out_;           // bytes for the program
    std::size_t outBegin_ = 0;
    bool headHeld_ = true;             // the head waits for the first body bytes
    std::optional<HeadText> keptHead_; // the body is held whole; then its head goes out
    std::size_t keptHeadAt_ = 0;       // where in what waits: behind interim answers
    bool keepsConnection_ = false;
    bool bodyless_ = false;      // an answer without body (204, 304): its head alone
    bool heldBodyShown_ = false; // held lines a streamed response would have handed out
    bool delivered_ = false;
    TResponseCut cut_ = TResponseCut::None;
};

} // namespace netfilter
