// SPDX-License-Identifier: MIT
// Loading and saving preference files of the size a player's installation has: the
// launcher's own entries plus the game interface's, which share the files.
//   build/bench/prefs/prefs_bench [--benchmark_filter=Load]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "prefs/Preferences.h"

namespace fs = std::filesystem;

namespace {

// Times loading a default file, loading a user file over it, saving the merged table, and changing
// one field of the launcher's archive. The benchmarks share one set of generated files in a
// temporary folder, made by the first call of Fixture and removed by main after the last
// benchmark. Each benchmark prepares its own table before its loop, so only the operation under
// test is timed.
struct Files {
  fs::path dir;
  std::string defaults;
  std::string user;
  std::string saved;
};

// A default file with the demo entries and 480 interface values and 20 interface
// archives, and a user file that changes most of them.
const Files& Fixture() {
  // The lambda runs once, at the first call, and later calls return the same paths.
  static const Files files = [] {
    Files f;
    std::random_device rd;
    // The random number keeps two benchmark processes running at once out of each other's folder.
    f.dir = fs::temp_directory_path() / ("velmora-prefs-bench-" + std::to_string(rd()));
    fs::create_directories(f.dir);
    f.defaults = (f.dir / "MainPrefs.xml").string();
    f.user = (f.dir / "Prefs.xml").string();
    f.saved = (f.dir / "Saved.xml").string();

    std::ifstream demo(VELMORA_DEMO_PREFS);
    std::string text((std::istreambuf_iterator<char>(demo)), std::istreambuf_iterator<char>());
    std::string extra, user = "<Root>\n";
    for (int i = 0; i < 480; ++i) {
      const std::string name = "Gui" + std::to_string(i);
      // The remainder picks one of six value kinds, so 480 entries give 80 of each.
      switch (i % 6) {
        case 0:
          extra += "    <Value name=\"" + name + "\" value=\"" + std::to_string(i) + "\" min=\"0\" max=\"1000\" />\n";
          // From Gui336 on the user value lies above the declared maximum: 336 * 3 = 1008 against
          // 1000.
          user += "    <Value name=\"" + name + "\" value=\"" + std::to_string(i * 3) + "\" />\n";
          break;
        case 1:
          extra += "    <Value name=\"" + name + "\" value=\"true\" />\n";
          user += "    <Value name=\"" + name + "\" value=\"false\" />\n";
          break;
        case 2:
          extra += "    <Value name=\"" + name + "\" value=\"0.500000\" min=\"0.0\" max=\"1.0\" />\n";
          user += "    <Value name=\"" + name + "\" value=\"0.750000\" />\n";
          break;
        case 3:
          // The quotation marks belong to the value itself, so inside the attribute they must be
          // written as entities.
          extra += "    <Value name=\"" + name + "\" value=\"&quot;Window title " + name + "&quot;\" />\n";
          user += "    <Value name=\"" + name + "\" value=\"&quot;Changed &amp; saved " + name + "&quot;\" />\n";
          break;
        case 4:
          extra += "    <Value name=\"" + name + "\" value=\"Rect(0.000000,0.000000,640.000000,480.000000)\" />\n";
          user += "    <Value name=\"" + name + "\" value=\"Rect(10.000000,20.000000,650.000000,500.000000)\" />\n";
          break;
        default:
          extra += "    <Value name=\"" + name + "\" value=\"IPoint(" + std::to_string(i) + ",40)\" />\n";
          user += "    <Value name=\"" + name + "\" value=\"IPoint(" + std::to_string(i + 7) + ",41)\" />\n";
          break;
      }
    }
    for (int a = 0; a < 20; ++a) {
      std::string body;
      for (int k = 0; k < 10; ++k) {
        const std::string field = "Field" + std::to_string(k);
        // Even fields are strings and odd ones integers, five of each per archive.
        body += k % 2 ? "        <Int32 name=\"" + field + "\" value=\"" + std::to_string(k) + "\" />\n"
                      : "        <String name=\"" + field + "\" value=\"&quot;text " + field + "&quot;\" />\n";
      }
      body += "        <Array name=\"Docked\"><IRect value=\"IRect(0,0,10,10)\" /><IRect value=\"IRect(5,5,20,20)\" /></Array>\n";
      const std::string head = "    <Archive name=\"Window" + std::to_string(a) + "\" code=\"" + std::to_string(a) + "\">\n";
      // Both files get the same archive text, so the user file repeats the window archives without
      // changing them.
      extra += head + body + "    </Archive>\n";
      user += head + body + "    </Archive>\n";
    }
    user += "    <Archive name=\"LauncherConfig\" code=\"0\">\n"
            "        <Bool name=\"FirstLaunch\" value=\"false\" />\n"
            "        <Int16 name=\"NumAccounts\" value=\"10\" />\n"
            "        <Int16 name=\"SelectedAccount\" value=\"3\" />\n"
            "        <String name=\"SelectedDimension\" value=\"&quot;Rubi-Ka (Online)&quot;\" />\n";
    for (int i = 0; i < 10; ++i)
      user += "        <String name=\"Account" + std::to_string(i) + "\" value=\"&quot;player" + std::to_string(i) + "&quot;\" />\n";
    user += "    </Archive>\n</Root>\n";
    // The entries have to go in before the closing tag of the root. If the demo file could not be
    // read, text is empty, rfind finds nothing and insert throws std::out_of_range.
    text.insert(text.rfind("</Root>"), extra);
    // The temporary streams close at the end of their statements, so both files are complete
    // before a benchmark opens them.
    std::ofstream(f.defaults) << text;
    std::ofstream(f.user) << user;
    return f;
  }();
  return files;
}

void BM_LoadDefaultFile(benchmark::State& state) {
  const Files& f = Fixture();
  Preferences table;
  for (auto _ : state) {
    // Each pass starts from an empty table; the clearing is part of the measured time.
    table.Clear();
    if (!LoadPreferences(f.defaults, true, table)) state.SkipWithError("load failed");
  }
  state.counters["entries"] = static_cast<double>(table.SavedEntries().size());
}
BENCHMARK(BM_LoadDefaultFile)->Unit(benchmark::kMillisecond);

void BM_LoadUserFile(benchmark::State& state) {
  const Files& f = Fixture();
  Preferences table;
  // The defaults are loaded once, outside the timing. Passes after the first load the user file
  // into a table that has already taken it.
  LoadPreferences(f.defaults, true, table);
  for (auto _ : state)
    if (!LoadPreferences(f.user, false, table)) state.SkipWithError("load failed");
}
BENCHMARK(BM_LoadUserFile)->Unit(benchmark::kMillisecond);

void BM_SavePreferences(benchmark::State& state) {
  const Files& f = Fixture();
  Preferences table;
  LoadPreferences(f.defaults, true, table);
  LoadPreferences(f.user, false, table);
  for (auto _ : state)
    if (!SavePreferences(f.saved, table)) state.SkipWithError("save failed");
  // Read after the loop, so it is the size of the last save and costs no measured time.
  state.counters["bytes"] = static_cast<double>(fs::file_size(f.saved));
}
BENCHMARK(BM_SavePreferences)->Unit(benchmark::kMillisecond);

void BM_LauncherConfigChange(benchmark::State& state) {
  const Files& f = Fixture();
  Preferences table;
  LoadPreferences(f.defaults, true, table);
  LoadPreferences(f.user, false, table);
  std::int16_t i = 0;
  for (auto _ : state) {
    // Measures the whole round trip for one field: get the archive as a message, replace the
    // field, and store the archive again.
    Message cfg = table.Get("LauncherConfig").ToMessage();
    cfg.RemoveName("SelectedAccount");
    // The counter makes each pass store a different number from the one before; after 32767 it
    // wraps to -32768.
    cfg.AddInt16("SelectedAccount", i++);
    table.Set("LauncherConfig", Variant::FromMessage(cfg));
  }
}
BENCHMARK(BM_LauncherConfigChange)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // If a filter left every benchmark out, this call creates the files just to remove them. The
  // error code overload keeps a failed removal from throwing.
  fs::remove_all(Fixture().dir, ec);
  return 0;
}
