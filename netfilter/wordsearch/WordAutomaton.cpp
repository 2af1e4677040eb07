/*
 * Builds a WordAutomaton's tables from its patterns and reads them back from an image. Write maps
 * bytes to classes and inserts each pattern into a Trie. BuildStates then renumbers the trie
 * breadth first, sets failure links and output chains, and lays out the first denseCount states as
 * full rows and the rest as sparse edge lists. The arrays go into the image in one fixed order.
 * Open takes them back as spans and checks sizes and classes, and with the whole check also
 * transitions and outputs, before Scan relies on them.
 */
#include "netfilter/wordsearch/WordAutomaton.h"

#include <algorithm>
#include <span>
#include <utility>

namespace netfilter {

namespace {
constexpr std::uint32_t kNone = WordAutomaton::kNone;
constexpr std::uint32_t kHasOutput = WordAutomaton::kHasOutput;
constexpr std::uint32_t kStateMask = WordAutomaton::kStateMask;

// The goto graph while it is built, nodes numbered in insertion order.
struct Trie {
    // children[n] holds node n's (class, child) pairs in insertion order; node 0, made here, is
    // the root. output[n] is the id of the pattern ending at n, or kNone.
    std::vector<std::vector<std::pair<std::uint8_t, std::uint32_t>>> children{1};
    std::vector<std::uint32_t> output{kNone};

    // A linear search over the node's few pairs; kNone means there is no edge on cls.
    std::uint32_t Child(std::uint32_t node, std::uint8_t cls) const {
        for (const auto& [c, child] : children[node]) {
            if (c == cls) {
                return child;
            }
        }
        return kNone;
    }

    void Insert(const std::array<std::uint8_t, 256>& classOf, const std::string& pattern,
                std::uint32_t id) {
        std::uint32_t node = 0;
        for (char ch : pattern) {
            std::uint8_t cls = classOf[static_cast<std::uint8_t>(ch)];
            std::uint32_t next = Child(node, cls);
            // A missing edge grows a new node, numbered by the current size, with an empty child
            // list and no output.
            if (next == kNone) {
                next = static_cast<std::uint32_t>(children.size());
                children[node].emplace_back(cls, next);
                children.emplace_back();
                output.push_back(kNone);
            }
            node = next;
        }
        // A duplicate pattern overwrites the earlier id here, and an empty one marks the root.
        output[node] = id;
    }
};

// The automaton's tables while they are built.
struct Tables {
    std::array<std::uint8_t, 256> classOf{};
    std::uint32_t classCount = 1;
    std::uint32_t denseCount = 0;
    // dense holds denseCount rows of classCount entries each. For the sparse states, state s owns
    // edgeClass/edgeTarget entries edgeBegin[s] up to edgeBegin[s + 1].
    std::vector<std::uint32_t> dense;
    std::vector<std::uint32_t> fail;
    std::vector<std::uint32_t> edgeBegin;
    std::vector<std::uint8_t> edgeClass;
    std::vector<std::uint32_t> edgeTarget;
    std::vector<std::uint32_t> output;
    // outputLink[s] is the nearest state with an output along s's failure links. firstOutput[s] is
    // s itself when s has an output, otherwise outputLink[s].
    std::vector<std::uint32_t> outputLink;
    std::vector<std::uint32_t> firstOutput;
    std::vector<std::uint32_t> patternLength;
};

void BuildClasses(const std::vector<std::string>& patterns, Tables& t) {
    std::array<bool, 256> used{};
    for (const std::string& pattern : patterns) {
        for (char ch : pattern) {
            used[static_cast<std::uint8_t>(ch)] = true;
        }
    }
    std::size_t usedCount = 0;
    for (bool u : used) {
        usedCount += u ? 1 : 0;
    }
    // Class 0 stands for every byte no pattern holds, unless there is none.
    std::uint32_t next = usedCount == 256 ? 0 : 1;
    for (int b = 0; b < 256; ++b) {
        t.classOf[b] = used[b] ? static_cast<std::uint8_t>(next++) : 0;
    }
    t.classCount = next;
}

void BuildStates(const Trie& trie, std::size_t denseBudget, Tables& t) {
    const std::size_t nodeCount = trie.children.size();

    // Breadth-first numbering: a state's failure target always comes before it.
    std::vector<std::uint32_t> order{0};
    std::vector<std::uint32_t> newId(nodeCount, kNone);
    newId[0] = 0;
    // order grows while it is read, so the trie is visited level by level. newId maps each old
    // node to its new state.
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (const auto& [cls, child] : trie.children[order[i]]) {
            newId[child] = static_cast<std::uint32_t>(order.size());
            order.push_back(child);
        }
    }

    std::vector<std::uint32_t> oldFail(nodeCount, 0);
    t.fail.assign(nodeCount, 0);
    t.output.assign(nodeCount, kNone);
    t.outputLink.assign(nodeCount, kNone);
    t.firstOutput.assign(nodeCount, kNone);
    // In the new order, a node's failure link was set when its parent was processed, which is
    // earlier, so oldFail[old] is ready before its children need it.
    for (std::uint32_t id = 0; id < nodeCount; ++id) {
        std::uint32_t old = order[id];
        t.output[id] = trie.output[old];
        for (const auto& [cls, child] : trie.children[old]) {
            std::uint32_t target = 0;
            // The root's children fail to the root. Deeper children follow the parent's failure
            // chain to the first node with an edge on cls, or else to the root.
            if (old != 0) {
                std::uint32_t f = oldFail[old];
                while (f != 0 && trie.Child(f, cls) == kNone) {
                    f = oldFail[f];
                }
                std::uint32_t g = trie.Child(f, cls);
                target = g == kNone ? 0 : g;
            }
            oldFail[child] = target;
            t.fail[newId[child]] = newId[target];
        }
        if (id != 0) {
            // fail[id] is an earlier state whose firstOutput is already final, so outputLink is
            // kNone or a lower state, and every chain ends.
            t.outputLink[id] = t.firstOutput[t.fail[id]];
        }
        t.firstOutput[id] = t.output[id] != kNone ? id : t.outputLink[id];
    }

    auto encoded = [&](std::uint32_t target) {
        return t.firstOutput[target] == kNone ? target : target | kHasOutput;
    };
    // For example, with the default budget of 524288 entries and 27 classes, 524288 / 27 gives
    // full rows to the first 19418 states. The root always gets one.
    t.denseCount = static_cast<std::uint32_t>(
        std::min<std::size_t>(nodeCount, std::max<std::size_t>(1, denseBudget / t.classCount)));
    t.dense.assign(static_cast<std::size_t>(t.denseCount) * t.classCount, 0);
    t.edgeBegin.assign(nodeCount + 1, 0);
    for (std::uint32_t id = 0; id < nodeCount; ++id) {
        const auto& children = trie.children[order[id]];
        t.edgeBegin[id + 1] = t.edgeBegin[id];
        // Dense states are a prefix of the breadth-first order, so fail[id], being lower, is dense
        // and its row is complete. Copying that row first and then writing the state's own edges
        // gives every class a final target. The root's zeros send every missing class back to the
        // root.
        if (id < t.denseCount) {
            std::uint32_t* row = &t.dense[static_cast<std::size_t>(id) * t.classCount];
            if (id != 0) {
                const std::uint32_t* failRow =
                    &t.dense[static_cast<std::size_t>(t.fail[id]) * t.classCount];
                std::copy(failRow, failRow + t.classCount, row);
            }
            for (const auto& [cls, child] : children) {
                row[cls] = encoded(newId[child]);
            }
            // A dense state keeps an empty edge range, since edgeBegin[id + 1] stays equal to
            // edgeBegin[id].
            continue;
        }
        // Sparse states store only their own edges; Step follows fail from them until it reaches a
        // dense state.
        for (const auto& [cls, child] : children) {
            t.edgeClass.push_back(cls);
            t.edgeTarget.push_back(encoded(newId[child]));
        }
        t.edgeBegin[id + 1] = static_cast<std::uint32_t>(t.edgeClass.size());
    }
}

// Every target of the spans is a state.
bool TargetsAreStates(std::span<const std::uint32_t> targets, std::size_t stateCount) {
    std::uint32_t highest = 0;
    for (std::uint32_t target : targets) {
        highest = std::max(highest, target & kStateMask);
    }
    // The flag bit is masked off before comparing, so targets that carry kHasOutput still count as
    // states.
    return targets.empty() || highest < stateCount;
}
} // namespace

WordAutomaton::Record WordAutomaton::Write(ImageWriter& image,
                                           const std::vector<std::string>& patterns,
                                           std::size_t denseBudget) {
    Tables t;
    // Classes come first because Insert translates each pattern byte through classOf.
    BuildClasses(patterns, t);
    Trie trie;
    t.patternLength.reserve(patterns.size());
    for (std::size_t id = 0; id < patterns.size(); ++id) {
        trie.Insert(t.classOf, patterns[id], static_cast<std::uint32_t>(id));
        t.patternLength.push_back(static_cast<std::uint32_t>(patterns[id].size()));
    }
    BuildStates(trie, denseBudget, t);
    Record record{};
    // The record keeps what each Append returns, together with the two counts Open needs to size
    // the other tables.
    record.classOf = image.Append(std::span<const std::uint8_t>(t.classOf));
    record.dense = image.Append(t.dense);
    record.fail = image.Append(t.fail);
    record.edgeBegin = image.Append(t.edgeBegin);
    record.edgeClass = image.Append(t.edgeClass);
    record.edgeTarget = image.Append(t.edgeTarget);
    record.output = image.Append(t.output);
    record.outputLink = image.Append(t.outputLink);
    record.firstOutput = image.Append(t.firstOutput);
    record.patternLength = image.Append(t.patternLength);
    record.classCount = t.classCount;
    record.denseCount = t.denseCount;
    return record;
}

bool WordAutomaton::Open(const ImageReader& image, const Record& record, ImageReader::Check check) {
    classCount_ = record.classCount;
    denseCount_ = record.denseCount;
    // The counts are taken before any check. The state count must fit kStateMask so that no index
    // meets kHasOutput or kNone. denseCount must lie in 1..states, so state 0 always has a full
    // row.
    if (!image.Get(record.fail, fail_) || fail_.empty() || fail_.size() > kStateMask ||
        classCount_ == 0 || classCount_ > 256 || denseCount_ == 0 || denseCount_ > fail_.size()) {
        return false;
    }
    const std::size_t states = fail_.size();
    // denseCount times classCount is widened to 64 bits, since up to kStateMask states times 256
    // classes would overflow 32 bits. Placement skips the transition and output walks and leaves
    // Scan's own checks. ClassesValid always runs because Step indexes a dense row by class
    // without a bound.
    return image.Get(record.classOf, classOf_, 256) &&
           image.Get(record.dense, dense_, std::uint64_t{denseCount_} * classCount_) &&
           image.Get(record.edgeBegin, edgeBegin_, states + 1) &&
           image.Get(record.edgeClass, edgeClass_) &&
           image.Get(record.edgeTarget, edgeTarget_, edgeClass_.size()) &&
           image.Get(record.output, output_, states) &&
           image.Get(record.outputLink, outputLink_, states) &&
           image.Get(record.firstOutput, firstOutput_, states) &&
           image.Get(record.patternLength, patternLength_) && ClassesValid() &&
           (check == ImageReader::Check::Placement || (TransitionsValid() && OutputsValid()));
}

// Every byte's class is a column of the full rows.
bool WordAutomaton::ClassesValid() const {
    // classOf_ was fetched with 256 entries, so max_element never dereferences an empty range.
    return *std::max_element(classOf_.begin(), classOf_.end()) < classCount_;
}

// Every target and edge range lies inside its table, and every
// failure link leads to an earlier state, so a step always ends.
bool WordAutomaton::TransitionsValid() const {
    const std::size_t states = fail_.size();
    if (!TargetsAreStates(dense_, states) || !TargetsAreStates(edgeTarget_, states) ||
        edgeBegin_[states] > edgeClass_.size()) {
        return false;
    }
    // fail_[0] is not checked: state 0 is always dense, so Step never reads its link.
    for (std::size_t s = 1; s < states; ++s) {
        if (fail_[s] >= s || edgeBegin_[s] < edgeBegin_[s - 1]) {
            return false;
        }
    }
    // The loop compares pairs up to edgeBegin_[states - 1]; this checks the last pair.
    return states < 2 || edgeBegin_[states] >= edgeBegin_[states - 1];
}

// Every chain of outputs runs through earlier states to its end, each state
// on it holding a pattern of a non-zero length.
bool WordAutomaton::OutputsValid() const {
    const std::size_t states = fail_.size();
    auto holdsPattern = [&](std::uint32_t node) {
        // kNone ends a chain; any other link must be a state whose output is a valid pattern id.
        return node == kNone || (node < states && output_[node] < patternLength_.size());
    };
    for (std::size_t s = 0; s < states; ++s) {
        // firstOutput may name the state itself, but an outputLink must point strictly lower,
        // which bounds every chain Scan walks.
        if (!holdsPattern(firstOutput_[s]) || !holdsPattern(outputLink_[s]) ||
            (outputLink_[s] != kNone && outputLink_[s] >= s)) {
            return false;
        }
    }
    // Each pattern length must be non-zero, as Write requires of its patterns.
    for (std::uint32_t length : patternLength_) {
        if (length == 0) {
            return false;
        }
    }
    return true;
}

} // namespace netfilter
