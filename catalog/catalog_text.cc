#include "catalog/catalog_text.h"

#include <algorithm>
#include <unordered_set>

#include "catalog/format.h"
#include "platform/dos_files.h"
#include "text/line_codec.h"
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

// Splits the data of bytes into lines by the format's rules: an attribute code takes the byte after
// it whatever it is, a CR or 0x1A that no code takes ends the line, one LF after the CR belongs to
// the line end, and the data ends at such a 0x1A.
std::vector<LineShape> DataLines(std::string_view bytes) {
  std::vector<LineShape> lines;
  std::size_t at = 0;
  const std::size_t n = bytes.size();
  while (at < n && bytes[at] != '\x1A') {
    LineShape line;
    const std::size_t start = at;
    while (at < n && bytes[at] != '\r' && bytes[at] != '\x1A') {
      const char c = bytes[at++];
      if (c == static_cast<char>(AttrEscape)) {
        if (at < n) ++at;
        continue;
      }
      const int from = line.Chars;
      line.Chars = c == '\t' ? (line.Chars / TabStop + 1) * TabStop : line.Chars + 1;
      const char shown = c == '\t' ? ' ' : c;
      if (from < FirstBarColumn && line.Chars >= FirstBarColumn) line.AtFirstBar = shown;
      if (from < SecondBarColumn && line.Chars >= SecondBarColumn) line.AtSecondBar = shown;
      if (c == Bar && line.FirstBarAt == 0) line.FirstBarAt = line.Chars;
    }
    line.Bytes = bytes.substr(start, at - start);
    lines.push_back(line);
    if (at < n && bytes[at] == '\r') {
      ++at;
      if (at < n && bytes[at] == '\n') ++at;
    }
  }
  return lines;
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

DosError ReplaceCatalogBytes(std::string_view name, const DosFileVersion& read, std::string_view bytes) {
  DosCopy copy = NoCopy;
  DosHandle handle = NoHandle;
  // The copy takes the catalog's attributes through a handle of the catalog; what they were when it
  // was read the replace checks, as any change to them moves the catalog's change time.
  DosHandle source = NoHandle;
  if (DosError error = DosOpen(name, DosOpenMode::Read, &source)) return error;
  const DosError created = DosCreateCopy(name, source, read, &copy, &handle);
  const DosError source_closed = DosClose(source);
  if (created != DosOk) return created;
  if (source_closed != DosOk) {
    DosRemoveCopies();
    return source_closed;
  }
  DosError error = DosOk;
  for (std::size_t at = 0; at < bytes.size() && error == DosOk;) {
    const std::size_t part = std::min<std::size_t>(bytes.size() - at, 32768);
    error = DosWrite(handle, bytes.data() + at, static_cast<std::uint16_t>(part));
    at += part;
  }
  if (error == DosOk) error = DosFlush(handle);
  const DosError closed = DosClose(handle);
  if (error == DosOk) error = closed;
  if (error == DosOk) error = DosReplaceByCopy(copy);
  // A copy that did not take the catalog's place goes; the failure noted first is the one told.
  if (error != DosOk) DosRemoveCopies();
  return error;
}

std::vector<CatalogRemark> RemarksOnCatalog(std::string_view was, std::string_view bytes) {
  std::vector<CatalogRemark> remarks;
  std::unordered_set<std::string_view> old_lines;
  for (const LineShape& line : DataLines(was)) old_lines.insert(line.Bytes);
  std::uint64_t number = 0;
  for (const LineShape& line : DataLines(bytes)) {
    ++number;
    if (line.Chars > MaxLineChars) {
      remarks.push_back({number, MaxLineChars + 1,
                         "more than 255 characters (TABs expanded): the next run that must rewrite the catalog "
                         "refuses it; shorten the line or split it in two"});
      continue;
    }
    if (line.Chars <= FreeTextMaxChars || (line.AtFirstBar == Bar && line.AtSecondBar == Bar)) continue;
    if (old_lines.count(line.Bytes) != 0) continue;
    const int column = line.AtFirstBar != Bar ? FirstBarColumn : SecondBarColumn;
    std::string what = "the bars belong in columns 64 and 69";
    if (line.FirstBarAt != 0 && line.FirstBarAt != FirstBarColumn)
      what += " (the first stands in column " + std::to_string(line.FirstBarAt) + ")";
    what += ": the next run writes them there, over the text that stands there; the description takes columns 1-63";
    remarks.push_back({number, column, what});
  }
  Utf8Check check;
  FeedUtf8Check(check, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (IsUtf8Catalog(check))
    remarks.push_back({1, 1, "the catalog reads as UTF-8 text: the next run refuses it as such"});
  return remarks;
}

}  // namespace kovra
