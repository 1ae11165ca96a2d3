// What the catalog writer's preview (catalog_writer.h) shows in place of its writes, on standard
// output ahead of the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// One line of a catalog that a rewrite would change: its number (from 1) and its characters
// (code page 866) before and after.
struct ChangedLine {
  std::uint64_t Number = 0;
  std::string Before;
  std::string After;
};

// Shows the changed lines of the catalog catalog_name, in the current directory: for each,
// "FILE:LINE", the line as it is after "-" and as it would be after "+". FILE is the catalog as the
// user reaches it, and the lines are shown in the output's character set, a control byte as "?".
void ShowChangedLines(std::string_view catalog_name, const std::vector<ChangedLine>& lines);

// Shows the lines (code page 866) that would be appended to catalog_name, the first of them
// becoming its line first_line: "FILE:LINE" of the first, then each line after "+", shown as
// ShowChangedLines shows them.
void ShowAppendedLines(std::string_view catalog_name, std::uint64_t first_line, const std::vector<std::string>& lines);

// Shows the bytes behind the end of the data of catalog_name, which a write would drop, the end
// standing in its line mark_line: "FILE:LINE", then each of their lines after "-", shown as
// ShowChangedLines shows lines; nothing where they are only 0x1A and NUL padding.
void ShowDroppedText(std::string_view catalog_name, std::uint64_t mark_line, std::string_view behind);

}  // namespace kovra
