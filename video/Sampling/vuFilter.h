#pragma once
// Filters: turn an input sample history into an output history. This build has
// one kind, the pass-through vucFilterRaw. A filter never owns its histories:
// its creator deletes them after the filter. One thread per filter.

#include <cstdint>

class vucOperationBase;
class vucSampleHistory;

class vucFilter {
 public:
  /// Initialisation context made by the caller; this build reads only the history size.
  class vucFilterCtxInit {
   public:
    explicit vucFilterCtxInit(int historySize = 1, int kind = 1)
        : m_historySize(historySize), m_kind(kind) {}
    virtual ~vucFilterCtxInit() = default;

    int m_historySize;  ///< samples kept by the output history
    int m_kind;
  };

  /// A vucFilterRaw over the histories (whatever kind the context names), its
  /// output history sized by the context; null when that fails.
  static vucFilter* Create(const vucFilterCtxInit& context, vucSampleHistory* input,
                           vucSampleHistory* output, vucOperationBase* operation);

  virtual ~vucFilter() = default;
  vucFilter(const vucFilter&) = delete;
  vucFilter& operator=(const vucFilter&) = delete;

  /// Resets, then keeps the operation and resizes the output history to
  /// historySize (emptying it). False, with a warning, for a null operation.
  virtual bool Setup(vucOperationBase* operation, int historySize);
  virtual void Reset() {}
  /// Consumes the input history and appends to the output history.
  virtual void Process() = 0;
  /// Resizes the output history to the context's history size; the int is not read.
  virtual bool SetHistorySize(const vucFilterCtxInit& context, int unused);
  /// The filtered value for that time into out.
  virtual bool GetOutput(void* out, int64_t t) = 0;

 protected:
  /// Runs vucFilter::Setup (operation, 0): the output history holds one sample
  /// until SetHistorySize.
  vucFilter(vucSampleHistory* input, vucSampleHistory* output, vucOperationBase* operation);

  vucSampleHistory* m_input;   ///< not owned
  vucSampleHistory* m_output;  ///< not owned
  int m_historySize = 0;
  vucOperationBase* m_operation = nullptr;  ///< not owned
};

/// Pass-through: each Process copies the newest input sample and its time.
class vucFilterRaw : public vucFilter {
 public:
  vucFilterRaw(vucSampleHistory* input, vucSampleHistory* output, vucOperationBase* operation);
  ~vucFilterRaw() override;

  bool Setup(vucOperationBase* operation, int historySize) override;
  /// With an empty input the previous value is pushed again with time -1.
  void Process() override;
  /// The newest output sample (t is not used); false when there is none yet.
  bool GetOutput(void* out, int64_t t) override;

 private:
  void FreeBuffer();

  void* m_buffer = nullptr;  ///< one value of m_operation, owned
  vucOperationBase* m_bufferOperation = nullptr;
};
