// SPDX-License-Identifier: MIT
// The read-only integrity report on a signed fixture installation: each entry's outcome
// by the launcher's rules, the same with the files hashed ahead and one by one, and
// nothing written, logged or shown on the way.
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "upkeep/IntegrityReport.h"
#include "upkeep/UpkeepFixture.h"
#include "upkeep/UpkeepState.h"

namespace fs = std::filesystem;
using upkeeptest::SignedInstallation;

namespace {

// The cast keeps toupper defined for char values that are negative where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs one list through the report in both ways of hashing. The list holds a line for each
// outcome, and the checks at the end show that the report leaves no trace.
TEST(IntegrityReport, EachEntryGetsTheLaunchersVerdictAndNothingIsTouched) {
  for (bool inOrder : {false, true}) {
    SignedInstallation inst;
    inst.StartFrontEnd();
    const std::string exe = inst.Md5Of("client/client.exe");
    // A folder under a listed name exists but cannot be read as a file, so it must come out as
    // Unreadable and not as Missing.
    fs::create_directories(inst.Path("client/folder.dat"));
    // Eight lines give six entries: the comment is skipped and the line without a colon goes to
    // mangled. One line ends in CR LF, whose CR must not become part of the digest.
    inst.SetList("# a comment line\n"
                 "client/client.exe:" + exe + "\n" +
                 "client/data/world.dat:" + Upper(inst.Md5Of("client/data/world.dat")) + "\n" +
                 "client/gone.dat:" + exe + "\n" +
                 "client/folder.dat:" + exe + "\n" +
                 "no colon here\n" +
                 inst.Path("client/client.exe") + ":" + exe + "\r\n" +
                 "client/data/empty.dat:" + inst.Md5Of("client/data/empty.dat") + "\n");
    upkeep::Settings().hashInOrder = inOrder;
    upkeep::InspectOptions options;
    options.dataFolder = inst.Data("");
    // The expected key digest is handed in by the caller.
    options.keyDigest = inst.Md5Of("cd_image/data/launcher/tarvex.pub");
    options.baseFolder = inst.Root();
    std::vector<upkeep::EntryResult> seen;
    std::vector<std::size_t> order;
    // Called once per entry with its index and the total, which leaves the mangled line out.
    const upkeep::IntegrityReport r = upkeep::InspectIntegrity(options, [&](std::size_t i, std::size_t n, const upkeep::EntryResult& e) {
      EXPECT_EQ(n, 6u);
      order.push_back(i);
      seen.push_back(e);
    });
    SCOPED_TRACE(inOrder ? "one by one" : "hashed ahead");
    EXPECT_EQ(r.key, upkeep::KeyState::Ok);
    EXPECT_EQ(r.signature, upkeep::SignatureState::Ok);
    EXPECT_TRUE(r.filesChecked);
    // Stops the test before the fixed indexes below are used on a shorter list.
    ASSERT_EQ(seen.size(), 6u);
    // The entries must arrive in list order even when the workers finish them in another.
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    const upkeep::EntryOutcome want[] = {upkeep::EntryOutcome::Ok,         upkeep::EntryOutcome::Mismatch,
                                         upkeep::EntryOutcome::Missing,    upkeep::EntryOutcome::Unreadable,
                                         upkeep::EntryOutcome::Ok,         upkeep::EntryOutcome::Ok};
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_EQ(seen[i].outcome, want[i]) << seen[i].path << " " << upkeep::EntryOutcomeWord(seen[i].outcome);
    EXPECT_EQ(seen[0].actual, exe);
    EXPECT_EQ(seen[0].bytes, 3000u);
    EXPECT_EQ(seen[1].actual, inst.Md5Of("client/data/world.dat"));  // upper-case digits never match
    EXPECT_EQ(seen[2].actual, "");
    EXPECT_EQ(seen[3].actual, "");
    EXPECT_EQ(seen[4].path, inst.Path("client/client.exe"));
    EXPECT_EQ(r.mangled, (std::vector<std::string>{"no colon here"}));
    EXPECT_EQ(r.files, 6u);
    EXPECT_EQ(r.ok, 3u);
    EXPECT_EQ(r.problems, 3u);
    // client.exe is listed twice and counts twice with its 3000 bytes, world.dat adds 100000, and
    // the empty, missing and unreadable entries add nothing.
    EXPECT_EQ(r.bytes, 6000u + 100000u);

    EXPECT_TRUE(inst.Log().empty());
    EXPECT_TRUE(inst.Messages().empty());
    EXPECT_FALSE(inst.Exists("Maintenance.dat"));
    // A patcher would run on its own and could show up late, so the test waits a while before it
    // concludes that none was started.
    EXPECT_EQ(inst.WaitForPatcher(200), "");
  }
}

// The files are judged only if both the key and the signature hold; otherwise no entry may reach
// the callback. With the key gone the signature counts as Bad, not Missing, because its file is
// there but nothing can verify it.
TEST(IntegrityReport, ABadKeyOrListLeavesTheFilesUnchecked) {
  struct Row {
    const char* what;
    std::function<void(SignedInstallation&)> damage;
    upkeep::KeyState key;
    upkeep::SignatureState signature;
  } rows[] = {
      {"list changed after signing", [](SignedInstallation& i) { i.Write("cd_image/data/launcher/checksums.chk", i.ListText() + "x:y\n"); },
       upkeep::KeyState::Ok, upkeep::SignatureState::Bad},
      {"signature gone", [](SignedInstallation& i) { i.Remove("cd_image/data/launcher/checksums.chk.sig"); },
       upkeep::KeyState::Ok, upkeep::SignatureState::Missing},
      {"key gone", [](SignedInstallation& i) { i.Remove("cd_image/data/launcher/tarvex.pub"); },
       upkeep::KeyState::Missing, upkeep::SignatureState::Bad},
  };
  for (const Row& row : rows) {
    SignedInstallation inst;
    // Taken before the damage, since one of the rows removes the key file.
    const std::string digest = inst.Md5Of("cd_image/data/launcher/tarvex.pub");
    row.damage(inst);
    upkeep::InspectOptions options;
    options.dataFolder = inst.Data("");
    options.keyDigest = digest;
    options.baseFolder = inst.Root();
    int entries = 0;
    const upkeep::IntegrityReport r = upkeep::InspectIntegrity(options, [&](std::size_t, std::size_t, const upkeep::EntryResult&) { ++entries; });
    EXPECT_EQ(r.key, row.key) << row.what;
    EXPECT_EQ(r.signature, row.signature) << row.what;
    EXPECT_FALSE(r.filesChecked) << row.what;
    EXPECT_EQ(entries, 0) << row.what;
  }
  // The key file is intact here and the caller's digest is the part that does not fit. The call
  // also passes an empty callback.
  SignedInstallation inst;
  upkeep::InspectOptions options;
  options.dataFolder = inst.Data("");
  options.keyDigest = std::string(32, '0');
  EXPECT_EQ(upkeep::InspectIntegrity(options, {}).key, upkeep::KeyState::Mismatch);
}

}  // namespace
