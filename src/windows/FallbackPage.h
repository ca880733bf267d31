// SPDX-License-Identifier: MIT
#pragma once
// The launcher's own page for the web view when a page cannot be loaded: the text that
// the text view shows in that case, on the colours of the game site's news page.
//   Navigate(IDC_BROWSER, address, FallbackPageHtml(text));

#include <string>

#include "ui/Geometry.h"

// The page's background, also the page area's colour before any page is in.
constexpr ui::Colour kFallbackPageBackground = ui::Rgb(0x10, 0x18, 0x30);

// text: plain text with "\r\n" line ends; an empty line starts a new paragraph.
std::string FallbackPageHtml(const std::string& text);
