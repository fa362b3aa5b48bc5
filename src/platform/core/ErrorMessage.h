#pragma once
#include <string>

// The top-level error report's rule, shared by the window and the command
// line so both say the same: a full stop is appended when the message's
// last character sorts after ".".
std::string WithFullStop(const std::string& message);
