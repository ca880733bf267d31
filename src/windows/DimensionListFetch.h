// SPDX-License-Identifier: MIT
#pragma once
// Whether this run has its dimension list: one download, or the cached list, per run of
// the launcher, whichever main window asks first; later updates reuse it. Window thread.

struct DimensionListFetch {
  bool fetched = false;
  bool fromCache = false;  // the list in use is the cached one: the server did not answer
};
DimensionListFetch& TheDimensionListFetch();
