#pragma once

#include <string>

// Starts `program` with the single argument `argument`, directly and never
// through a shell, and does not wait for it. Returns an empty text when it
// was started, else why not.
std::string StartBrowser(const std::string& program, const std::string& argument);
