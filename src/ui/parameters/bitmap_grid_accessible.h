#pragma once

namespace kv3 {

/// Makes every BitmapGrid a table for assistive tools and tests: one cell per
/// pixel, named by its column and row (from 1), checked when lit, with a
/// "Press" action that flips it as a mouse press does. Installing twice is
/// harmless.
void InstallBitmapGridAccessibility();

}  // namespace kv3
