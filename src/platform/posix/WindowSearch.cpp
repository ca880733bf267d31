// SPDX-License-Identifier: MIT
#include "platform/WindowSearch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/Files.h"

namespace platform {
namespace {

// Lists the top-level windows of the X display with title, class and the programs behind them, and
// asks a chosen window to come forward or close. Each public call opens its own Connection, which
// installs this do-nothing handler while it lives. Enumeration takes the ids from ClientList,
// fills a TopLevelWindow through Title, ClassOf and ProgramsOf, and hands it to the callback.
// Window ids belong to the X server, so a handle from one call works over the connection of a
// later one, though the window may be gone by then.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// One short-lived connection per call. Windows may vanish while we look at them, and
// Xlib's default handler would end the process on the BadWindow that follows.
class Connection {
 public:
  Connection() {
    // A null name means the display in the environment. If it cannot be opened, the handler is
    // left alone and get() returns null, which callers have to test before using the connection.
    m_display = XOpenDisplay(nullptr);
    if (m_display) m_oldHandler = XSetErrorHandler(IgnoreXError);
  }
  ~Connection() {
    if (!m_display) return;
    // Errors arrive later than the requests that caused them. This round trip brings in the
    // outstanding ones while they are still ignored; restoring the handler first could let a late
    // BadWindow end the process.
    XSync(m_display, False);
    XSetErrorHandler(m_oldHandler);
    XCloseDisplay(m_display);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Display* get() const { return m_display; }
  // False has the server create an atom it does not yet know.
  Atom atom(const char* name) const { return XInternAtom(m_display, name, False); }

 private:
  Display* m_display = nullptr;
  // Xlib keeps one handler per process, not per display, so the previous one must be put back.
  int (*m_oldHandler)(Display*, XErrorEvent*) = nullptr;
};

// Succeeds only when the property has exactly the wanted type and format. A missing property is no
// Xlib failure: it comes back as Success with another type, so the test after the call rejects it.
// Use items only after true, since a mismatch can leave a count there.
bool ReadProperty(Display* d, Window w, Atom property, Atom type, int format, std::vector<unsigned char>& bytes,
                  unsigned long& items) {
  Atom actualType = None;
  int actualFormat = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  items = 0;
  // The length is in 32-bit units, so 1 << 20 reads up to 4 MiB; whatever lies beyond that is not
  // fetched.
  if (XGetWindowProperty(d, w, property, 0, 1 << 20, False, type, &actualType, &actualFormat, &items, &after,
                         &data) != Success) {
    return false;
  }
  bool ok = data && actualType == type && actualFormat == format;
  if (ok) {
    // Format 32 items are longs in Xlib's buffer, whatever their size on the wire.
    std::size_t size = format == 32 ? items * sizeof(long) : items * (format / 8);
    bytes.assign(data, data + size);
  }
  if (data) XFree(data);
  return ok;
}

std::vector<Window> ClientList(const Connection& c) {
  Display* d = c.get();
  Window root = DefaultRootWindow(d);
  std::vector<unsigned char> bytes;
  unsigned long items = 0;
  std::vector<Window> windows;
  if (ReadProperty(d, root, c.atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, bytes, items) && items > 0) {
    // Read as longs to match how ReadProperty copied them: with 8-byte longs, three windows are 24
    // bytes.
    const long* ids = reinterpret_cast<const long*>(bytes.data());
    for (unsigned long i = 0; i < items; ++i) windows.push_back(static_cast<Window>(ids[i]));
    return windows;
  }
  // No window manager that keeps the list: the children of the root are the top-level windows.
  Window rootOut = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &rootOut, &parent, &children, &count)) {
    windows.assign(children, children + count);
    if (children) XFree(children);
  }
  return windows;
}

// Prefers the UTF-8 title, even an empty one, and falls back to the older WM_NAME, whose encoding
// varies and has to be converted.
std::string Title(const Connection& c, Window w) {
  Display* d = c.get();
  std::vector<unsigned char> bytes;
  unsigned long items = 0;
  if (ReadProperty(d, w, c.atom("_NET_WM_NAME"), c.atom("UTF8_STRING"), 8, bytes, items))
    return std::string(bytes.begin(), bytes.end());
  XTextProperty prop{};
  std::string title;
  if (XGetWMName(d, w, &prop) && prop.value) {
    char** list = nullptr;
    int n = 0;
    // Failures are negative. A positive result counts characters that could not be converted and
    // still comes with a usable list, hence the comparison with >=.
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &n) >= Success && list && n > 0) {
      title = list[0];
      XFreeStringList(list);
    } else {
      title.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
    }
  }
  if (prop.value) XFree(prop.value);
  return title;
}

// The two masks address the event to the window manager, which listens on the root. What l0 and l1
// mean depends on the message: _NET_ACTIVE_WINDOW takes the source and then the time,
// _NET_CLOSE_WINDOW the time and then the source.
void SendToRoot(const Connection& c, Window w, Atom message, long l0, long l1) {
  Display* d = c.get();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = message;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

bool SupportsDeleteWindow(const Connection& c, Window w) {
  Atom* protocols = nullptr;
  int n = 0;
  bool found = false;
  if (XGetWMProtocols(c.get(), w, &protocols, &n)) {
    Atom del = c.atom("WM_DELETE_WINDOW");
    for (int i = 0; i < n; ++i) found = found || protocols[i] == del;
    if (protocols) XFree(protocols);
  }
  return found;
}

std::string ClassOf(const Connection& c, Window w) {
  XClassHint hint{};
  std::string cls;
  if (XGetClassHint(c.get(), w, &hint)) {
    // Both strings are separate Xlib allocations, so the unused res_name has to be freed as well.
    if (hint.res_class) cls = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  return cls;
}

// A window's _NET_WM_PID means something only on the machine it names.
bool OnThisMachine(const Connection& c, Window w) {
  XTextProperty prop{};
  // A window that names no machine is taken to be local.
  if (!XGetWMClientMachine(c.get(), w, &prop) || !prop.value) return true;
  std::string machine(reinterpret_cast<char*>(prop.value), prop.nitems);
  XFree(prop.value);
  // The zero fill and the byte held back keep the name terminated even if gethostname cuts it
  // short.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  return machine == host;
}

// Gives up to three paths: the executable, then the first two words of the command line. They may
// repeat one another. The list is empty when the window has no usable process id or belongs to
// another machine.
std::vector<std::string> ProgramsOf(const Connection& c, Window w) {
  std::vector<std::string> programs;
  std::vector<unsigned char> bytes;
  unsigned long items = 0;
  if (!ReadProperty(c.get(), w, c.atom("_NET_WM_PID"), XA_CARDINAL, 32, bytes, items) || items < 1) return programs;
  const long pid = *reinterpret_cast<const long*>(bytes.data());
  if (pid <= 0 || !OnThisMachine(c, w)) return programs;
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string exe = ResolvedPath(proc + "/exe");
  if (!exe.empty()) programs.push_back(exe);
  // A script's process is its interpreter: the script is the next word.
  std::optional<std::string> cmdline = Fs().ReadFile(proc + "/cmdline");
  const std::string cwd = ResolvedPath(proc + "/cwd");
  if (!cmdline) return programs;
  std::size_t start = 0;
  // Words in cmdline end with a NUL. For "sh", NUL, "run.sh", NUL (10 bytes), the first ends at 2
  // and the second starts at 3; then start is 10 and the loop stops. An empty word still uses up
  // one of the two turns.
  for (int word = 0; word < 2 && start < cmdline->size(); ++word) {
    std::size_t end = cmdline->find('\0', start);
    if (end == std::string::npos) end = cmdline->size();
    std::string arg = cmdline->substr(start, end - start);
    start = end + 1;
    if (arg.empty()) continue;
    if (arg[0] != '/') {
      if (cwd.empty()) continue;
      // A relative word is taken from the process's working directory, not the launcher's.
      arg = cwd + "/" + arg;
    }
    const std::string resolved = ResolvedPath(arg);
    if (!resolved.empty()) programs.push_back(resolved);
  }
  return programs;
}

}  // namespace

// Stops when fn returns false and calls nothing if there is no display. The connection stays open
// while fn runs, so X errors raised inside the callback are ignored too.
void EnumTopLevelWindows(const std::function<bool(const TopLevelWindow&)>& fn) {
  Connection c;
  if (!c.get()) return;
  for (Window w : ClientList(c)) {
    TopLevelWindow tw;
    tw.handle = w;
    tw.title = Title(c, w);
    tw.windowClass = ClassOf(c, w);
    tw.programs = ProgramsOf(c, w);
    if (!fn(tw)) break;
  }
}

void BringWindowToFront(unsigned long handle) {
  Connection c;
  if (!c.get() || !handle) return;
  Window w = static_cast<Window>(handle);
  // Source 2 (a pager-like request) is honoured by window managers that ignore applications.
  SendToRoot(c, w, c.atom("_NET_ACTIVE_WINDOW"), 2, CurrentTime);
  // Also raises the window directly, for window managers that do not act on the message.
  XRaiseWindow(c.get(), w);
  XFlush(c.get());
}

void AskWindowToQuit(unsigned long handle) {
  Connection c;
  if (!c.get() || !handle) return;
  Window w = static_cast<Window>(handle);
  if (SupportsDeleteWindow(c, w)) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = c.atom("WM_PROTOCOLS");
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(c.atom("WM_DELETE_WINDOW"));
    ev.xclient.data.l[1] = CurrentTime;
    // Goes to the window itself, not the root: an empty event mask delivers it to the client that
    // created the window, which may still ask its user or refuse.
    XSendEvent(c.get(), w, False, NoEventMask, &ev);
  } else {
    // A window that takes no close request from us: ask the window manager.
    SendToRoot(c, w, c.atom("_NET_CLOSE_WINDOW"), CurrentTime, 2);
  }
  XFlush(c.get());
}

}  // namespace platform
