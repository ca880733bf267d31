// SPDX-License-Identifier: MIT
#include "platform/Options.h"

#include <getopt.h>

#include <mutex>

namespace platform {

// Turns an argument list into named options and operands by running getopt_long over its own copy
// of the words. The option tables are built from the specs, each code getopt returns is mapped
// back to its spec, and the first bad option ends the parse with a message in the result's error.
// Options read before that stay in the result, but operands are not filled in.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  // getopt keeps its place in globals.
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  ParsedCommandLine out;
  std::vector<option> longOptions;
  std::string shortOptions = ":";  // a missing value is reported as ':', not '?'
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // Codes from 256 up cannot clash with a short option's character: the third spec answers as
    // 258.
    longOptions.push_back({specs[i].name.c_str(), specs[i].takesValue ? required_argument : no_argument, nullptr,
                           static_cast<int>(256 + i)});
    if (specs[i].shortName) shortOptions += std::string(1, specs[i].shortName) + (specs[i].takesValue ? ":" : "");
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt takes the first word as the program's name and skips it.
  std::vector<std::string> words{"program"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  auto specFor = [&](int code) -> const OptionSpec* {
    if (code >= 256 && code < 256 + static_cast<int>(specs.size())) return &specs[static_cast<std::size_t>(code - 256)];
    for (const OptionSpec& s : specs)
      if (s.shortName && s.shortName == code) return &s;
    return nullptr;
  };
  optind = 0;  // GNU: start over, also after an earlier parse
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (c == -1) break;
    // getopt has just stepped past the word it judged.
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (c == '?' || c == ':') {
      const OptionSpec* s = specFor(optopt);
      // For an unknown long option optopt is 0, so the name is cut from the word itself: --foo=1
      // is reported as --foo.
      const std::string named = s ? (optopt >= 256 ? "--" + s->name : std::string("-") + s->shortName)
                                  : optopt ? std::string("-") + static_cast<char>(optopt) : word.substr(0, word.find('='));
      if (c == ':')
        out.error = "option '" + named + "' needs a value";
      else if (s && optopt >= 256)
        out.error = "option '" + named + "' takes no value";
      else if (!optopt && word.compare(0, 2, "--") == 0)
        out.error = "unrecognised or ambiguous option '" + named + "'";
      else
        out.error = "unrecognised option '" + named + "'";
      return out;
    }
    if (const OptionSpec* s = specFor(c)) out.options.push_back({s->name, s->takesValue && optarg ? optarg : ""});
  }
  // GNU getopt has moved the operands behind the options, unless POSIXLY_CORRECT made it stop at
  // the first one.
  for (int i = optind; i < argc; ++i) out.operands.emplace_back(argv[i]);
  return out;
}

}  // namespace platform
