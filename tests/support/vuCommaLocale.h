#pragma once
// A numeric locale whose decimal mark is a comma, as a host program in a
// German or French setting has, for tests of texts that must keep the dot.
// Built once per process with localedef from a two-category definition (a
// tenth of a second), since the machine may have no such locale installed.

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vuRunProgram.h"

namespace vuTest {

class CommaLocale {
 public:
  /// Switches LC_NUMERIC of the process to the comma locale; IsSet tells
  /// whether it could (no localedef: the test skips).
  CommaLocale() {
    const char* old = std::getenv("LOCPATH");
    m_hadLocPath = old != nullptr;
    if (old) m_locPath = old;
    setenv("LOCPATH", Folder().c_str(), 1);
    m_set = std::setlocale(LC_NUMERIC, "vu_comma") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, "C");
    if (m_hadLocPath)
      setenv("LOCPATH", m_locPath.c_str(), 1);
    else
      unsetenv("LOCPATH");
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool IsSet() const { return m_set; }

 private:
  // The compiled locale, removed when the process ends.
  struct Compiled {
    std::string folder;
    Compiled() {
      folder = (std::filesystem::temp_directory_path() /
                ("vu_locale_" + std::to_string(::getpid())))
                   .string();
      std::filesystem::create_directories(folder);
      const std::string definition = folder + "/comma.def";
      std::ofstream(definition) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                   "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                                   "grouping 3;3\nEND LC_NUMERIC\n";
      // localedef answers 1 for the categories left undefined; -c writes anyway.
      RunProgram({"localedef", "-c", "-i", definition, "-f", "ANSI_X3.4-1968",
                  folder + "/vu_comma"});
    }
    ~Compiled() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  };
  static const std::string& Folder() {
    static Compiled compiled;
    return compiled.folder;
  }

  bool m_set = false;
  bool m_hadLocPath = false;
  std::string m_locPath;
};

}  // namespace vuTest
