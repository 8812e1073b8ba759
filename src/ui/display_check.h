#pragma once

// Whether a window can be opened here: a platform named explicitly (such as
// offscreen), or a Wayland or X display that accepts a connection. A stale
// DISPLAY (an ssh session whose X forwarding is gone) counts as none, so an
// unattended run falls back to the console instead of aborting.
bool WindowSystemAvailable();
