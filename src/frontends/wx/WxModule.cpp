// SPDX-License-Identifier: MIT
// The entry of the window module (velmora-wx.so): Velmora.exe loads the module only when
// it shows windows, so a headless run maps no toolkit. The window model it builds on is
// the launcher's own, taken from the executable that loaded it.

#include "ui/FrontEnd.h"
#include "frontends/wx/WxFrontEnd.h"

extern "C" __attribute__((visibility("default"))) ui::FrontEnd* VelmoraCreateWxFrontEnd(int* argc, char** argv) {
  return CreateWxFrontEnd(*argc, argv).release();
}
