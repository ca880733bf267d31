// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "support/FaultyFiles.h"
#include "platform/Files.h"
#include "platform/Readers.h"
#include "platform/ScratchFolder.h"
#include "support/Files.h"

using testsupport::FileOp;
using testing_platform::ReadInPieces;
using testing_platform::ScratchFolder;

namespace {

// Checks the file system double that other tests use to make chosen operations fail. A rule names
// an operation and a path, with an optional number of failures; calls that match no rule reach the
// real files in the scratch folder. Rules and call counts live in the FaultyFiles object until
// Clear.
TEST(FaultyFiles, FailsAReaderInTheMiddleOfItsFile) {
  ScratchFolder t;
  testsupport::WriteText(t / "file", std::string(10000, 'y'));
  testsupport::WriteText(t / "other", "whole");
  testsupport::FaultyFiles ff;
  ff.FailReadAfter(t / "file", 5000);
  auto reader = ff.OpenReader(t / "file");
  ASSERT_TRUE(reader);
  char buffer[3000];
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), 3000u);
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), 2000u);
  EXPECT_EQ(reader->Read(buffer, sizeof buffer), std::nullopt);
  auto other = ff.OpenReader(t / "other");
  ASSERT_TRUE(other);
  EXPECT_EQ(ReadInPieces(*other, 2), "whole");
  ff.Fail(FileOp::OpenReader, t / "other");
  EXPECT_EQ(ff.OpenReader(t / "other"), nullptr);
}

TEST(FaultyFiles, FailsTheChosenOperationAndPath) {
  ScratchFolder t;
  testsupport::WriteText(t / "a", "A");
  testsupport::FaultyFiles ff;
  // With a count the rule wears off: two reads fail and the third returns the real content.
  ff.Fail(FileOp::Read, t / "a", 2);
  EXPECT_EQ(ff.ReadFile(t / "a"), std::nullopt);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ff.ReadFile(t / "a"), std::nullopt);
  EXPECT_EQ(ff.ReadFile(t / "a"), "A");  // the two failures are used up
  // Failed calls count as well as the one that passed.
  EXPECT_EQ(ff.Calls(FileOp::Read, t / "a"), 3);
  EXPECT_TRUE(ff.Exists(t / "a"));  // other operations pass

  // A move matches by its destination too, so moving the same source to another name still works.
  ff.Fail(FileOp::Move, t / "b");  // the destination is locked
  EXPECT_FALSE(ff.Move(t / "a", t / "b"));
  EXPECT_FALSE(ff.Move(t / "a", t / "b"));
  EXPECT_TRUE(ff.Exists(t / "a"));
  EXPECT_TRUE(ff.Move(t / "a", t / "c"));

  // "*" stands for any path. Without a count the rule does not wear off.
  ff.Fail(FileOp::Delete, "*");
  EXPECT_FALSE(ff.Delete(t / "c"));
  EXPECT_FALSE(ff.Delete(t / "other"));
  EXPECT_EQ(ff.Calls(FileOp::Delete, "*"), 2);
  EXPECT_TRUE(ff.Exists(t / "c"));

  // An atomic write is matched as a Write, and its injected failure leaves the old content alone.
  ff.Fail(FileOp::Write, t / "c", 1);
  EXPECT_FALSE(ff.WriteFileAtomic(t / "c", "new"));
  EXPECT_EQ(testsupport::ReadText(t / "c"), "A");
  EXPECT_TRUE(ff.WriteFileAtomic(t / "c", "new"));

  // Clear drops the rules along with the counts, so the Delete that "*" blocked now works.
  ff.Clear();
  EXPECT_EQ(ff.Calls(FileOp::Delete, "*"), 0);
  EXPECT_TRUE(ff.Delete(t / "c"));
}

TEST(FaultyFiles, FakeFreeSpaceByLongestPrefix) {
  testsupport::FaultyFiles ff;
  ff.SetFreeSpace("/", 1000);
  ff.SetFreeSpace("/inst/", 10);
  // Both "/" and "/inst/" fit this path; the longer one wins and gives 10.
  EXPECT_EQ(ff.FreeSpace("/inst/client/"), 10u);
  EXPECT_EQ(ff.FreeSpace("/tmp/"), 1000u);
  // A failure rule goes before the faked number.
  ff.Fail(FileOp::FreeSpace, "/tmp/", 1);
  EXPECT_EQ(ff.FreeSpace("/tmp/"), std::nullopt);
}

TEST(FaultyFiles, InstalledAsTheProcessFileSystem) {
  testsupport::FaultyFiles ff;
  ff.Fail(FileOp::Exists, "/");
  // The object is only borrowed, so the nullptr below must bring the real file system back before
  // ff goes out of scope.
  platform::SetFs(&ff);
  EXPECT_FALSE(platform::Fs().Exists("/"));
  platform::SetFs(nullptr);
  EXPECT_TRUE(platform::Fs().Exists("/"));
}

}  // namespace
