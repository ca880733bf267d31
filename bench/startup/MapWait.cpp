// SPDX-License-Identifier: MIT
// Starts a program on the X display and prints the milliseconds until a top-level window
// whose title starts with PREFIX is mapped; then stops the program.
//   bench_map_wait "Velmora Online" 20000 -- ./Velmora.exe nonda
// Exit status 0 with the figure on standard output, 1 when no such window was mapped in time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Title(Display* d, Window w) {
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// A window may be gone before it is looked at (the toolkit makes short-lived ones); the
// default handler would end the bench there and leave the program running.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strcmp(argv[3], "--") != 0) {
    std::fprintf(stderr, "usage: bench_map_wait PREFIX TIMEOUT_MS -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const std::string prefix = argv[1];
  const int timeoutMs = std::atoi(argv[2]);
  // A server that was just started may take a moment to accept connections.
  Display* d = nullptr;
  for (int i = 0; i < 100 && !(d = XOpenDisplay(nullptr)); ++i) usleep(20000);
  if (!d) {
    std::fprintf(stderr, "bench_map_wait: no display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreXErrors);
  // Without a window manager a top-level window is a child of the root; with one, it is
  // reparented first, so its own map is what counts either way.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  int found = -1;
  const int fd = ConnectionNumber(d);
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == CreateNotify) {
        // Titles may be set after creation: watch the window itself too.
        XSelectInput(d, e.xcreatewindow.window, StructureNotifyMask | PropertyChangeMask);
      } else if (e.type == MapNotify) {
        const Window w = e.xmap.window;
        if (Title(d, w).rfind(prefix, 0) == 0) {
          found = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
          break;
        }
      }
    }
    if (found >= 0) break;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (waited > timeoutMs) break;
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 20);
  }
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(20000);
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);
  if (found < 0) {
    std::fprintf(stderr, "bench_map_wait: no window \"%s...\" was mapped\n", prefix.c_str());
    return 1;
  }
  std::printf("%d\n", found);
  return 0;
}
