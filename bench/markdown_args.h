// Benchmark programs that also write their figures as Markdown for docs/performance.md take a
// --markdown=FILE argument; it is taken out before Google Benchmark reads the rest.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

// Initialises Google Benchmark with every argument but --markdown=FILE and returns FILE (empty
// without one). *ok is false when Google Benchmark found an argument it does not know.
inline std::string InitializeWithMarkdownPath(int argc, char** argv, bool* ok) {
  std::string markdownPath;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.rfind("--markdown=", 0) == 0) {
      markdownPath = std::string(arg.substr(11));
    } else {
      args.push_back(argv[i]);
    }
  }
  int benchArgc = static_cast<int>(args.size());
  benchmark::Initialize(&benchArgc, args.data());
  *ok = !benchmark::ReportUnrecognizedArguments(benchArgc, args.data());
  return markdownPath;
}
