#pragma once

// What the programs say about themselves (--version, the About box).
inline constexpr const char* kVersionLine = "pelwick Version 1.0";
inline constexpr const char* kCopyrightLine = "Copyright (c) 2026 The pelwick developers";
inline constexpr const char* kLicenceLine =
    "Free software under the MIT License (the LICENSE file).";
