// SPDX-License-Identifier: MIT
#pragma once
// A command line read by the system's GNU rules (getopt_long): "--name=value" and
// "--name value", "-o value", bundled short options, unique prefixes of long names,
// options among the operands, and "--" ending the options.
//   ParsedCommandLine p = ParseCommandLine(args, {{"json", 0, false}, {"output", 'o', true}});
//   if (!p.error.empty()) Usage(p.error);

#include <string>
#include <vector>

namespace platform {

struct OptionSpec {
  std::string name;     // the long name, without "--"
  char shortName = 0;   // 0: none
  bool takesValue = false;
};

struct ParsedOption {
  std::string name;  // the long name, also when the short one was given
  std::string value;
};

struct ParsedCommandLine {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;  // in the order given
  std::string error;                  // a sentence; empty when the line fits
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

}  // namespace platform
