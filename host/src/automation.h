#pragma once

// Test builds only: lets WebKitWebDriver drive the real window, and lets benchmarks probe the page.

#include "shell.h"

namespace zelk {

// Allows automation on the web context. A WebDriver session gets the "main" window with a fresh web view
// controlled by automation, showing the start page; the view's "close" closes the window.
// With ZELK_PAGE_PROBE naming a file of JavaScript (an async function body), every finished page load
// runs it and prints "page-probe <JSON result>" on stdout.
Plugin automation_plugin();

}  // namespace zelk
