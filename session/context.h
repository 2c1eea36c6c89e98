// The session context: the process-wide texts that every area reads. They start empty
// when the library loads, are never reset between calls, and are written by the entry
// points (host texts) and the start-up of the condition window (root, program identifier,
// company name). Only the host's user-interface thread touches them.
#pragma once

#include <string>

namespace kw {

extern std::string sAppPath;       // installation root, ending in a backslash (or empty)
extern std::string sCompanyName;   // host element 1, then the company name of the database
extern std::string sDatabaseName;  // host element 2
extern std::string sHostParam3;
extern std::string sHostParam4;
extern std::string sHostParam5;
extern std::string sProgramId;  // "KWTD08" once the start-up has run

inline constexpr const char* kProgramId = "KWTD08";

// Installation root from the path of the running executable, by the rule of InitAppPath:
// the parent folder of the executable's folder, ending in a backslash; a drive root is
// its own parent; a path without a backslash gives the empty text.
std::string AppPathFromExecutable(const std::string& exePath);

// Computes the installation root from the running process's executable and stores it in
// sAppPath.
void InitAppPath();

}  // namespace kw
