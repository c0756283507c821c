/*
 * Checks the behaviour shared by the sampling operation classes: what an operation left to the
 * base does when called, how arrays are sized, and how the one object per class is handed out. The
 * fixture swaps the message box for a handler that stores caption and text, so a stop can be read
 * back as data after its exception is caught. The report channel is set outside the fixture, so
 * the test that changes it also puts it back. The last test needs no fixture and races several
 * threads for the shared objects.
 */
#include "video/Sampling/vuOperationBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Error/vuErrorManager.h"
#include "core/Error/vuStructuredException.h"
#include "platform/vuPlatformMessageBox.h"
#include "video/Sampling/vuOperationPosed.h"
#include "video/Sampling/vuOperationQuatd.h"
#include "video/Sampling/vuOperationScalar.h"
#include "video/Sampling/vuOperationVec3d.h"
#include "video/Sampling/vuSamplingReport.h"
#include "vuLogCapture.h"

namespace {

/// Only the abstract operations: everything else is the base's.
class BareOperation : public vucOperationBase {
 public:
  // The element size of 8 has to agree with what GetSize() returns.
  void* NewArray(int count) override { return AllocateArray(count, 8); }
  void DeleteArray(void* array) override { FreeArray(array); }
  int GetSize() override { return 8; }
  void Copy(void*, const void*) override {}
  int GetPartCount() override { return 1; }
  void* GetPartData(int, void* value) override { return value; }
  // With a single part that is the whole value, the object can serve as its own part set.
  vucOperationBase* GetPartOperationSet(int) override { return this; }
};

class OperationBaseTest : public ::testing::Test {
 protected:
  // The handler captures this, so TearDown has to remove it before the fixture is destroyed.
  void SetUp() override {
    SetMessageBoxHandler([this](const char* caption, const char* text, int, int) {
      captions.push_back(caption);
      texts.push_back(text);
      return vucMessageBoxAnswer_Ok;
    });
  }
  void TearDown() override { SetMessageBoxHandler(nullptr); }

  std::vector<std::string> captions, texts;
};

// Each call is wrapped in a function, so it runs inside EXPECT_THROW and not while the table is
// built.
TEST_F(OperationBaseTest, UnimplementedOperationsReportTheirNameAndRaise) {
  BareOperation op;
  double a[1] = {0}, b[1] = {0}, out[1] = {0}, d = 0;
  char text[8];
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // AddScale stands twice because it has two overloads: one scales both sources, the other the
  // second source alone.
  const std::vector<Case> cases = {
      {"GetActionOperationSet", [&] { op.GetActionOperationSet(); }},
      {"GetTangetSpaceOperationSet", [&] { op.GetTangetSpaceOperationSet(); }},
      {"GetActedOperationSet", [&] { op.GetActedOperationSet(); }},
      {"FormatString", [&] { op.FormatString(text, 8, a); }},
      {"Compare", [&] { op.Compare(a, b); }},
      {"Zero", [&] { op.Zero(a); }},
      {"Identity", [&] { op.Identity(a); }},
      {"AddScale", [&] { op.AddScale(out, a, 1.0, b, 1.0); }},
      {"AddScale", [&] { op.AddScale(out, a, b, 1.0); }},
      {"SubScale", [&] { op.SubScale(out, a, b, 1.0); }},
      {"Scale", [&] { op.Scale(out, a, 1.0); }},
      {"Normalize", [&] { op.Normalize(a); }},
      {"Dot", [&] { op.Dot(&d, a, b); }},
      {"Distance", [&] { op.Distance(&d, a, b); }},
      {"Norm", [&] { op.Norm(&d, a); }},
      {"Lerp", [&] { op.Lerp(out, a, b, 0.5); }},
      {"DisplacementNeutralElement", [&] { op.DisplacementNeutralElement(a); }},
      {"CorrectInSpace", [&] { op.CorrectInSpace(out, a, b); }},
      {"ActionForSrc1ToSrc2", [&] { op.ActionForSrc1ToSrc2(out, a, b); }},
      {"ProjectActionInTangentSpace", [&] { op.ProjectActionInTangentSpace(out, a); }},
      {"ApplyAction", [&] { op.ApplyAction(out, a, b); }},
      {"UnProjectActionFromTangentSpace", [&] { op.UnProjectActionFromTangentSpace(out, a); }},
  };
  // 22 rows for 21 names, AddScale counting twice; a row lost or added by mistake stops the test.
  ASSERT_EQ(cases.size(), 22u);
  for (const Case& c : cases) {
    // Emptied for each case, so that entry 0 and the count of one belong to this call.
    texts.clear();
    captions.clear();
    EXPECT_THROW(c.call(), vucStructuredException) << c.name;
    // An assertion that ends the test, since the next checks read entry 0.
    ASSERT_EQ(texts.size(), 1u) << c.name;
    EXPECT_EQ(texts[0], std::string("vucOperationBase error : ") + c.name + "() not implemented !");
    EXPECT_EQ(captions[0], "CRITICAL ERROR MIRADOR");
  }
  texts.clear();
  // IsLinear() has a default answer in the base: false, with no box and no exception.
  EXPECT_FALSE(op.IsLinear());
  EXPECT_TRUE(texts.empty());
}

// Through the tracking error report, a stop's box names the family's one
// source file.
TEST_F(OperationBaseTest, ErrorManagerReportsNameTheFamilysSourceFile) {
  // The channel stays set after this call, so it is put back to LogManager once the messages are
  // collected.
  SamplingSetReportChannel(vucSamplingReportChannel::ErrorManager);
  ErrorManagerResetForTest();
  BareOperation op;
  double a[1] = {0}, d = 0;
  const std::function<void()> calls[] = {
      [&] { op.Norm(&d, a); },
      [&] { vucOperationPoseTSd::Instance()->Norm(&d, a); },
  };
  std::vector<std::string> messages;
  for (const auto& call : calls) {
    // Both the manager and the list are emptied, so the text stored below comes from this call and
    // not the one before.
    ErrorManagerResetForTest();
    texts.clear();
    try {
      call();
    } catch (const vucStructuredException&) {
    }
    // With no box an empty string is kept, which makes the search below fail without reading a
    // missing entry.
    messages.push_back(texts.empty() ? std::string() : texts[0]);
  }
  SamplingSetReportChannel(vucSamplingReportChannel::LogManager);
  for (const std::string& message : messages) {
    EXPECT_NE(message.find("in file .\\Sampling2\\Common\\vuOperationBase - "), std::string::npos)
        << message;
  }
}

TEST_F(OperationBaseTest, NewArrayRefusesSizesBeyond32Bits) {
  // A Posed takes 56 bytes, so 40000000 of them need 2240000000 bytes, more than the 2147483647 a
  // signed 32-bit size can hold.
  EXPECT_THROW(vucOperationPosed::Instance()->NewArray(40000000), std::bad_alloc);
  EXPECT_THROW(vucOperationInt::Instance()->NewArray(-1), std::bad_alloc);
  // A count of zero is not an error: it gives a real pointer, which still has to be given back.
  void* empty = vucOperationInt::Instance()->NewArray(0);
  EXPECT_NE(empty, nullptr);
  vucOperationInt::Instance()->DeleteArray(empty);
}

TEST(OperationInstances, FirstRequestsFromManyThreadsShareOneObjectPerClass) {
  constexpr int kThreads = 8;
  // The threads spin on this flag until all are started, which brings their first Instance() calls
  // as close together as possible.
  std::atomic<bool> go{false};
  // Sized before the threads start, with one slot per thread, so the writes need no lock; the
  // slots are read after the joins.
  std::vector<std::vector<vucOperationBase*>> seen(kThreads);
  std::vector<double> lerps(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = {vucOperationInt::Instance(),    vucOperationFloat::Instance(),
                 vucOperationDouble::Instance(), vucOperationVec3d::Instance(),
                 vucOperationQuatd::Instance(),  vucOperationPosed::Instance(),
                 vucOperationPoseTSd::Instance()};
      // Use them at the same time too: they keep no state.
      vusPosed a = {{0, 0, 0}, {0, 0, 0, 1}}, b = {{2, 4, 6}, {0, 0, 1, 0}}, out;
      for (int i = 0; i < 1000; ++i) vucOperationPosed::Instance()->Lerp(&out, &a, &b, 0.5);
      // Halfway between y = 0 and y = 4, hence the 2.0 expected from each thread.
      lerps[t] = out.position[1];
    });
  go = true;
  for (auto& thread : threads) thread.join();
  // Compares the seven pointers one by one with those the first thread got.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  for (double v : lerps) EXPECT_DOUBLE_EQ(v, 2.0);
  // Each pair of classes must have separate objects.
  for (size_t i = 0; i < seen[0].size(); ++i)
    for (size_t j = i + 1; j < seen[0].size(); ++j) EXPECT_NE(seen[0][i], seen[0][j]);
}

}  // namespace
