#pragma once

#include "foundation/core/PublishedVerdicts.h"
#include "platform/sysroot/RootsFileMapping.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace netfilter {

// The process's read-only view of the session's published verdicts
// (foundation::PublishedVerdictsFile). The file is mapped at the first look
// and mapped anew only when it does not show the generation the block does,
// at most once per generation: a new agent makes a new file. Not safe from
// several threads: its holder locks.
class PublishedVerdictsView {
public:
    explicit PublishedVerdictsView(std::string fileName) : fileName_(std::move(fileName)) {}

    // The published answer for the user and the address exactly as asked,
    // under the generation the block shows.
    std::optional<foundation::PublishedVerdict> Find(const std::string& address,
                                                     std::int32_t generation, std::int32_t userId);
    // The compiled word list the agent made current under the generation.
    std::optional<platform::FileIdentity> WordList(std::int32_t generation);

private:
    // The file showing the generation, or null.
    const foundation::PublishedVerdictsFile* Under(std::int32_t generation);
    void Map();

    std::string fileName_;
    std::unique_ptr<platform::RootsFileMapping> mapping_;
    const foundation::PublishedVerdictsFile* file_ = nullptr;
    std::optional<std::int32_t> mappedUnder_;
};

} // namespace netfilter
