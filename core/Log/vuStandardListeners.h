#pragma once
// The four standard listeners: debugger output, log file, error watcher, console.

#include <cstdio>
#include <memory>
#include <string>

#include "core/Log/vuLogListener.h"

class vucSharedLibrary;

class vucOutputDebugLogListener : public vucLogListener {
 public:
  void Log(const vucLogRecord& record) override;
  void Print(const std::string& text) override;

 private:
  std::string m_scratch;
};

/// Writes one line per record to a file emptied when the listener is made.
class vucFileListener : public vucLogListener {
 public:
  explicit vucFileListener(const std::string& path);
  ~vucFileListener() override;
  bool IsOpen() const { return m_file != nullptr; }
  void Log(const vucLogRecord& record) override;
  void Print(const std::string& text) override;

 private:
  /// Flushes the line written; the first failure says on standard error that
  /// the logs cannot be written.
  void Flush();

  std::string m_path;
  FILE* m_file = nullptr;
  std::string m_scratch;
};

/// Forwards error and critical records to the outside error-watcher library.
class vucSharedMemoryLogListener : public vucLogListener {
 public:
  /// Name of the error-watcher library, looked up beside the program first.
  static const char* const LibraryName;
  static const char* const FunctionName;

  vucSharedMemoryLogListener();
  ~vucSharedMemoryLogListener() override;
  bool IsReady() const { return m_setError != nullptr; }
  void Log(const vucLogRecord& record) override;
  void Print(const std::string&) override {}

 private:
  using SetErrorFn = void (*)(int32_t level, const char* message, int32_t line, const char* file,
                              int32_t, int32_t, int32_t, int32_t);
  std::unique_ptr<vucSharedLibrary> m_library;
  SetErrorFn m_setError = nullptr;
};

class vucConsoleLogListener : public vucLogListener {
 public:
  /// Process-wide: a record is written as the file listener writes it (level,
  /// category with the Category option, text, source file and line) rather
  /// than as its text alone.
  static void SetRecordLines(bool detailed);
  void Log(const vucLogRecord& record) override;
  void Print(const std::string& text) override;

 private:
  std::string m_scratch;
};
