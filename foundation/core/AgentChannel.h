#pragma once

#include "foundation/core/SharedBlock.h"
#include "platform/ipc/MessageNumbers.h"

#include <cstdint>

namespace foundation {

// Commands of the agent channel: WM_FONTCHANGE with wParam MAKELONG(7, command).
enum TAgentCommand : std::uint8_t {
    acHandshake = 0,
    acExportWordList = 1,
    acUpdateUserTime = 2,
    acReleaseDatabase = 3,
    acReopenDatabase = 4,
    acReloadDatabase = 5,
    acAddURLToLog = 6,
    acUpdateURLLog = 7,
    acCanOpenURL = 8,
    acGetDayTime = 9,
    acGetWeekTime = 10,
    acSetUser = 11,
    acLoginUser = 12,
    acShowLoginDialog = 13,
    acRefreshState = 14,
    acBlockURL = 15,
    acUnblockURL = 16,
    acPrepareUpdateSend = 18,
    acInstallUpdates = 19,
    // The help for the session's user, as the tray's "Pomoc" opens it: a
    // program of a user, who cannot read the installed help, asks for it.
    acShowHelp = 20,
    // The filter's visits without a round trip: 21 is posted with the visit
    // number (counted from 1 in each process) in lParam and the texts as the
    // message's payload (foundation/core/PostedVisit.h); it touches no shared
    // block and has no answer. 22 is sent as 7 is, with that visit number in
    // FParam: the agent keeps the category until the visit arrives.
    acPostURLToLog = 21,
    acUpdatePostedURLLog = 22,
};

// Command 1 with FParam kCompiledWordListRequest asks for the compiled word
// list "words.bin" in place of "words.tmp"; FResult kCompiledWordListReady
// says the file is current. An agent that answers 0 wrote "words.tmp".
inline constexpr std::int32_t kCompiledWordListRequest = 1;
inline constexpr std::int32_t kCompiledWordListReady = 1;
inline constexpr const char* kCompiledWordListFileName = "words.bin";

// No command has the number 17: a request for it is never answered.
inline constexpr std::uint8_t kUnassignedCommand = 17;
// The highest command; 23 to 127 are never answered either.
inline constexpr std::uint8_t kHighestCommand = acUpdatePostedURLLog;
// The command is the low seven bits of wParam's high word: 128 + n acts as n.
inline constexpr std::uint16_t kCommandMask = 0x7F;

using platform::ipc::WM_FONTCHANGE;
inline constexpr std::uint16_t AgentRequest = 7;
inline constexpr std::uint16_t InstallProgress = 8;
inline constexpr std::int32_t AgentReplyHandled = 7427;

inline constexpr const char* kAgentWindowClass = "TfrmMain";
inline constexpr const char* kAgentWindowCaption = "VigilorTray";

constexpr std::uint32_t MAKELONG(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
}
constexpr std::uint16_t LOWORD(std::uint32_t value) {
    return value & 0xFFFF;
}
constexpr std::uint16_t HIWORD(std::uint32_t value) {
    return value >> 16;
}

// Makes sure an agent window answers; starts the agent (with "-noshowlfrm"
// when Start is false) when none exists.
bool EnsureAgentRunning(bool Start);
// Sends a command and returns whether the agent answered AgentReplyHandled.
bool SendAgentCommand(std::uint8_t Command, std::int32_t LParam);
// Posts acSetUser with LParam after EnsureAgentRunning(Start).
void PostAgentCommand(std::int32_t LParam, bool Start);

} // namespace foundation
