#pragma once

#include <cstdint>

// Messages the test peer (ipc_test_peer) answers; above WM_USER like any
// program's own messages.
namespace ipc_test {

inline constexpr std::uint32_t kEcho = 0x0400;      // returns wParam + lParam
inline constexpr std::uint32_t kSenderUid = 0x0401; // returns the sender's uid
inline constexpr std::uint32_t kSenderPid = 0x0402; // returns the sender's pid
inline constexpr std::uint32_t kRecord = 0x0403;    // prints "record <wParam>"
inline constexpr std::uint32_t kSendBack = 0x0404;  // SendMessage(lParam, kBounce, wParam, own) + 1
inline constexpr std::uint32_t kHoldUntilNext =
    0x0405;                                    // "enter", waits until a message is pending, "leave"
inline constexpr std::uint32_t kGate = 0x0406; // waits for a line on stdin, prints "gate <wParam>"
inline constexpr std::uint32_t kSetText = 0x0407;          // caption := "Renamed <wParam>"
inline constexpr std::uint32_t kDestroyChild = 0x0408;     // destroys the child window
inline constexpr std::uint32_t kQuit = 0x0409;             // ends the peer with exit code wParam
inline constexpr std::uint32_t kWaitWithMessages = 0x040A; // processes messages until kRelease
inline constexpr std::uint32_t kRelease = 0x040B;
inline constexpr std::uint32_t kBounce = 0x040C; // the test's side of kSendBack
// prints "payload <wParam> <sender's uid> <payload>"
inline constexpr std::uint32_t kRecordPayload = 0x040D;

inline constexpr std::int32_t kOtherResult = 7; // any other message: "other <msg> <w> <l>"

} // namespace ipc_test
