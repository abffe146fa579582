#pragma once
// The checks the support forms (surveyor's request, courier's mail) make on what the user typed.
// Texts are UTF-8; lengths are counted in characters, as the forms' messages ask for ("at least
// five characters"), so a Hangul syllable counts once.
#include <cstddef>
#include <string_view>

namespace common {

// A check that failed: the numbered text to show and the control that gets the focus.
struct FormCheckFailure {
  int textId = 0;
  int controlId = 0;
  bool operator==(const FormCheckFailure&) const = default;
};

// The characters of a UTF-8 text; a byte that continues no character counts as one.
size_t CharacterCount(std::string_view text);

// An address passes when it has an "@" after its first character, its first "." after its first
// character (wherever that stands against the "@"), and more than seven characters.
bool IsPlausibleMailAddress(std::string_view address);

}  // namespace common
