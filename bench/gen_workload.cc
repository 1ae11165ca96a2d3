// Generates the benchmark workloads: directories with catalog files laid out as users write them
// (descriptions with attribute codes, TABs and code page 866 text, names in random letter case).
// Every workload comes from a fixed seed, so two runs of the generator give the same bytes.
//
//   gen_workload KIND DEST [KOVRA]
//
// KIND is 1, 1h, 2, 3, 3h, 4 or 5 (h: half size), or 50, 50u, 200 or n (the big catalogs; n: every
// line names an entry). DEST must
// not exist yet; the directory to run kovra on is DEST/work, and DEST/x is the sibling that the
// "..\X\Y" references of workload 2 reach. Workloads 5 and 50u are workloads 1 and 50 after one run
// of kovra, so they need the path of the kovra binary.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// splitmix64: fully specified, so the workloads do not depend on the standard library's engines.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
};

Random rng{0};

constexpr char Bar = '\xB3';
constexpr char CodeByte = '\x02';
constexpr int DescWidth = 63;
constexpr int MaxChars = 255;

// Attribute bytes users colour with; none of them is a line end, a TAB or an escape.
constexpr unsigned char Colours[] = {0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0B, 0x0C,
                                     0x0E, 0x0F, 0x1F, 0x4E, 0x70, 0x80};

// A catalog line under construction: its bytes, and the characters it holds once attribute codes
// are taken out and TABs expanded.
struct Line {
  std::string bytes;
  int chars = 0;
};

void PutChar(Line& line, char c) {
  line.bytes += c;
  ++line.chars;
}

void PutCode(Line& line) {
  line.bytes += CodeByte;
  line.bytes += static_cast<char>(Colours[rng.Below(sizeof Colours)]);
}

// A TAB when it stays within limit columns, else one blank.
void PutGap(Line& line, int limit) {
  int to = (line.chars / 8 + 1) * 8;
  if (rng.OneIn(5) && to <= limit) {
    line.bytes += '\t';
    line.chars = to;
  } else {
    PutChar(line, ' ');
  }
}

// One letter: Cyrillic of code page 866 mostly, Latin sometimes.
char Letter(bool cyrillic, bool capital) {
  if (!cyrillic) return static_cast<char>((capital ? 'A' : 'a') + rng.Below(26));
  if (capital) return static_cast<char>(0x80 + rng.Below(32));
  int k = rng.Below(32);
  return static_cast<char>(k < 16 ? 0xA0 + k : 0xE0 + k - 16);
}

// Words, coloured now and then, up to exactly limit characters (blanks pad the rest).
void PutWords(Line& line, int limit, int colour_one_in) {
  while (line.chars < limit) {
    int room = limit - line.chars;
    if (room < 3) {
      while (line.chars < limit) PutChar(line, ' ');
      break;
    }
    if (rng.OneIn(colour_one_in)) PutCode(line);
    bool cyrillic = !rng.OneIn(4);
    // Densely coloured text also marks the first letter of some words, as menus mark their keys.
    bool key = colour_one_in == 1 && rng.OneIn(2);
    int len = std::min(room - 1, 2 + rng.Below(8));
    for (int i = 0; i < len; ++i) {
      if (key && i < 2) PutCode(line);
      PutChar(line, Letter(cyrillic, i == 0 && rng.OneIn(3)));
    }
    if (line.chars < limit) PutGap(line, limit);
  }
}

void PutText(Line& line, std::string_view text) {
  for (char c : text) PutChar(line, c);
}

// The name as a user may have typed it: each letter in either case, and never already in the case
// the update writes (canonical_upper for directories), so that every such line changes at the
// first run.
std::string RandomCase(std::string_view name, bool canonical_upper) {
  std::string out(name);
  bool differs = false;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z' && rng.OneIn(2)) c = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z' && rng.OneIn(2)) c = static_cast<char>(c + 32);
    bool upper = c >= 'A' && c <= 'Z';
    bool lower = c >= 'a' && c <= 'z';
    if ((canonical_upper && lower) || (!canonical_upper && upper)) differs = true;
  }
  if (!differs) {
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') { c = static_cast<char>(c - 32); break; }
      if (c >= 'A' && c <= 'Z') { c = static_cast<char>(c + 32); break; }
    }
  }
  return out;
}

// Markers as old catalogs carry them: mostly blank, some stale ones the update clears or renews.
std::string_view RandomMarker() {
  int r = rng.Below(100);
  if (r < 84) return "    ";
  if (r < 89) return " >> ";
  if (r < 92) return " ?? ";
  if (r < 95) return " \xC4\xC4 ";
  if (r < 97) return " -- ";
  if (r < 98) return "\xE6\xA8\xAA\xAB";
  return "NEW!";
}

// A catalog line naming token: description, bars, marker, gap, the token and a remark.
std::string NamingLine(std::string_view token, std::string_view marker, int max_tail) {
  Line line;
  PutWords(line, DescWidth, 3);
  // Colour in force after the description would carry on to the bar: reset it, as editors do.
  line.bytes += CodeByte;
  line.bytes += '\x80';
  PutChar(line, Bar);
  PutText(line, marker);
  PutChar(line, Bar);
  int gap = rng.Below(4);
  if (gap == 3) {
    line.bytes += '\t';  // from column 70 to the next tab stop: its blanks form the gap
    line.chars = 72;
  } else {
    for (int i = 0; i < gap; ++i) PutChar(line, ' ');
  }
  PutText(line, token);
  if (max_tail > 0 && !rng.OneIn(3)) {
    PutChar(line, ' ');
    int limit = std::min(MaxChars, line.chars + 1 + rng.Below(max_tail));
    PutWords(line, limit, 4);
  }
  return line.bytes + "\r\n";
}

// Free text: a heading, an empty line or a line of words, never more than 68 characters. Dense
// text has no empty lines and a colour on nearly every word.
std::string FreeLine(bool dense) {
  Line line;
  int r = rng.Below(10);
  if (r == 0 && !dense) return "\r\n";
  if (r == 1 && !dense) {
    for (int i = 0; i < 8; ++i) PutChar(line, '\xC4');
    PutChar(line, ' ');
    PutCode(line);
    PutWords(line, 40 + rng.Below(12), 100);
    PutText(line, " \xC4\xC4\xC4\xC4");
    return line.bytes + "\r\n";
  }
  if (dense) {
    PutWords(line, 60 + rng.Below(9), 1);
  } else {
    PutWords(line, 44 + rng.Below(25), 4);
  }
  return line.bytes + "\r\n";
}

const char* const FileExtensions[] = {"txt", "doc", "exe", "com", "bat", "zip", "arj", "rar", "c",
                                      "h",   "pas", "asm", "bas", "dat", "cfg", "ini", "lst", "",
                                      "me",  "1st", "pcx", "gif", "fnt", "ovl", "bak"};

// A host name that is a valid 8.3 DOS name once upper-cased, unique in taken (case folded).
std::string NewName(std::set<std::string>& taken, bool directory) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
  for (;;) {
    std::string name;
    int len = 3 + rng.Below(6);
    for (int i = 0; i < len; ++i) name += alphabet[i == 0 ? rng.Below(26) : rng.Below(38)];
    if (directory) {
      if (rng.OneIn(8)) {
        name += '.';
        name += alphabet[rng.Below(26)];
        name += '1';
      }
    } else {
      std::string_view ext = FileExtensions[rng.Below(std::size(FileExtensions))];
      if (!ext.empty()) {
        name += '.';
        name += ext;
      }
    }
    if (name == "sub" || name == "x") continue;
    if (taken.insert(name).second) return name;
  }
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "gen_workload: cannot write " << path << "\n";
    std::exit(1);
  }
}

struct Entry {
  std::string name;  // host name, lower case
  bool directory = false;
};

// Fills dir with count entries (files, about one in ten a directory; directories hold a DELKAR.DIR,
// a ZEL.DIR or nothing, so that the probes of the update see every answer).
std::vector<Entry> MakeEntries(const fs::path& dir, int count, std::set<std::string>& taken) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) {
    Entry e;
    e.directory = rng.OneIn(10);
    e.name = NewName(taken, e.directory);
    if (e.directory) {
      fs::create_directory(dir / e.name);
      int kind = rng.Below(3);
      if (kind == 0) WriteFile(dir / e.name / "delkar.dir", NamingLine("readme.txt", "    ", 20));
      if (kind == 1) WriteFile(dir / e.name / "zel.dir", "");
    } else {
      WriteFile(dir / e.name, "");
    }
    entries.push_back(e);
  }
  return entries;
}

// The three directories whose names end in .DIR: upper-cased by the update, never nested into.
void AddDirsNamedDir(const fs::path& dir, std::vector<Entry>& entries, std::set<std::string>& taken) {
  for (const char* name : {"pics.dir", "old.dir", "src.dir"}) {
    if (!taken.insert(name).second) continue;
    fs::create_directory(dir / name);
    entries.push_back({name, true});
  }
}

template <typename T>
void Shuffle(std::vector<T>& v) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.Below(static_cast<int>(i))]);
}

// The lines of a DELKAR.DIR naming every entry once, in an order of its own, with headings between
// groups and a few lines naming entries that are gone.
std::vector<std::string> EntryLines(const std::vector<Entry>& entries, std::set<std::string>& taken) {
  std::vector<std::string> lines;
  for (const Entry& e : entries) {
    lines.push_back(NamingLine(RandomCase(e.name, e.directory), RandomMarker(), 60));
  }
  for (std::size_t i = 0; i < entries.size() / 100; ++i) {
    std::string gone = NewName(taken, false);
    lines.push_back(NamingLine(RandomCase(gone, false), rng.OneIn(2) ? " -- " : "    ", 30));
  }
  return lines;
}

std::vector<std::string> WithHeadings(std::vector<std::string> lines) {
  Shuffle(lines);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i % 40 == 0) {
      out.push_back("\r\n");
      out.push_back(FreeLine(false));
    }
    out.push_back(lines[i]);
  }
  return out;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l;
  return all;
}

void Report(std::string_view kind, const fs::path& work, std::size_t entries, const std::string& catalog) {
  std::size_t lines = static_cast<std::size_t>(std::count(catalog.begin(), catalog.end(), '\n'));
  std::cout << "workload " << kind << ": " << entries << " entries in " << work.string()
            << ", delkar.dir " << catalog.size() << " bytes, " << lines << " lines\n";
}

// Workloads 1 and 1h: entries in all (DELKAR.DIR included), every one named by DELKAR.DIR.
void DirectoryWorkload(std::string_view kind, const fs::path& work, int entries) {
  std::set<std::string> taken = {"delkar.dir", "zel.dir"};
  std::vector<Entry> list = MakeEntries(work, entries - 4, taken);
  AddDirsNamedDir(work, list, taken);
  std::string catalog = Join(WithHeadings(EntryLines(list, taken)));
  WriteFile(work / "delkar.dir", catalog);
  Report(kind, work, list.size() + 1, catalog);
}

// Workload 2: workload 1 with SUB as one of its entries, and 4000 path references: into SUB (4000
// entries) and into the sibling X of the directory, a few of them to names that are gone.
void PathWorkload(const fs::path& dest, const fs::path& work) {
  std::set<std::string> taken = {"delkar.dir", "zel.dir"};
  std::vector<Entry> list = MakeEntries(work, 4000 - 5, taken);
  AddDirsNamedDir(work, list, taken);
  fs::create_directory(work / "sub");
  list.push_back({"sub", true});
  std::set<std::string> sub_taken;
  std::vector<Entry> sub = MakeEntries(work / "sub", 4000, sub_taken);
  fs::create_directory(dest / "x");
  std::set<std::string> x_taken;
  std::vector<Entry> x = MakeEntries(dest / "x", 100, x_taken);

  std::vector<std::string> lines = EntryLines(list, taken);
  auto reference = [&](std::string_view prefix, const std::vector<Entry>& in, std::set<std::string>& t) {
    std::string name;
    bool directory = false;
    if (rng.OneIn(20)) {
      name = NewName(t, false);  // gone
    } else {
      const Entry& e = in[rng.Below(static_cast<int>(in.size()))];
      name = e.name;
      directory = e.directory;
    }
    std::string token = RandomCase(std::string(prefix) + name, directory);
    if (directory && rng.OneIn(2)) token += '\\';
    lines.push_back(NamingLine(token, RandomMarker(), 40));
  };
  for (int i = 0; i < 3600; ++i) reference("sub\\", sub, sub_taken);
  for (int i = 0; i < 400; ++i) reference("..\\x\\", x, x_taken);
  std::string catalog = Join(WithHeadings(lines));
  WriteFile(work / "delkar.dir", catalog);
  Report("2", work, list.size() + 1, catalog);
}

// Workloads 3 and 3h: one big catalog, mostly free text, one line in ten naming one of 1000
// entries (each named at least once, most many times). Workloads 50 and 200 are the same with
// 2000 entries and about 50 and 200 MB.
void BigCatalogWorkload(std::string_view kind, const fs::path& work, int total_lines, int entries = 1000) {
  std::set<std::string> taken = {"delkar.dir", "zel.dir"};
  std::vector<Entry> list = MakeEntries(work, entries - 1, taken);
  std::vector<Entry> order = list;
  Shuffle(order);
  std::string catalog;
  catalog.reserve(static_cast<std::size_t>(total_lines) * 110);
  std::size_t named = 0;
  for (int i = 0; i < total_lines; ++i) {
    if (rng.OneIn(10)) {
      const Entry& e = named < order.size() ? order[named] : list[rng.Below(static_cast<int>(list.size()))];
      ++named;
      catalog += NamingLine(RandomCase(e.name, e.directory), RandomMarker(), 190);
    } else {
      catalog += FreeLine(true);
    }
  }
  WriteFile(work / "delkar.dir", catalog);
  Report(kind, work, list.size() + 1, catalog);
}

// Workload n: a catalog in which every line names one of 2000 entries, as real catalogs are: a
// description of eight coloured words with a TAB among them and the colour reset, the marker, a TAB
// to the name; 9 codes and 2 TABs a line, about 48 MB in 500,000 lines. Every name is in a case the
// update changes.
void NamingWorkload(std::string_view kind, const fs::path& work, int total_lines, int entries) {
  std::set<std::string> taken = {"delkar.dir", "zel.dir"};
  std::vector<Entry> list = MakeEntries(work, entries - 1, taken);
  std::string catalog;
  catalog.reserve(static_cast<std::size_t>(total_lines) * 100);
  for (int i = 0; i < total_lines; ++i) {
    const Entry& e = list[static_cast<std::size_t>(i) % list.size()];
    Line line;
    for (int word = 0; word < 8; ++word) {
      PutCode(line);
      const bool cyrillic = !rng.OneIn(4);
      const int len = 2 + rng.Below(4);
      for (int k = 0; k < len; ++k) PutChar(line, Letter(cyrillic, k == 0 && rng.OneIn(3)));
      if (word == 3) {
        line.bytes += '\t';
        line.chars = (line.chars / 8 + 1) * 8;
      } else {
        PutChar(line, ' ');
      }
    }
    while (line.chars < DescWidth) PutChar(line, ' ');
    line.bytes += CodeByte;
    line.bytes += '\x80';
    PutChar(line, Bar);
    PutText(line, RandomMarker());
    PutChar(line, Bar);
    line.bytes += '\t';
    PutText(line, RandomCase(e.name, e.directory));
    catalog += line.bytes + "\r\n";
  }
  WriteFile(work / "delkar.dir", catalog);
  Report(kind, work, list.size() + 1, catalog);
}

// Workload 4: DELKAR.DIR names C0001.DIR, which names C0002.DIR, ... down to C3999.DIR: a chain of
// 4000 nested catalog files, the directory's whole 4000 entries.
void ChainWorkload(const fs::path& work) {
  constexpr int Chain = 3999;
  auto catalog_name = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "c%04d.dir", i);
    return std::string(name);
  };
  std::string top;
  for (int i = 0; i <= Chain; ++i) {
    std::string text = FreeLine(false) + FreeLine(false);
    if (i < Chain) text += NamingLine(RandomCase(catalog_name(i + 1), false), RandomMarker(), 40);
    text += FreeLine(false);
    WriteFile(work / (i == 0 ? std::string("delkar.dir") : catalog_name(i)), text);
    if (i == 0) top = text;
  }
  Report("4", work, Chain + 1, top);
}

// Runs kovra once on work, so that a second run changes nothing.
void RunKovraOnce(const fs::path& work, const std::string& kovra) {
  if (kovra.find('\'') != std::string::npos || work.string().find('\'') != std::string::npos) {
    std::cerr << "gen_workload: quotes in paths are not supported\n";
    std::exit(1);
  }
  std::string command = "'" + kovra + "' '" + work.string() + "' >/dev/null";
  int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::cerr << "gen_workload: the first run of kovra failed (" << command << ")\n";
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: gen_workload 1|1h|2|3|3h|4|5|50|50u|200|n DEST [KOVRA]\n";
    return 2;
  }
  std::string kind = argv[1];
  fs::path dest = argv[2];
  if (fs::exists(dest)) {
    std::cerr << "gen_workload: " << dest << " exists already\n";
    return 2;
  }
  fs::path work = dest / "work";
  fs::create_directories(work);
  // Each workload has a seed of its own, so that adding one never changes the others.
  rng.state = 0x6B6F767261000000ull + static_cast<std::uint64_t>(kind[0]) * 256 + kind.size();
  if (kind == "1") {
    DirectoryWorkload(kind, work, 4000);
  } else if (kind == "1h") {
    DirectoryWorkload(kind, work, 2000);
  } else if (kind == "2") {
    PathWorkload(dest, work);
  } else if (kind == "3") {
    BigCatalogWorkload(kind, work, 500000);
  } else if (kind == "3h") {
    BigCatalogWorkload(kind, work, 250000);
  } else if (kind == "4") {
    ChainWorkload(work);
  } else if (kind == "5" && argc > 3) {
    rng.state = 0x6B6F767261000000ull + '1' * 256 + 1;  // the same bytes as workload 1
    DirectoryWorkload("1", work, 4000);
    RunKovraOnce(work, argv[3]);
    std::cout << "workload 5: workload 1 after one run of kovra\n";
  } else if (kind == "50") {
    BigCatalogWorkload(kind, work, 490000, 2000);
  } else if (kind == "50u" && argc > 3) {
    rng.state = 0x6B6F767261000000ull + '5' * 256 + 2;  // the same bytes as workload 50
    BigCatalogWorkload("50", work, 490000, 2000);
    RunKovraOnce(work, argv[3]);
    std::cout << "workload 50u: workload 50 after one run of kovra\n";
  } else if (kind == "n") {
    NamingWorkload(kind, work, 500000, 2000);
  } else if (kind == "200") {
    BigCatalogWorkload(kind, work, 1960000, 2000);
  } else {
    std::cerr << "gen_workload: unknown workload " << kind << " (5 and 50u need the kovra binary)\n";
    return 2;
  }
  return 0;
}
