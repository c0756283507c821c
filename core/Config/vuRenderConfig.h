#pragma once
// Rendering configuration. Two sections are named "RENDERING": vucRenderConfig,
// the process-wide rendering settings (frame rate, distortion, chroma key,
// shadows, overlay font and a default render-state set), and the animation
// loader vucRenderStateLoader (vuAnimationLoader.h), which reads only a
// render-state set and merges it into an animation record. The render-state
// names are those of the Direct3D 9 render-state enumerations; in every table
// of the render-state set index 0 is "NULL" (not set).

#include <cstdint>
#include <string>

#include "core/Config/vuEngineBinders.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/Configuration/vuEnumNames.h"

/// A render-state set. The initialisers are the defaults of its keys.
struct vusRenderStates {
  bool separateAlphaBlendEnable = false;
  bool alphaBlendEnable = true;
  bool zEnable = true;
  bool zWriteEnable = true;
  bool lighting = true;
  int32_t textureAddressU = 1;  ///< texture-address names: WRAP
  int32_t textureAddressV = 1;
  int32_t textureAddressW = 1;
  int32_t sourceBlend = 5;  ///< blend names: SRCALPHA
  int32_t destinationBlend = 6;  ///< INVSRCALPHA
  int32_t sourceBlendAlpha = 2;  ///< ONE
  int32_t destinationBlendAlpha = 1;  ///< ZERO
  int32_t blendOperation = 1;  ///< ADD
  int32_t fillMode = 3;  ///< SOLID
  int32_t zFunction = 4;  ///< comparison names: LESSEQUAL
  int32_t zBias = 0;
  std::string pixelShaderAssembly;  ///< file names
  std::string vertexShaderAssembly;
  std::string cgShader;
  std::string cgfxEffect;
  bool disableVertexShader = false;
  bool disablePixelShader = false;
  std::string textures[8];
  uint32_t unbound = 0;  ///< carried along, no key binds it
  bool stencilEnable = false;
  int32_t stencilFunction = 4;  ///< LESSEQUAL
  int32_t stencilFail = 1;  ///< stencil-operation names: KEEP
  int32_t stencilZFail = 1;
  int32_t stencilPass = 1;
  int32_t stencilReference = 1;
  uint32_t stencilMask = 0xFFFFFFFFu;
  uint32_t stencilWriteMask = 0xFFFFFFFFu;
  uint32_t colorWriteEnable = 15;
};

/// Copies every value of the source into the target, except that a texture
/// name the source leaves empty keeps the target's.
void MergeRenderStates(const vusRenderStates& source, vusRenderStates& target);
/// Empties the four shader names and the eight texture names.
void ClearRenderStateStrings(vusRenderStates& states);
/// Every keyed value back to its default; the unbound word is kept.
void ResetRenderStates(vusRenderStates& states);

/// The name tables of the render-state keys, filled in their fixed order.
struct vusRenderStateNames {
  vusRenderStateNames();
  vucEnumNames blend;
  vucEnumNames fillMode;
  vucEnumNames comparison;
  vucEnumNames blendOperation;
  vucEnumNames stencilOperation;
  vucEnumNames textureAddress;
};

/// Keys of a render-state set (RS_..., SHADER_..., TEXTURE(0..7)...), bound to
/// the set of a vucRenderStateLoader.
class vucRenderStatesLoadBinder : public vucTypedBinder<vusRenderStates, vucEngineBinder> {
 public:
  vucRenderStatesLoadBinder();
  ~vucRenderStatesLoadBinder() override;
  /// Binds the render-state keys to a bare set.
  void BindStates(vusRenderStates* states);

 private:
  vusRenderStates* TargetOf(vucConfigSection* section) override;
  void DeclareKeys(vusRenderStates* states) override;

  vusRenderStateNames m_names;
};

class vucRenderConfig;

/// Keys of the RENDERING section, then the render-state keys.
class vucRenderBinder : public vucTypedBinder<vucRenderConfig, vucEngineBinder> {
 public:
  vucRenderBinder();
  ~vucRenderBinder() override;
  bool Bind(vucConfigSection* section) override;

 private:
  void DeclareKeys(vucRenderConfig* config) override;

  vusRenderStateNames m_names;
  vucEnumNames m_distortion;
  vucEnumNames m_specularity;
  vucEnumNames m_mipmap;
  vucEnumNames m_sceneZFunction;
  vucEnumNames m_shadowTechnique;
};

/// Distortion modes (DISTORTION).
enum : int32_t {
  VU_DISTORTION_NONE = 0,
  VU_DISTORTION_OBJECT = 1,
  VU_DISTORTION_VERTEX = 2,
  VU_DISTORTION_VIDEO = 3
};

/// The process-wide "RENDERING" section.
class vucRenderConfig : public vucConfigSection {
 public:
  /// Binder 12 of the registry, defaults applied, unbound flag set.
  vucRenderConfig();
  ~vucRenderConfig() override;
  /// The header, then the binder's dump of every value.
  bool Dump(vucPrintFunction print, void* context) override;

  bool videoCaptureDeviceEnum = true;
  float renderTimeReinitPeriod = 0.0f;
  bool dynamicFps = false;
  bool render = true;
  float fps = 50.0f;
  float fpsRecord = 0.0f;
  int32_t distortion = VU_DISTORTION_OBJECT;
  int32_t antiAliasing = -1;
  int32_t specularity = 1;  ///< NONE, DIFFUSE, SEPARATE
  int32_t mipmap = 0;  ///< NONE, NEAREST, LINEAR
  bool chromaKey = false;
  float chromaKeyRed = 0.0f;
  float chromaKeyGreen = 0.0f;
  float chromaKeyBlue = 0.0f;
  float chromaKeyThreshold = 1.0f;
  int32_t chromaKeyType = 1;
  /// CHROMAKEY_MIN_H, _S, _V, CHROMAKEY_MAX_H, _S, _V, CHROMAKEY_SPILL_H, _S, _V:
  /// bound but never given defaults.
  float chromaKeyHsv[9] = {};
  bool stereo = false;
  int32_t snapMode = 0;
  std::string fontName = "Arial";
  int32_t fontSize = 12;
  bool fontBold = true;
  bool mirrorX = false;
  bool displayText = true;
  bool unboundFlag = false;  ///< carried along, set true by the constructor
  bool animNoWait = false;
  bool savePoseInLogFile = false;
  int32_t sceneZFunction = 0;  ///< LESSEQUAL, LESS
  float clockAccuracy = 0.000001f;  ///< seconds
  bool canSelectObjects = false;
  int32_t stencil = 0;
  int32_t shadowTechnique = 6;  ///< ST_NONE
  int32_t shadowTexturesNum = 4;
  int32_t shadowTexturesSize = 128;
  float shadowFarDistance = 100.0f;
  bool forcePow2Texture = false;
  bool logWindow = false;
  vusRenderStates renderStates;
};

/// The process-wide render configuration; null before CreateRenderConfig and
/// after the configuration manager deleted it.
extern vucRenderConfig* g_RenderConfig;

/// Makes the render configuration and offers it to the process-wide
/// configuration manager (which then owns it). Creates the binder registry when
/// it does not exist.
void CreateRenderConfig();
