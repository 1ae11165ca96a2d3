// Helpers for the tests of the run: readable expected texts turned into the code page 866 bytes the
// program writes, the lines of a new-entry section, and running the built binary on a scratch
// directory with the date of every section test fixed.
#pragma once

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_dirs.h"
#include "platform/dos_process.h"
#include "platform/fault_plan.h"
#include "platform/stop_cause.h"
#include "run/command_run.h"
#include "run/run_state.h"
#include "support/run_binary.h"
#include "support/run_command.h"
#include "support/scratch.h"

namespace kovra::test {

inline const std::string CRLF = "\r\n";

// The code page 866 bytes of a UTF-8 text of ASCII, Cyrillic letters and the two rule characters
// "─" and "│"; any other character fails the test.
inline std::string Cp866(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(utf8[i + k]); };
    std::uint32_t code = byte(0);
    std::size_t length = 1;
    if (code >= 0xE0 && i + 2 < utf8.size()) {
      code = (code & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
      length = 3;
    } else if (code >= 0xC0 && i + 1 < utf8.size()) {
      code = (code & 0x1F) << 6 | (byte(1) & 0x3F);
      length = 2;
    }
    i += length;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code >= 0x410 && code <= 0x43F) {
      out += static_cast<char>(0x80 + (code - 0x410));
    } else if (code >= 0x440 && code <= 0x44F) {
      out += static_cast<char>(0xE0 + (code - 0x440));
    } else if (code == 0x401 || code == 0x451) {
      out += static_cast<char>(code == 0x401 ? 0xF0 : 0xF1);
    } else if (code == 0x2500 || code == 0x2502) {
      out += static_cast<char>(code == 0x2500 ? 0xC4 : 0xB3);
    } else {
      ADD_FAILURE() << "no code page 866 byte for U+" << std::hex << code;
    }
  }
  return out;
}

// Console lines, each in code page 866 and ended by CR LF.
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) out += Cp866(line) + CRLF;
  return out;
}

// What every run that gets as far as WorkDir writes first.
inline std::string Opening(std::string_view work_dir) {
  return Lines({"KOVRA версия 17.8м", "Обновляю подкаталог \"" + std::string(work_dir) + "\""});
}

// The header line of a section written on Friday, 5 May 1995 (FixedDate).
inline std::string FixedHeaderLine() {
  std::string rule;
  for (int i = 0; i < 43; ++i) rule += "─";
  return Cp866(rule + " " + " 5 Мая 1995, пт" + " ── " + "│    │") + CRLF;
}

// One line of a section: 63 blanks, the bar, the marker, the bar, the name.
inline std::string EntryLine(std::string_view mark, std::string_view name) {
  return std::string(63, ' ') + "\xB3" + std::string(mark) + "\xB3" + std::string(name) + CRLF;
}

// The line a stop writes to standard error for the file name in the directory dir, which the run
// was given as its argument: the argument as given, the name, the operation that failed, the reason.
inline std::string CauseLine(const std::string& dir, std::string_view name, std::string_view operation,
                             std::string_view reason) {
  return "kovra: " + dir + (name.empty() ? "" : "/") + std::string(name) + ": " + std::string(operation) + ": " +
         std::string(reason) + "\n";
}

// Runs the binary on the directory dir (given as its absolute host path) with the section date fixed.
inline ChildResult RunOn(const std::string& dir) { return RunKovra({dir}, "/", FixedDate); }

// Runs the command on work_dir inside a child of the test, so that plan can set a fault plan first.
inline ChildResult RunInProcess(const std::string& work_dir, const std::function<void()>& plan) {
  return RunInChild("/", [&] {
    ResetRun();
    plan();
    RunCommandOn(work_dir);
  });
}

// The names of a host directory in the host's own listing order, without "." and "..".
inline std::vector<std::string> HostListingOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  EXPECT_NE(listing, nullptr) << dir;
  if (listing == nullptr) return names;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

}  // namespace kovra::test
