// The command line's help texts.
#pragma once

// The usage of every command and option, and the exit statuses.
const char* GeneralHelp();
