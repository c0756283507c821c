#pragma once
// Test helper: replaces the assertion handler while it lives and records every
// check site report (function and "<category> Failed -> <sentence>" text)
// instead of showing a box.

#include <string>
#include <vector>

#include "core/Error/vuErrorReporter.h"

class vuCheckSiteRecorder {
 public:
  struct Report {
    std::string function;
    std::string problem;
    std::string file;
  };

  vuCheckSiteRecorder() : m_previous(AssertionHandler) {
    Reports().clear();
    AssertionHandler = &Handle;
  }
  ~vuCheckSiteRecorder() { AssertionHandler = m_previous; }

  static std::vector<Report>& Reports() {
    static std::vector<Report> reports;
    return reports;
  }
  void Clear() { Reports().clear(); }
  bool Empty() const { return Reports().empty(); }
  /// True when some report's text ends with the sentence.
  bool Has(const std::string& sentence) const {
    for (const Report& r : Reports())
      if (r.problem.size() >= sentence.size() &&
          r.problem.compare(r.problem.size() - sentence.size(), sentence.size(), sentence) == 0)
        return true;
    return false;
  }
  std::string First() const { return Reports().empty() ? "" : Reports()[0].problem; }

 private:
  static bool Handle(const char* problem, const char* file, int line, const char* function,
                     bool* ignoreAlways, bool* log) {
    Reports().push_back({function ? function : "", problem ? problem : "", file ? file : ""});
    *log = false;
    return false;
  }
  vucAssertionHandler m_previous;
};
