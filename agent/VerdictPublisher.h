#pragma once

#include "foundation/core/PublishedVerdicts.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace agent {

// The agent's side of the session's published verdicts
// (foundation::PublishedVerdictsFile): made anew as the agent starts, since
// an agent before may have ended halfway through a slot, and written in
// place while it runs. Without the file nothing is published, and every
// program asks the agent as before. Safe from any thread.
class TVerdictPublisher {
public:
    TVerdictPublisher() = default;
    ~TVerdictPublisher();
    TVerdictPublisher(const TVerdictPublisher&) = delete;
    TVerdictPublisher& operator=(const TVerdictPublisher&) = delete;

    // Makes the file anew under generation 0 and maps it; false when it
    // cannot be made.
    bool Create(const std::string& fileName);
    void Generation(std::int32_t generation);
    void Verdict(std::int32_t generation, std::int32_t userId, const std::string& address,
                 const foundation::PublishedVerdict& verdict);
    void WordList(std::int32_t generation, const platform::FileIdentity& compiled);

private:
    std::mutex lock_;
    foundation::PublishedVerdictsFile* file_ = nullptr;
};

} // namespace agent
