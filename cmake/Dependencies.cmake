# SPDX-License-Identifier: MIT
# Every third-party library comes from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(X11 REQUIRED)
find_package(LibArchive REQUIRED)  # the support tool's bundle
find_package(ZLIB REQUIRED)        # the support tool's PNG icon

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  find_package(benchmark QUIET)
endif()

pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(ACE REQUIRED IMPORTED_TARGET ACE)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)

if(VELMORA_BUILD_GUI)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  # Only src/frontends/wx links this, so no other directory sees wx flags or headers.
  add_library(velmora_wx_deps INTERFACE)
  target_include_directories(velmora_wx_deps SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(velmora_wx_deps INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(velmora_wx_deps INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(velmora_wx_deps INTERFACE ${wxWidgets_LIBRARIES})
  # The web view library, with the browser engine behind it, for the page views' module
  # alone.
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS webview core base)
  add_library(velmora_wx_web_deps INTERFACE)
  target_link_libraries(velmora_wx_web_deps INTERFACE velmora_wx_deps ${wxWidgets_LIBRARIES})
endif()
