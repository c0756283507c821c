/*
 * Selects quillon's engine variants once, then checks each choice by its visible effect: the error
 * text of a null copy, the filter class the factory makes, and the failure message of a texture
 * used the wrong way.
 */
#include "apps/quillon/engine/vuEngineVariants.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Error/vuErrorManager.h"
#include "geometry/Geometry/vuGLTexture.h"
#include "platform/vuPlatformGL.h"
#include "video/Sampling/vuFilter.h"
#include "video/Sampling/vuOperationPosed.h"
#include "video/Sampling/vuSampleHistory.h"
#include "video/Sampling/vuSamplingReport.h"

TEST(vuEngineVariantsTest, QuillonPoliciesAreSelected) {
  QuillonSelectEngineVariants();
  ErrorManagerResetForTest();
  vucOperationPosed::Instance()->Copy(nullptr, nullptr);
  EXPECT_STREQ(ErrorManagerGetLastMessage(), "vucOperation error - Copy() : null pointer !");

  // The application layer's pose filters: kind 1 with 100 samples, a pass-through.
  vucSampleHistory input(100, vucOperationPosed::Instance());
  vucSampleHistory output(1, vucOperationPosed::Instance());
  // The output history is made with room for one sample; creating the filter enlarges it to the
  // 100 of the context.
  std::unique_ptr<vucFilter> filter(vucFilter::Create(vucFilter::vucFilterCtxInit(100, 1), &input,
                                                      &output, vucOperationPosed::Instance()));
  ASSERT_NE(dynamic_cast<vucFilterRaw*>(filter.get()), nullptr);
  EXPECT_EQ(output.GetCapacity(), 100);

  std::string error;
  auto context = vucPlatformGLContext::CreateOffscreen(8, 8, &error);
  // Without an offscreen context, as on a machine with no usable GL, the texture part is left out
  // and the test still passes.
  if (context && context->MakeCurrent()) {
    bool ok = false;
    vucTextureGL texture(8, 8, GL_RGB, false, vucTextureGL::INPUT_TEXTURE, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(texture.BeginGetRenderGLResult(GL_BACK), nullptr);
    EXPECT_STREQ(ErrorManagerGetLastMessage(),
                 "Assertion Failed -> vucTextureGL::BeginGetRenderGLResult: This method is for "
                 "output texture");
    context->DoneCurrent();
  }
  // Both settings are static and outlive this test, so they are set explicitly before it ends.
  SamplingSetReportChannel(vucSamplingReportChannel::LogManager);
  vucTextureGL::SetReporter(nullptr);
}
