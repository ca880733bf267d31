// SPDX-License-Identifier: MIT
// Intentionally empty.
