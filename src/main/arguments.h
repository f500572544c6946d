#pragma once
// The program's command line, as main received it (not copied).
#include <cstdint>

namespace TULM::Arguments {

void Open(int argc, char** argv);
void Close();
std::uint32_t Number();
// The caller keeps the index below Number().
const char* Get(std::uint32_t index);

}  // namespace TULM::Arguments
