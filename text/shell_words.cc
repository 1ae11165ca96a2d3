/*
 * Makes one shell word of a text, quoting whatever holds a character outside a fixed list.
 */
#include "text/shell_words.h"

#include <algorithm>

namespace kovra {

std::string ShellQuoted(std::string_view text) {
  // Empty text needs quotes too, or the word would vanish from the command.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./-+,=:@%").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace kovra
