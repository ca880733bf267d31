// The integrity check against md5sum on a generated installation of about 1 GiB in about
// 2,000 files of mixed sizes, warm in the page cache.
//   bench_integrity [--dir DIR] [--mib 1024] [--files 2000] [--runs 3] [--keep]
// Prints our wall time on all cores and on one, md5sum's over the same files in one
// process, the ideal (md5sum / cores), and the peak memory of this process.

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/LauncherFiles.h"
#include "app/SiteSettings.h"
#include "common/StubFrontEnd.h"
#include "signer/Signer.h"
#include "ui/Dialog.h"
#include "ui/FrontEnd.h"
#include "upkeep/IntegrityCheck.h"
#include "upkeep/UpkeepState.h"

// Builds an installation of random files with a signed checksum list, then times CheckIntegrity
// against an md5sum child process over the same files. main lays out the tree, points the
// launcher's global settings and the working directory at it, and reads the listed files once
// before timing so that the disk plays little part. The runs on all cores come first, because the
// process then pins itself to one core and stays there. The targets are only printed as ok or
// MISSED and leave the exit status alone, while an exception during the work ends in main's
// handler with status 1.
extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Windows that exist but are never drawn: the check's progress popup costs what the
// model costs, and message boxes take their first button.
class QuietFrontEnd : public testcommon::StubFrontEnd {
 public:
  QuietFrontEnd() : StubFrontEnd({1920, 1080}) {}
  const char* Name() const override { return "bench"; }
  bool CreateModeless(ui::Dialog& dlg) override {
    OpenUnseen(dlg);
    return true;
  }
  // Undoes CreateModeless: the dialog handles its destruction while it still counts as live, and
  // only then is the flag cleared.
  void DestroyModeless(ui::Dialog& dlg) override {
    dlg.OnDestroy();
    dlg.SetLive(false);
  }
  // Answers Cancel whatever buttons were offered, so no message can hold up a timed run. The text
  // goes to stderr, which keeps stdout for the figures.
  ui::Answer ShowMessageBox(const std::string& text, const std::string&, ui::Buttons, ui::Icon, ui::Dialog*) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    ++messages;
    return ui::Answer::Cancel;
  }
  int messages = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sizes from 1 KiB to 32 MiB, even on a log scale, scaled to the wanted total.
std::vector<std::size_t> FileSizes(std::size_t count, std::uint64_t total) {
  // The fixed seed gives the same sizes on each run with the same arguments and standard library,
  // so timings can be compared.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> exponent(10, 25);
  std::vector<double> raw(count);
  double sum = 0;
  // Stores the raw size and adds it to the sum in one expression; the sum must be complete before
  // the scaling below.
  for (double& r : raw) sum += r = std::pow(2.0, exponent(rng));
  std::vector<std::size_t> sizes;
  // The cast rounds down and the added byte keeps a file from being empty, so the total may pass
  // the wanted one by up to a byte per file. Raw sizes 1024 and 3072 with a total of 8192 become
  // 2049 and 6145.
  for (double r : raw) sizes.push_back(static_cast<std::size_t>(r / sum * double(total)) + 1);
  return sizes;
}

void WriteRandomFile(const std::string& path, std::size_t size, std::uint64_t seed) {
  std::vector<std::uint64_t> buf(1 << 17);  // 1 MiB
  // The state of this xorshift generator must not be zero, or it would yield zeros for ever; the
  // added 1 covers a seed of 0.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  while (size > 0) {
    // The whole buffer is refilled for each piece, however short, and x carries on between pieces,
    // so a large file does not repeat its first MiB.
    for (auto& w : buf) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      w = x;
    }
    const std::size_t n = std::min(size, buf.size() * sizeof(std::uint64_t));
    std::fwrite(buf.data(), 1, n, f);
    size -= n;
  }
  std::fclose(f);
}

// Reads each file to its end and drops the bytes; a file that does not open is passed over.
void WarmCache(const std::vector<std::string>& files) {
  std::vector<char> buf(1 << 20);
  for (const std::string& f : files) {
    std::FILE* in = std::fopen(f.c_str(), "rb");
    while (in && std::fread(buf.data(), 1, buf.size(), in) > 0) {
    }
    if (in) std::fclose(in);
  }
}

double TimeMd5sum(const std::vector<std::string>& files, const std::string& cwd) {
  // Holds pointers into the strings of files, which must stay unchanged until the child has been
  // spawned. The null at the end is what marks the end of the arguments.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("md5sum"));
  for (const std::string& f : files) argv.push_back(const_cast<char*>(f.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const std::string old = fs::current_path();
  // The child inherits this folder, so the names may be relative to the installation, which also
  // keeps a list of thousands of arguments short.
  fs::current_path(cwd);
  // The time covers starting the process as well as hashing, up to the moment waitpid has
  // collected it.
  const auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "md5sum", &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("no md5sum");
  int status = 0;
  waitpid(pid, &status, 0);
  const double s = Seconds(Clock::now() - t0);
  fs::current_path(old);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("md5sum failed");
  return s;
}

// Keeps the fastest of the runs, the one least disturbed by other work on the machine. A failed
// check throws, since its time would not stand for a full pass.
double TimeCheck(int runs) {
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    const bool ok = CheckIntegrity("bench");
    best = std::min(best, Seconds(Clock::now() - t0));
    if (!ok) throw std::runtime_error("the check failed on the generated installation");
  }
  return best;
}

// The affinity mask counts the cores this process may use, which can be fewer than the machine
// has. hardware_concurrency may return 0, so the fallback is raised to 1 because main divides by
// the result.
unsigned Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::uint64_t mib = 1024;
  std::size_t count = 2000;
  int runs = 3;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--mib" && i + 1 < argc) mib = std::stoull(argv[++i]);
    else if (a == "--files" && i + 1 < argc) count = std::stoul(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::stoi(argv[++i]);
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "usage: bench_integrity [--dir DIR] [--mib N] [--files N] [--runs N] [--keep]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::string tmpl = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  // Absolute because the working directory changes later, and ending in a slash because paths are
  // made by plain concatenation.
  const std::string root = fs::absolute(dir).string() + "/";
  try {
    std::printf("generating %zu files, %llu MiB in %s\n", count, (unsigned long long)mib, root.c_str());
    fs::create_directories(root + "cd_image/data/launcher");
    fs::create_directories(root + "client/data");
    WriteRandomFile(root + "VelmoraPatcher.exe", 4096, 1);
    std::vector<std::string> rel;
    std::vector<std::size_t> sizes = FileSizes(count, mib << 20);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = "client/data/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".bin";
      fs::create_directories(fs::path(root + name).parent_path());
      // Seeds start at 2, as the patcher's file above took 1, so no two files share a seed.
      WriteRandomFile(root + name, sizes[i], i + 2);
      rel.push_back(name);
    }
    const std::string keys = root + "keys";
    fs::create_directories(keys);
    signer::GenerateKeyPair(keys + "/tarvex.pub", keys + "/tarvex.key", 2048);
    fs::copy_file(keys + "/tarvex.pub", root + "cd_image/data/launcher/tarvex.pub");
    {
      // The inner block closes the stream, so the digest of the public key is on disk before the
      // check reads the file.
      std::ofstream(root + "cd_image/data/launcher/Site.ini")
          << "KeyDigest=" << signer::FileMd5(keys + "/tarvex.pub") << "\n";
    }
    std::vector<std::string> listed = rel;
    listed.push_back("VelmoraPatcher.exe");
    // The listed files must be complete before their checksums are taken, and the list must be
    // complete before it is signed.
    signer::WriteChecksumList(root, root + "cd_image/data/launcher/checksums.chk", listed);
    signer::SignFile(keys + "/tarvex.key", root + "cd_image/data/launcher/checksums.chk");

    fs::current_path(root);
    ResetFoldersForTest();
    ResetSiteSettingsForTest();
    upkeep::Settings().launcherFolder = root;
    QuietFrontEnd front;
    ui::SetFrontEnd(&front);

    std::vector<std::string> abs;
    for (const std::string& r : listed) abs.push_back(root + r);
    WarmCache(abs);
    WarmCache(abs);

    const unsigned cores = Cores();
    const double md5sum = TimeMd5sum(listed, root);
    const double ours = TimeCheck(runs);
    // md5sum is timed before and after our check and the lower figure counts, so a slow first run
    // does not flatter us. This must come before the pinning, which the child would inherit.
    const double md5sum2 = std::min(md5sum, TimeMd5sum(listed, root));

    // One core: this process and every thread it starts from here on.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    // Sets the mask of the calling thread; threads created later inherit it, but threads already
    // running keep theirs.
    sched_setaffinity(0, sizeof one, &one);
    upkeep::Settings().hashThreads = 1;
    const double oursOne = TimeCheck(runs);
    upkeep::Settings().hashInOrder = true;
    const double oursInOrder = TimeCheck(1);
    // The front end is a local of this block, so the global pointer is cleared before it goes out
    // of scope.
    ui::SetFrontEnd(nullptr);

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB. RUSAGE_SELF leaves out the md5sum children.
    const double peakMiB = ru.ru_maxrss / 1024.0;
    const double ideal = md5sum2 / cores;
    std::printf("\n%-44s %10s\n", "", "seconds");
    std::printf("%-44s %10.3f\n", "our check, all cores", ours);
    std::printf("%-44s %10.3f\n", "md5sum, one process", md5sum2);
    std::printf("%-44s %10.3f   (%u cores)\n", "ideal: md5sum / cores", ideal, cores);
    std::printf("%-44s %10.3f\n", "our check, one core", oursOne);
    std::printf("%-44s %10.3f\n", "our check, one core, one file at a time", oursInOrder);
    std::printf("%-44s %10.1f MiB\n", "peak memory (whole benchmark process)", peakMiB);
    // With md5sum at 1.6 s on 8 cores the ideal is 0.2 s; a check of 0.24 s gives 1.20 and is ok,
    // one of 0.26 s gives 1.30 and is MISSED.
    std::printf("\nall cores / ideal   = %.2f  (target <= 1.25) %s\n", ours / ideal, ours / ideal <= 1.25 ? "ok" : "MISSED");
    std::printf("one core / md5sum   = %.2f  (target <= 0.80) %s\n", oursOne / md5sum2,
                oursOne / md5sum2 <= 0.8 ? "ok" : "MISSED");
    std::printf("peak memory         = %.1f MiB (target < 64) %s\n", peakMiB, peakMiB < 64 ? "ok" : "MISSED");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_integrity: %s\n", e.what());
    if (!keep) fs::remove_all(root);
    return 1;
  }
  // Steps out of the installation, which was made the working directory, before it is removed.
  fs::current_path("/");
  if (!keep) fs::remove_all(root);
  return 0;
}
