#pragma once

#include <cstddef>
#include <string>

// The bounds of what the topic viewer is given to lay out. Its layout time
// grows with a topic's size and, for tables inside tables, exponentially
// with their depth; deep enough nesting overflows its stack. A topic beyond
// the bounds is cut, with a note at its top saying so.
namespace helpdesk {

inline constexpr std::size_t kMaxTopicHtmlBytes = 2 * 1024 * 1024;
inline constexpr int kMaxTableDepth = 8;
inline constexpr int kMaxElementDepth = 64;

struct BoundedHtml {
    std::string Html;
    bool Cut = false;
};

// The topic within the bounds: text past kMaxTopicHtmlBytes is left out,
// and tags that would open a table deeper than kMaxTableDepth or an element
// deeper than kMaxElementDepth are dropped (their text stays).
BoundedHtml BoundTopicHtml(const std::string& Html);

} // namespace helpdesk
