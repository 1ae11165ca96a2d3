#include "platform/editor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/environment.h"
#include "platform/platform_state.h"

namespace kovra {

int DosRunEditor(std::string* editor) {
  std::string_view chosen = DosEnvironment("VISUAL");
  if (chosen.empty()) chosen = DosEnvironment("EDITOR");
  if (chosen.empty()) chosen = "vi";
  *editor = chosen;
  // The editor's command is the shell's to split, so that "emacsclient -t" works; the file's name
  // goes in as an argument of its own and needs no quoting.
  const std::string command = *editor + " \"$1\"";
  struct sigaction ignore = {}, old_int = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  const pid_t child = fork();
  if (child == 0) {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command.c_str(), "sh", Platform.Edit.Path, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  pid_t waited = child;
  if (child > 0) {
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  if (child < 0 || waited < 0) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace kovra
