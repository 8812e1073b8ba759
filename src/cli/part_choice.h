#pragma once

#include <string>
#include <string_view>

// The part a flag-form command names, checked against the part database
// before any port is opened: a board reset into its boot loader for a
// mistyped name would only be refused after it answered.
struct PartChoice {
  std::string name;   // the database's spelling of the part
  std::string error;  // a usage error without the program's name; "" when fine
};

// `given` as the part database at `partDbPath` spells it, letter case aside
// (part names are upper case, a typed one often is not); a name it does not
// hold gives an error that lists the parts and suggests the closest.
PartChoice ChoosePart(const std::string& partDbPath, std::string_view given);
