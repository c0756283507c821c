#pragma once
// Value operations: stateless arithmetic on values of one type, handed over as
// untyped pointers, so that filters, interpolators and data flows are written
// once for every type. Each derived class has one process-wide instance.
//
// Values are plain memory blocks owned by the caller. Operations never throw on
// a null pointer: they report "vucOperation error - <Name>() : null pointer !"
// as a warning (vuSamplingReport.h chooses where) and do nothing (results
// false, 0 or null). Outputs may be the
// same block as an input: every input is read before the output is written.
// Re-entrant: any thread may use the instances at the same time.

#include <cstdint>

/// Bytes of a text buffer that FormatString without a size fills.
constexpr int VU_OPERATION_TEXT_SIZE = 4096;

class vucOperationBase {
 public:
  virtual ~vucOperationBase() = default;

  /// `count` values of the type (each set as the class says); release with DeleteArray.
  /// Throws std::bad_alloc for a negative count or one whose size does not fit in 32 bits.
  virtual void* NewArray(int count) = 0;
  virtual void DeleteArray(void* array) = 0;
  /// Size of one value in bytes.
  virtual int GetSize() = 0;
  virtual void Copy(void* destination, const void* source) = 0;
  virtual int GetPartCount() = 0;
  /// Address of a part inside `value`; null for a null value or a part out of range.
  virtual void* GetPartData(int part, void* value) = 0;
  /// Operation of a part's type; null for a part out of range.
  virtual vucOperationBase* GetPartOperationSet(int part) = 0;
  /// True when the type is a vector space under AddScale, Scale and Lerp.
  virtual bool IsLinear();

  // Actions: the displacement that takes one value to another, and its flat
  // tangent form (used by pose filters).
  virtual vucOperationBase* GetActionOperationSet();
  virtual vucOperationBase* GetTangetSpaceOperationSet();
  virtual vucOperationBase* GetActedOperationSet();

  /// Writes the value as text; the text is cut to `size` - 1 characters.
  virtual void FormatString(char* buffer, int size, const void* value);
  /// The same into a buffer of VU_OPERATION_TEXT_SIZE bytes, which holds the
  /// whole text of every type of the family (each number takes at most 317).
  void FormatString(char* buffer, const void* value) {
    FormatString(buffer, VU_OPERATION_TEXT_SIZE, value);
  }
  /// 1 when a > b, -1 when a < b, 0 otherwise (and for types without an order).
  virtual int Compare(const void* a, const void* b);
  virtual void Zero(void* value);
  virtual void Identity(void* value);
  /// out = a * factorA + b * factorB.
  virtual void AddScale(void* out, const void* a, double factorA, const void* b, double factorB);
  /// out = a + b * factor.
  virtual void AddScale(void* out, const void* a, const void* b, double factor);
  /// out = a - b * factor.
  virtual void SubScale(void* out, const void* a, const void* b, double factor);
  /// out = a * factor.
  virtual void Scale(void* out, const void* a, double factor);
  virtual void Normalize(void* value);
  /// True when a result was written into *out.
  virtual bool Dot(double* out, const void* a, const void* b);
  virtual bool Distance(double* out, const void* a, const void* b);
  virtual bool Norm(double* out, const void* a);
  /// t = 0 gives a, t = 1 gives b.
  virtual void Lerp(void* out, const void* a, const void* b, double t);
  /// Sets the action that changes nothing.
  virtual void DisplacementNeutralElement(void* value);
  /// out = the representative of value on the side of reference.
  virtual void CorrectInSpace(void* out, const void* value, const void* reference);
  virtual void ActionForSrc1ToSrc2(void* outAction, const void* source1, const void* source2);
  virtual void ProjectActionInTangentSpace(void* outTangent, const void* action);
  virtual void ApplyAction(void* out, const void* value, const void* action);
  virtual void UnProjectActionFromTangentSpace(void* outAction, const void* tangent);

 protected:
  vucOperationBase() = default;
  vucOperationBase(const vucOperationBase&) = delete;
  vucOperationBase& operator=(const vucOperationBase&) = delete;

  /// The raw storage of NewArray, shared by every class (freed by FreeArray).
  static void* AllocateArray(int count, int size);
  static void FreeArray(void* array);

  /// The source file a report names: `file`, or the family's one name for it
  /// where reports go to the tracking error report.
  static const char* ReportFile(const char* file);
  /// Reports "vucOperation error - <operation>() : null pointer !".
  static void ReportNullPointer(const char* operation, const char* file, int line);
  /// Reports "vucOperation error - <operation>() : has no meaning for a <typeName> !".
  static void ReportNoMeaning(const char* operation, const char* typeName, const char* file,
                              int line);
  /// Reports the part-number message of GetPartData or GetPartOperationSet.
  static void ReportPartOutOfRange(const char* operation, const char* file, int line);
  /// Reports "vucOperationBase error : <operation>() not implemented !" and raises.
  static void ReportNotImplemented(const char* operation, const char* file, int line);

  template <class... P>
  static bool AllSet(const P*... pointers) {
    return ((pointers != nullptr) && ...);
  }
};

/// Returns `result` from the calling operation when a pointer is null, after the message.
#define VU_OPERATION_CHECK(name, result, ...)                        \
  do {                                                               \
    if (!AllSet(__VA_ARGS__)) {                                      \
      ReportNullPointer((name), __FILE__, __LINE__);                 \
      return result;                                                 \
    }                                                                \
  } while (0)
