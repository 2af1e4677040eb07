#pragma once

#include <cstddef>
#include <string>

// Named shared memory with the lifetime of a Windows file mapping: the first
// opener creates it zero-filled, later openers see its contents, and it
// disappears when the last view closes, also when holders crashed. Every user
// of the machine may open it. Names are per system root and session.
namespace platform {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;

    // Maps the block; returns true when this call created it (zero-filled,
    // the caller resets it). Throws std::system_error when it cannot, or when
    // a block of another size is held by a live process. A view that is
    // already open is closed first.
    bool Open(const std::string& name, std::size_t size);
    // Unmaps the view; the block goes away when this was the last one.
    void Close();

    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    bool IsOpen() const { return data_ != nullptr; }

    // The POSIX name: "/" + name + "." + NamespaceTag().
    static std::string PosixName(const std::string& name);

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    int holderFd_ = -1;
    std::string name_;
    std::string posixName_;
    std::string guardPath_;
};

} // namespace platform
