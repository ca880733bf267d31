// SPDX-License-Identifier: MIT
#include "platform/DisplayDevices.h"

#define VK_NO_PROTOTYPES
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

// Finds the monitors with their modes through X11 and RandR, and the graphics devices through
// Vulkan. OutputsOf asks RandrOutputs first and describes the whole X screen as one output when
// that yields nothing, so an open display always gives at least one. Vulkan is reached by function
// pointers from a library opened at run time; without a usable loader or instance the device list
// is empty.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Depth counts the bits that carry colour, while a pixel may take more room: depth 24 is commonly
// stored in 32 bits, and 32 is then returned. Without a matching format the depth itself is the
// answer.
int BitsPerPixel(Display* d, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
  int bpp = depth;
  for (int i = 0; formats && i < count; ++i)
    if (formats[i].depth == depth) bpp = formats[i].bits_per_pixel;
  if (formats) XFree(formats);
  return bpp;
}

// Pixels per second divided by pixels per frame: 148500000 / (2200 * 1125) gives 60.0. Double scan
// draws the lines twice and so halves the rate; interlacing sends half the lines per field and so
// doubles it. Zero totals give 0.0 instead of a division by zero.
double RefreshOf(const XRRModeInfo& m) {
  double lines = m.vTotal;
  if (m.modeFlags & RR_DoubleScan) lines *= 2;
  if (m.modeFlags & RR_Interlace) lines /= 2;
  if (m.hTotal == 0 || lines == 0) return 0.0;
  return static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * lines);
}

std::vector<DisplayOutput> RandrOutputs(Display* d, int bpp) {
  std::vector<DisplayOutput> outputs;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &eventBase, &errorBase) || !XRRQueryVersion(d, &major, &minor)) return outputs;
  if (major < 1 || (major == 1 && minor < 2)) return outputs;
  Window root = DefaultRootWindow(d);
  // The 1.3 calls read the server's current state without probing the monitors again, which can be
  // slow, and know a primary output. Testing minor alone is enough because major is at least 1
  // here.
  bool v13 = major > 1 || minor >= 3;
  XRRScreenResources* res = v13 ? XRRGetScreenResourcesCurrent(d, root) : XRRGetScreenResources(d, root);
  if (!res) return outputs;
  RROutput primary = v13 ? XRRGetOutputPrimary(d, root) : None;
  for (int i = 0; i < res->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[i]);
    if (!info) continue;
    if (info->connection == RR_Connected) {
      DisplayOutput out;
      out.name.assign(info->name, static_cast<std::size_t>(info->nameLen));
      out.primary = res->outputs[i] == primary;
      for (int j = 0; j < info->nmode; ++j) {
        // An output lists only mode ids; sizes and timings stand in the screen's shared table, so
        // each id is looked up there, and one without an entry is left out.
        for (int k = 0; k < res->nmode; ++k) {
          const XRRModeInfo& m = res->modes[k];
          if (m.id != info->modes[j]) continue;
          out.modes.push_back({static_cast<int>(m.width), static_cast<int>(m.height), bpp, RefreshOf(m)});
          break;
        }
      }
      outputs.push_back(std::move(out));
    }
    XRRFreeOutputInfo(info);
  }
  XRRFreeScreenResources(res);
  // Windows always has a primary display; with none marked, the first output stands in.
  bool anyPrimary = false;
  for (const auto& o : outputs) anyPrimary = anyPrimary || o.primary;
  if (!anyPrimary && !outputs.empty()) outputs.front().primary = true;
  return outputs;
}

std::vector<DisplayOutput> OutputsOf(Display* d, int& depthOut) {
  int screen = DefaultScreen(d);
  int depth = DefaultDepth(d, screen);
  depthOut = depth;
  int bpp = BitsPerPixel(d, depth);
  std::vector<DisplayOutput> outputs = RandrOutputs(d, bpp);
  // With no RandR or no connected output, the screen's current size becomes the one mode, and 0.0
  // stands for an unknown refresh rate.
  if (outputs.empty()) {
    DisplayOutput out;
    out.name = DisplayString(d);
    out.primary = true;
    out.modes.push_back({DisplayWidth(d, screen), DisplayHeight(d, screen), bpp, 0.0});
    outputs.push_back(std::move(out));
  }
  return outputs;
}

GraphicsDeviceKind KindOf(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return GraphicsDeviceKind::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return GraphicsDeviceKind::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return GraphicsDeviceKind::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return GraphicsDeviceKind::Cpu;
    default: return GraphicsDeviceKind::Other;
  }
}

}  // namespace

std::vector<DisplayOutput> ListDisplayOutputs() {
  DisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return {};
  int depth = 0;
  return OutputsOf(d.get(), depth);
}

std::vector<GraphicsDevice> ListGraphicsDevices() {
  std::vector<GraphicsDevice> devices;
  // Loaded at run time so the launcher starts on machines without a Vulkan loader. The
  // library stays loaded: some drivers do not survive being unloaded.
  static void* lib = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return devices;
  auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(lib, "vkGetInstanceProcAddr"));
  if (!getProc) return devices;
  // With a null instance the loader hands out just the calls that work before an instance exists.
  // A 1.0 loader has no vkEnumerateInstanceVersion, hence the 1.0 default below.
  auto createInstance = reinterpret_cast<PFN_vkCreateInstance>(getProc(nullptr, "vkCreateInstance"));
  auto enumerateVersion =
      reinterpret_cast<PFN_vkEnumerateInstanceVersion>(getProc(nullptr, "vkEnumerateInstanceVersion"));
  if (!createInstance) return devices;
  std::uint32_t version = VK_API_VERSION_1_0;
  if (enumerateVersion && enumerateVersion(&version) != VK_SUCCESS) version = VK_API_VERSION_1_0;

  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Velmora";
  // A 1.0 implementation may refuse an instance that asks for more, and nothing newer than 1.1 is
  // used here, so a 1.3 loader is asked for 1.1 and a 1.0 loader for 1.0.
  app.apiVersion = version >= VK_API_VERSION_1_1 ? VK_API_VERSION_1_1 : VK_API_VERSION_1_0;
  VkInstanceCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  create.pApplicationInfo = &app;
  VkInstance instance = VK_NULL_HANDLE;
  if (createInstance(&create, nullptr, &instance) != VK_SUCCESS) return devices;

  auto destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
  auto enumerateDevices =
      reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices"));
  auto getProperties =
      reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(getProc(instance, "vkGetPhysicalDeviceProperties"));
  auto getProperties2 = app.apiVersion >= VK_API_VERSION_1_1
                            ? reinterpret_cast<PFN_vkGetPhysicalDeviceProperties2>(
                                  getProc(instance, "vkGetPhysicalDeviceProperties2"))
                            : nullptr;
  std::uint32_t count = 0;
  std::vector<VkPhysicalDevice> physical;
  // Asked twice, first for the number and then for the handles. The second call may lower count,
  // so the vector is cut to what was filled; if that call fails, no device is listed.
  if (enumerateDevices && getProperties && enumerateDevices(instance, &count, nullptr) == VK_SUCCESS && count > 0) {
    physical.resize(count);
    if (enumerateDevices(instance, &count, physical.data()) != VK_SUCCESS) count = 0;
    physical.resize(count);
  }
  for (std::uint32_t i = 0; i < physical.size(); ++i) {
    VkPhysicalDeviceProperties props{};
    getProperties(physical[i], &props);
    GraphicsDevice dev;
    dev.name.assign(props.deviceName, strnlen(props.deviceName, sizeof props.deviceName));
    dev.kind = KindOf(props.deviceType);
    // Instance and device have versions of their own: a 1.0 device under a 1.1 loader must not be
    // asked for the 1.1 properties.
    if (getProperties2 && props.apiVersion >= VK_API_VERSION_1_1) {
      VkPhysicalDeviceIDProperties id{};
      id.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
      VkPhysicalDeviceProperties2 props2{};
      props2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
      props2.pNext = &id;
      getProperties2(physical[i], &props2);
      std::memcpy(dev.uuid.data(), id.deviceUUID, dev.uuid.size());
    } else {
      // A 1.0 driver has no device UUID: vendor, device and position stay the same between runs.
      std::uint32_t parts[4] = {props.vendorID, props.deviceID, i, 0x564d4c41};
      std::memcpy(dev.uuid.data(), parts, dev.uuid.size());
    }
    devices.push_back(std::move(dev));
  }
  if (destroyInstance) destroyInstance(instance, nullptr);
  return devices;
}

// Without a display the graphics devices are not asked for either, and the facts keep their
// defaults. The outputs are copies, so the connection can close before Vulkan is used.
DisplayFacts ReadDisplayFacts() {
  DisplayFacts facts;
  DisplayPtr d(XOpenDisplay(nullptr));
  if (!d) return facts;
  facts.outputs = OutputsOf(d.get(), facts.depth);
  d.reset();
  facts.devices = ListGraphicsDevices();
  return facts;
}

}  // namespace platform
