#include "netfilter/http/ResponseStream.h"

#include "netfilter/wordsearch/AnsiText.h"
#include "platform/codepage/HexDigit.h"
#include "platform/sysroot/AsciiText.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace netfilter {

namespace {
// Decoding stops while this much waits for the program: a small compressed
// body must not become a huge one in memory.
constexpr std::size_t kDecodedAhead = 256 * 1024;
// A line cut short is carried on from a blank or a tag bracket, with at least
// this much of its end, so a word or phrase at the cut is seen whole.
constexpr std::size_t kCarriedTail = 512;
constexpr std::size_t kLongestChunkLine = 4096;
// A body up to this long is held until it is scanned whole, and goes on with
// its length: the connection stays usable for the next request.
constexpr std::size_t kLongestHeldBody = kDecodedAhead;

std::string_view WithoutBlanksOrLineEnd(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// Where the head ends (behind its blank line), or npos. A bare "\n\n" counts
// only before the first "\r\n\r\n": the body behind it is not searched.
std::size_t ResponseHeadEnd(std::string_view data) {
    std::size_t crlf = data.find("\r\n\r\n");
    std::size_t lf = data.substr(0, crlf == std::string_view::npos ? crlf : crlf + 1).find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos)
        return std::string_view::npos;
    return crlf < lf ? crlf + 4 : lf + 2;
}

bool ParseLength(std::string_view value, std::uint64_t& length) {
    if (value.empty() || value.size() > 18)
        return false;
    length = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

struct Head {
    int status = 0;
    bool chunked = false;
    bool hasLength = false;
    std::uint64_t length = 0;
    TContentCoding coding = TContentCoding::Identity;
    ResponseStream::HeadText text;
};

// Header names are ASCII: they are compared folded, without a lower-cased copy.
bool IsConnectionHeader(std::string_view name) {
    return platform::SameTextAscii(name, "connection") ||
           platform::SameTextAscii(name, "keep-alive");
}

bool IsFramingHeader(std::string_view name) {
    return IsConnectionHeader(name) || platform::SameTextAscii(name, "content-length") ||
           platform::SameTextAscii(name, "transfer-encoding") ||
           platform::SameTextAscii(name, "proxy-connection");
}

// The head as the program gets it, in two forms: with "Connection: close" in
// place of the framing headers (ClosingHead), or with the server's connection
// headers and the length of the body as it goes on (KeptHead). The decoded
// content coding is out of both. Folded lines go with their header.
std::string ClosingHead(const ResponseStream::HeadText& head) {
    return head.lines + "Connection: close\r\n\r\n";
}

std::string KeptHead(const ResponseStream::HeadText& head, std::optional<std::size_t> bodyLength) {
    constexpr std::size_t kLengthLine = 40; // "Content-Length: " and 20 digits
    std::string text;
    text.reserve(head.lines.size() + head.connection.size() + kLengthLine);
    text.append(head.lines).append(head.connection);
    if (bodyLength)
        text.append("Content-Length: ").append(std::to_string(*bodyLength)).append("\r\n");
    return text.append("\r\n");
}

// Every line of the head that is not empty, without its line end, with its
// place among them: the status line is the first.
template <typename Visit> void ForEachLine(std::string_view text, Visit visit) {
    std::size_t index = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = end + 1;
        if (!line.empty())
            visit(line, index++);
    }
}

// The head is read twice where it lies: once for the framing and the coding,
// then for the lines the program gets, which depend on the coding.
Head ParseHead(std::string_view text) {
    Head head;
    std::string_view status;
    std::string_view contentEncoding;
    ForEachLine(text, [&](std::string_view line, std::size_t index) {
        if (index == 0) {
            status = line;
            return;
        }
        if (line.front() == ' ' || line.front() == '\t')
            return;
        std::size_t colon = line.find(':');
        std::string_view name = WithoutBlanksOrLineEnd(line.substr(0, colon));
        std::string_view value = colon == std::string_view::npos
                                     ? std::string_view()
                                     : WithoutBlanksOrLineEnd(line.substr(colon + 1));
        if (platform::SameTextAscii(name, "transfer-encoding"))
            head.chunked = AnsiLowerCase(value).find("chunked") != std::string::npos;
        else if (platform::SameTextAscii(name, "content-length"))
            head.hasLength = ParseLength(value, head.length);
        else if (platform::SameTextAscii(name, "content-encoding"))
            contentEncoding = value;
        if (IsConnectionHeader(name))
            head.text.connection.append(line).append("\r\n");
    });
    std::size_t space = status.find(' ');
    if (space != std::string_view::npos)
        head.status = std::atoi(std::string(status.substr(space + 1, 3)).c_str());
    head.coding = ContentCodingOf(contentEncoding);
    bool decoded =
        head.coding != TContentCoding::Identity && head.coding != TContentCoding::Unknown;
    head.text.lines.reserve(text.size() + 2);
    head.text.lines.append(status).append("\r\n");
    bool dropping = false;
    ForEachLine(text, [&](std::string_view line, std::size_t index) {
        if (index == 0)
            return;
        // Folded lines go with their header.
        if (line.front() != ' ' && line.front() != '\t')
            dropping = IsFramingHeader(WithoutBlanksOrLineEnd(line.substr(0, line.find(':'))));
        bool codingLine = platform::SameTextAscii(line.substr(0, 17), "content-encoding:");
        if (!dropping && !(decoded && codingLine))
            head.text.lines.append(line).append("\r\n");
    });
    return head;
}

bool HasNoBody(int status) {
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// Where a line too long to carry is cut: behind a blank or a tag bracket that
// leaves at least kCarriedTail bytes to carry, else kCarriedTail from its end.
std::size_t LongLineCut(std::string_view line) {
    std::size_t latest = line.size() - kCarriedTail;
    std::size_t separator = line.find_last_of(" \t<>", latest - 1);
    return separator == std::string_view::npos ? latest : separator + 1;
}
} // namespace

ResponseStream::ResponseStream() = default;
ResponseStream::~ResponseStream() = default;

void ResponseStream::Feed(std::string_view network, TextScanner& scanner) {
    if (cut_ != TResponseCut::None || bodyComplete_)
        return;
    if (inHead_) {
        std::string joined;
        std::string_view body = ReadHead(network, joined, scanner);
        if (!inHead_ && cut_ == TResponseCut::None)
            TakeBody(body, scanner);
    } else {
        TakeBody(network, scanner);
    }
    Pump(scanner);
    NoteHeldBody();
}

// A body that needs no decoding, with nothing held back before it, is
// scanned where the network's bytes lie instead of being copied first.
bool ResponseStream::ScansInPlace() const {
    return !keptHead_ && !decoder_ && coded_.empty() && Pending() < kDecodedAhead &&
           (framing_ == Framing::Length || framing_ == Framing::Close);
}

// The body's bytes in data when its end is the length or the connection's end.
std::string_view ResponseStream::PlainFramed(std::string_view data) {
    if (framing_ != Framing::Length)
        return data;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size()));
    remaining_ -= take;
    bodyComplete_ = remaining_ == 0;
    NoteFollowingBytes(data.size() - take);
    return data.substr(0, take);
}

// Bytes behind the response in the same read (the next answer to a program
// that sent several requests at once) are not scanned here: the response
// then ends the connection, and the program asks again on a new one.
void ResponseStream::NoteFollowingBytes(std::size_t count) {
    if (count > 0 && keptHead_)
        keepsConnection_ = false;
}

// Only a head held for the first body bytes may wait in out_: it goes into
// the room before the unfinished line.
std::size_t ResponseStream::InPlaceRoom() const {
    bool bodyFlowing = !inHead_ && scanBody_ && !bodyComplete_ && cut_ == TResponseCut::None;
    bool nothingElseWaits = headHeld_ || Pending() == 0;
    return bodyFlowing && nothingElseWaits && ScansInPlace() ? Pending() + carry_.size()
                                                             : std::string::npos;
}

std::size_t ResponseStream::FeedInPlace(char* buffer, std::size_t received, TextScanner& scanner) {
    const std::size_t head = Pending();
    std::memcpy(buffer, out_.data() + outBegin_, head);
    std::memcpy(buffer + head, carry_.data(), carry_.size());
    std::string_view body = PlainFramed(std::string_view(buffer + head + carry_.size(), received));
    std::string_view text(buffer + head, carry_.size() + body.size());
    std::size_t end = WholeLinesEnd(text);
    std::size_t hit = end > 0 ? scanner.FirstHit(text.substr(0, end)) : std::string_view::npos;
    if (hit != std::string_view::npos) {
        CutAt();
        return cut_ == TResponseCut::InPage ? head + hit : 0;
    }
    carry_.assign(text.substr(end));
    if (end == 0 && headHeld_) {
        Pump(scanner);
        return 0; // the head waits on in out_ for a whole line
    }
    out_.clear();
    outBegin_ = 0;
    headHeld_ = false;
    delivered_ = delivered_ || head + end > 0;
    Pump(scanner);
    return head + end;
}

void ResponseStream::FeedEnd(TextScanner& scanner) {
    if (cut_ != TResponseCut::None)
        return;
    if (inHead_) {
        // A head without its blank line: what came is all there is.
        inHead_ = false;
        framing_ = Framing::Close;
        coded_ += head_;
        head_.clear();
    }
    bodyComplete_ = true;
    Pump(scanner);
    NoteHeldBody();
}

std::size_t ResponseStream::Drain(char* into, std::size_t capacity, TextScanner& scanner) {
    Pump(scanner);
    NoteHeldBody();
    if (!OutputReleased())
        return 0;
    std::size_t count = std::min(capacity, Pending());
    std::memcpy(into, out_.data() + outBegin_, count);
    outBegin_ += count;
    delivered_ = delivered_ || count > 0;
    if (outBegin_ == out_.size()) {
        out_.clear();
        outBegin_ = 0;
    }
    return count;
}

bool ResponseStream::HasOutput() const {
    return Pending() > 0 && OutputReleased();
}

// The head waits for the first clean body bytes; a response held whole
// waits for its end.
bool ResponseStream::OutputReleased() const {
    return finished_ || cut_ != TResponseCut::None || (!headHeld_ && !keptHead_);
}

// What is held now would have gone to the program by now if the response
// were not held whole: a hit from here on cuts it in the page.
void ResponseStream::NoteHeldBody() {
    heldBodyShown_ = keptHead_ && Pending() > keptHeadAt_;
}

bool ResponseStream::KeepsConnection() const {
    return keepsConnection_ && finished_ && cut_ == TResponseCut::None;
}

bool ResponseStream::Ended() const {
    return (finished_ || cut_ != TResponseCut::None) && Pending() == 0;
}

// A head that came whole in this read is read where it lies; only a head cut
// by the read's end is kept until the rest comes. Returns the body bytes
// behind the head (in data or in joined, which holds the kept head and this
// read), none while the head is incomplete.
std::string_view ResponseStream::ReadHead(std::string_view network, std::string& joined,
                                          TextScanner& scanner) {
    std::string_view data = network;
    if (!head_.empty()) {
        joined = std::move(head_);
        head_.clear();
        joined.append(network);
        data = joined;
    }
    while (inHead_ && cut_ == TResponseCut::None) {
        // Not HTTP (or a head beyond reason): the bytes are scanned as they are
        // and end with the connection.
        bool http = StartsWith(data, std::string_view("HTTP/").substr(0, data.size()));
        std::size_t end = ResponseHeadEnd(data);
        if (!http || (end == std::string::npos && data.size() > kLongestHead)) {
            inHead_ = false;
            return data;
        }
        if (end == std::string::npos) {
            head_.assign(data);
            return {};
        }
        std::string_view head = data.substr(0, end);
        data.remove_prefix(end);
        if (scanner.FirstHit(head) != std::string_view::npos) {
            CutAt();
            return {};
        }
        StartBody(head);
    }
    return cut_ == TResponseCut::None ? data : std::string_view();
}

std::size_t ResponseStream::FeedHeadInPlace(char* buffer, std::size_t received,
                                            std::size_t capacity, TextScanner& scanner) {
    std::string joined;
    std::string_view body = ReadHead(std::string_view(buffer, received), joined, scanner);
    if (inHead_ || cut_ != TResponseCut::None)
        return 0;
    if (!joined.empty() || !scanBody_ || !ScansInPlace()) {
        TakeBody(body, scanner);
        Pump(scanner);
        NoteHeldBody();
        return 0;
    }
    body = PlainFramed(body);
    const std::size_t headSize = out_.size();
    const std::size_t end = WholeLinesEnd(body);
    if (headSize + body.size() > capacity || end == 0) {
        AddText(body, scanner);
        Pump(scanner);
        return 0;
    }
    // The program's bytes: the head as it goes on, then the body's whole lines.
    std::memmove(buffer + headSize, body.data(), body.size());
    std::memcpy(buffer, out_.data(), headSize);
    out_.clear();
    std::string_view text(buffer + headSize, body.size());
    if (scanner.FirstHit(text.substr(0, end)) != std::string_view::npos) {
        CutAt();
        return 0;
    }
    carry_.assign(text.substr(end));
    headHeld_ = false;
    delivered_ = true;
    Pump(scanner);
    return headSize + end;
}

// Body bytes as the network delivered them.
void ResponseStream::TakeBody(std::string_view network, TextScanner& scanner) {
    if (ScansInPlace())
        AddText(PlainFramed(network), scanner);
    else
        Unframe(network);
}

void ResponseStream::StartBody(std::string_view text) {
    Head head = ParseHead(text);
    if (HasNoBody(head.status) && head.status != 101) {
        if (head.status < 200) {
            out_.append(text); // 100 Continue and the like, as they came
            return;
        }
        keptHead_ = std::move(head.text);
        keptHeadAt_ = Pending();
        keepsConnection_ = true;
        bodyless_ = true;
        inHead_ = false;
        framing_ = Framing::None;
        bodyComplete_ = true;
        return;
    }
    inHead_ = false;
    if (head.status == 101) {
        // Another protocol follows: it goes on unscanned until the connection ends.
        out_.append(text);
        framing_ = Framing::Close;
        scanBody_ = false;
        return;
    }
    framing_ = head.chunked ? Framing::Chunked : head.hasLength ? Framing::Length : Framing::Close;
    remaining_ = head.length;
    if (framing_ == Framing::Length && remaining_ == 0)
        bodyComplete_ = true;
    decoder_ = MakeContentDecoder(head.coding);
    // A coding nobody decodes passes as it is; one whose library is missing
    // here is blocked, since the page cannot be read.
    scanBody_ = head.coding != TContentCoding::Unknown;
    bool readable = head.coding == TContentCoding::Identity || decoder_;
    // A chunked body may never end (a stream of events): it goes on as it comes.
    bool heldWhole =
        scanBody_ && readable && framing_ == Framing::Length && remaining_ <= kLongestHeldBody;
    if (heldWhole) {
        keptHead_ = std::move(head.text);
        keptHeadAt_ = Pending();
        keepsConnection_ = true;
    } else {
        out_.append(ClosingHead(head.text));
    }
    if (scanBody_ && !readable)
        CutAt();
}

void ResponseStream::Unframe(std::string_view data) {
    switch (framing_) {
    case Framing::Close:
    case Framing::Length:
        coded_.append(PlainFramed(data));
        break;
    case Framing::Chunked:
        UnframeChunked(data);
        break;
    case Framing::None:
        NoteFollowingBytes(data.size());
        break;
    }
}

// Chunk sizes in hex with optional extensions; the body ends at the chunk of
// size 0 (trailers do not matter: the connection ends there). A broken size
// line ends the body too.
void ResponseStream::UnframeChunked(std::string_view data) {
    std::size_t at = 0;
    while (at < data.size() && !bodyComplete_) {
        if (chunkStep_ == ChunkStep::Data) {
            std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, data.size() - at));
            coded_.append(data.substr(at, take));
            at += take;
            remaining_ -= take;
            if (remaining_ == 0)
                chunkStep_ = ChunkStep::DataEnd;
            continue;
        }
        std::size_t lineEnd = data.find('\n', at);
        std::size_t piece = (lineEnd == std::string_view::npos ? data.size() : lineEnd) - at;
        if (chunkStep_ == ChunkStep::Size)
            chunkLine_.append(data.substr(at, piece));
        at += piece;
        if (chunkLine_.size() > kLongestChunkLine) {
            bodyComplete_ = true;
            break;
        }
        if (lineEnd == std::string_view::npos)
            break;
        ++at;
        if (chunkStep_ == ChunkStep::DataEnd) {
            chunkStep_ = ChunkStep::Size;
            continue;
        }
        std::string_view sizeText = WithoutBlanksOrLineEnd(chunkLine_);
        std::uint64_t size = 0;
        std::size_t digits = 0;
        for (; digits < sizeText.size() && digits < 16; ++digits) {
            int value = platform::HexDigitValue(sizeText[digits]);
            if (value < 0)
                break;
            size = size * 16 + static_cast<std::uint64_t>(value);
        }
        chunkLine_.clear();
        if (digits == 0 || size == 0) {
            bodyComplete_ = true;
            break;
        }
        remaining_ = size;
        chunkStep_ = ChunkStep::Data;
    }
}

// Moves body bytes on: decoded (as far as the program is not too far behind),
// scanned, and at the end of the body the held-back last line too.
void ResponseStream::Pump(TextScanner& scanner) {
    if (inHead_ || finished_ || cut_ != TResponseCut::None)
        return;
    while (cut_ == TResponseCut::None && Pending() < kDecodedAhead &&
           (!coded_.empty() || decoderFull_)) {
        if (!decoder_) {
            AddText(coded_, scanner);
            if (cut_ == TResponseCut::None)
                coded_.clear(); // its memory serves the next read
            break;
        }
        decoded_.clear();
        bool valid = true;
        std::size_t room = kDecodedAhead - Pending();
        std::size_t used = decoder_->Decode(coded_, decoded_, room, valid);
        coded_.erase(0, used);
        decoderFull_ = valid && decoded_.size() >= room;
        AddText(decoded_, scanner);
        if (cut_ != TResponseCut::None)
            break;
        if (!valid) {
            // Broken coded data: the page ends with what could be read of it.
            coded_.clear();
            bodyComplete_ = true;
            break;
        }
        if (used == 0 && decoded_.empty())
            break;
    }
    if (bodyComplete_ && coded_.empty() && !decoderFull_ && cut_ == TResponseCut::None)
        Finish(scanner);
    else if (keptHead_ && Pending() >= kLongestHeldBody)
        StreamFromHere(); // decoding waits for room: nothing more comes while held
}

// A body too long to hold goes on as it comes, under the closing head: its
// end is the connection's.
void ResponseStream::StreamFromHere() {
    out_.insert(outBegin_ + keptHeadAt_, ClosingHead(*keptHead_));
    keptHead_.reset();
    keepsConnection_ = false;
    headHeld_ = false;
}

void ResponseStream::AddText(std::string_view plain, TextScanner& scanner) {
    if (plain.empty())
        return;
    if (!scanBody_) {
        out_.append(plain);
        headHeld_ = false;
        return;
    }
    if (!carry_.empty()) {
        // The carried line is joined with the start of its rest only: the
        // whole lines behind it are scanned where they lie, not copied.
        std::size_t firstEnd = plain.find_first_of("\r\n");
        std::size_t joined = firstEnd == std::string_view::npos ? plain.size() : firstEnd + 1;
        carry_.append(plain.substr(0, joined));
        plain.remove_prefix(joined);
        if (firstEnd == std::string_view::npos) {
            if (carry_.size() > kLongestCarriedLine)
                ScanCarried(LongLineCut(carry_), scanner);
            return;
        }
        ScanCarried(carry_.size(), scanner);
        if (cut_ != TResponseCut::None)
            return;
    }
    std::size_t end = WholeLinesEnd(plain);
    if (end > 0) {
        ScanLines(plain.substr(0, end), scanner);
        if (cut_ != TResponseCut::None)
            return;
    }
    carry_.assign(plain.substr(end));
}

// Where the text's whole lines end: behind its last line end, or where an
// unfinished line too long to carry is cut.
std::size_t ResponseStream::WholeLinesEnd(std::string_view text) {
    std::size_t lastEnd = text.find_last_of("\r\n");
    std::size_t end = lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    if (text.size() - end > kLongestCarriedLine)
        end = end + LongLineCut(text.substr(end));
    return end;
}

// Scans the first `end` carried bytes; without a hit they go to the program.
void ResponseStream::ScanCarried(std::size_t end, TextScanner& scanner) {
    ScanLines(std::string_view(carry_).substr(0, end), scanner);
    if (cut_ == TResponseCut::None)
        carry_.erase(0, end);
}

// Scans whole lines; the lines before the first hit (all of them without one)
// go to the program.
void ResponseStream::ScanLines(std::string_view lines, TextScanner& scanner) {
    std::size_t hit = scanner.FirstHit(lines);
    out_.append(lines.substr(0, hit));
    if (hit != std::string_view::npos) {
        CutAt();
        return;
    }
    headHeld_ = false;
}

// Nothing given to the program yet: the whole response is replaced. Else the
// notice follows what the program got and what waits for it.
void ResponseStream::CutAt() {
    // Lines of a response held whole that a streamed one would have handed
    // out already go out now, under the closing head, before the notice.
    bool shown = keptHead_ && heldBodyShown_;
    if (shown)
        out_.insert(outBegin_ + keptHeadAt_, ClosingHead(*keptHead_));
    keptHead_.reset();
    keepsConnection_ = false;
    if (!delivered_ && !shown) {
        cut_ = TResponseCut::WholeResponse;
        out_.clear();
        outBegin_ = 0;
    } else {
        cut_ = TResponseCut::InPage;
    }
    carry_.clear();
    coded_.clear();
    head_.clear();
    inHead_ = false;
    bodyComplete_ = true;
}

void ResponseStream::Finish(TextScanner& scanner) {
    if (!carry_.empty())
        ScanCarried(carry_.size(), scanner);
    if (cut_ != TResponseCut::None)
        return;
    if (keptHead_) {
        std::optional<std::size_t> length;
        if (!bodyless_)
            length = Pending() - keptHeadAt_;
        out_.insert(outBegin_ + keptHeadAt_,
                    keepsConnection_ ? KeptHead(*keptHead_, length) : ClosingHead(*keptHead_));
        keptHead_.reset();
    }
    finished_ = true;
}

} // namespace netfilter
