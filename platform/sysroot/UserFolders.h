#pragma once

#include <string>

// The base folders of the user this program runs as (the XDG layout): the
// variable's value when it is an absolute path, else the folder under the
// user's home ($HOME when absolute, else the password database's). The
// caller's variables count only in a program with the caller's rights (see
// SystemRoot). Empty when the user has no home at all.
namespace platform {

// $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigFolder();
// $XDG_STATE_HOME, else ~/.local/state.
std::string UserStateFolder();

} // namespace platform
