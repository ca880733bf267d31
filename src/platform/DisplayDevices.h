// SPDX-License-Identifier: MIT
#pragma once
// The raw facts behind the display device list: the X screen's outputs with their modes
// (RandR) and the machine's 3D devices (the Vulkan loader, when it is installed).
// With no display both lists are empty; turning them into drivers and devices is the
// settings logic's job.
//   platform::DisplayFacts facts = platform::ReadDisplayFacts();

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct DisplayMode {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;    // of the screen's default depth (24-bit depth is usually 32 bpp)
  double refreshHz = 0.0;  // 0 when the mode does not say
};

struct DisplayOutput {
  std::string name;  // "HDMI-1", "screen" under Xvfb
  bool primary = false;
  std::vector<DisplayMode> modes;  // as RandR lists them, preferred first
};

enum class GraphicsDeviceKind { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct GraphicsDevice {
  std::string name;
  std::array<std::uint8_t, 16> uuid{};  // stable for a device across runs
  GraphicsDeviceKind kind = GraphicsDeviceKind::Other;
};

struct DisplayFacts {
  int depth = 0;  // the screen's default depth
  std::vector<DisplayOutput> outputs;
  std::vector<GraphicsDevice> devices;
};

// Connected outputs of the default X display; empty with no display. An X server without
// RandR outputs gives one output named after the display, with the screen's size as its mode.
std::vector<DisplayOutput> ListDisplayOutputs();
// 3D devices the Vulkan loader reports; empty when libvulkan.so.1 is missing or fails.
std::vector<GraphicsDevice> ListGraphicsDevices();
// Both lists, and none at all when there is no display to render on.
DisplayFacts ReadDisplayFacts();

}  // namespace platform
