/*
 * Gives value operations their raw storage, their error reports and the default bodies of the
 * optional operations. Derived classes allocate through AllocateArray and release through
 * FreeArray, and the report helpers here all pass the file name through ReportFile. An arithmetic
 * operation that a type does not override ends in ReportNotImplemented, which uses the stop report
 * where the other helpers warn. Nothing here keeps state between calls.
 */
#include "video/Sampling/vuOperationBase.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "video/Sampling/vuSamplingReport.h"

void* vucOperationBase::AllocateArray(int count, int size) {
  // The byte size is a 32-bit quantity; anything larger fails like any allocation.
  if (count < 0 || size <= 0) throw std::bad_alloc();
  // Widened before multiplying so that the product cannot wrap: 100000000 values of 56 bytes make
  // 5600000000, which is above the limit of 2147483647 and throws.
  const int64_t bytes = static_cast<int64_t>(count) * size;
  if (bytes > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  // operator new[] storage is aligned for any of the value types (doubles).
  return new uint8_t[bytes > 0 ? static_cast<size_t>(bytes) : 1];
}

// The cast restores the element type used with new[], as delete[] requires. No destructors of the
// values run, so the storage suits plain data only. A null array is accepted and does nothing.
void vucOperationBase::FreeArray(void* array) { delete[] static_cast<uint8_t*>(array); }

namespace {
// The source file of every report that goes to the tracking error report.
const char kErrorManagerReportFile[] = ".\\Sampling2\\Common\\vuOperationBase";
}  // namespace

const char* vucOperationBase::ReportFile(const char* file) {
  return SamplingReportSource(file, kErrorManagerReportFile);
}

// File and line are those of the operation that found the null pointer, handed in by
// VU_OPERATION_CHECK, so the report does not point at this helper.
void vucOperationBase::ReportNullPointer(const char* operation, const char* file, int line) {
  SamplingReportWarning(line, ReportFile(file), "vucOperation error - %s() : null pointer !",
                        operation);
}

void vucOperationBase::ReportNoMeaning(const char* operation, const char* typeName,
                                       const char* file, int line) {
  SamplingReportWarning(line, ReportFile(file),
                        "vucOperation error - %s() : has no meaning for a %s !",
                        operation, typeName);
}

void vucOperationBase::ReportPartOutOfRange(const char* operation, const char* file, int line) {
  SamplingReportWarning(line, ReportFile(file),
                        "vucOperation error - %s() : part number is higher than number of parts !",
                        operation);
}

void vucOperationBase::ReportNotImplemented(const char* operation, const char* file, int line) {
  SamplingReportStop(line, ReportFile(file), "vucOperationBase error : %s() not implemented !",
                     operation);
}

// A macro, so that __LINE__ is taken at each stub. The two AddScale overloads report the same name
// and can be told apart only by that line.
#define VU_NOT_IMPLEMENTED(name) ReportNotImplemented((name), __FILE__, __LINE__)

// A plain answer instead of a report: a type that does not override this counts as not linear.
bool vucOperationBase::IsLinear() { return false; }

vucOperationBase* vucOperationBase::GetActionOperationSet() {
  VU_NOT_IMPLEMENTED("GetActionOperationSet");
  return nullptr;
}

vucOperationBase* vucOperationBase::GetTangetSpaceOperationSet() {
  VU_NOT_IMPLEMENTED("GetTangetSpaceOperationSet");
  return nullptr;
}

vucOperationBase* vucOperationBase::GetActedOperationSet() {
  VU_NOT_IMPLEMENTED("GetActedOperationSet");
  return nullptr;
}

// The overload without a size forwards to this virtual one, so it ends up here too for a type
// without text output. The buffer is left unwritten.
void vucOperationBase::FormatString(char*, int, const void*) { VU_NOT_IMPLEMENTED("FormatString"); }

int vucOperationBase::Compare(const void*, const void*) {
  VU_NOT_IMPLEMENTED("Compare");
  return 0;
}

void vucOperationBase::Zero(void*) { VU_NOT_IMPLEMENTED("Zero"); }

void vucOperationBase::Identity(void*) { VU_NOT_IMPLEMENTED("Identity"); }

void vucOperationBase::AddScale(void*, const void*, double, const void*, double) {
  VU_NOT_IMPLEMENTED("AddScale");
}

void vucOperationBase::AddScale(void*, const void*, const void*, double) {
  VU_NOT_IMPLEMENTED("AddScale");
}

void vucOperationBase::SubScale(void*, const void*, const void*, double) {
  VU_NOT_IMPLEMENTED("SubScale");
}

void vucOperationBase::Scale(void*, const void*, double) { VU_NOT_IMPLEMENTED("Scale"); }

void vucOperationBase::Normalize(void*) { VU_NOT_IMPLEMENTED("Normalize"); }

// False tells the caller that the result was not written.
bool vucOperationBase::Dot(double*, const void*, const void*) {
  VU_NOT_IMPLEMENTED("Dot");
  return false;
}

bool vucOperationBase::Distance(double*, const void*, const void*) {
  VU_NOT_IMPLEMENTED("Distance");
  return false;
}

bool vucOperationBase::Norm(double*, const void*) {
  VU_NOT_IMPLEMENTED("Norm");
  return false;
}

// vucInterpolatorLinear calls Lerp for a time between two samples, so a type used with it has to
// override this.
void vucOperationBase::Lerp(void*, const void*, const void*, double) {
  VU_NOT_IMPLEMENTED("Lerp");
}

void vucOperationBase::DisplacementNeutralElement(void*) {
  VU_NOT_IMPLEMENTED("DisplacementNeutralElement");
}

void vucOperationBase::CorrectInSpace(void*, const void*, const void*) {
  VU_NOT_IMPLEMENTED("CorrectInSpace");
}

void vucOperationBase::ActionForSrc1ToSrc2(void*, const void*, const void*) {
  VU_NOT_IMPLEMENTED("ActionForSrc1ToSrc2");
}

void vucOperationBase::ProjectActionInTangentSpace(void*, const void*) {
  VU_NOT_IMPLEMENTED("ProjectActionInTangentSpace");
}

void vucOperationBase::ApplyAction(void*, const void*, const void*) {
  VU_NOT_IMPLEMENTED("ApplyAction");
}

void vucOperationBase::UnProjectActionFromTangentSpace(void*, const void*) {
  VU_NOT_IMPLEMENTED("UnProjectActionFromTangentSpace");
}
