// SPDX-License-Identifier: MIT
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/ErrorLog.h"
#include "common/LauncherFiles.h"
#include "support/FaultyFiles.h"
#include "platform/Files.h"
#include "support/Files.h"
#include "support/TempFolder.h"
#include "supporttool/SupportTool.h"

namespace {

// The gzip layer of a bundle taken off: the tar bytes, names and contents in the clear.
std::string Gunzip(const std::string& gz) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return {};
  std::string out;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return r == Z_STREAM_END ? out : std::string();
}

// A file of names that is there but cannot be read (EACCES by the file double: CI runs
// as root, where a file's mode does not stop a read): nothing is written; with
// --without-accounts the bundle goes without every file that could hold a name.
TEST(SupportBundle, RefusesWhenAFileOfNamesCannotBeRead) {
  testsupport::TempFolder dir("velmora-support-refuse");
  const std::string inst = dir.Path().string() + "/inst";
  std::filesystem::create_directories(inst + "/cd_image/data/launcher");
  std::filesystem::create_directories(inst + "/client/Prefs");
  testsupport::WriteText(inst + "/client/Prefs/Prefs.xml",
                         "<?xml version=\"1.0\" ?>\n<Root>\n  <Archive name=\"LauncherConfig\" code=\"0\">\n"
                         "    <String name=\"Account0\" value=\"&quot;Quillfeather&quot;\" />\n  </Archive>\n</Root>\n");
  testsupport::WriteText(inst + "/client/Prefs/nolaunch.arg", "UNQuillfeather\r\nPWs3cret\r\n");
  testsupport::WriteText(inst + "/client/Velmora.err", "[12:00:00] Login of Quillfeather refused\r\n");
  ASSERT_TRUE(platform::ChangeWorkingFolder(inst));
  SetErrorLogSink([](const std::string&) {});
  support::SupportContext ctx;
  ctx.root = platform::FullPath(inst) + "/";
  ctx.startFolder = dir.Path().string();
  ctx.options.command = "bundle";
  ctx.options.timeout = 1;
  const std::string out = dir.Path().string() + "/out.tar.gz";
  ctx.options.output = out;
  struct Row {
    const char* what;
    testsupport::FileOp op;
    std::string path;
  } rows[] = {
      {"Prefs.xml", testsupport::FileOp::Read, PrefsFolder() + "Prefs.xml"},
      {"nolaunch.arg", testsupport::FileOp::Read, PrefsFolder() + "nolaunch.arg"},
      {"the folder, with Prefs.xml hidden", testsupport::FileOp::List, PrefsFolder()},
  };
  for (const Row& row : rows) {
    testsupport::FaultyFiles faulty;
    faulty.Fail(row.op, row.path);
    if (row.op == testsupport::FileOp::List) faulty.Fail(testsupport::FileOp::Exists, PrefsFolder() + "Prefs.xml");
    if (row.op == testsupport::FileOp::List) faulty.Fail(testsupport::FileOp::Read, PrefsFolder() + "Prefs.xml");
    platform::SetFs(&faulty);
    std::ostringstream report;
    ctx.options.withoutAccounts = false;
    testing::internal::CaptureStderr();
    const int refused = support::RunBundle(ctx, report, false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(refused, support::kExitCannotRun) << row.what;
    EXPECT_FALSE(std::filesystem::exists(out)) << row.what;
    EXPECT_NE(said.find("nothing was written"), std::string::npos) << row.what << said;

    ctx.options.withoutAccounts = true;
    testing::internal::CaptureStderr();
    const int written = support::RunBundle(ctx, report, false);
    testing::internal::GetCapturedStderr();
    platform::SetFs(nullptr);
    EXPECT_EQ(written, support::kExitOk) << row.what << report.str();
    const std::string tar = Gunzip(testsupport::ReadText(out));
    EXPECT_NE(tar.find("/system.txt"), std::string::npos) << row.what;
    EXPECT_EQ(tar.find("Quillfeather"), std::string::npos) << row.what;
    EXPECT_EQ(tar.find("/Velmora.err"), std::string::npos) << row.what;
    std::filesystem::remove(out);
  }
  SetErrorLogSink(nullptr);
}

}  // namespace
