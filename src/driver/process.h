// Running a child program with an argument vector (never through a shell),
// with its standard output and standard error drained together.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vux {

struct ProcessResult {
  int exit_status = -1;  // the exit code, or -1 when the child did not exit normally
  std::string out;
  std::string err;
};

// Looks `argv[0]` up on the search path. Names in `drop_env` are removed
// from the child's environment. Standard input is empty. nullopt when the
// program could not be started; the error text goes to `start_error`.
std::optional<ProcessResult> run_process(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& drop_env = {},
                                         std::string* start_error = nullptr);

// The same, with the child's environment built from `base_env` ("NAME=value"
// entries) rather than from this process's: a caller that took a snapshot
// while it could safely read the environment hands it over here.
std::optional<ProcessResult> run_process_with_env(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& base_env,
                                                  const std::vector<std::string>& drop_env,
                                                  std::string* start_error = nullptr);

}  // namespace vux
