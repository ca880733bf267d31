// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Readers.h"
#include "platform/ScratchFolder.h"

using testing_platform::ReadInPieces;
using testing_platform::ScratchFolder;

namespace {

// Checks the platform's path functions and its real file system against actual files, links, modes
// and mounts. Contents are written and read back through plain streams and system calls, so an
// error in the code under test cannot hide itself. Most tests work inside a ScratchFolder; those
// that change process-wide state, such as the working folder, TMPDIR or the file size limit, put
// it back before they end. The later tests cover mapped reading, including a file that shrinks
// while it is mapped.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller's next step. An existing file is replaced.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lets a write fail for real, even as root: the kernel refuses to grow a file past the limit.
class FileSizeLimit {
 public:
  // The limit holds for the whole process, so keep the guarded block short: growing any other
  // regular file past it fails as well.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
    // that the code under test can handle.
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Starts from the old values so that only the soft limit changes. A process without privileges
    // could not raise a lowered hard limit again.
    rlimit lim = m_old;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The limit goes back first, while the signal is still ignored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    ::signal(SIGXFSZ, m_oldHandler);
  }

 private:
  rlimit m_old{};
  sighandler_t m_oldHandler;
};

// Works on the text alone, so none of these paths has to exist. A final slash is kept, a final
// "/." is not, and ".." at the root stays at the root: "/a/../../b" drops a, has nothing more to
// drop, and gives "/b".
TEST(FullPath, NormalisesLexically) {
  std::string cwd = platform::WorkingFolder();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a/./b/.", "/a/b"},
      {"/a//b///c", "/a/b/c"},
      {"/a/b/", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/../..", "/"},
      {"/a/../../b", "/b"},
      {"/", "/"},
      {"rel/x", cwd + "/rel/x"},
      {"./rel/../y", cwd + "/y"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FullPath(c.in), c.out) << "input: '" << c.in << "'";
}

// Where a path leads, not what its text says: every link is followed, wherever it stands.
TEST(ResolvedPath, FollowsEveryLink) {
  ScratchFolder dir;
  char real[PATH_MAX];
  // The scratch folder may itself lie behind a link, so the expected values are built from its
  // resolved path.
  ASSERT_NE(::realpath(dir.Path().c_str(), real), nullptr);
  const std::string r = real;
  ASSERT_EQ(::mkdir((r + "/in").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((r + "/out").c_str(), 0755), 0);
  Put(r + "/out/f", "x");
  // Relative targets count from the folder the link is in: in/up leads to out, in/chain gets there
  // through in/up, in/self leads back to in, and in/loop leads to itself.
  const struct {
    const char* link;
    std::string target;
  } links[] = {{"in/up", "../out"},       {"in/abs", r + "/out"},       {"in/chain", "up"},
               {"in/f", "../out/f"},      {"in/dangling", "../out/none"}, {"in/loop", "loop"},
               {"in/self", "."}};
  for (const auto& l : links) ASSERT_EQ(::symlink(l.target.c_str(), (r + "/" + l.link).c_str()), 0) << l.link;
  // ".." is applied after the link before it: in/up/../in goes to out, up to the root of the tree
  // and then to in, where dropping the text "up/.." would give in/in. A chain that never ends
  // gives an empty result instead of hanging.
  const struct {
    std::string in, out;
  } cases[] = {
      {r + "/in", r + "/in"},
      {r + "/in/up/f", r + "/out/f"},
      {r + "/in/abs/f", r + "/out/f"},
      {r + "/in/chain/new/deeper", r + "/out/new/deeper"},  // a missing tail, by its parent
      {r + "/in/f", r + "/out/f"},                          // a link in the last place
      {r + "/in/dangling", r + "/out/none"},                // also when its target is missing
      {r + "/in/up/../in", r + "/in"},                      // ".." of the link's target
      {r + "/in/self/./self/up", r + "/out"},
      {r + "/in/missing/../up/f", r + "/out/f"},
      {r + "/in/f/x", r + "/out/f/x"},
      {r + "/in/loop/x", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ResolvedPath(c.in), c.out) << "input: '" << c.in << "'";
  const std::string cwd = platform::WorkingFolder();
  // A relative path is resolved from the working folder, which has to be restored for the tests
  // that follow.
  ASSERT_TRUE(platform::ChangeWorkingFolder(r + "/in"));
  EXPECT_EQ(platform::ResolvedPath("up/f"), r + "/out/f");
  ASSERT_TRUE(platform::ChangeWorkingFolder(cwd));
}

TEST(Paths, NativeTempAndExecutable) {
  // Only the separators change; the drive letter and the final slash stay.
  EXPECT_EQ(platform::NativePath("C:\\Games\\VM\\client\\"), "C:/Games/VM/client/");
  EXPECT_EQ(platform::TempFolder().back(), '/');
  std::string exe = platform::ExecutablePath();
  // Holds only while the test program is called platform_tests.
  EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), "platform_tests");
  // Unlike TempFolder, ExecutableFolder has no final slash.
  EXPECT_EQ(platform::ExecutableFolder() + "/platform_tests", exe);
}

TEST(Paths, TempFolderFollowsTmpdir) {
  const char* old = ::getenv("TMPDIR");
  // Copied because the pointer from getenv may no longer be valid after setenv.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  // The slash is added when the variable lacks one, so callers can append a file name directly.
  EXPECT_EQ(platform::TempFolder(), "/var/tmp/");
  // An unset variable is unset again rather than left empty, which is a different state for later
  // readers.
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST(Paths, ChangeWorkingFolder) {
  ScratchFolder t;
  std::string before = platform::WorkingFolder();
  ASSERT_TRUE(platform::ChangeWorkingFolder(t.Path()));
  char real[PATH_MAX];
  // The system reports the working folder with its links resolved, so the scratch path is resolved
  // before the comparison.
  ASSERT_TRUE(::realpath(t.Path().c_str(), real));
  EXPECT_EQ(platform::WorkingFolder(), real);
  EXPECT_FALSE(platform::ChangeWorkingFolder(t / "missing"));
  ASSERT_TRUE(platform::ChangeWorkingFolder(before));
}

TEST(RealFiles, WriteFileAtomicLeavesOldFileWholeWhenTheWriteFails) {
  ScratchFolder t;
  auto& fs = platform::RealFiles();
  const std::string old = "General=90\r\n";
  const std::string big(4096, 'x');
  std::string atomic = t / "atomic.ini", plain = t / "plain.ini", copied = t / "copied.ini";
  Put(atomic, old);
  Put(plain, old);
  Put(copied, old);
  Put(t / "big", big);
  {
    // A limit of 100 bytes lets the 4096-byte writes start but not finish. The block ends it
    // before the checks below.
    FileSizeLimit limit(100);
    EXPECT_FALSE(fs.WriteFileAtomic(atomic, big));
    EXPECT_FALSE(fs.Copy(t / "big", copied, true));
    // The plain write shows what the atomic one protects against.
    EXPECT_FALSE(fs.WriteFile(plain, big));
  }
  EXPECT_EQ(Slurp(atomic), old);
  EXPECT_EQ(Slurp(copied), old);
  // The plain write had already emptied the file when it failed, so the old settings are lost.
  EXPECT_NE(Slurp(plain), old);
  // No temporary file is left behind.
  EXPECT_EQ(t.Names(), (std::vector<std::string>{"atomic.ini", "big", "copied.ini", "plain.ini"}));
  // The same copy works once the limit is gone, so it was the limit that made it fail above.
  ASSERT_TRUE(fs.Copy(t / "big", copied, true));
  EXPECT_EQ(Slurp(copied), big);

  ASSERT_TRUE(fs.WriteFileAtomic(atomic, big));
  EXPECT_EQ(Slurp(atomic), big);
  // A missing parent folder is an error, not something to create on the way.
  EXPECT_FALSE(fs.WriteFileAtomic(t / "no-folder/x.ini", "x"));
}

TEST(RealFiles, WriteFileAtomicKeepsTheModeOfTheFileItReplaces) {
  ScratchFolder t;
  std::string path = t / "prefs.xml";
  Put(path, "old");
  ::chmod(path.c_str(), 0640);
  // The new content arrives in another file that takes the name, so the mode has to be carried
  // over. 0640 differs from the 0644 a new file gets under the usual umask of 022.
  ASSERT_TRUE(platform::RealFiles().WriteFileAtomic(path, "new"));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(RealFiles, MoveAndCopyRefuseToClobberUnlessAsked) {
  ScratchFolder t;
  auto& fs = platform::RealFiles();
  Put(t / "a", "A");
  Put(t / "b", "B");
  // A bare rename would silently replace the destination, so the refusal has to come from Move.
  // Both files must be unchanged after it.
  EXPECT_FALSE(fs.Move(t / "a", t / "b"));
  EXPECT_EQ(Slurp(t / "a"), "A");
  EXPECT_EQ(Slurp(t / "b"), "B");
  // The last argument of Copy allows overwriting.
  EXPECT_FALSE(fs.Copy(t / "a", t / "b", false));
  EXPECT_EQ(Slurp(t / "b"), "B");
  EXPECT_TRUE(fs.Copy(t / "a", t / "b", true));
  EXPECT_EQ(Slurp(t / "b"), "A");
  EXPECT_TRUE(fs.Copy(t / "a", t / "c", false));
  EXPECT_EQ(Slurp(t / "c"), "A");
  EXPECT_TRUE(fs.Move(t / "c", t / "d"));
  EXPECT_FALSE(fs.Exists(t / "c"));
  EXPECT_EQ(Slurp(t / "d"), "A");
  EXPECT_FALSE(fs.Move(t / "missing", t / "e"));
  // A folder is no valid source, as Copy handles single files.
  EXPECT_FALSE(fs.Copy(t.Path(), t / "folder-copy", false));
}

TEST(RealFiles, MoveAcrossFileSystems) {
  ScratchFolder t;
  auto& fs = platform::RealFiles();
  // The process number keeps test runs at the same time from sharing a file.
  std::string shm = "/dev/shm/velmora-move-" + std::to_string(::getpid());
  // Equal mount points would make this an ordinary rename and test nothing new.
  if (!fs.IsDirectory("/dev/shm") || fs.MountPoint("/dev/shm") == fs.MountPoint(t.Path()))
    GTEST_SKIP() << "no second file system at hand";
  Put(t / "f", "payload");
  // rename cannot cross file systems, so the move has to copy the bytes and then delete the
  // source.
  ASSERT_TRUE(fs.Move(t / "f", shm));
  EXPECT_FALSE(fs.Exists(t / "f"));
  EXPECT_EQ(Slurp(shm), "payload");
  // This file lies outside the scratch folder, so the test removes it itself.
  fs.Delete(shm);
}

TEST(RealFiles, FoldersFilesAndAttributes) {
  ScratchFolder t;
  auto& fs = platform::RealFiles();
  EXPECT_TRUE(fs.CreateDirectory(t / "sub"));
  EXPECT_TRUE(fs.CreateDirectory(t / "sub"));  // already there counts as done
  // Only the last folder of a path is created; the parent x is missing.
  EXPECT_FALSE(fs.CreateDirectory(t / "x/y"));
  Put(t / "file", "12345");
  // "Already there" counts as done only for a folder, not for a file of that name.
  EXPECT_FALSE(fs.CreateDirectory(t / "file"));
  EXPECT_TRUE(fs.IsDirectory(t / "sub"));
  EXPECT_FALSE(fs.IsDirectory(t / "file"));
  EXPECT_EQ(fs.Size(t / "file"), 5u);
  // The system does report a size for a folder, but here it counts as having none, and reading it
  // fails in the same way.
  EXPECT_EQ(fs.Size(t / "sub"), std::nullopt);
  EXPECT_EQ(fs.ReadFile(t / "sub"), std::nullopt);
  EXPECT_FALSE(fs.OpenForRead(t / "sub"));
  EXPECT_TRUE(fs.OpenForRead(t / "file"));
  // Delete is for files; folders need RemoveDirectory.
  EXPECT_FALSE(fs.Delete(t / "sub"));

  ASSERT_TRUE(fs.AppendFile(t / "file", "67"));
  EXPECT_EQ(fs.ReadFile(t / "file"), "1234567");
  // The explicit length keeps the zero byte, where a plain literal would end at "a".
  ASSERT_TRUE(fs.WriteFile(t / "file", std::string("a\0b", 3)));
  EXPECT_EQ(fs.ReadFile(t / "file"), std::string("a\0b", 3));

  ::chmod((t / "file").c_str(), 0444);
  // Only the owner gets write access back: 0444 becomes 0644, not 0666.
  ASSERT_TRUE(fs.ClearReadOnly(t / "file"));
  struct stat st;
  ::stat((t / "file").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The stale entry shows that the list is replaced, not added to.
  std::vector<platform::DirEntry> entries{{"stale", false}};
  ASSERT_TRUE(fs.ListDirectory(t.Path(), entries));
  ASSERT_EQ(entries.size(), 2u);
  // The system lists names in no particular order, so this position relies on ListDirectory
  // sorting them.
  EXPECT_EQ(entries[0].name, "file");
  EXPECT_FALSE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_TRUE(entries[1].isDirectory);

  EXPECT_FALSE(fs.RemoveDirectory(t.Path()));  // not empty
  EXPECT_TRUE(fs.RemoveDirectory(t / "sub"));
  EXPECT_TRUE(fs.Delete(t / "file"));
  EXPECT_FALSE(fs.Exists(t / "file"));
  EXPECT_FALSE(fs.ListDirectory(t / "gone", entries));
}

TEST(RealFiles, ReadersLinksAndOwnerOnly) {
  ScratchFolder t;
  auto& fs = platform::RealFiles();
  // 70003 bytes with a zero near the end: in pieces of 4096 that is 17 full reads and a last one
  // of 371.
  const std::string bytes = std::string(70000, 'x') + std::string("a\0b", 3);
  Put(t / "file", bytes);
  ::mkdir((t / "sub").c_str(), 0755);
  ASSERT_EQ(::symlink((t / "file").c_str(), (t / "link").c_str()), 0);
  ASSERT_EQ(::symlink((t / "gone").c_str(), (t / "dangling").c_str()), 0);

  auto reader = fs.OpenReader(t / "file");
  ASSERT_TRUE(reader);
  EXPECT_EQ(ReadInPieces(*reader, 4096), bytes);
  // Linux lets a folder be opened for reading and fails only at the read, so OpenReader has to
  // turn it away itself.
  EXPECT_EQ(fs.OpenReader(t / "sub"), nullptr);
  EXPECT_EQ(fs.OpenReader(t / "gone"), nullptr);

  EXPECT_TRUE(fs.IsSymbolicLink(t / "link"));
  // The question is about the link itself, so it holds even when the target is missing.
  EXPECT_TRUE(fs.IsSymbolicLink(t / "dangling"));
  EXPECT_FALSE(fs.IsSymbolicLink(t / "file"));
  EXPECT_FALSE(fs.IsSymbolicLink(t / "gone"));

  ::chmod((t / "file").c_str(), 0666);
  // Takes access from group and others and leaves the owner reading and writing: 0666 becomes
  // 0600.
  ASSERT_TRUE(fs.SetOwnerOnly(t / "file"));
  struct stat st;
  ::stat((t / "file").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs.SetOwnerOnly(t / "gone"));
}

// A reader hands its bytes over mapped, from where reading stands, and reading goes on
// after them; a file cut short under the mapping ends the run instead of the process.
TEST(RealFiles, MappedRunsHandOverTheBytesAndSurviveAFileCutShort) {
  struct Row {
    const char* name;
    std::size_t readFirst;  // read before the run
    bool stopAtFirst;       // use says stop at its first piece
    bool cutAtFirst;        // use cuts the file short at its first piece
    // When false and the file is not cut, run.used must lie strictly between 0 and the size asked
    // for.
    bool usedAll;  // else some of the bytes, not all
    bool cut, stopped;
  };
  constexpr std::size_t kSize = (9 << 20) + 100;  // more than one piece
  const Row rows[] = {
      {"whole file", 0, false, false, true, false, false},
      {"after a first read", 4096, false, false, true, false, false},
      {"stopped by its user", 0, true, false, false, false, true},
      {"file cut short", 0, false, true, false, true, false},
  };
  std::string bytes(kSize, '\0');
  // i * 7 alone repeats every 256 bytes and would make the 4096-byte pages identical. Adding the
  // page number makes neighbouring pages differ, so a piece handed over from the wrong page is
  // noticed.
  for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder t;
    Put(t / "file", bytes);
    auto reader = platform::RealFiles().OpenReader(t / "file");
    ASSERT_TRUE(reader);
    std::string got(row.readFirst, '\0');
    // Moves the reader on before the run. With 4096 bytes read, the run is asked for the remaining
    // 9433188 and must start there.
    ASSERT_EQ(platform::ReadFull(*reader, got.data(), got.size()), row.readFirst);
    // The callback is a plain function with a void pointer, so what a lambda would capture travels
    // in this struct.
    struct Use {
      const Row& row;
      std::string path;
      std::string& got;
    } use{row, t / "file", got};
    const platform::FileReader::MappedRun run = reader->UseMapped(
        kSize - row.readFirst,
        [](void* context, const unsigned char* data, std::size_t size) {
          auto& u = *static_cast<Use*>(context);
          if (u.row.cutAtFirst) {
            // After the cut only the first 4096 bytes still have a file behind them. Touching a
            // page beyond raises SIGBUS, which UseMapped must turn into run.cut without coming
            // back here.
            EXPECT_EQ(::truncate(u.path.c_str(), 4096), 0);
            // volatile keeps the compiler from dropping a read whose value is not used.
            volatile unsigned char far = data[size - 1];  // past the new end
            (void)far;
            ADD_FAILURE() << "touching the cut-off bytes came back";
          }
          // The bytes are taken before the stop is answered, so the piece that stops the run
          // counts as used and later reading starts behind it.
          u.got.append(reinterpret_cast<const char*>(data), size);
          return !u.row.stopAtFirst;
        },
        &use);
    if (row.usedAll) {
      EXPECT_EQ(run.used, kSize - row.readFirst);
    } else if (!row.cut) {
      EXPECT_TRUE(run.used > 0 && run.used < kSize) << run.used;
    }
    EXPECT_EQ(run.cut, row.cut);
    EXPECT_EQ(run.stopped, row.stopped);
    // The rest of a cut file is gone, so there is nothing to compare.
    if (row.cut) continue;
    // The replacement text makes a failed read show up as a difference in the comparison.
    got += ReadInPieces(*reader, 1 << 20).value_or("(a read failed)");
    // EXPECT_EQ would print both strings of over 9 MB on a failure.
    EXPECT_TRUE(got == bytes) << "the bytes read, handed over and read after differ from the file";
  }
}

// The guard is for mapped runs only: any other bus error goes to the handling from
// before, here the default, which ends the process.
TEST(RealFilesDeathTest, ABusErrorOutsideAMappedRunStillEndsTheProcess) {
  // A fresh process, so the guard is set up in it after the default handling below (a
  // sanitizer's own handler would report the fault instead of ending with it). Its file
  // lives in memory: the process ends before it could remove one from the disk.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The order matters: default handling first, then one mapped run to set up the guard, then a
  // separate mapping whose file is cut to nothing before its byte 8192 is touched. Exit codes 2 to
  // 4 mark a failed preparation and 0 a fault that did not end the process; none of them passes as
  // killed by SIGBUS.
  EXPECT_EXIT(
      {
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &dfl, nullptr);
        const int fd = ::memfd_create("velmora-bus-error", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, 1 << 16) != 0) std::exit(2);
        auto reader = platform::RealFiles().OpenReader("/proc/self/fd/" + std::to_string(fd));
        if (!reader) std::exit(3);
        reader->UseMapped(4096, [](void*, const unsigned char*, std::size_t) { return true; }, nullptr);
        void* p = ::mmap(nullptr, 1 << 16, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::exit(4);
        volatile unsigned char far = static_cast<const unsigned char*>(p)[8192];
        (void)far;
        std::exit(0);
      },
      testing::KilledBySignal(SIGBUS), "");
}

TEST(RealFiles, FreeSpaceAndMountPointOfATargetNotYetThere) {
  ScratchFolder t;
  auto& fs = platform::RealFiles();
  EXPECT_EQ(fs.MountPoint("/"), "/");
  // The result is the mount's folder with a final slash, not the path asked about.
  EXPECT_EQ(fs.MountPoint("/proc/self/status"), "/proc/");
  std::string folderMount = fs.MountPoint(t.Path());
  ASSERT_FALSE(folderMount.empty());
  EXPECT_EQ(folderMount.back(), '/');
  // Neither the file nor its folders exist, so the nearest existing parent has to answer. This
  // lets an installer check a target before creating it.
  EXPECT_EQ(fs.MountPoint(t / "not/yet/file.exe"), folderMount);
  auto free = fs.FreeSpace(t / "not-yet.exe");
  // No value means the space could not be found out, which differs from a full disk with 0 bytes.
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
}

}  // namespace
