#pragma once

#include "foundation/core/SharedBlock.h"

#include <cstdint>
#include <string>

// The filter's requests to the tray agent, the check that a user is logged in
// and that the lists fit that user, the time limits and the time tick.
namespace netfilter {

// Sends one agent command with its arguments in the shared block and returns
// the agent's result, or -1 when the request failed (the shared block is then
// reset and a new login is posted).
std::int32_t AskAgent(std::uint8_t command, const std::string& text1, const std::string& text2,
                      std::int32_t value);

// Posts the visit to the agent (command 21) without waiting and without the
// agent mutex; the texts are cut as AskAgent cuts them. Returns the visit's
// number in this process (from 1; a forked child counts anew), or 0 when the
// post failed: no agent window, or one that does not read.
std::int32_t PostVisit(const std::string& fullAddress, const std::string& category);

// Command 8 for address: the agent's answer, or the one it gave before for
// the same address while that still holds (KeptVerdicts); -1 when the
// request failed.
std::int32_t AskCanOpenURL(const std::string& address);

// The category letters of this thread's last command 8, also a kept one.
const std::string& AgentCategory();

// A user is logged in (asking the agent to log one in when nobody is); a
// changed console setting has the agent reload and log the user in anew;
// the lists are rebuilt for a new user, a reloaded profile, or while the word
// list is missing.
bool CheckUser();

// The time limits of the logged-in user are exceeded at this hour (0..23).
bool TimeExceededAt(const foundation::SharedBlock& block, int hour);
// The same at the current local hour.
bool TimeExceeded();

// At most once a minute per process, tells the agent that the child is
// browsing.
void TimeTick();

// Fills lists with the words of the logged-in user's categories, ready to
// search: the agent's compiled list used in place, or else "words.tmp" read
// and compiled here. Failures are reported and the lists keep what was read
// until then; false then, and when an agent request failed meanwhile.
bool LoadWords(class FilterLists& lists);

} // namespace netfilter
