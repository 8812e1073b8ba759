#pragma once

#include "config/program_version.h"

// What the programs say about themselves (--version, the About box).
inline constexpr const char* kCopyrightLine = "Copyright (c) 2026 The pelwick developers";
inline constexpr const char* kLicenceLine =
    "Free software under the MIT License (the LICENSE file).";
