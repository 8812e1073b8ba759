#pragma once

// Open descriptors of this process (entries of /proc/self/fd), to show that
// an operation leaves none behind.
int OpenDescriptorCount();
