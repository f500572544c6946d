#pragma once
// Runs the qmtool program built beside the test programs and collects its
// exit status and output, for the tests of its subcommands.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qmtest {

inline std::filesystem::path QmtoolPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().parent_path() / "qmtool";
}

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

// Single-quotes an argument for the shell.
inline std::string Quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline ToolRun Qmtool(const std::vector<std::string>& args) {
  std::string command = Quote(QmtoolPath().string());
  for (const std::string& a : args) command += " " + Quote(a);
  command += " 2>&1";
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> chunk;
  std::size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.output.append(chunk.data(), n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace qmtest
