// The tessarin-host command line: runs the filter module on an image file through the
// stand-in host and writes the mask.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// Runs the program with its arguments (without the program name). Returns the exit status:
// 0 on success, 1 when the run fails, 2 for a usage error. Errors are one line on `err`.
int RunHostCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The meaning of a result code of the filter or the host, for messages.
std::string ResultMeaning(int result);

// A setting's number as --print-settings prints it: plain decimal notation, the shortest
// text that reads back as the same double.
std::string FormatSettingNumber(double value);
