/*
 * Creates and maps the session's published-verdicts file and writes generations, verdicts and word
 * lists into it under one mutex. Create builds a new file and swaps it in, unmapping the one
 * before. The writers do nothing while no file is mapped.
 */
#include "agent/VerdictPublisher.h"

#include "platform/sysroot/DescriptorIo.h"

#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace agent {
namespace {

foundation::PublishedVerdictsFile* MapNewFile(int fd) {
    // Sizes the file to one PublishedVerdictsFile before mapping it, since a shared mapping past
    // the file's end cannot be written. 0644 replaces mkstemp's 0600 so the session's programs can
    // read it.
    if (::fchmod(fd, 0644) != 0 || ::ftruncate(fd, sizeof(foundation::PublishedVerdictsFile)) != 0)
        return nullptr;
    void* data = ::mmap(nullptr, sizeof(foundation::PublishedVerdictsFile), PROT_READ | PROT_WRITE,
                        MAP_SHARED, fd, 0);
    return data == MAP_FAILED ? nullptr : static_cast<foundation::PublishedVerdictsFile*>(data);
}

void Unmap(foundation::PublishedVerdictsFile* file) {
    if (file)
        ::munmap(file, sizeof *file);
}

} // namespace

TVerdictPublisher::~TVerdictPublisher() {
    Unmap(file_);
}

// Written whole under a temporary name and renamed over the name, so a
// reader never maps a file before its header is there.
bool TVerdictPublisher::Create(const std::string& fileName) {
    std::string temporary = fileName + ".XXXXXX";
    platform::Descriptor fd(::mkstemp(temporary.data()));
    if (fd.Get() < 0)
        return false;
    foundation::PublishedVerdictsFile* file = MapNewFile(fd.Get());
    if (file)
        foundation::InitPublishedVerdicts(*file);
    // On any failure the temporary file is unmapped and removed, and the file mapped before stays
    // in use.
    if (!file || ::rename(temporary.c_str(), fileName.c_str()) != 0) {
        Unmap(file);
        ::unlink(temporary.c_str());
        return false;
    }
    // Only the swap of file_ is under the lock, so a writer sees either the old mapping or the
    // new, initialised one.
    std::lock_guard guard(lock_);
    Unmap(file_);
    file_ = file;
    return true;
}

void TVerdictPublisher::Generation(std::int32_t generation) {
    std::lock_guard guard(lock_);
    if (file_)
        foundation::PublishGeneration(*file_, generation);
}

void TVerdictPublisher::Verdict(std::int32_t generation, std::int32_t userId,
                                const std::string& address,
                                const foundation::PublishedVerdict& verdict) {
    std::lock_guard guard(lock_);
    if (file_)
        foundation::PublishVerdict(*file_, generation, userId, address, verdict);
}

void TVerdictPublisher::WordList(std::int32_t generation, const platform::FileIdentity& compiled) {
    std::lock_guard guard(lock_);
    if (file_)
        foundation::PublishWordList(*file_, generation, compiled);
}

} // namespace agent
