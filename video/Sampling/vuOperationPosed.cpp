/*
 * Implements the value operations for a pose, which is a position and a quaternion, and for its
 * tangent form, which is a position and a three-number rotation vector. Nearly every operation
 * checks its pointers once, then hands each part to the vector or quaternion operation, so the two
 * parts never influence each other. A displacement between poses is itself a pose:
 * ActionForSrc1ToSrc2 makes it, ProjectActionInTangentSpace flattens it,
 * UnProjectActionFromTangentSpace restores it and ApplyAction puts it on a value. The single
 * instances hold no data, and all values stay with the caller.
 */
#include "video/Sampling/vuOperationPosed.h"

#include <cstdio>

#include "core/Base/vuString.h"
#include "video/Sampling/vuSamplingReport.h"
#include "video/Sampling/vuOperationQuatd.h"
#include "video/Sampling/vuOperationVec3d.h"

namespace {

// P views an untyped block as a pose and T views it as a tangent value. Neither checks anything,
// so null must be ruled out first and the block must really be of that type.
inline vusPosed* P(void* p) { return static_cast<vusPosed*>(p); }
inline const vusPosed* P(const void* p) { return static_cast<const vusPosed*>(p); }
inline vusPoseTSd* T(void* p) { return static_cast<vusPoseTSd*>(p); }
inline const vusPoseTSd* T(const void* p) { return static_cast<const vusPoseTSd*>(p); }

// Both come back as the base type, so the part calls below go through the virtual interface.
inline vucOperationBase* Vec() { return vucOperationVec3d::Instance(); }
inline vucOperationBase* Quat() { return vucOperationQuatd::Instance(); }

}  // namespace

// ---------------------------------------------------------------------------
// vucOperationPosed

vucOperationPosed* vucOperationPosed::Instance() {
  // Initialised once even when several threads arrive together, as the language guarantees for a
  // local static. It is never deleted, so it stays usable while other static objects are being
  // destroyed.
  static vucOperationPosed* const instance = new vucOperationPosed();
  return instance;
}

// The storage arrives without values, so each pose is set to the identity before anyone can read
// it. A negative count throws in AllocateArray before the loop; a count of 0 gives a block that
// still has to be released.
void* vucOperationPosed::NewArray(int count) {
  void* array = AllocateArray(count, sizeof(vusPosed));
  for (int i = 0; i < count; ++i) Identity(P(array) + i);
  return array;
}

void vucOperationPosed::DeleteArray(void* array) { FreeArray(array); }

int vucOperationPosed::GetSize() { return sizeof(vusPosed); }

void vucOperationPosed::Copy(void* destination, const void* source) {
  // The empty second argument is the macro's result: in a void operation it expands to a bare
  // return.
  VU_OPERATION_CHECK("Copy", , destination, source);
  Vec()->Copy(P(destination)->position, P(source)->position);
  Quat()->Copy(P(destination)->orientation, P(source)->orientation);
}

int vucOperationPosed::GetPartCount() { return 2; }

// The pointer leads into the caller's value, so writing through it changes the pose, and it is
// valid only as long as that value. Use it with the operation that GetPartOperationSet gives for
// the same part number: 0 for the position, 1 for the orientation.
void* vucOperationPosed::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part == 0) return P(value)->position;
  if (part == 1) return P(value)->orientation;
  ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
  return nullptr;
}

vucOperationBase* vucOperationPosed::GetPartOperationSet(int part) {
  if (part == 0) return Vec();
  if (part == 1) return Quat();
  ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
  return nullptr;
}

// False although AddScale, Scale and Lerp are implemented: rotations do not form a vector space.
bool vucOperationPosed::IsLinear() { return false; }
// An action is stored as a pose, so buffers for it come from this same operation.
vucOperationBase* vucOperationPosed::GetActionOperationSet() { return this; }
// Tangent values have another layout than poses; allocate them with the NewArray of the operation
// returned here.
vucOperationBase* vucOperationPosed::GetTangetSpaceOperationSet() {
  return vucOperationPoseTSd::Instance();
}
vucOperationBase* vucOperationPosed::GetActedOperationSet() { return this; }

// The quaternion is stored with its scalar last but printed with it first, hence q[3] before q[0].
// Position 1, 2, 3 with the stored quaternion 0, 0, 0, 1 gives
// {{1.000000,2.000000,3.000000},{1.000000,{0.000000,0.000000,0.000000}}}. The doubled braces are
// literal text: one opens the pose, the next its position.
void vucOperationPosed::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  // With no room even for the terminator the buffer is left as it was.
  if (size <= 0) return;
  const double* p = P(value)->position;
  const double* q = P(value)->orientation;
  FormatToBuffer(buffer, size, "{{%f,%f,%f},{%f,{%f,%f,%f}}}", p[0], p[1], p[2], q[3], q[0],
                 q[1], q[2]);
}

// Poses have no order, so the 0 does not mean that two poses are equal.
int vucOperationPosed::Compare(const void*, const void*) {
  ReportNoMeaning("Compare", "Posed", __FILE__, __LINE__);
  return 0;
}

// The orientation gets the quaternion operation's Zero, not its Identity. For a pose that stands
// for no displacement use Identity or DisplacementNeutralElement.
void vucOperationPosed::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  Vec()->Zero(P(value)->position);
  Quat()->Zero(P(value)->orientation);
}

void vucOperationPosed::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  Vec()->Identity(P(value)->position);
  Quat()->Identity(P(value)->orientation);
}

void vucOperationPosed::AddScale(void* out, const void* a, double factorA, const void* b,
                                 double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  Vec()->AddScale(P(out)->position, P(a)->position, factorA, P(b)->position, factorB);
  Quat()->AddScale(P(out)->orientation, P(a)->orientation, factorA, P(b)->orientation, factorB);
}

// Same name as the weighted sum above, but a keeps its full weight: 2 + 6 * 0.5 = 5. The argument
// list alone selects between them.
void vucOperationPosed::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  Vec()->AddScale(P(out)->position, P(a)->position, P(b)->position, factor);
  Quat()->AddScale(P(out)->orientation, P(a)->orientation, P(b)->orientation, factor);
}

// The factor applies to b only: 10 - 4 * 0.5 = 8.
void vucOperationPosed::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  Vec()->SubScale(P(out)->position, P(a)->position, P(b)->position, factor);
  Quat()->SubScale(P(out)->orientation, P(a)->orientation, P(b)->orientation, factor);
}

void vucOperationPosed::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  Vec()->Scale(P(out)->position, P(a)->position, factor);
  Quat()->Scale(P(out)->orientation, P(a)->orientation, factor);
}

// The position goes through its own Normalize as well. To treat the orientation alone, take part 1
// from GetPartData and GetPartOperationSet.
void vucOperationPosed::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  Vec()->Normalize(P(value)->position);
  Quat()->Normalize(P(value)->orientation);
}

// A pose has no single measure across length and rotation. These three answer false without any
// report and leave the result unwritten, so callers must test the answer before reading it.
bool vucOperationPosed::Dot(double*, const void*, const void*) { return false; }
bool vucOperationPosed::Distance(double*, const void*, const void*) { return false; }
bool vucOperationPosed::Norm(double*, const void*) { return false; }

// Both parts use the same t, so position and orientation advance together: from position 0 to 10,
// t = 0.25 gives 2.5.
void vucOperationPosed::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  Vec()->Lerp(P(out)->position, P(a)->position, P(b)->position, t);
  Quat()->Lerp(P(out)->orientation, P(a)->orientation, P(b)->orientation, t);
}

void vucOperationPosed::DisplacementNeutralElement(void* value) {
  // Checked here although Identity checks too, so that the report names the operation the caller
  // used.
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  Identity(value);
}

// A quaternion and its negative describe the same rotation, so an orientation can lie on the far
// side of the reference without being a different one. Each part is corrected against the matching
// part of the reference.
void vucOperationPosed::CorrectInSpace(void* out, const void* value, const void* reference) {
  VU_OPERATION_CHECK("CorrectInSpace", , out, value, reference);
  Vec()->CorrectInSpace(P(out)->position, P(value)->position, P(reference)->position);
  Quat()->CorrectInSpace(P(out)->orientation, P(value)->orientation, P(reference)->orientation);
}

// The position displacement is worked out from the positions alone and is not turned into the
// frame of source1. ApplyAction treats the parts separately in the same way, and the two must stay
// matched for an action to lead from source1 to source2.
void vucOperationPosed::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                            const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  Vec()->ActionForSrc1ToSrc2(P(outAction)->position, P(source1)->position, P(source2)->position);
  Quat()->ActionForSrc1ToSrc2(P(outAction)->orientation, P(source1)->orientation,
                              P(source2)->orientation);
}

// A position displacement is already flat and is copied as it is; only the orientation needs
// converting, from four numbers to a rotation vector of three. The output block must be a
// vusPoseTSd, not a pose.
void vucOperationPosed::ProjectActionInTangentSpace(void* outTangent, const void* action) {
  VU_OPERATION_CHECK("ProjectActionInTangentSpace", , outTangent, action);
  Vec()->Copy(T(outTangent)->position, P(action)->position);
  Quat()->ProjectActionInTangentSpace(T(outTangent)->rotation, P(action)->orientation);
}

// The value comes before the action, and the order matters because quaternion products do not
// commute.
void vucOperationPosed::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  Vec()->ApplyAction(P(out)->position, P(value)->position, P(action)->position);
  Quat()->ApplyAction(P(out)->orientation, P(value)->orientation, P(action)->orientation);
}

// The way back from ProjectActionInTangentSpace: the three rotation numbers become an orientation
// again, and the result is an action that ApplyAction accepts.
void vucOperationPosed::UnProjectActionFromTangentSpace(void* outAction, const void* tangent) {
  VU_OPERATION_CHECK("UnProjectActionFromTangentSpace", , outAction, tangent);
  // Rotation first: with outAction and tangent the same block, the rotation
  // vector lies where the orientation goes, the position where it stays.
  double rotation[3] = {T(tangent)->rotation[0], T(tangent)->rotation[1], T(tangent)->rotation[2]};
  Vec()->Copy(P(outAction)->position, T(tangent)->position);
  Quat()->UnProjectActionFromTangentSpace(P(outAction)->orientation, rotation);
}

// ---------------------------------------------------------------------------
// vucOperationPoseTSd

vucOperationPoseTSd* vucOperationPoseTSd::Instance() {
  // Created at the first call and kept until the process ends, like the pose instance.
  static vucOperationPoseTSd* const instance = new vucOperationPoseTSd();
  return instance;
}

// Tangent values start at zero where poses start at the identity; for this type the two are the
// same, as Identity shows.
void* vucOperationPoseTSd::NewArray(int count) {
  void* array = AllocateArray(count, sizeof(vusPoseTSd));
  for (int i = 0; i < count; ++i) Zero(T(array) + i);
  return array;
}

void vucOperationPoseTSd::DeleteArray(void* array) { FreeArray(array); }

int vucOperationPoseTSd::GetSize() { return sizeof(vusPoseTSd); }

// The rotation is a plain three-number vector here, so the vector operation serves both parts and
// no quaternion operation is involved.
void vucOperationPoseTSd::Copy(void* destination, const void* source) {
  VU_OPERATION_CHECK("Copy", , destination, source);
  Vec()->Copy(T(destination)->position, T(source)->position);
  Vec()->Copy(T(destination)->rotation, T(source)->rotation);
}

int vucOperationPoseTSd::GetPartCount() { return 2; }

// Part 1 is the rotation vector, three numbers rather than the four of a pose's orientation.
void* vucOperationPoseTSd::GetPartData(int part, void* value) {
  VU_OPERATION_CHECK("GetPartData", nullptr, value);
  if (part == 0) return T(value)->position;
  if (part == 1) return T(value)->rotation;
  ReportPartOutOfRange("GetPartData", __FILE__, __LINE__);
  return nullptr;
}

vucOperationBase* vucOperationPoseTSd::GetPartOperationSet(int part) {
  if (part < 2) return Vec();
  ReportPartOutOfRange("GetPartOperationSet", __FILE__, __LINE__);
  return nullptr;
}

bool vucOperationPoseTSd::IsLinear() { return false; }

// The answer is null after the warning, so generic code has to test it before calling through it.
vucOperationBase* vucOperationPoseTSd::GetActionOperationSet() {
  ReportNoMeaning("GetActionOperationSet", "PoseTSd", __FILE__, __LINE__);
  return nullptr;
}

vucOperationBase* vucOperationPoseTSd::GetTangetSpaceOperationSet() {
  ReportNoMeaning("GetTangetSpaceOperationSet", "PoseTSd", __FILE__, __LINE__);
  return nullptr;
}

vucOperationBase* vucOperationPoseTSd::GetActedOperationSet() { return this; }

// Six numbers in stored order, with the rotation in a single group: position 1, 2, 3 and rotation
// 0, 0, 0.5 give {{1.000000,2.000000,3.000000},{0.000000,0.000000,0.500000}}.
void vucOperationPoseTSd::FormatString(char* buffer, int size, const void* value) {
  VU_OPERATION_CHECK("FormatString", , buffer, value);
  if (size <= 0) return;
  const double* p = T(value)->position;
  const double* r = T(value)->rotation;
  FormatToBuffer(buffer, size, "{{%f,%f,%f},{%f,%f,%f}}", p[0], p[1], p[2], r[0], r[1], r[2]);
}

int vucOperationPoseTSd::Compare(const void*, const void*) {
  ReportNoMeaning("Compare", "PoseTSd", __FILE__, __LINE__);
  return 0;
}

void vucOperationPoseTSd::Zero(void* value) {
  VU_OPERATION_CHECK("Zero", , value);
  Vec()->Zero(T(value)->position);
  Vec()->Zero(T(value)->rotation);
}

// A zero rotation vector means no rotation, so zero is also the neutral value here. The check
// comes first so that a null is reported under this name and not as Zero.
void vucOperationPoseTSd::Identity(void* value) {
  VU_OPERATION_CHECK("Identity", , value);
  Zero(value);
}

// Plain vector arithmetic on both parts, which is what the flat form allows: rotation components
// 0.2 and 0.4 with factors 0.5 and 0.5 give 0.1 + 0.2 = 0.3.
void vucOperationPoseTSd::AddScale(void* out, const void* a, double factorA, const void* b,
                                   double factorB) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  Vec()->AddScale(T(out)->position, T(a)->position, factorA, T(b)->position, factorB);
  Vec()->AddScale(T(out)->rotation, T(a)->rotation, factorA, T(b)->rotation, factorB);
}

void vucOperationPoseTSd::AddScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("AddScale", , out, a, b);
  Vec()->AddScale(T(out)->position, T(a)->position, T(b)->position, factor);
  Vec()->AddScale(T(out)->rotation, T(a)->rotation, T(b)->rotation, factor);
}

void vucOperationPoseTSd::SubScale(void* out, const void* a, const void* b, double factor) {
  VU_OPERATION_CHECK("SubScale", , out, a, b);
  Vec()->SubScale(T(out)->position, T(a)->position, T(b)->position, factor);
  Vec()->SubScale(T(out)->rotation, T(a)->rotation, T(b)->rotation, factor);
}

void vucOperationPoseTSd::Scale(void* out, const void* a, double factor) {
  VU_OPERATION_CHECK("Scale", , out, a);
  Vec()->Scale(T(out)->position, T(a)->position, factor);
  Vec()->Scale(T(out)->rotation, T(a)->rotation, factor);
}

// Two separate vector normalisations, not one over all six numbers.
void vucOperationPoseTSd::Normalize(void* value) {
  VU_OPERATION_CHECK("Normalize", , value);
  Vec()->Normalize(T(value)->position);
  Vec()->Normalize(T(value)->rotation);
}

bool vucOperationPoseTSd::Dot(double*, const void*, const void*) { return false; }
bool vucOperationPoseTSd::Distance(double*, const void*, const void*) { return false; }

bool vucOperationPoseTSd::Norm(double* out, const void* a) {
  SamplingReportStop(__LINE__, ReportFile(__FILE__),
                     "KESH TODO: On ne devrait pas passer ici sinon faut implémenter");
  VU_OPERATION_CHECK("Norm", false, out, a);
  return false;
}

// The rotation vectors are blended number by number, unlike the orientations of two poses, which
// go to the quaternion operation.
void vucOperationPoseTSd::Lerp(void* out, const void* a, const void* b, double t) {
  VU_OPERATION_CHECK("Lerp", , out, a, b);
  Vec()->Lerp(T(out)->position, T(a)->position, T(b)->position, t);
  Vec()->Lerp(T(out)->rotation, T(a)->rotation, T(b)->rotation, t);
}

void vucOperationPoseTSd::DisplacementNeutralElement(void* value) {
  VU_OPERATION_CHECK("DisplacementNeutralElement", , value);
  Identity(value);
}

// Nothing is written, so out keeps its earlier content. Generic code must not count on it holding
// a copy of the value.
void vucOperationPoseTSd::CorrectInSpace(void*, const void*, const void*) {
  ReportNoMeaning("CorrectInSpace", "PoseTSd", __FILE__, __LINE__);
}

// The displacement between two tangent values is kept in a block of this same type, with the
// vector operation working out both parts.
void vucOperationPoseTSd::ActionForSrc1ToSrc2(void* outAction, const void* source1,
                                              const void* source2) {
  VU_OPERATION_CHECK("ActionForSrc1ToSrc2", , outAction, source1, source2);
  Vec()->ActionForSrc1ToSrc2(T(outAction)->position, T(source1)->position, T(source2)->position);
  Vec()->ActionForSrc1ToSrc2(T(outAction)->rotation, T(source1)->rotation, T(source2)->rotation);
}

// A tangent value cannot be projected again: after the warning the output block is unchanged.
void vucOperationPoseTSd::ProjectActionInTangentSpace(void*, const void*) {
  ReportNoMeaning("ProjectActionInTangentSpace", "PoseTSd", __FILE__, __LINE__);
}

// Takes an action made by this class's ActionForSrc1ToSrc2, a vusPoseTSd. An action between poses
// has another layout and belongs to vucOperationPosed.
void vucOperationPoseTSd::ApplyAction(void* out, const void* value, const void* action) {
  VU_OPERATION_CHECK("ApplyAction", , out, value, action);
  Vec()->ApplyAction(T(out)->position, T(value)->position, T(action)->position);
  Vec()->ApplyAction(T(out)->rotation, T(value)->rotation, T(action)->rotation);
}

// To turn a tangent value back into an action call vucOperationPosed, whose method of this name
// reads a vusPoseTSd. Here the output stays unwritten.
void vucOperationPoseTSd::UnProjectActionFromTangentSpace(void*, const void*) {
  ReportNoMeaning("UnProjectActionFromTangentSpace", "PoseTSd", __FILE__, __LINE__);
}
