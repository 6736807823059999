// Every export on every road of the simulated machine: the port accesses, BIOS calls and 40 ms
// waits of one call from the trace beside the count its definition mandates, and the CPU time
// of one call. The waits are virtual here, so the time is the library's and the simulation's own
// cost, outside the waits; they are counted apart.
//
//   export_bench [--markdown=FILE] [Google Benchmark flags]
//
// prints the access table first, then runs one benchmark per export and road; with --markdown
// it also writes both tables (accesses and CPU time per call) as Markdown.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "export_accesses.h"
#include "markdown_args.h"

namespace {

using exportcost::Accesses;
using exportcost::ExportCall;
using exportcost::kCalls;
using exportcost::kRoads;
using exportcost::Road;

// "8202", "2 +1 wait", "0 +2 BIOS": port accesses, then what is counted apart.
std::string Cell(const Accesses& a) {
  std::ostringstream text;
  text << a.ports;
  if (a.biosCalls) text << " +" << a.biosCalls << " BIOS";
  if (a.waits) text << " +" << a.waits << (a.waits == 1 ? " wait" : " waits");
  return text.str();
}

std::string BenchName(const ExportCall& call, const Road& road) {
  return std::string(call.label) + "/" + road.name;
}

void BM_Export(benchmark::State& state, const ExportCall* call, const Road* road) {
  exportcost::AttachedRoad attached(*road);
  const Accesses measured = exportcost::Traced(attached.machine(), call->call);
  const Accesses mandated = exportcost::Mandated(*call, *road);
  for (auto _ : state) call->call();
  state.counters["ports"] = static_cast<double>(measured.ports);
  state.counters["mandated"] = static_cast<double>(mandated.ports);
  state.counters["bios_calls"] = static_cast<double>(measured.biosCalls);
  state.counters["waits_40ms"] = static_cast<double>(measured.waits);
  state.counters["match"] = measured == mandated ? 1 : 0;
}

// Keeps the CPU time of every run for the Markdown table, and reports on the console as usual.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        m_cpuNs[run.run_name.function_name] = run.GetAdjustedCPUTime();  // in the run's unit
        m_unit = run.time_unit;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& cpuTimes() const { return m_cpuNs; }
  benchmark::TimeUnit unit() const { return m_unit; }

 private:
  std::map<std::string, double> m_cpuNs;
  benchmark::TimeUnit m_unit = benchmark::kNanosecond;
};

struct Measurement {
  Accesses measured, mandated;
};

// One call of every export on a fresh machine of every road.
std::vector<std::vector<Measurement>> MeasureAll() {
  std::vector<std::vector<Measurement>> table;
  for (const ExportCall& call : kCalls) {
    std::vector<Measurement>& row = table.emplace_back();
    for (const Road& road : kRoads) {
      row.push_back({exportcost::Measured(call, road), exportcost::Mandated(call, road)});
    }
  }
  return table;
}

void Header(std::ostream& out, std::string_view first) {
  out << "| " << first << " |";
  for (const Road& road : kRoads) out << " " << road.name << " |";
  out << "\n|---|";
  for (size_t i = 0; i < kRoads.size(); ++i) out << "---:|";
  out << "\n";
}

// Measured accesses per call; a cell that differs from the mandated count shows both.
std::string AccessTable(const std::vector<std::vector<Measurement>>& table, int* mismatches) {
  std::ostringstream out;
  Header(out, "export call");
  *mismatches = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    out << "| `" << kCalls[i].label << "` |";
    for (const Measurement& m : table[i]) {
      if (m.measured == m.mandated) {
        out << " " << Cell(m.measured) << " |";
      } else {
        ++*mismatches;
        out << " **" << Cell(m.measured) << " (mandated " << Cell(m.mandated) << ")** |";
      }
    }
    out << "\n";
  }
  return out.str();
}

std::string CpuTable(const CollectingReporter& reporter) {
  std::ostringstream out;
  Header(out, std::string("CPU time per call (") +
                  benchmark::GetTimeUnitString(reporter.unit()) + ")");
  for (const ExportCall& call : kCalls) {
    out << "| `" << call.label << "` |";
    for (const Road& road : kRoads) {
      const auto found = reporter.cpuTimes().find(BenchName(call, road));
      char value[32] = "-";
      if (found != reporter.cpuTimes().end()) {
        std::snprintf(value, sizeof value, "%.0f", found->second);
      }
      out << " " << value << " |";
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  bool argumentsOk = true;
  const std::string markdownPath = InitializeWithMarkdownPath(argc, argv, &argumentsOk);
  if (!argumentsOk) return 1;

  int mismatches = 0;
  const std::string accessTable = AccessTable(MeasureAll(), &mismatches);
  const std::string verdict =
      mismatches ? std::to_string(mismatches) + " of " +
                       std::to_string(std::size(kCalls) * kRoads.size()) +
                       " cells differ from the mandated count (shown in bold)"
                 : "All " + std::to_string(std::size(kCalls) * kRoads.size()) +
                       " cells equal the mandated count.";
  std::cout << "Port accesses of one call (measured; mandated shown where it differs)\n\n"
            << accessTable << "\n" << verdict << "\n\n";

  for (const ExportCall& call : kCalls) {
    for (const Road& road : kRoads) {
      benchmark::RegisterBenchmark(BenchName(call, road).c_str(), BM_Export, &call, &road)
          ->Unit(benchmark::kNanosecond);
    }
  }
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  if (!markdownPath.empty()) {
    std::ofstream out(markdownPath);
    out << "#### Port accesses per call\n\n" << accessTable << "\n" << verdict << "\n\n"
        << "#### CPU time per call\n\n" << CpuTable(reporter);
    if (!out) {
      std::cerr << markdownPath << ": cannot be written\n";
      return 1;
    }
  }
  return mismatches == 0 ? 0 : 2;
}
