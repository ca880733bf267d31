// SPDX-License-Identifier: MIT
// The X client libraries and libcurl, loaded when first called instead of at start: a
// headless start needs neither, and mapping them (curl brings GnuTLS, Kerberos, LDAP and
// more) was most of what a start cost beyond the launcher's own work. Each function here
// stands in for the library's own under the same name and signature, so the code that
// calls them is written against the libraries' headers as usual. They are hidden: the
// window module's toolkit links the X library itself and must never come through here.
// A function used from another source of this folder needs its line here too.

#define CURL_DISABLE_TYPECHECK  // the header would otherwise turn curl_easy_setopt into a macro

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdarg>

#pragma GCC visibility push(hidden)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <curl/curl.h>

namespace {

void* Open(const char* soname) {
  void* lib = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    ::fprintf(stderr, "Velmora: %s: %s\n", soname, why ? why : "cannot be loaded");
  }
  return lib;
}

void* X11() {
  static void* lib = Open("libX11.so.6");
  return lib;
}
void* Xrandr() {
  static void* lib = Open("libXrandr.so.2");
  return lib;
}
void* Curl() {
  static void* lib = Open("libcurl.so.4");
  return lib;
}

// A symbol of a library that loaded; its absence means a broken installation of it.
void* Need(void* lib, const char* name) {
  void* f = lib ? ::dlsym(lib, name) : nullptr;
  if (!f) {
    ::fprintf(stderr, "Velmora: the library function %s is missing\n", name);
    ::abort();
  }
  return f;
}

}  // namespace

#define REAL(lib, name) static const auto real = reinterpret_cast<decltype(&::name)>(Need(lib(), #name))

extern "C" {

// The calls that come first answer as "not available" when a library is missing.
Display* XOpenDisplay(_Xconst char* name) {
  if (!X11()) return nullptr;
  REAL(X11, XOpenDisplay);
  return real(name);
}
int XCloseDisplay(Display* d) { REAL(X11, XCloseDisplay); return real(d); }
int XFlush(Display* d) { REAL(X11, XFlush); return real(d); }
int XFree(void* p) { REAL(X11, XFree); return real(p); }
void XFreeStringList(char** list) { REAL(X11, XFreeStringList); real(list); }
Status XGetWMName(Display* d, Window w, XTextProperty* p) { REAL(X11, XGetWMName); return real(d, w, p); }
Status XGetWMProtocols(Display* d, Window w, Atom** protocols, int* count) {
  REAL(X11, XGetWMProtocols);
  return real(d, w, protocols, count);
}
int XGetWindowProperty(Display* d, Window w, Atom property, long offset, long length, Bool del, Atom type,
                       Atom* actualType, int* actualFormat, unsigned long* items, unsigned long* after,
                       unsigned char** value) {
  REAL(X11, XGetWindowProperty);
  return real(d, w, property, offset, length, del, type, actualType, actualFormat, items, after, value);
}
Atom XInternAtom(Display* d, _Xconst char* name, Bool onlyIfExists) {
  REAL(X11, XInternAtom);
  return real(d, name, onlyIfExists);
}
Status XGetClassHint(Display* d, Window w, XClassHint* hint) { REAL(X11, XGetClassHint); return real(d, w, hint); }
Status XGetWMClientMachine(Display* d, Window w, XTextProperty* p) {
  REAL(X11, XGetWMClientMachine);
  return real(d, w, p);
}
XPixmapFormatValues* XListPixmapFormats(Display* d, int* count) { REAL(X11, XListPixmapFormats); return real(d, count); }
Status XQueryTree(Display* d, Window w, Window* root, Window* parent, Window** children, unsigned int* count) {
  REAL(X11, XQueryTree);
  return real(d, w, root, parent, children, count);
}
int XRaiseWindow(Display* d, Window w) { REAL(X11, XRaiseWindow); return real(d, w); }
Status XSendEvent(Display* d, Window w, Bool propagate, long mask, XEvent* event) {
  REAL(X11, XSendEvent);
  return real(d, w, propagate, mask, event);
}
XErrorHandler XSetErrorHandler(XErrorHandler handler) { REAL(X11, XSetErrorHandler); return real(handler); }
int XSync(Display* d, Bool discard) { REAL(X11, XSync); return real(d, discard); }
int Xutf8TextPropertyToTextList(Display* d, const XTextProperty* p, char*** list, int* count) {
  REAL(X11, Xutf8TextPropertyToTextList);
  return real(d, p, list, count);
}

Bool XRRQueryExtension(Display* d, int* eventBase, int* errorBase) {
  if (!Xrandr()) return False;
  REAL(Xrandr, XRRQueryExtension);
  return real(d, eventBase, errorBase);
}
Status XRRQueryVersion(Display* d, int* major, int* minor) { REAL(Xrandr, XRRQueryVersion); return real(d, major, minor); }
XRRScreenResources* XRRGetScreenResources(Display* d, Window w) { REAL(Xrandr, XRRGetScreenResources); return real(d, w); }
XRRScreenResources* XRRGetScreenResourcesCurrent(Display* d, Window w) {
  REAL(Xrandr, XRRGetScreenResourcesCurrent);
  return real(d, w);
}
void XRRFreeScreenResources(XRRScreenResources* r) { REAL(Xrandr, XRRFreeScreenResources); real(r); }
XRROutputInfo* XRRGetOutputInfo(Display* d, XRRScreenResources* r, RROutput output) {
  REAL(Xrandr, XRRGetOutputInfo);
  return real(d, r, output);
}
void XRRFreeOutputInfo(XRROutputInfo* info) { REAL(Xrandr, XRRFreeOutputInfo); real(info); }
RROutput XRRGetOutputPrimary(Display* d, Window w) { REAL(Xrandr, XRRGetOutputPrimary); return real(d, w); }

CURLcode curl_global_init(long flags) {
  if (!Curl()) return CURLE_FAILED_INIT;
  REAL(Curl, curl_global_init);
  return real(flags);
}
CURL* curl_easy_init(void) {
  if (!Curl()) return nullptr;
  REAL(Curl, curl_easy_init);
  return real();
}
void curl_easy_cleanup(CURL* c) { REAL(Curl, curl_easy_cleanup); real(c); }
const char* curl_easy_strerror(CURLcode code) {
  if (!Curl()) return "libcurl is not available";
  REAL(Curl, curl_easy_strerror);
  return real(code);
}
// The one argument after the option has the type the option's number range says.
CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  REAL(Curl, curl_easy_setopt);
  va_list ap;
  va_start(ap, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real(c, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = real(c, option, va_arg(ap, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Fn = void (*)();
    result = real(c, option, va_arg(ap, Fn));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = real(c, option, va_arg(ap, curl_off_t));
  } else {
    result = real(c, option, va_arg(ap, void*));
  }
  va_end(ap);
  return result;
}
// Every kind of information is returned through a pointer.
CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  REAL(Curl, curl_easy_getinfo);
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return real(c, info, out);
}
CURLM* curl_multi_init(void) {
  if (!Curl()) return nullptr;
  REAL(Curl, curl_multi_init);
  return real();
}
CURLMcode curl_multi_add_handle(CURLM* m, CURL* c) { REAL(Curl, curl_multi_add_handle); return real(m, c); }
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* c) { REAL(Curl, curl_multi_remove_handle); return real(m, c); }
CURLMcode curl_multi_cleanup(CURLM* m) { REAL(Curl, curl_multi_cleanup); return real(m); }
CURLMsg* curl_multi_info_read(CURLM* m, int* left) { REAL(Curl, curl_multi_info_read); return real(m, left); }
CURLMcode curl_multi_perform(CURLM* m, int* running) { REAL(Curl, curl_multi_perform); return real(m, running); }
CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* numfds) {
  REAL(Curl, curl_multi_poll);
  return real(m, extra, count, timeoutMs, numfds);
}

}  // extern "C"

#pragma GCC visibility pop
