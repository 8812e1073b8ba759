#pragma once

#include <string_view>

// Whether `content` begins with the four bytes that mark an ELF file.
bool HasElfMagic(std::string_view content);
