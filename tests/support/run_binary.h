// Running the program under test in a child process, so that its stops (exit statuses, "Runtime
// error N") can be observed from outside together with the exact bytes it wrote to standard output
// and to standard error.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kovra::test {

struct ChildResult {
  std::string Stdout;  // every byte the child wrote to standard output
  std::string Stderr;  // every byte the child wrote to standard error
  int Status = -1;     // exit status, or 128 + signal number when it was killed
};

// Runs the built kovra binary with args in directory cwd. None of LC_ALL, LC_CTYPE, LANG and LANGUAGE
// is set in a test process, and LC_MESSAGES is C, so the output is code page 866 with CR LF and the
// messages English unless a test asks otherwise. A non-empty wrapper is put in front of the
// command (for instance {"faketime", "1995-05-05 12:00:00"}).
ChildResult RunKovra(const std::vector<std::string>& args, const std::string& cwd,
                     const std::vector<std::string>& wrapper = {});

// Forks, points standard output and standard error at pipes, changes into cwd and calls body in the child, which is
// expected to end the process itself (as a run does); a body that returns ends the child with 0.
ChildResult RunInChild(const std::string& cwd, const std::function<void()>& body);

// What body, run in a child, writes to standard output when that is a terminal and the environment
// holds exactly the given locale variables (name, value) of LC_ALL, LC_CTYPE and LANG.
std::string ShownOnTerminal(const std::vector<std::pair<const char*, const char*>>& locale,
                            const std::function<void()>& body);

// The wrapper that runs kovra as an ordinary user, the words of then in front of the program. For
// a test run as root: setpriv to the unprivileged user 65534, then a copy of the binary where that
// user may reach it (a build tree in a private directory, as mktemp -d makes, is out of its reach).
// For a test run as an ordinary user: then alone. Sets *skip to the reason and returns nothing where
// neither can be had; the caller then skips.
std::vector<std::string> AsOrdinaryUser(const std::vector<std::string>& then, std::string* skip);

// The date every test of the new-entry section uses, in faketime's form: Friday, 5 May 1995.
inline const std::vector<std::string> FixedDate = {"faketime", "1995-05-05 12:00:00"};

}  // namespace kovra::test
