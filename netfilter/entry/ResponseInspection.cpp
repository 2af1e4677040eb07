#include "netfilter/entry/ResponseInspection.h"

#include "foundation/core/AgentChannel.h"
#include "netfilter/entry/AgentCalls.h"
#include "netfilter/entry/FilterState.h"
#include "netfilter/entry/VnetfCommon.h"
#include "netfilter/http/BlockPages.h"
#include "netfilter/http/HttpText.h"
#include "netfilter/http/PageCharset.h"
#include "netfilter/http/ResponseStream.h"
#include "netfilter/wordsearch/AnsiText.h"
#include "netfilter/wordsearch/ByteMasks.h"
#include "netfilter/wordsearch/WideByteSet.h"

#include <algorithm>
#include <bit>

namespace netfilter {

namespace {
constexpr std::size_t kMetaKeywordsLength = 1024;

#if defined(__SSE2__)
// Bit i set where "meta" in any case starts at bytes[i], for i below 64: the
// 67 bytes are read as four overlapping blocks, one per letter, so that the
// letters are matched side by side with no branch per m.
std::uint64_t MetaStarts(const char* bytes) {
    const __m128i caseBit = _mm_set1_epi8(0x20);
    auto folded = [&](std::size_t at, char lower) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return _mm_cmpeq_epi8(_mm_or_si128(v, caseBit), _mm_set1_epi8(lower));
    };
    auto part = [&](std::size_t at) {
        const __m128i meta = _mm_and_si128(_mm_and_si128(folded(at, 'm'), folded(at + 1, 'e')),
                                           _mm_and_si128(folded(at + 2, 't'), folded(at + 3, 'a')));
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(meta))};
    };
    return part(0) | (part(16) << 16) | (part(32) << 32) | (part(48) << 48);
}
#endif

#if defined(VIGILOR_WIDE_BYTE_SETS)
// MetaStarts 32 places at a time, from `block` on while 67 bytes are left;
// `block` ends where it stopped.
__attribute__((target("avx2"))) std::size_t FindMetaWide(std::string_view text,
                                                         std::size_t& block) {
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    const __m256i m = _mm256_set1_epi8('m');
    const __m256i e = _mm256_set1_epi8('e');
    const __m256i t = _mm256_set1_epi8('t');
    const __m256i a = _mm256_set1_epi8('a');
    for (; block + kMaskBlock + 3 <= text.size(); block += kMaskBlock) {
        for (std::size_t half = 0; half < kMaskBlock; half += 32) {
            const char* at = text.data() + block + half;
            const __m256i meta = _mm256_and_si256(
                _mm256_and_si256(
                    _mm256_cmpeq_epi8(_mm256_or_si256(detail::Load32(at), caseBit), m),
                    _mm256_cmpeq_epi8(_mm256_or_si256(detail::Load32(at + 1), caseBit), e)),
                _mm256_and_si256(
                    _mm256_cmpeq_epi8(_mm256_or_si256(detail::Load32(at + 2), caseBit), t),
                    _mm256_cmpeq_epi8(_mm256_or_si256(detail::Load32(at + 3), caseBit), a)));
            if (const auto starts = static_cast<std::uint32_t>(_mm256_movemask_epi8(meta));
                starts != 0) {
                return block + half + static_cast<std::size_t>(std::countr_zero(starts));
            }
        }
    }
    return std::string_view::npos;
}
#endif

// Where text holds "meta" in any case first: the keywords of a tag such as
// <META NAME="KEYWORDS">. A page has many m's: the whole word is matched 64
// places at a time, the last bytes by their m's.
std::size_t FindMeta(std::string_view text) {
    std::size_t block = 0;
#if defined(VIGILOR_WIDE_BYTE_SETS)
    if (WideByteSetsAvailable()) {
        if (const std::size_t at = FindMetaWide(text, block); at != std::string_view::npos) {
            return at;
        }
    }
#endif
#if defined(__SSE2__)
    for (; block + kMaskBlock + 3 <= text.size(); block += kMaskBlock) {
        if (const std::uint64_t starts = MetaStarts(text.data() + block); starts != 0) {
            return block + static_cast<std::size_t>(std::countr_zero(starts));
        }
    }
#endif
    auto folds = [&](std::size_t at, char lower) { return (text[at] | 0x20) == lower; };
    for (; block < text.size(); block += kMaskBlock) {
        const ByteBlock bytes(text, block);
        for (std::uint64_t m = bytes.Equal('m') | bytes.Equal('M'); m != 0; m &= m - 1) {
            const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(m));
            if (at + 4 <= text.size() && folds(at + 1, 'e') && folds(at + 2, 't') &&
                folds(at + 3, 'a')) {
                return at;
            }
        }
    }
    return std::string_view::npos;
}

// The line scan with the lists of the moment; remembers the category of its hit.
// Notes the page's code page on the way, for a notice cut into it.
class ListScanner final : public TextScanner {
public:
    // The word search folds the case itself: the text is scanned where it lies.
    explicit ListScanner(SocketFilterContext& context)
        : context_(context), lists_(CurrentLists()) {}

    std::size_t FirstHit(std::string_view text) override {
        NotePageCharset(context_.FPageCharset, text);
        std::size_t hit = FirstBlockingLine(*lists_, text, category_);
        found_ = found_ || hit != std::string_view::npos;
        return hit;
    }

    bool Found() const { return found_; }
    const std::string& Category() const { return category_; }

private:
    SocketFilterContext& context_;
    std::shared_ptr<const FilterLists> lists_;
    std::string category_;
    bool found_ = false;
};

ResponseStream* ResponseOf(const SocketFilterContext& context) {
    return static_cast<ResponseStream*>(context.FResponse);
}

ResponseStream& FreshResponse(SocketFilterContext& context) {
    ReleaseResponse(context);
    auto* response = new ResponseStream();
    context.FResponse = response;
    return *response;
}

// The page goes on over the next receives unless it is complete.
std::int32_t FollowWithPage(SocketFilterContext& context, PagePiece piece) {
    SetFilterState(context, piece.pageDone ? fsDone : fsBlockPageRest);
    return piece.bytesInBuffer;
}

// The buffer's first `ready` bytes are the program's already; what waits
// follows them.
std::int32_t Deliver(SocketFilterContext& context, const WSABUF& buffer, std::size_t ready,
                     ListScanner& scanner) {
    ResponseStream& response = *ResponseOf(context);
    std::size_t count = ready + response.Drain(buffer.buf + ready, buffer.len - ready, scanner);
    if (scanner.Found() && context.FLogId > 0) {
        AskAgent(context.FLogIsVisit ? foundation::acUpdatePostedURLLog
                                     : foundation::acUpdateURLLog,
                 scanner.Category(), {}, context.FLogId);
    }
    if (response.Cut() == TResponseCut::WholeResponse) {
        ReleaseResponse(context);
        return FollowWithPage(context, StartBlockPage(context, buffer, 0, bpBlocked));
    }
    if (scanner.Found()) {
        context.FPage = bpInPage;
        context.FPageOffset = 0;
    }
    if (response.Cut() == TResponseCut::InPage) {
        if (response.HasOutput()) {
            SetFilterState(context, fsBlockPageRest);
            return static_cast<std::int32_t>(count);
        }
        ReleaseResponse(context);
        return FollowWithPage(context,
                              InjectBlockPage(context, buffer, static_cast<std::int32_t>(count)));
    }
    if (response.Ended()) {
        bool kept = response.KeepsConnection();
        ReleaseResponse(context);
        // What the server sends next on a kept connection is scanned as a
        // response of its own; the end of a closing response is the program's
        // end of data.
        if (kept)
            context.FScanned = 0;
        else
            SetFilterState(context, fsDone);
    }
    return static_cast<std::int32_t>(count);
}
// A "charset=" of the response's head, in the page's first read; the body
// (perhaps compressed) is looked at once decoded.
void NoteHeadCharset(SocketFilterContext& context, std::string_view firstRead) {
    context.FPageCharset = pcUnknown;
    std::size_t headEnd = firstRead.find("\r\n\r\n");
    NotePageCharset(context.FPageCharset, firstRead.substr(0, headEnd));
}

// The first line of text from `from` with a blocking word, one by one.
std::size_t FirstBlockingLineFrom(const FilterLists& lists, std::string_view text, std::size_t from,
                                  std::string& category) {
    std::size_t pos = from;
    std::size_t lineStart = from;
    std::string_view line;
    for (;;) {
        bool complete = ReadResponseLine(text, line, pos);
        if (!line.empty() && FindBlockingWord(lists, line, category)) {
            return lineStart;
        }
        if (!complete)
            return std::string_view::npos;
        lineStart = pos;
    }
}

// The lines of text from `from` to `end`, a span of whole lines: searched
// at once, and one by one only when the span has a hit.
std::size_t FirstBlockingLineIn(const FilterLists& lists, std::string_view text, std::size_t from,
                                std::size_t end, std::string& category) {
    std::string spanCategory;
    const std::string_view lines = text.substr(0, end);
    if (end == from ||
        !lists.FindListedWord(TWordListId::PageWordList, lines.substr(from), spanCategory)) {
        return std::string_view::npos;
    }
    return FirstBlockingLineFrom(lists, lines, from, category);
}
} // namespace

bool FindBlockingWord(const FilterLists& lists, std::string_view line, std::string& category) {
    if (FindMeta(line) != std::string_view::npos) {
        const std::string lowered = AnsiLowerCase(line);
        std::size_t keywords = lowered.find("keywords");
        if (keywords != std::string::npos &&
            lists.FindListedWord(TWordListId::QueryWordList,
                                 std::string_view(lowered).substr(keywords, kMetaKeywordsLength),
                                 category)) {
            return true;
        }
    }
    return lists.FindListedWord(TWordListId::PageWordList, line, category);
}

// A page's lines are short: searched one by one, most of the time goes to the
// calls around each. So the lines are searched a span of some kilobytes at a
// time, and only a span with a hit line by line. A listed word whole in a
// line is whole in any span of whole lines that holds it: the search reads a
// line end as it reads a line's edge (no letter, no part of a sequence). A
// word found only across a line end (it holds one) is in no line: its span's
// lines are searched and nothing found. Meta keywords are a line's own: a
// line with "meta" is searched by itself.
std::size_t FirstBlockingLine(const FilterLists& lists, std::string_view text,
                              std::string& category, std::size_t spanBytes) {
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = ResponseLinesEnd(text, from, spanBytes);
        const std::size_t meta = FindMeta(text.substr(from, end - from));
        // The lines before the one with "meta" as a span, then that line.
        const std::size_t spanEnd =
            meta == std::string_view::npos ? end : ResponseLineStart(text, from, from + meta);
        std::size_t hit = FirstBlockingLineIn(lists, text, from, spanEnd, category);
        if (hit == std::string_view::npos && meta != std::string_view::npos) {
            end = ResponseLinesEnd(text, spanEnd, 0);
            hit = FirstBlockingLineFrom(lists, text.substr(0, end), spanEnd, category);
        }
        if (hit != std::string_view::npos) {
            return hit;
        }
        from = end;
    }
    return std::string_view::npos;
}

std::size_t InPlaceRoom(const SocketFilterContext& context) {
    const ResponseStream* response = ResponseOf(context);
    return context.FScanned != 0 && response ? response->InPlaceRoom() : std::string::npos;
}

void ScanResponse(SocketFilterContext& context, const WSABUF& buffer, std::size_t room,
                  std::int32_t& bytesReceived) {
    ResponseStream* response = ResponseOf(context);
    const auto length = static_cast<std::size_t>(
        std::clamp<std::int64_t>(bytesReceived, 0, static_cast<std::int64_t>(buffer.len - room)));
    bool inPlace = length > 0 && InPlaceRoom(context) == room;
    bool first = context.FScanned == 0 || !response;
    if (first) {
        response = &FreshResponse(context);
        NoteHeadCharset(context, std::string_view(buffer.buf, length));
    }
    context.FScanned = 1;
    ListScanner scanner(context);
    std::size_t ready = 0;
    if (first && length > 0 && room == 0) {
        ready = response->FeedHeadInPlace(buffer.buf, length, buffer.len, scanner);
    } else if (inPlace) {
        ready = response->FeedInPlace(buffer.buf, length, scanner);
    } else if (length > 0) {
        response->Feed(std::string_view(buffer.buf, length), scanner);
    } else {
        response->FeedEnd(scanner);
    }
    bytesReceived = Deliver(context, buffer, ready, scanner);
}

std::int32_t ReceiveRoom(const SocketFilterContext& context, std::size_t capacity) {
    constexpr std::size_t kRoomShare = 4; // the most of a buffer the room takes
    std::size_t room = InPlaceRoom(context);
    return room <= capacity / kRoomShare ? static_cast<std::int32_t>(room) : 0;
}

bool ResponseWaiting(const SocketFilterContext& context) {
    const ResponseStream* response = ResponseOf(context);
    return response && response->HasOutput();
}

bool ResponseUnderWay(const SocketFilterContext& context) {
    const ResponseStream* response = ResponseOf(context);
    return response && response->AnyDelivered();
}

std::int32_t DeliverResponse(SocketFilterContext& context, const WSABUF& buffer) {
    if (!ResponseOf(context)) {
        return FollowWithPage(context, InjectBlockPage(context, buffer, 0));
    }
    ListScanner scanner(context);
    return Deliver(context, buffer, 0, scanner);
}

void ReleaseResponse(SocketFilterContext& context) {
    delete ResponseOf(context);
    context.FResponse = nullptr;
}

} // namespace netfilter
