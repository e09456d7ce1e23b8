#pragma once
// kILLvEK: ends every running process of this user whose executable file name
// equals the text of its command line, compared without case.

#include <string>

namespace killvek {

// The usage message, caption "kILLvEK".
extern const char kUsageCaption[];
extern const char kUsageText[];

// The command-line text after the program's name: the arguments as the shell
// handed them over, joined by single blanks.
std::string CommandLineText(int argc, const char* const* argv);

// Ends, with exit code 0, every process of this user (same real user id) whose
// executable's file name equals `imageName` without regard to case; never this
// process, never another user's. 1 after the walk, 0 when the process list
// cannot be read.
int KillProcessesByName(const std::wstring& imageName);

// Shows the usage (`showUsage`) for an empty text, otherwise ends the
// processes. Always 0.
int ProcessKillerMain(const std::string& commandLine, void (*showUsage)());

} // namespace killvek
