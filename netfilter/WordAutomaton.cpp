/*
 * Compiles a set of byte patterns into an Aho-Corasick automaton. Bytes are first folded into
 * classes and the patterns go into a trie. Build renumbers the trie's nodes breadth-first and
 * computes failure links and output chains. It stores transitions as full rows for the first
 * states that fit in denseBudget and as sparse edge lists for the rest. A target carries
 * kHasOutput when a pattern ends at it or along its failure chain.
 */
#include "netfilter/WordAutomaton.h"

#include <algorithm>
#include <utility>

namespace netfilter {

// The goto graph while it is built, nodes numbered in insertion order.
struct WordAutomaton::Trie {
    // Node 0 is the root; each node's children are (class, node) pairs found by linear search.
    std::vector<std::vector<std::pair<std::uint8_t, std::uint32_t>>> children{1};
    std::vector<std::uint32_t> output{kNone};

    std::uint32_t Child(std::uint32_t node, std::uint8_t cls) const {
        for (const auto& [c, child] : children[node]) {
            if (c == cls) {
                return child;
            }
        }
        return kNone;
    }

    // A pattern inserted twice keeps the later id, and an empty pattern marks the root itself.
    void Insert(const std::array<std::uint8_t, 256>& classOf, const std::string& pattern,
                std::uint32_t id) {
        std::uint32_t node = 0;
        for (char ch : pattern) {
            std::uint8_t cls = classOf[static_cast<std::uint8_t>(ch)];
            std::uint32_t next = Child(node, cls);
            if (next == kNone) {
                next = static_cast<std::uint32_t>(children.size());
                children[node].emplace_back(cls, next);
                children.emplace_back();
                output.push_back(kNone);
            }
            node = next;
        }
        output[node] = id;
    }
};

WordAutomaton::WordAutomaton() : WordAutomaton(std::vector<std::string>{}) {}

WordAutomaton::WordAutomaton(const std::vector<std::string>& patterns, std::size_t denseBudget) {
    BuildClasses(patterns);
    Trie trie;
    patternLength_.reserve(patterns.size());
    for (std::size_t id = 0; id < patterns.size(); ++id) {
        trie.Insert(classOf_, patterns[id], static_cast<std::uint32_t>(id));
        patternLength_.push_back(static_cast<std::uint32_t>(patterns[id].size()));
    }
    Build(trie, denseBudget);
}

void WordAutomaton::BuildClasses(const std::vector<std::string>& patterns) {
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
        classOf_[b] = used[b] ? static_cast<std::uint8_t>(next++) : 0;
    }
    classCount_ = next;
}

void WordAutomaton::Build(const Trie& trie, std::size_t denseBudget) {
    const std::size_t nodeCount = trie.children.size();

    // Breadth-first numbering: a state's failure target always comes before it.
    std::vector<std::uint32_t> order{0};
    std::vector<std::uint32_t> newId(nodeCount, kNone);
    newId[0] = 0;
    // order grows while it is walked, which gives the breadth-first queue.
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (const auto& [cls, child] : trie.children[order[i]]) {
            newId[child] = static_cast<std::uint32_t>(order.size());
            order.push_back(child);
        }
    }

    std::vector<std::uint32_t> oldFail(nodeCount, 0);
    fail_.assign(nodeCount, 0);
    output_.assign(nodeCount, kNone);
    outputLink_.assign(nodeCount, kNone);
    firstOutput_.assign(nodeCount, kNone);
    for (std::uint32_t id = 0; id < nodeCount; ++id) {
        std::uint32_t old = order[id];
        output_[id] = trie.output[old];
        for (const auto& [cls, child] : trie.children[old]) {
            std::uint32_t target = 0;
            if (old != 0) {
                std::uint32_t f = oldFail[old];
                // A state's failure target follows its parent's failure chain to the first state
                // with an edge on cls. Children of the root fail to the root.
                while (f != 0 && trie.Child(f, cls) == kNone) {
                    f = oldFail[f];
                }
                std::uint32_t g = trie.Child(f, cls);
                target = g == kNone ? 0 : g;
            }
            oldFail[child] = target;
            fail_[newId[child]] = newId[target];
        }
        if (id != 0) {
            // Since failure targets come first, firstOutput_ of the failure state is already
            // known. outputLink_ is therefore the nearest shorter suffix state that ends a
            // pattern.
            outputLink_[id] = firstOutput_[fail_[id]];
        }
        firstOutput_[id] = output_[id] != kNone ? id : outputLink_[id];
    }

    auto encoded = [&](std::uint32_t target) {
        return firstOutput_[target] == kNone ? target : target | kHasOutput;
    };
    // For example, a budget of 1000 with 4 classes gives 250 dense states. The count is never
    // fewer than 1 (the root) and never more than the node count.
    denseCount_ = static_cast<std::uint32_t>(
        std::min<std::size_t>(nodeCount, std::max<std::size_t>(1, denseBudget / classCount_)));
    dense_.assign(static_cast<std::size_t>(denseCount_) * classCount_, 0);
    edgeBegin_.assign(nodeCount + 1, 0);
    for (std::uint32_t id = 0; id < nodeCount; ++id) {
        const auto& children = trie.children[order[id]];
        edgeBegin_[id + 1] = edgeBegin_[id];
        if (id < denseCount_) {
            std::uint32_t* row = &dense_[static_cast<std::size_t>(id) * classCount_];
            if (id != 0) {
                const std::uint32_t* failRow =
                    &dense_[static_cast<std::size_t>(fail_[id]) * classCount_];
                // The row starts as a copy of its failure state's row, which is already complete
                // because that state comes earlier and so is also dense. The state's own edges
                // then override it, giving a full transition row.
                std::copy(failRow, failRow + classCount_, row);
            }
            for (const auto& [cls, child] : children) {
                row[cls] = encoded(newId[child]);
            }
            continue;
        }
        // Sparse states keep only their own edges, between edgeBegin_[id] and edgeBegin_[id + 1].
        // For dense states that range is empty.
        for (const auto& [cls, child] : children) {
            edgeClass_.push_back(cls);
            edgeTarget_.push_back(encoded(newId[child]));
        }
        edgeBegin_[id + 1] = static_cast<std::uint32_t>(edgeClass_.size());
    }
}

} // namespace netfilter
