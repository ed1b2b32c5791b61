#pragma once
// The state letter the kernel gives a process or thread in its stat file ("S" sleeping, "T"
// stopped, ...), after the name in parentheses, which may itself hold spaces and parentheses;
// 0 when the file cannot be read.
#include <fstream>
#include <string>

namespace testsupport {

inline char processState(const std::string& statPath)
{
    std::ifstream stat(statPath);
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto afterName = line.rfind(')');
    return afterName != std::string::npos && afterName + 2 < line.size() ? line[afterName + 2] : 0;
}

} // namespace testsupport
