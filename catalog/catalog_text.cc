#include "catalog/catalog_text.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "catalog/catalog_state.h"
#include "catalog/format.h"
#include "platform/dos_text.h"
#include "platform/dos_files.h"
#include "text/catalog_shape.h"
#include "text/codec/line_codec.h"
#include "text/line_tracker.h"
#include "text/text_file.h"
#include "text/utf8_check.h"

namespace kovra {

namespace {

// One line of the data as the format reads it, every character counted (not only the first 255).
struct LineShape {
  std::string_view Bytes;  // the line's bytes, its line end left out
  int Chars = 0;           // TABs expanded, codes not counted
  char AtFirstBar = ' ';   // the characters in columns 64 and 69
  char AtSecondBar = ' ';
  int FirstBarAt = 0;      // the column of the first bar character, or 0
};

// The characters of a line's bytes, one per column: codes taken out, TABs expanded.
std::string ColumnsOf(std::string_view bytes) {
  std::string columns;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == static_cast<char>(AttrEscape)) {
      ++at;
    } else if (c == '\t') {
      columns.append(TabStop - columns.size() % TabStop, ' ');
    } else {
      columns += c;
    }
  }
  return columns;
}

// The lines of the data of bytes as a reader splits them (text/line_tracker.h), each with its
// columns.
std::vector<LineShape> DataLines(std::string_view bytes) {
  std::vector<LineShape> lines;
  for (const std::string_view text : CatalogLines(bytes)) {
    const std::string columns = ColumnsOf(text);
    LineShape line;
    line.Bytes = text;
    line.Chars = static_cast<int>(columns.size());
    if (line.Chars >= FirstBarColumn) line.AtFirstBar = columns[FirstBarColumn - 1];
    if (line.Chars >= SecondBarColumn) line.AtSecondBar = columns[SecondBarColumn - 1];
    const std::size_t bar = columns.find(Bar);
    line.FirstBarAt = bar == std::string::npos ? 0 : static_cast<int>(bar) + 1;
    lines.push_back(line);
  }
  return lines;
}

// What stands behind the end of the data, where the shape of bytes has one.
std::string_view BehindMark(std::string_view bytes, const CatalogShape& shape) {
  return shape.Ended ? bytes.substr(static_cast<std::size_t>(shape.MarkAt) + 1) : std::string_view();
}

bool HasBarsInPlace(const LineShape& line) { return line.AtFirstBar == Bar && line.AtSecondBar == Bar; }

// The first of two bars five columns apart, elsewhere than in columns 64 and 69, nearest to them;
// 0 where there are none.
int MovedBarsAt(std::string_view columns) {
  int found = 0;
  constexpr int Apart = SecondBarColumn - FirstBarColumn;
  for (int at = 1; at + Apart <= static_cast<int>(columns.size()); ++at) {
    if (at == FirstBarColumn || columns[at - 1] != Bar || columns[at + Apart - 1] != Bar) continue;
    if (found == 0 || std::abs(at - FirstBarColumn) < std::abs(found - FirstBarColumn)) found = at;
  }
  return found;
}

// How much of two lines' bytes stays the same: what they begin and end with in common.
std::size_t Kept(std::string_view a, std::string_view b) {
  const std::size_t most = std::min(a.size(), b.size());
  std::size_t front = 0;
  while (front < most && a[front] == b[front]) ++front;
  std::size_t back = 0;
  while (back < most - front && a[a.size() - 1 - back] == b[b.size() - 1 - back]) ++back;
  return front + back;
}

// For each of the changed lines (count of them), the gone line (of gone_count) it was made from, or
// none. As many of each: line for line, as an edit in place leaves them. Otherwise each takes the
// gone line not yet taken that it keeps most of, where it keeps anything; a run too long to
// compare so is left without.
std::vector<const LineShape*> LinesMadeFrom(const LineShape* changed, std::size_t count, const LineShape* gone,
                                            std::size_t gone_count) {
  std::vector<const LineShape*> made_from(count, nullptr);
  if (count == gone_count) {
    for (std::size_t k = 0; k < count; ++k) made_from[k] = &gone[k];
    return made_from;
  }
  if (count * gone_count > 1000000) return made_from;
  std::vector<bool> taken(gone_count, false);
  for (std::size_t k = 0; k < count; ++k) {
    std::size_t best = 0;
    for (std::size_t g = 0; g < gone_count; ++g) {
      const std::size_t kept = taken[g] ? 0 : Kept(changed[k].Bytes, gone[g].Bytes);
      if (kept > best) {
        best = kept;
        made_from[k] = &gone[g];
      }
    }
    if (made_from[k] != nullptr) taken[made_from[k] - gone] = true;
  }
  return made_from;
}

// What the user must know of one line of new bytes: before, the old line it took the place of
// (none for a line added or left as it was); unchanged, whether the old bytes held the same line.
std::optional<CatalogRemark> RemarkOnLine(const LineShape& line, const LineShape* before, bool unchanged) {
  if (line.Chars > MaxLineChars) {
    if (unchanged)
      return CatalogRemark{0, MaxLineChars + 1,
                           DosText("more than 255 characters (TABs expanded): the next run that must rewrite the catalog "
                           "refuses it; shorten the line or split it in two"),
                           false};
    if (Catalog.DosRules)
      return CatalogRemark{0, MaxLineChars + 1,
                           DosText("more than 255 characters (TABs expanded): written as given, for a run with --dos-rules "
                           "to cut at 255 characters"),
                           false};
    return CatalogRemark{0, MaxLineChars + 1,
                         DosText("more than 255 characters (TABs expanded): the next run would refuse to rewrite the "
                         "catalog, or cut the line; shorten the line or split it in two, or give --dos-rules to "
                         "write it all the same and have the rest cut as the DOS program did"),
                         true};
  }
  if (unchanged || line.Chars <= FreeTextMaxChars || HasBarsInPlace(line)) return std::nullopt;
  const int column = line.AtFirstBar != Bar ? FirstBarColumn : SecondBarColumn;
  if (const int moved = MovedBarsAt(ColumnsOf(line.Bytes)); moved != 0) {
    std::string what = DosFormat(DosText("the bars stand in columns %s and %s, not in 64 and 69: the next run would "
                                         "write its own over the text there and take the wrong word for the name"),
                                 {std::to_string(moved), std::to_string(moved + SecondBarColumn - FirstBarColumn)}) +
                       "; ";
    what += moved > FirstBarColumn ? DosText("shorten the description to end before column 64")
                                   : DosText("fill the description with blanks up to column 63");
    return CatalogRemark{0, column, what, true};
  }
  if (before != nullptr && before->Chars > FreeTextMaxChars && HasBarsInPlace(*before))
    return CatalogRemark{0, column,
                         DosText("columns 64 and 69 lost the bars this line had there: the next run would write them over "
                         "the text there; put them back (the description takes columns 1-63)"),
                         true};
  const std::string what =
      line.FirstBarAt != 0 && line.FirstBarAt != FirstBarColumn
          ? DosFormat(DosText("the bars belong in columns 64 and 69 (the first stands in column %s): the next run "
                              "writes them there, over the text that stands there; the description takes columns 1-63"),
                      {std::to_string(line.FirstBarAt)})
          : std::string(DosText("the bars belong in columns 64 and 69: the next run writes them there, over the text "
                                "that stands there; the description takes columns 1-63"));
  return CatalogRemark{0, column, what, false};
}

}  // namespace

void ReadCatalogBytes(std::string_view name, std::string* bytes, DosFileVersion* version) {
  TextFile file;
  OpenTextRead(file, name);
  *version = file.Version;
  bytes->clear();
  while (HasByte(file)) {
    bytes->append(reinterpret_cast<const char*>(file.Buffer + file.Position), file.Fill - file.Position);
    file.Position = file.Fill;
  }
  CloseText(file);
}

bool HoldsNoText(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (c == static_cast<char>(AttrEscape)) {
      ++at;  // the attribute byte is no character
    } else if (c == '\x1A') {
      return true;  // the end of the data
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      return false;
    }
  }
  return true;
}

std::vector<CatalogRemark> JudgeNewCatalog(std::string_view was, std::string_view bytes) {
  std::vector<CatalogRemark> remarks;
  const std::vector<LineShape> old_lines = DataLines(was);
  const std::vector<LineShape> new_lines = DataLines(bytes);
  std::unordered_set<std::string_view> old_texts;
  for (const LineShape& line : old_lines) old_texts.insert(line.Bytes);
  std::unordered_map<std::string_view, std::size_t> new_left;  // the new lines not yet passed
  for (const LineShape& line : new_lines) ++new_left[line.Bytes];
  // An old line that no new line from here on repeats is gone.
  const auto gone = [&](std::size_t at) {
    const auto repeated = new_left.find(old_lines[at].Bytes);
    return repeated == new_left.end() || repeated->second == 0;
  };
  // The old lines are walked beside the new ones, so that a run of changed lines meets the run of
  // gone lines whose place it took, and each changed line the one it was made from.
  std::size_t old_at = 0;
  std::size_t new_at = 0;
  while (new_at < new_lines.size()) {
    std::size_t old_end = old_at;
    while (old_end < old_lines.size() && gone(old_end)) ++old_end;
    std::size_t new_end = new_at;
    while (new_end < new_lines.size() && old_texts.count(new_lines[new_end].Bytes) == 0) ++new_end;
    const bool unchanged = new_end == new_at;
    if (unchanged) ++new_end;
    const std::vector<const LineShape*> before =
        unchanged ? std::vector<const LineShape*>(1, nullptr)
                  : LinesMadeFrom(new_lines.data() + new_at, new_end - new_at, old_lines.data() + old_at, old_end - old_at);
    for (std::size_t k = new_at; k < new_end; ++k) {
      const LineShape& line = new_lines[k];
      --new_left[line.Bytes];
      if (std::optional<CatalogRemark> remark = RemarkOnLine(line, before[k - new_at], unchanged)) {
        remark->Line = k + 1;
        remarks.push_back(std::move(*remark));
      }
    }
    old_at = old_end;
    if (unchanged && old_at < old_lines.size() && old_lines[old_at].Bytes == new_lines[new_at].Bytes) ++old_at;
    new_at = new_end;
  }
  // The whole is held to what a run would write: a catalog the next run refuses (--dos-rules aside)
  // is never written by an edit, whichever lines made it so.
  if (!Catalog.DosRules) {
    const CatalogShape shape = JudgeCatalogShape(bytes);
    std::uint64_t line = 0;
    if (LooksLikeLinuxText(shape, &line))
      remarks.push_back({line, 1,
                         DosText("LF characters ({^J}) stand in as many places as line ends, or end the last line: the "
                         "next run would refuse the catalog as a Linux text file; end those lines with a line end "
                         "instead"),
                         true});
    if (LooksJoined(shape, static_cast<std::int64_t>(bytes.size()))) {
      remarks.push_back({MarkLine(shape), 1,
                         DosFormat(DosText("text behind an end-of-file mark ({^Z}) at byte %s: the next run would "
                                           "refuse the catalog as two joined; take out the {^Z}, or what follows it"),
                                   {std::to_string(shape.MarkAt)}),
                         true});
    } else if (shape.TextBehind && BehindMark(bytes, shape) != BehindMark(was, JudgeCatalogShape(was))) {
      // Near the end, where DOS editors leave their padding, the next rewrite drops it as the format
      // says: text the edit put there would be gone unseen.
      remarks.push_back({MarkLine(shape), 1,
                         "text behind an end-of-file mark ({^Z}) at byte " + std::to_string(shape.MarkAt) +
                             ": the next run that rewrites the catalog drops it; take out the {^Z}, or what "
                             "follows it",
                         true});
    }
  }
  Utf8Check check;
  FeedUtf8Check(check, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (IsUtf8Catalog(check))
    remarks.push_back({1, 1, DosText("the catalog reads as UTF-8 text: the next run refuses it as such"), false});
  return remarks;
}

}  // namespace kovra
