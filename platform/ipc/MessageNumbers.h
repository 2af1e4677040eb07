#pragma once

#include <cstdint>

// The window-message numbers the programs exchange, as the platform numbers
// them. A program's own messages (the agent command channel) are defined
// with the program.
namespace platform::ipc {

// Asks the window's program to bring the window to the front (posted by
// SetForegroundWindow; wParam WA_ACTIVE).
inline constexpr std::uint32_t WM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t WA_ACTIVE = 1;
// Asks the window to close, as its close button would.
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
// The desktop session ends: asked first, then told (wParam 1 = it ends).
inline constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr std::uint32_t WM_ENDSESSION = 0x0016;
// Carries the agent command channel (foundation/core/AgentChannel.h).
inline constexpr std::uint32_t WM_FONTCHANGE = 0x001D;

} // namespace platform::ipc
