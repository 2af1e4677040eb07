#pragma once

// What a fork leaves to the child. The child runs only the thread that
// forked: the locks other threads held are freed in it. When the parent had
// other threads, the child may until exec call only what is safe in a signal
// handler, and its allocator may stay locked for ever (one of the program's
// own that another thread held at the fork): the provider's bookkeeping then
// frees nothing and only marks what a close made stale.
namespace netlayer {

// True in the child of a program with threads, from the fork on.
bool FreeingHeld();

// True in a child that runs in its parent's memory until exec (vfork, as
// Python's subprocess and many shells start programs): the provider's tables
// are the parent's then, while the descriptors the child closes are its own
// copies. The child must leave the parent's sockets and epoll entries alone.
bool InParentsMemory();

} // namespace netlayer
