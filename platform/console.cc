#include "platform/console.h"

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/cp866.h"
#include "platform/dos_errors.h"
#include "platform/dos_text.h"
#include "platform/host_calls.h"
#include "platform/output_charset.h"
#include "platform/platform_state.h"
#include "platform/stop_cause.h"

namespace kovra {

namespace {

// A reader that has gone away is a failed write like any other, not a signal that ends the run
// wherever it stands; the stop on it (StopOnFailedOutput) settles how the command ends.
void IgnoreBrokenPipe() {
  if (Platform.Kept.BrokenPipeIgnored) return;
  std::signal(SIGPIPE, SIG_IGN);
  Platform.Kept.BrokenPipeIgnored = true;
}

}  // namespace

namespace {

void WriteConsoleLine(std::string line) {
  IgnoreBrokenPipe();
  line += DosLineEnd();
  if (!WriteAll(STDOUT_FILENO, line)) StopOnFailedOutput(errno);
}

void WriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after) {
  std::string line;
  if (DosWritesUtf8()) {
    line = Utf8FromCp866(before);
    std::string shown(host_text);
    shown.resize(MaskControls(host_text, shown.data()));
    line += shown;
    line += Utf8FromCp866(after);
  } else {
    line = before;
    line += Cp866FromUtf8(host_text);
    line += after;
  }
  WriteConsoleLine(std::move(line));
}

// Without memory to build the line, its bytes go out as they are: they still tell what happened.
void WriteRawLine(std::initializer_list<std::string_view> parts) {
  IgnoreBrokenPipe();
  bool written = true;
  for (std::string_view part : parts) written = written && WriteAll(STDOUT_FILENO, part);
  if (!written || !WriteAll(STDOUT_FILENO, DosLineEnd())) StopOnFailedOutput(errno);
}

}  // namespace

void DosWriteLine(std::string_view cp866) {
  try {
    WriteConsoleLine(DosWritesUtf8() ? Utf8FromCp866(cp866) : std::string(cp866));
  } catch (const std::bad_alloc&) {
    WriteRawLine({cp866});
  }
}

void DosWriteLineWithHostText(std::string_view before, std::string_view host_text, std::string_view after) {
  try {
    WriteLineWithHostText(before, host_text, after);
  } catch (const std::bad_alloc&) {
    WriteRawLine({before, host_text, after});
  }
}

void DosWriteOutput(std::string_view bytes) {
  IgnoreBrokenPipe();
  if (!WriteAll(STDOUT_FILENO, bytes)) StopOnFailedOutput(errno);
}

namespace {

// How many bytes at the end of bytes begin a UTF-8 sequence that they do not end.
std::size_t UnendedSequence(const char* bytes, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[size - back]);
    if (c < 0x80) return 0;
    if (c < 0xC0) continue;
    const std::size_t length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    return back < length ? back : 0;
  }
  return 0;
}

}  // namespace

namespace {

// Writes what feed puts, and a line end, to standard error through a buffer of the stack.
template <class Feed>
void WriteErrorLine(Feed&& feed) {
  // The parts go out through a buffer of the stack, masked as one text: a name must not steer the
  // terminal, also where a character's bytes stand in two parts. A sequence that the end of the
  // buffer cuts waits there for the rest of it.
  char buffer[512];
  std::size_t held = 0;
  const bool cp866 = DosTextInCp866();
  const auto write_held = [&](std::size_t keep) {
    char kept[3];
    std::memcpy(kept, buffer + held - keep, keep);
    std::size_t shown = MaskControls(std::string_view(buffer, held - keep), buffer);
    if (cp866) shown = CodePageInPlace(buffer, shown);
    // Standard error is the last place left to tell anything: whether it takes the line changes nothing.
    WriteAll(STDERR_FILENO, std::string_view(buffer, shown));
    std::memcpy(buffer, kept, keep);
    held = keep;
  };
  feed([&](std::string_view part) {
    for (char c : part) {
      if (held == sizeof buffer) write_held(UnendedSequence(buffer, held));
      buffer[held++] = c;
    }
  });
  write_held(0);
  WriteAll(STDERR_FILENO, "\n");
}

}  // namespace

void DosWriteErrorLine(std::initializer_list<std::string_view> parts) {
  WriteErrorLine([parts](const auto& put) {
    for (std::string_view part : parts) put(part);
  });
}

void DosWriteErrorFormat(std::string_view before, const char* format, std::initializer_list<std::string_view> args) {
  WriteErrorLine([&](const auto& put) {
    put(before);
    DosFormatInto(format, args, put);
  });
}

}  // namespace kovra
