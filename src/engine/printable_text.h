#pragma once

#include <string>
#include <string_view>

// `bytes` with every byte but printable ASCII and tabs written as \xNN, so
// that text from a file or a board neither drives a terminal nor garbles it.
std::string PrintableText(std::string_view bytes);
