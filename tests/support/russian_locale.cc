#include "support/russian_locale.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace kovra::test {

std::string RussianLocalePath(std::string* skip) {
  if (!KOVRA_HAS_CATALOGS) {
    *skip = "built without msgfmt (package gettext): no catalogs to read";
    return "";
  }
  // Made once for the whole test process, every test of the binary may use it, and removed at its
  // end: only by the process that made it, not by a child of a test that ends through exit().
  struct Made {
    ScratchDir* Dir = new ScratchDir;
    pid_t By = getpid();
    ~Made() {
      if (getpid() == By) delete Dir;
    }
  };
  static Made locales;
  const ScratchDir& dir = *locales.Dir;
  static const bool made = [&dir] {
    const std::string command = "localedef -i ru_RU -f UTF-8 '" + dir.Path() + "/ru_RU.UTF-8' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && PathPresent(dir / "ru_RU.UTF-8");
  }();
  if (!made) {
    *skip = "localedef could not make ru_RU.UTF-8 (package locales gives /usr/share/i18n/locales/ru_RU)";
    return "";
  }
  return dir.Path();
}

std::vector<std::string> WithLocale(const std::string& locale_path, const std::vector<std::string>& variables,
                                    bool catalogs) {
  std::vector<std::string> wrapper = {"env", "-u", "LC_MESSAGES", "-u", "LANGUAGE", "LOCPATH=" + locale_path,
                                      std::string("TEXTDOMAINDIR=") + (catalogs ? KOVRA_BUILD_LOCALES : "/nonexistent")};
  wrapper.insert(wrapper.end(), variables.begin(), variables.end());
  return wrapper;
}

}  // namespace kovra::test
