// SPDX-License-Identifier: MIT
#pragma once
// What the settings tests share: a private folder, a preference table shaped like the
// installation's defaults, a made-up display device list, and the headless front end
// run on a script, with a recorder of the file and font dialog requests.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "prefs/Preferences.h"
#include "settings/DisplayDeviceList.h"
#include "support/TempFolder.h"
#include "ui/FrontEnd.h"
#include "ui/PropertySheet.h"
#include "frontends/headless/HeadlessFrontEnd.h"

namespace settingstest {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class TempDir {
 public:
  const fs::path& Path() const { return m_folder.Path(); }
  std::string Str() const { return Path().string() + "/"; }

 private:
  testsupport::TempFolder m_folder{"velmora-settings"};
};

inline void Define(Preferences& t, const std::string& name, const Variant& v) {
  PrefEntry e(name);
  e.value = v;
  t.Define(e);
}

// Every preference the settings pages touch, with the installation's defaults and no
// bounds, so a test sees exactly what a page stores.
inline void DefineSettingsPreferences(Preferences& t) {
  t.Clear();
  Define(t, "SendDisconnectInfo", Variant(true));
  Define(t, "DisplayDriverGUID", Variant(""));
  Define(t, "DisplayDeviceGUID", Variant(""));
  Define(t, "DisplayWidth", Variant(std::int32_t{1024}));
  Define(t, "DisplayHeight", Variant(std::int32_t{768}));
  Define(t, "DisplayBitsPerPixel", Variant(std::int32_t{32}));
  Define(t, "DisplayTextureResolution", Variant(std::int32_t{2}));
  Define(t, "DisplayCompressedTextures", Variant(std::int32_t{0}));
  Define(t, "DisplayOtherTextureQuality", Variant(std::int32_t{3}));
  Define(t, "DisplayFullscreen", Variant(true));
  Define(t, "DisplayWBuffer", Variant(false));
  Define(t, "GUISkin", Variant("cd_image\\textures\\archives\\guigfx.uvgi"));
  Define(t, "ChatFontName", Variant("Verdana"));
  Define(t, "ChatFontSize", Variant(std::int32_t{140}));
  Define(t, "ChatFontStyle", Variant("Regular"));
}

inline DisplayGuid Guid(std::uint8_t seed) {
  DisplayGuid g{};
  for (int i = 0; i < 16; ++i) g[i] = static_cast<std::uint8_t>(seed * 16 + i + 1);
  return g;
}

// Two drivers: the primary with a software, a hardware and a transform-and-lighting
// device, and a second screen with a software device only.
inline std::vector<DisplayDriver> TwoDrivers() {
  DisplayDriver primary;
  primary.name = "display";
  primary.description = "Primary Display Driver";
  primary.modes = {{800, 600, 16}, {1024, 768, 32}, {1280, 1024, 32}};
  primary.devices = {{Guid(1), "RGB Emulation", "soft", kDeviceSoftware},
                     {Guid(2), "Direct3D HAL", "hal", kDeviceHardware},
                     {Guid(3), "Direct3D T&L HAL", "tnl", kDeviceHardwareTnL}};
  DisplayDriver second;
  second.guid = Guid(9);
  second.name = "HDMI-2";
  second.description = "Display HDMI-2";
  second.modes = {{1920, 1080, 32}, {1024, 768, 32}};
  second.devices = {{Guid(10), "Second Soft", "soft", kDeviceSoftware}};
  return {primary, second};
}

// The headless front end on a script, set as the process's front end while it lives.
class HeadlessSession {
 public:
  explicit HeadlessSession(const std::string& script) {
    WriteAll(m_dir.Path() / "script.txt", script);
    setenv("VELMORA_UI_SCRIPT", (m_dir.Path() / "script.txt").c_str(), 1);
    setenv("VELMORA_UI_TRANSCRIPT", (m_dir.Path() / "transcript.jsonl").c_str(), 1);
    m_fe = CreateHeadlessFrontEnd();
    ui::SetFrontEnd(m_fe.get());
  }
  ~HeadlessSession() {
    ui::SetFrontEnd(nullptr);
    m_fe.reset();
    unsetenv("VELMORA_UI_SCRIPT");
    unsetenv("VELMORA_UI_TRANSCRIPT");
  }
  ui::FrontEnd& Inner() { return *m_fe; }
  std::string Transcript() const { return ReadAll(m_dir.Path() / "transcript.jsonl"); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::istringstream in(Transcript());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // The state dumps of one template, in order.
  std::vector<std::string> Dumps(int templateId) const {
    std::vector<std::string> out;
    const std::string head = "{\"event\":\"state\",\"template\":" + std::to_string(templateId) + ",";
    for (const std::string& l : Lines())
      if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
  }

 private:
  TempDir m_dir;
  std::unique_ptr<ui::FrontEnd> m_fe;
};

// The text a state dump shows for one control, "" when the dump has no such control.
inline std::string DumpText(const std::string& dump, int id) {
  const std::string key = "\"" + std::to_string(id) + "\":{\"text\":\"";
  const size_t at = dump.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  std::string out;
  for (size_t i = start; i < dump.size() && dump[i] != '"'; ++i) {
    if (dump[i] == '\\' && i + 1 < dump.size()) ++i;
    out += dump[i];
  }
  return out;
}

// The rest of one control's record in a dump ("visible":..,"enabled":.., ...).
inline std::string DumpRecord(const std::string& dump, int id) {
  const std::string key = "\"" + std::to_string(id) + "\":{";
  const size_t at = dump.find(key);
  if (at == std::string::npos) return "";
  const size_t end = dump.find('}', at);
  return dump.substr(at, end - at + 1);
}

// Passes everything to the headless front end and keeps the file and font dialog
// requests; can move the current folder in the file dialog, as some toolkits do.
class RecordingFrontEnd : public ui::FrontEnd {
 public:
  explicit RecordingFrontEnd(ui::FrontEnd& inner) : m_inner(inner) {}
  const char* Name() const override { return m_inner.Name(); }
  int RunModal(ui::Dialog& d) override { return m_inner.RunModal(d); }
  bool CreateModeless(ui::Dialog& d) override { return m_inner.CreateModeless(d); }
  void DestroyModeless(ui::Dialog& d) override { m_inner.DestroyModeless(d); }
  int RunPropertySheet(ui::PropertySheet& s) override { return m_inner.RunPropertySheet(s); }
  ui::Answer ShowMessageBox(const std::string& t, const std::string& c, ui::Buttons b, ui::Icon i,
                            ui::Dialog* o) override {
    return m_inner.ShowMessageBox(t, c, b, i, o);
  }
  std::optional<std::string> ShowFileDialog(const ui::FileDialogRequest& r) override {
    fileRequests.push_back(r);
    if (!moveFolderTo.empty()) platform::ChangeWorkingFolder(moveFolderTo);
    return m_inner.ShowFileDialog(r);
  }
  std::optional<ui::FontChoice> ShowFontDialog(const ui::FontDialogRequest& r) override {
    fontRequests.push_back(r);
    return m_inner.ShowFontDialog(r);
  }
  void DispatchPending() override { m_inner.DispatchPending(); }
  bool TakeEscapeReleased() override { return m_inner.TakeEscapeReleased(); }
  void RunOnWindowThread(const std::function<void()>& fn) override { m_inner.RunOnWindowThread(fn); }
  bool IsWindowThread() const override { return m_inner.IsWindowThread(); }
  std::unique_ptr<ui::Image> LoadBitmap(const std::string& p, ui::Size s) override { return m_inner.LoadBitmap(p, s); }
  std::unique_ptr<ui::Image> LoadIcon(const std::string& p) override { return m_inner.LoadIcon(p); }
  ui::Size ScreenSize() override { return m_inner.ScreenSize(); }
  bool WebViewAvailable() override { return m_inner.WebViewAvailable(); }
  void RecordEvent(const std::string& json) override { m_inner.RecordEvent(json); }

  std::vector<ui::FileDialogRequest> fileRequests;
  std::vector<ui::FontDialogRequest> fontRequests;
  std::string moveFolderTo;

 private:
  ui::FrontEnd& m_inner;
};

}  // namespace settingstest
