#pragma once
// Filters: turn an input sample history into an output history. The engine has
// one kind, the pass-through vucFilterRaw; a program registers the classes of
// further context kinds at start-up (RegisterKind). A filter never owns its
// histories: its creator deletes them after the filter. One thread per filter.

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

  /// The filter registered for the context's kind (a vucFilterRaw for a kind
  /// without one) over the histories, set up by SetHistorySize(context, 1)
  /// (1: the filter checks that the context is of its kind); null when that fails.
  static vucFilter* Create(const vucFilterCtxInit& context, vucSampleHistory* input,
                           vucSampleHistory* output, vucOperationBase* operation);

  using vucFilterMaker = vucFilter* (*)(vucSampleHistory* input, vucSampleHistory* output,
                                        vucOperationBase* operation);
  /// Highest kind a maker can be registered for.
  static constexpr int kMaxKind = 31;
  /// Makes Create build `maker`'s filter for contexts of that kind; null
  /// removes it. Kinds outside 0..kMaxKind are ignored. Call at start-up.
  static void RegisterKind(int kind, vucFilterMaker maker);

  virtual ~vucFilter() = default;
  vucFilter(const vucFilter&) = delete;
  vucFilter& operator=(const vucFilter&) = delete;

  /// Resets, then keeps the operation and resizes the output history to
  /// historySize (emptying it). False, with a warning, for a null operation.
  virtual bool Setup(vucOperationBase* operation, int historySize);
  virtual void Reset() {}
  /// Consumes the input history and appends to the output history.
  virtual void Process() = 0;
  /// Resizes the output history to the context's history size. `checkKind`
  /// is for derived filters, which refuse a context of another kind when set.
  virtual bool SetHistorySize(const vucFilterCtxInit& context, int checkKind);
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
