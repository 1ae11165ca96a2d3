// Fuzzes the attributed line codec through the TextFile layer: any bytes are a valid catalog file,
// so whatever the input, reading must give well-formed lines, both buffer sizes must agree, what is
// written must read back as it was, and the copy of short lines from buffer to buffer, with every
// kernel the processor has, the byte-wise reference among them, must write what reading and
// writing the lines writes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_kernels.h"
#include "text/codec/codec_kernels.h"
#include "text/codec/line_codec.h"
#include "text/text_file.h"
#include "text/text_reset.h"

namespace {

using kovra::AttrLine;
using kovra::TextFile;

// Files are named by absolute paths: changing the current directory would break the relative corpus
// paths that the fuzzer is given.
std::string ScratchDir;
std::string InFile, OutFile, OneFile;

void RemoveScratchDir() {
  for (const std::string* name : {&InFile, &OutFile, &OneFile}) unlink(name->c_str());
  rmdir(ScratchDir.c_str());
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "line codec broke its rule: %s\n", what);
  RemoveScratchDir();  // the fuzzer keeps the input that broke it; the scratch files are no use
  std::abort();
}

// Bytes that a line read from a file can never hold as characters.
bool IsCodecByte(char c) { return c == 0x0D || c == 0x1A || c == 0x02 || c == 0x09; }

bool SameLine(const AttrLine& a, const AttrLine& b) {
  return a.Len == b.Len && std::memcmp(a.Chars, b.Chars, a.Len) == 0 &&
         std::memcmp(a.Attrs, b.Attrs, a.Len) == 0;
}

bool SameLines(const std::vector<AttrLine>& a, const std::vector<AttrLine>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameLine(a[i], b[i])) return false;
  }
  return true;
}

void WriteBytes(const std::string& name, const std::uint8_t* data, std::size_t size) {
  TextFile file;
  kovra::CreateText(file, name);
  kovra::WriteText(file, std::string_view(reinterpret_cast<const char*>(data), size));
  kovra::CloseText(file);
}

// Every line of the file, checking each as it comes; a file of size bytes has at most size lines,
// since every line but one at the end of the data consumes at least one byte.
// Without encode, each line is read as the update reads it, without an encoding: in whole blocks
// where it can be.
std::vector<AttrLine> ReadLines(const std::string& name, bool large_buffer, std::size_t size, bool encode = true) {
  TextFile file;
  if (large_buffer) kovra::AttachTextBuffer(file);
  kovra::OpenTextRead(file, name);
  std::vector<AttrLine> lines;
  kovra::EncodedLine encoded;
  while (!kovra::AtDataEnd(file)) {
    Require(lines.size() < size, "a line that consumes nothing");
    AttrLine& line = lines.emplace_back();
    if (encode) {
      kovra::ReadAttrLine(file, line, encoded);
    } else {
      kovra::ReadAttrLine(file, line);
    }
    Require(line.Len <= kovra::MaxLineChars, "more than 255 characters");
    for (int i = 0; i < line.Len; ++i) {
      Require(!IsCodecByte(line.Chars[i]), "CR, 0x1A, 0x02 or TAB read as a character");
    }
  }
  kovra::CloseText(file);
  kovra::ReleaseTextBuffer(file);
  return lines;
}

std::string ReadBytes(const std::string& name) {
  std::string bytes;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return bytes;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
  std::fclose(f);
  return bytes;
}

// Copies the lines of one file to another as an update does: each line with CopyShortLine where it
// takes it (the limit varying with the line's number), or a run of them with CopyShortLines, else
// read and written.
void CopyLines(const std::string& from, const std::string& to, const kovra::CodecKernel& kernel) {
  kovra::UseKernel(kernel);
  TextFile in, out;
  kovra::AttachTextBuffer(in);
  kovra::AttachTextBuffer(out);
  kovra::OpenTextRead(in, from);
  kovra::CreateText(out, to);
  AttrLine line;
  kovra::EncodedLine encoded;
  for (int i = 0; !kovra::AtDataEnd(in); ++i) {
    const int limit = (i * 37) % (kovra::MaxShortLineChars + 1);
    if (i % 4 == 3) {
      const int runs = kovra::CopyShortLines(in, out, limit);
      i += runs;
      if (kovra::AtDataEnd(in)) break;
    } else if (kovra::CopyShortLine(in, out, limit)) {
      continue;
    }
    if (i % 2 == 0) {
      kovra::ReadAttrLine(in, line, encoded);
    } else {
      kovra::ReadAttrLine(in, line);
    }
    kovra::WriteAttrLine(out, line);
  }
  kovra::CloseText(in);
  kovra::CloseText(out);
  kovra::ReleaseTextBuffer(in);
  kovra::ReleaseTextBuffer(out);
  kovra::ResetText();
}

void WriteLines(const std::string& name, const std::vector<AttrLine>& lines) {
  TextFile file;
  kovra::CreateText(file, name);
  for (const AttrLine& line : lines) kovra::WriteAttrLine(file, line);
  kovra::CloseText(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/kovra-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  ScratchDir = pattern;
  InFile = ScratchDir + "/IN.TXT";
  OutFile = ScratchDir + "/OUT.TXT";
  OneFile = ScratchDir + "/ONE.TXT";
  std::atexit(RemoveScratchDir);
  SayKernels("line_codec_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as a catalog file: both buffer sizes read the same lines, and the lines written
  // out read back unchanged.
  WriteBytes(InFile, data, size);
  std::vector<AttrLine> lines = ReadLines(InFile, false, size);
  Require(SameLines(lines, ReadLines(InFile, true, size)), "128-byte and heap buffers differ");
  WriteLines(OutFile, lines);
  Require(SameLines(lines, ReadLines(OutFile, false, size + 2 * lines.size())),
          "written lines read back differently");
  const std::string written = ReadBytes(OutFile);
  for (const kovra::CodecKernel* kernel : kovra::UsableKernels()) {
    kovra::UseKernel(*kernel);
    Require(SameLines(lines, ReadLines(InFile, true, size, false)), "lines read without an encoding differ");
    CopyLines(InFile, OneFile, *kernel);
    Require(ReadBytes(OneFile) == written, "short lines copied differ from lines read and written");
  }

  // The input as one line of characters and attributes of any value: written, it reads back as it
  // was, once the bytes that cannot be characters are replaced.
  std::vector<AttrLine> one(1);
  std::size_t n = size / 2 < kovra::MaxLineChars ? size / 2 : kovra::MaxLineChars;
  one[0].Len = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) {
    char c = static_cast<char>(data[2 * i]);
    one[0].Chars[i] = IsCodecByte(c) ? ' ' : c;
    one[0].Attrs[i] = data[2 * i + 1];
  }
  WriteLines(OneFile, one);
  Require(SameLines(one, ReadLines(OneFile, false, 3 * n + 2)),
          "a written line reads back differently");
  return 0;
}
