#include "helpdesk/core/TopicHtmlBounds.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>
#include <vector>

namespace helpdesk {

namespace {

bool OneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsVoid(std::string_view name) {
    return OneOf(name, {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                        "param", "source", "track", "wbr"});
}

bool IsTablePart(std::string_view name) {
    return OneOf(name,
                 {"table", "tr", "td", "th", "thead", "tbody", "tfoot", "caption", "colgroup"});
}

// Elements a new one of the same name closes when left open.
bool ClosesItself(std::string_view name) {
    return OneOf(name, {"p", "li", "dt", "dd", "tr", "td", "th", "option"});
}

// The end of the tag that starts at From ('<'), quotes respected; npos when
// it does not end.
std::size_t TagEnd(const std::string& Html, std::size_t From) {
    char quote = 0;
    for (std::size_t i = From + 1; i < Html.size(); ++i) {
        const char c = Html[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

std::string TagName(const std::string& Tag, std::size_t From) {
    std::string name;
    for (std::size_t i = From; i < Tag.size() && std::isalnum(static_cast<unsigned char>(Tag[i]));
         ++i)
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(Tag[i])));
    return name;
}

class Bounder {
public:
    std::string out;
    bool dropped = false;

    void Open(const std::string& name, std::string_view tag, bool selfClosing) {
        if (selfClosing || IsVoid(name)) {
            if (!(IsTablePart(name) && droppedTables_ > 0))
                out += tag;
            return;
        }
        const bool tooDeep = static_cast<int>(open_.size()) >= kMaxElementDepth ||
                             (name == "table" && tables_ >= kMaxTableDepth) ||
                             (IsTablePart(name) && droppedTables_ > 0);
        if (tooDeep) {
            dropped = true;
            ++droppedOpen_[name];
            droppedTables_ += name == "table";
            return;
        }
        if (ClosesItself(name) && !open_.empty() && open_.back() == name)
            Pop();
        open_.push_back(name);
        tables_ += name == "table";
        out += tag;
    }

    void Close(const std::string& name, std::string_view tag) {
        if (auto it = droppedOpen_.find(name); it != droppedOpen_.end() && it->second > 0) {
            --it->second;
            droppedTables_ -= name == "table";
            return;
        }
        auto at = std::find(open_.rbegin(), open_.rend(), name);
        if (at == open_.rend())
            return;
        while (open_.back() != name)
            Pop();
        Pop();
        out += tag;
    }

private:
    void Pop() {
        tables_ -= open_.back() == "table";
        open_.pop_back();
    }

    std::vector<std::string> open_;
    std::map<std::string, int> droppedOpen_;
    int tables_ = 0;
    int droppedTables_ = 0;
};

std::string Megabytes(std::size_t bytes) {
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

} // namespace

BoundedHtml BoundTopicHtml(const std::string& Html) {
    std::string notes;
    std::size_t length = Html.size();
    if (length > kMaxTopicHtmlBytes) {
        length = Html.rfind('<', kMaxTopicHtmlBytes);
        if (length == std::string::npos || length == 0)
            length = kMaxTopicHtmlBytes;
        notes += "Only the first " + Megabytes(kMaxTopicHtmlBytes) + " of this topic's " +
                 Megabytes(Html.size()) + " are shown. ";
    }
    Bounder bounder;
    bounder.out.reserve(length);
    std::size_t i = 0;
    while (i < length) {
        const std::size_t lt = Html.find('<', i);
        if (lt == std::string::npos || lt >= length) {
            bounder.out.append(Html, i, length - i);
            break;
        }
        bounder.out.append(Html, i, lt - i);
        const std::size_t gt = TagEnd(Html, lt);
        if (gt == std::string::npos || gt >= length) {
            bounder.out.append(Html, lt, length - lt);
            break;
        }
        const std::string_view tag(Html.data() + lt, gt - lt + 1);
        if (tag.size() > 1 && tag[1] == '/')
            bounder.Close(TagName(Html, lt + 2), tag);
        else if (tag.size() > 1 && std::isalpha(static_cast<unsigned char>(tag[1])))
            bounder.Open(TagName(Html, lt + 1), tag, tag[tag.size() - 2] == '/');
        else
            bounder.out += tag; // comments, declarations
        i = gt + 1;
    }
    if (bounder.dropped)
        notes += "Tables or elements nested deeper than this viewer shows are flattened. ";
    if (notes.empty())
        return {std::move(bounder.out), false};
    return {"<p><i>" + notes + "</i></p>" + bounder.out, true};
}

} // namespace helpdesk
