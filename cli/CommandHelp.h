// The command line's help texts.
#pragma once

#include <string>
#include <string_view>

// The usage of every command and option, and the exit statuses.
const char* GeneralHelp();
// The usage of one command, its options and an example; empty for no such command.
std::string CommandHelp(std::string_view command);
