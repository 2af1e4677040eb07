#pragma once

#include "platform/sysroot/DescriptorIo.h"
#include "platform/sysroot/SystemRoot.h"

#include <cstddef>
#include <string>

// Named shared memory with the lifetime of a Windows file mapping: the first
// opener creates it zero-filled, later openers see its contents, and it
// disappears when the last view closes, also when holders crashed. Every user
// of the machine may open a block of the session's scope; one of root's
// scope is a file in root's private folder (SessionPrivateDir()) that only
// root's programs open, and its locks are there too. Names are per system
// root, session and scope.
namespace platform {

class SharedMemory {
public:
    // Mapped: Data() points at the block. Unmapped: the block is only read
    // and written through Read and Write, so a holder that shrinks the object
    // cannot make this process fault (SIGBUS) on a missing page.
    enum class View { Mapped, Unmapped };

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
    bool Open(const std::string& name, std::size_t size, View view = View::Mapped,
              NameScope scope = NameScope::Session);
    // A second view of the block that `open` maps, a holder of its own as if
    // opened by name, without looking the name and its folders up again: the
    // block stays while either view is open. Throws std::system_error when
    // `open` is no mapped view or the view cannot be made.
    void OpenViewOf(const SharedMemory& open);
    // Unmaps the view; the block goes away when this was the last one.
    void Close();

    // Null for an unmapped view.
    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    bool IsOpen() const { return data_ != nullptr || fd_.Get() >= 0; }

    // Unmapped view only: copies bytes out of or into the block. A block
    // that another holder shrank is grown back to its size first (the lost
    // bytes read as zeros). False when the range is outside the block or the
    // object cannot be read or written.
    bool Read(std::size_t offset, void* data, std::size_t length);
    bool Write(std::size_t offset, const void* data, std::size_t length);

    // The POSIX name: "/" + name + "." + NamespaceTag().
    static std::string PosixName(const std::string& name);

private:
    void Unmap(); // the view and, when unmapped, the object's descriptor
    void* data_ = nullptr;
    std::size_t size_ = 0;
    Descriptor holderFd_;
    Descriptor fd_; // the object, for an unmapped view
    std::string name_;
    std::string object_; // POSIX name, or the file of root's scope
    bool rootsFile_ = false;
    std::string guardPath_;
    std::string holderPath_;
};

} // namespace platform
