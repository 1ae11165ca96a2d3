// Micro-benchmarks of the inner loops of an update: the line codec over a catalog file read and
// written through the TextFile layer with its 4096-byte buffers (MB/s), the lookup of a name in a
// full entry table of 4000 entries, and the name work of a rebuilt catalog line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/entry_table.h"
#include "catalog/format.h"
#include "run/run_state.h"
#include "text/codec/line_codec.h"
#include "text/names.h"
#include "text/text_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* CorpusName = "CORPUS.DIR";
constexpr const char* CopyName = "COPY.TMP";
constexpr int CorpusLines = 40000;

std::uint64_t seed = 0x6B6F767261;

int Below(int n) {
  std::uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<int>((z ^ (z >> 31)) % static_cast<std::uint64_t>(n));
}

// Words of code page 866 text, a colour code before about every third word and a TAB now and then,
// up to limit characters counted as the codec counts them.
void Words(std::string& bytes, int& chars, int limit) {
  while (chars < limit - 2) {
    if (Below(3) == 0) {
      bytes += '\x02';
      static const char colours[] = {'\x03', '\x0E', '\x0F', '\x1F', '\x4E', '\x70', '\x80'};
      bytes += colours[Below(sizeof colours)];
    }
    int len = std::min(limit - 1 - chars, 2 + Below(8));
    for (int i = 0; i < len; ++i) bytes += static_cast<char>(0xA0 + Below(16));
    chars += len;
    int tab_to = (chars / 8 + 1) * 8;
    if (Below(5) == 0 && tab_to <= limit) {
      bytes += '\t';
      chars = tab_to;
    } else {
      bytes += ' ';
      ++chars;
    }
  }
  for (; chars < limit; ++chars) bytes += ' ';
}

// A catalog of mostly free text with one catalog line in ten, as users keep them.
std::string MakeCorpus() {
  std::string all;
  for (int n = 0; n < CorpusLines; ++n) {
    int chars = 0;
    if (Below(10) == 0) {
      Words(all, chars, 63);
      all += "\x02\x80\xB3    \xB3  ReadMe.Txt ";
      chars += 19;
      Words(all, chars, chars + 20 + Below(100));
    } else {
      Words(all, chars, 44 + Below(25));
    }
    all += "\r\n";
  }
  return all;
}

fs::path scratch;
std::uintmax_t corpus_bytes = 0;

// With an encoding made as the line is read (1), or without one (0), as the update reads the lines
// it rebuilds: in whole blocks where it can.
void BM_ReadAttrLine(benchmark::State& state) {
  const bool encode = state.range(0) != 0;
  kovra::AttrLine line;
  kovra::EncodedLine encoded;
  for (auto _ : state) {
    kovra::TextFile file;
    kovra::AttachTextBuffer(file);
    kovra::OpenTextRead(file, CorpusName);
    while (!kovra::AtDataEnd(file)) {
      if (encode) {
        kovra::ReadAttrLine(file, line, encoded);
      } else {
        kovra::ReadAttrLine(file, line);
      }
      benchmark::DoNotOptimize(line.Len);
    }
    kovra::CloseText(file);
    kovra::ReleaseTextBuffer(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus_bytes));
}
BENCHMARK(BM_ReadAttrLine)->ArgName("encoded")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_WriteAttrLine(benchmark::State& state) {
  std::vector<kovra::AttrLine> lines;
  {
    kovra::TextFile file;
    kovra::AttachTextBuffer(file);
    kovra::OpenTextRead(file, CorpusName);
    while (!kovra::AtDataEnd(file)) {
      lines.emplace_back();
      kovra::EncodedLine encoded;
      kovra::ReadAttrLine(file, lines.back(), encoded);
    }
    kovra::CloseText(file);
    kovra::ReleaseTextBuffer(file);
  }
  for (auto _ : state) {
    // Creating the file and forcing it to disk at the close are the disk's time, not the codec's.
    state.PauseTiming();
    kovra::TextFile file;
    kovra::AttachTextBuffer(file);
    kovra::CreateText(file, CopyName);
    state.ResumeTiming();
    for (const kovra::AttrLine& line : lines) kovra::WriteAttrLine(file, line);
    state.PauseTiming();
    kovra::CloseText(file);
    kovra::ReleaseTextBuffer(file);
    state.ResumeTiming();
  }
  std::uintmax_t written = fs::file_size(CopyName);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteAttrLine)->Unit(benchmark::kMillisecond);

// Fills the entry table with 4000 distinct 8.3 names of 5 to 12 bytes, as ScanDirectory would
// leave it.
std::vector<std::string> FillEntryTable() {
  std::vector<std::string> names;
  kovra::ResetRun();
  static const char* const extensions[] = {"", ".C", ".H", ".EXE", ".TXT", ".DOC", ".ZIP", ".BAT"};
  for (int slot = 1; slot <= kovra::MaxEntries; ++slot) {
    char name[16];
    int width = 4 + slot % 5;
    std::snprintf(name, sizeof name, "F%0*d%s", width - 1, slot, extensions[slot % 8]);
    auto* record = new kovra::EntryRecord;
    kovra::Assign(record->Name, name);
    kovra::Catalog.EntryTable[slot] = record;
    names.push_back(name);
  }
  kovra::Catalog.EntryCount = kovra::MaxEntries;
  return names;
}

// Lower case, as catalog lines mostly write file names: FindEntry maps it up first.
std::string Lower(std::string name) {
  for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return name;
}

void BM_FindEntry(benchmark::State& state) {
  std::vector<std::string> names = FillEntryTable();
  std::vector<std::string> wanted;
  switch (state.range(0)) {
    case 0:
      state.SetLabel("first slot");
      wanted.push_back(Lower(names.front()));
      break;
    case 1:
      state.SetLabel("last slot");
      wanted.push_back(Lower(names.back()));
      break;
    case 2:
      state.SetLabel("absent");
      wanted.push_back("absent.txt");  // as long as many names of the table
      break;
    default:
      state.SetLabel("every slot in turn");
      for (const std::string& n : names) wanted.push_back(Lower(n));
  }
  std::size_t next = 0;
  std::int16_t index = 0;
  for (auto _ : state) {
    bool found = kovra::FindEntry(wanted[next], &index);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(index);
    if (++next == wanted.size()) next = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  kovra::ResetRun();
}
BENCHMARK(BM_FindEntry)->DenseRange(0, 3);

// The name work of a rebuilt catalog line, per line: the split into fields, the lookup of the name,
// the name put in its case, the join back. Lines as workload n has them, each naming one of 2000
// entries in a mixed case the update changes.
void BM_CatalogLineName(benchmark::State& state) {
  std::vector<std::string> names = FillEntryTable();
  kovra::Catalog.EntryCount = 2000;
  std::vector<kovra::AttrLine> lines(4096);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string text(63, 'd');
    text += "\xB3 >> \xB3  ";
    for (char c : names[static_cast<std::size_t>(Below(2000))]) text += Below(2) ? c : static_cast<char>(c | 0x20);
    lines[i].Len = static_cast<std::uint8_t>(text.size());
    std::memcpy(lines[i].Chars, text.data(), text.size());
  }
  kovra::CatalogFields fields;
  kovra::Str255 rebuilt;
  std::size_t next = 0;
  for (auto _ : state) {
    const kovra::AttrLine& line = lines[next++ & (lines.size() - 1)];
    kovra::SplitCatalogLine(kovra::Chars(line), fields);
    std::int16_t index = 0;
    const bool found = kovra::FindEntry(kovra::View(fields.NameToken), &index);
    if (found && kovra::IsAsciiText(kovra::View(fields.NameToken))) kovra::LocaseInPlace(fields.NameToken);
    benchmark::DoNotOptimize(kovra::RejoinCatalogLine(line, fields, rebuilt));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  kovra::ResetRun();
}
BENCHMARK(BM_CatalogLineName);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  fs::path before = fs::current_path();
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  scratch = fs::temp_directory_path() / ("kovra_microbench_" + std::to_string(stamp));
  fs::create_directory(scratch);
  fs::current_path(scratch);
  {
    std::string corpus = MakeCorpus();
    std::ofstream(CorpusName, std::ios::binary).write(corpus.data(), static_cast<std::streamsize>(corpus.size()));
    corpus_bytes = corpus.size();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::current_path(before);
  fs::remove_all(scratch);
  return 0;
}
