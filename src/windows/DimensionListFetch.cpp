// SPDX-License-Identifier: MIT
#include "windows/DimensionListFetch.h"

// Hands every caller the same record, built on the first call and kept until the program ends.
DimensionListFetch& TheDimensionListFetch() {
  static DimensionListFetch fetch;
  return fetch;
}
