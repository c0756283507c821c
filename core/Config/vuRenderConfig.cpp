/*
 * Ties the text keys of the rendering sections to C++ fields and creates the process-wide render
 * configuration. Both binders declare the same render-state keys through one shared function; they
 * differ in whose set the keys point at, that of an animation loader or the one embedded in the
 * render configuration. Key declaration runs with a null record when a binder is constructed,
 * which records names and defaults, and again with a real record at each bind, which gives the
 * keys their addresses. A binder therefore serves one record at a time and has to be bound again
 * before use on another. The merge, clear and reset functions work on bare sets and need no
 * binder.
 */
#include "core/Config/vuRenderConfig.h"

#include "core/Config/vuAnimationLoader.h"
#include "core/Configuration/vuConfigParameter.h"

// Does not own the section: the configuration manager does. The section's destructor sets this
// back to null, so the pointer does not outlive it.
vucRenderConfig* g_RenderConfig = nullptr;

namespace {

// Appends in list order, and the position of a name is the number stored in the bound field.
// Inserting or reordering names therefore changes what the numeric defaults mean: in the blend
// table SRCALPHA is the sixth name, index 5, which is the default of sourceBlend.
void AddNames(vucEnumNames& table, std::initializer_list<const char*> names) {
  for (const char* name : names) table.Add(name);
}

// Typed counterpart of vuFieldOf for DeclareEnum, which takes an int32_t pointer. The null test
// comes first because no member address may be formed from a null record.
int32_t* IntOf(vusRenderStates* s, int32_t vusRenderStates::*member) {
  return s ? &(s->*member) : nullptr;
}

// The render-state keys in their declaration order, bound to states (null at
// declaration time), with the defaults of vusRenderStates.
void DeclareRenderStateKeys(vucConfigBinder& b, const vusRenderStateNames& n, vusRenderStates* s) {
  using S = vusRenderStates;
  // A default-constructed set, built once, supplies the defaults. The initialisers in
  // vusRenderStates are thus the single place to change a numeric or boolean default, and a fresh
  // set agrees with a reset one.
  static const vusRenderStates d;
  SetParameterDefault(b.Declare("RS_ALPHABLENDENABLE", VU_CONFIG_BOOL, vuFieldOf(s, &S::alphaBlendEnable), 1, 0),
          d.alphaBlendEnable);
  // An enum key stores the index of the name, not the text. The source and destination factors,
  // colour and alpha alike, share the blend table, so one index means the same factor in each of
  // these fields.
  SetParameterDefault(b.DeclareEnum("RS_SRCBLEND", IntOf(s, &S::sourceBlend), &n.blend), d.sourceBlend);
  SetParameterDefault(b.DeclareEnum("RS_DSTBLEND", IntOf(s, &S::destinationBlend), &n.blend),
          d.destinationBlend);
  SetParameterDefault(b.DeclareEnum("RS_BLENDOP", IntOf(s, &S::blendOperation), &n.blendOperation),
          d.blendOperation);
  SetParameterDefault(b.DeclareEnum("RS_FILLMODE", IntOf(s, &S::fillMode), &n.fillMode), d.fillMode);
  // Shares the comparison table with RS_STENCILFUNC, where LESSEQUAL is index 4. The separate
  // ZFUNC key of the render configuration uses another table, in which LESSEQUAL is 0, so the two
  // numbers must not be exchanged.
  SetParameterDefault(b.DeclareEnum("RS_ZFUNC", IntOf(s, &S::zFunction), &n.comparison), d.zFunction);
  SetParameterDefault(b.Declare("RS_ZENABLE", VU_CONFIG_BOOL, vuFieldOf(s, &S::zEnable), 1, 0), d.zEnable);
  SetParameterDefault(b.Declare("RS_ZWRITEENABLE", VU_CONFIG_BOOL, vuFieldOf(s, &S::zWriteEnable), 1, 0),
          d.zWriteEnable);
  SetParameterDefault(b.Declare("RS_ZBIAS", VU_CONFIG_INT, vuFieldOf(s, &S::zBias), 1, 0), d.zBias);
  SetParameterDefault(b.Declare("RS_LIGHTING", VU_CONFIG_BOOL, vuFieldOf(s, &S::lighting), 1, 0), d.lighting);
  SetParameterDefault(b.DeclareEnum("RS_TEXTURE_ADDRESSU", IntOf(s, &S::textureAddressU), &n.textureAddress),
          d.textureAddressU);
  SetParameterDefault(b.DeclareEnum("RS_TEXTURE_ADDRESSV", IntOf(s, &S::textureAddressV), &n.textureAddress),
          d.textureAddressV);
  SetParameterDefault(b.DeclareEnum("RS_TEXTURE_ADDRESSW", IntOf(s, &S::textureAddressW), &n.textureAddress),
          d.textureAddressW);
  SetParameterDefault(b.Declare("SHADER_ASSEMBLY_PS", VU_CONFIG_STRING, vuFieldOf(s, &S::pixelShaderAssembly),
                    1, 0),
          "");
  SetParameterDefault(b.Declare("SHADER_ASSEMBLY_VS", VU_CONFIG_STRING, vuFieldOf(s, &S::vertexShaderAssembly),
                    1, 0),
          "");
  SetParameterDefault(b.Declare("SHADER_CG", VU_CONFIG_STRING, vuFieldOf(s, &S::cgShader), 1, 0), "");
  SetParameterDefault(b.Declare("SHADER_CGFX", VU_CONFIG_STRING, vuFieldOf(s, &S::cgfxEffect), 1, 0), "");
  // One key covers the whole array, with elements 0 to 7. The count has to stay equal to the
  // length of textures, since it tells the binder how many strings follow the address.
  SetParameterDefault(b.Declare("TEXTURE", VU_CONFIG_STRING, s ? s->textures : nullptr, 8, 0), "");
  SetParameterDefault(b.Declare("DISABLE_PS", VU_CONFIG_BOOL, vuFieldOf(s, &S::disablePixelShader), 1, 0),
          d.disablePixelShader);
  SetParameterDefault(b.Declare("DISABLE_VS", VU_CONFIG_BOOL, vuFieldOf(s, &S::disableVertexShader), 1, 0),
          d.disableVertexShader);
  SetParameterDefault(b.Declare("RS_STENCILENABLE", VU_CONFIG_BOOL, vuFieldOf(s, &S::stencilEnable), 1, 0),
          d.stencilEnable);
  SetParameterDefault(b.DeclareEnum("RS_STENCILFUNC", IntOf(s, &S::stencilFunction), &n.comparison),
          d.stencilFunction);
  SetParameterDefault(b.DeclareEnum("RS_STENCILFAIL", IntOf(s, &S::stencilFail), &n.stencilOperation),
          d.stencilFail);
  SetParameterDefault(b.DeclareEnum("RS_STENCILZFAIL", IntOf(s, &S::stencilZFail), &n.stencilOperation),
          d.stencilZFail);
  SetParameterDefault(b.DeclareEnum("RS_STENCILPASS", IntOf(s, &S::stencilPass), &n.stencilOperation),
          d.stencilPass);
  SetParameterDefault(b.Declare("RS_STENCILREF", VU_CONFIG_INT, vuFieldOf(s, &S::stencilReference), 1, 0),
          d.stencilReference);
  // Declared unsigned, as is the write mask below, because the default 0xFFFFFFFF lies outside the
  // range of a signed 32-bit integer.
  SetParameterDefault(b.Declare("RS_STENCILMASK", VU_CONFIG_ULONG, vuFieldOf(s, &S::stencilMask), 1, 0),
          d.stencilMask);
  SetParameterDefault(b.Declare("RS_STENCILWRITEMASK", VU_CONFIG_ULONG, vuFieldOf(s, &S::stencilWriteMask), 1,
                    0),
          d.stencilWriteMask);
  SetParameterDefault(b.Declare("RS_SEPARATEALPHABLENDENABLE", VU_CONFIG_BOOL,
                    vuFieldOf(s, &S::separateAlphaBlendEnable), 1, 0),
          d.separateAlphaBlendEnable);
  SetParameterDefault(b.DeclareEnum("RS_SRCBLENDALPHA", IntOf(s, &S::sourceBlendAlpha), &n.blend),
          d.sourceBlendAlpha);
  SetParameterDefault(b.DeclareEnum("RS_DSTBLENDALPHA", IntOf(s, &S::destinationBlendAlpha), &n.blend),
          d.destinationBlendAlpha);
  SetParameterDefault(b.Declare("RS_COLORWRITEENABLE", VU_CONFIG_UINT, vuFieldOf(s, &S::colorWriteEnable), 1,
                    0),
          d.colorWriteEnable);
}

}  // namespace

// The texture names are set aside first because the assignment overwrites them. With target
// textures "a", "b" and source textures "", "c", the result is "a", "c": the empty source slot
// leaves "a" in place.
void MergeRenderStates(const vusRenderStates& source, vusRenderStates& target) {
  std::string kept[8];
  for (int i = 0; i < 8; ++i) kept[i] = target.textures[i];
  // Only textures get the keep-if-empty treatment. An empty shader name in the source empties the
  // target's, and switches and numbers are replaced even where the source merely holds its
  // defaults.
  target = source;
  for (int i = 0; i < 8; ++i)
    if (source.textures[i].empty()) target.textures[i] = kept[i];
}

// Leaves numbers and switches as they are. A set cleared this way and then merged into another
// changes none of the other's texture names, but does empty its shader names.
void ClearRenderStateStrings(vusRenderStates& states) {
  states.pixelShaderAssembly.clear();
  states.vertexShaderAssembly.clear();
  states.cgShader.clear();
  states.cgfxEffect.clear();
  for (std::string& texture : states.textures) texture.clear();
}

// Assigning a fresh set also covers fields added later. The unbound word has to be saved around
// the assignment, which would otherwise set it to 0.
void ResetRenderStates(vusRenderStates& states) {
  const uint32_t unbound = states.unbound;
  states = vusRenderStates();
  states.unbound = unbound;
}

// The order inside each list is part of the contract with the defaults in vusRenderStates and with
// any code that reads the stored indices. New names belong at the end of a list.
vusRenderStateNames::vusRenderStateNames() {
  AddNames(blend, {"NULL", "ZERO", "ONE", "SRCCOLOR", "INVSRCCOLOR", "SRCALPHA", "INVSRCALPHA",
                   "DESTALPHA", "INVDESTALPHA", "DESTCOLOR", "INVDESTCOLOR", "SRCALPHASAT",
                   "BOTHSRCALPHA", "BOTHINVSRCALPHA"});
  AddNames(fillMode, {"NULL", "POINT", "WIREFRAME", "SOLID"});
  AddNames(comparison, {"NULL", "NEVER", "LESS", "EQUAL", "LESSEQUAL", "GREATER", "NOTEQUAL",
                        "GREATEREQUAL", "ALWAYS"});
  AddNames(blendOperation, {"NULL", "ADD", "SUBTRACT", "REVSUBTRACT", "MIN", "MAX"});
  AddNames(stencilOperation,
           {"NULL", "KEEP", "ZERO", "REPLACE", "INCRSAT", "DECRSAT", "INVERT", "INCR", "DECR"});
  AddNames(textureAddress, {"NULL", "WRAP", "MIRROR", "CLAMP", "BORDER", "MIRRORONCE"});
}

// ---------------------------------------------------------------------------

vucRenderStatesLoadBinder::vucRenderStatesLoadBinder() { DeclareParameters(); }

vucRenderStatesLoadBinder::~vucRenderStatesLoadBinder() = default;

// The section's name cannot tell which kind it is, since two kinds are called RENDERING, so the
// dynamic type decides. A loader holds its set as a part of itself and hands out a reference to
// it; any other section, or null, yields null.
vusRenderStates* vucRenderStatesLoadBinder::TargetOf(vucConfigSection* section) {
  auto* loader = dynamic_cast<vucRenderStateLoader*>(section);
  return loader ? &loader->GetRenderStates() : nullptr;
}

// The declared keys keep using the name tables of this binder, so these are members and live as
// long as the binder does.
void vucRenderStatesLoadBinder::DeclareKeys(vusRenderStates* states) {
  DeclareRenderStateKeys(*this, m_names, states);
}

// For a set that is reached directly and not through a loader section, so TargetOf is not
// consulted. The keys then point into that set, which has to stay alive while the binder is used
// on it.
void vucRenderStatesLoadBinder::BindStates(vusRenderStates* states) { DeclareKeys(states); }

// The tables are filled before DeclareParameters so that the enum keys find their names. Unlike
// the render-state tables, these have no leading "NULL" entry: index 0 is already a real choice.
vucRenderBinder::vucRenderBinder() {
  // The order must match the VU_DISTORTION_ constants, because the stored index is compared with
  // them: OBJECT is second here and VU_DISTORTION_OBJECT is 1.
  AddNames(m_distortion, {"NONE", "OBJECT", "VERTEX", "VIDEO"});
  AddNames(m_specularity, {"NONE", "DIFFUSE", "SEPARATE"});
  AddNames(m_mipmap, {"NONE", "NEAREST", "LINEAR"});
  AddNames(m_sceneZFunction, {"LESSEQUAL", "LESS"});
  // ST_NONE stands last, at index 6, the number that DeclareKeys gives as default. A technique
  // inserted before it would shift that index.
  AddNames(m_shadowTechnique,
           {"ST_STENCIL_MODULATIVE", "ST_STENCIL_ADDITIVE", "ST_TEXTURE_MODULATIVE",
            "ST_TEXTURE_ADDITIVE", "ST_TEXTURE_MODULATIVE_INTEGRATED",
            "ST_TEXTURE_ADDITIVE_INTEGRATED", "ST_NONE"});
  DeclareParameters();
}

vucRenderBinder::~vucRenderBinder() = default;

// Extends the ordinary bind with nine chroma-key bounds. The cast follows the base call because
// its success shows that the section is a vucRenderConfig; on refusal nothing further is declared
// and false is passed on.
bool vucRenderBinder::Bind(vucConfigSection* section) {
  if (!vucTypedBinder::Bind(section)) return false;
  auto* config = static_cast<vucRenderConfig*>(section);
  // Declared here only: these keys have no default.
  const char* const hsv[9] = {"CHROMAKEY_MIN_H",   "CHROMAKEY_MIN_S",   "CHROMAKEY_MIN_V",
                              "CHROMAKEY_MAX_H",   "CHROMAKEY_MAX_S",   "CHROMAKEY_MAX_V",
                              "CHROMAKEY_SPILL_H", "CHROMAKEY_SPILL_S", "CHROMAKEY_SPILL_V"};
  // The names follow the layout of chromaKeyHsv: minimum, maximum and spill, three floats each, so
  // CHROMAKEY_MAX_S fills element 4. These keys first exist once a section has been bound, not
  // when the binder is constructed.
  for (int i = 0; i < 9; ++i) Declare(hsv[i], VU_CONFIG_FLOAT, &config->chromaKeyHsv[i], 1, 0);
  return true;
}

// The defaults are written out here and also stand as initialisers in vucRenderConfig; change both
// together. With a null configuration only names, types and defaults are recorded.
void vucRenderBinder::DeclareKeys(vucRenderConfig* c) {
  using C = vucRenderConfig;
  SetParameterDefault(Declare("VIDEO_CAPTURE_DEVICE_ENUM", VU_CONFIG_BOOL,
                  vuFieldOf(c, &C::videoCaptureDeviceEnum), 1, 0),
          true);
  SetParameterDefault(Declare("VIDEO_RENDERTIME_REINIT_PERIOD", VU_CONFIG_FLOAT,
                  vuFieldOf(c, &C::renderTimeReinitPeriod), 1, 0),
          0.0f);
  SetParameterDefault(Declare("DYNAMIC_FPS", VU_CONFIG_BOOL, vuFieldOf(c, &C::dynamicFps), 1, 0), false);
  SetParameterDefault(Declare("RENDER", VU_CONFIG_BOOL, vuFieldOf(c, &C::render), 1, 0), true);
  SetParameterDefault(Declare("FPS", VU_CONFIG_FLOAT, vuFieldOf(c, &C::fps), 1, 0), 50.0f);
  SetParameterDefault(Declare("FPS_RECORD", VU_CONFIG_FLOAT, vuFieldOf(c, &C::fpsRecord), 1, 0), 0.0f);
  vucConfigParameter* distortion =
      DeclareEnum("DISTORTION", c ? &c->distortion : nullptr, &m_distortion);
  SetParameterDefault(distortion, static_cast<int32_t>(VU_DISTORTION_OBJECT));
  // This method runs again at each bind, so the alias is added only while the list is empty;
  // otherwise it would be offered again every time. The alias is a second name for the same
  // distortion field.
  if (distortion && distortion->GetAliases().empty()) distortion->AddAlias("DISTO_CENTER_ONLY");
  SetParameterDefault(Declare("ANTI_ALIASING", VU_CONFIG_INT, vuFieldOf(c, &C::antiAliasing), 1, 0), -1);
  SetParameterDefault(Declare("CHROMAKEY", VU_CONFIG_BOOL, vuFieldOf(c, &C::chromaKey), 1, 0), false);
  SetParameterDefault(Declare("CHROMAKEY_RED", VU_CONFIG_FLOAT, vuFieldOf(c, &C::chromaKeyRed), 1, 0), 0.0f);
  SetParameterDefault(Declare("CHROMAKEY_GREEN", VU_CONFIG_FLOAT, vuFieldOf(c, &C::chromaKeyGreen), 1, 0),
          0.0f);
  SetParameterDefault(Declare("CHROMAKEY_BLUE", VU_CONFIG_FLOAT, vuFieldOf(c, &C::chromaKeyBlue), 1, 0), 0.0f);
  SetParameterDefault(Declare("CHROMAKEY_THRESHOLD", VU_CONFIG_FLOAT, vuFieldOf(c, &C::chromaKeyThreshold), 1,
                  0),
          1.0f);
  SetParameterDefault(Declare("CHROMAKEY_TYPE", VU_CONFIG_INT, vuFieldOf(c, &C::chromaKeyType), 1, 0), 1);
  SetParameterDefault(Declare("STEREO", VU_CONFIG_BOOL, vuFieldOf(c, &C::stereo), 1, 0), false);
  // Index 1 is DIFFUSE in the specularity table; the 0 given to MIPMAP below is NONE in its own
  // table.
  SetParameterDefault(DeclareEnum("SPECULARITY", c ? &c->specularity : nullptr, &m_specularity), 1);
  SetParameterDefault(DeclareEnum("MIPMAP", c ? &c->mipmap : nullptr, &m_mipmap), 0);
  SetParameterDefault(Declare("MIRROR_X", VU_CONFIG_BOOL, vuFieldOf(c, &C::mirrorX), 1, 0), false);
  SetParameterDefault(Declare("DISPLAY_TEXT", VU_CONFIG_BOOL, vuFieldOf(c, &C::displayText), 1, 0), true);
  SetParameterDefault(Declare("ANIM_NO_WAIT", VU_CONFIG_BOOL, vuFieldOf(c, &C::animNoWait), 1, 0), false);
  SetParameterDefault(Declare("SAVE_POSE_IN_LFILE", VU_CONFIG_BOOL, vuFieldOf(c, &C::savePoseInLogFile), 1, 0),
          false);
  SetParameterDefault(DeclareEnum("ZFUNC", c ? &c->sceneZFunction : nullptr, &m_sceneZFunction), 0);
  SetParameterDefault(Declare("CLOCK_ACCURACY", VU_CONFIG_FLOAT, vuFieldOf(c, &C::clockAccuracy), 1, 0),
          0.000001f);
  SetParameterDefault(Declare("CAN_SELECT_OBJECTS", VU_CONFIG_BOOL, vuFieldOf(c, &C::canSelectObjects), 1, 0),
          false);
  SetParameterDefault(Declare("SNAP_MODE", VU_CONFIG_INT, vuFieldOf(c, &C::snapMode), 1, 0), 0);
  SetParameterDefault(Declare("STENCIL", VU_CONFIG_INT, vuFieldOf(c, &C::stencil), 1, 0), 0);
  SetParameterDefault(DeclareEnum("SHADOW_TECHNIQUE", c ? &c->shadowTechnique : nullptr, &m_shadowTechnique),
          6);
  SetParameterDefault(Declare("SHADOW_TEXTURES_NUM", VU_CONFIG_INT, vuFieldOf(c, &C::shadowTexturesNum), 1, 0),
          4);
  SetParameterDefault(Declare("SHADOW_TEXTURES_SIZE", VU_CONFIG_INT, vuFieldOf(c, &C::shadowTexturesSize), 1,
                  0),
          128);
  SetParameterDefault(Declare("SHADOW_FAR_DISTANCE", VU_CONFIG_FLOAT, vuFieldOf(c, &C::shadowFarDistance), 1,
                  0),
          100.0f);
  SetParameterDefault(Declare("FORCE_POW2_TEXTURE", VU_CONFIG_BOOL, vuFieldOf(c, &C::forcePow2Texture), 1, 0),
          false);
  SetParameterDefault(Declare("LOG_WINDOW", VU_CONFIG_BOOL, vuFieldOf(c, &C::logWindow), 1, 0), false);
  SetParameterDefault(Declare("FONT_NAME", VU_CONFIG_STRING, vuFieldOf(c, &C::fontName), 1, 0), "Arial");
  SetParameterDefault(Declare("FONT_SIZE", VU_CONFIG_INT, vuFieldOf(c, &C::fontSize), 1, 0), 12);
  SetParameterDefault(Declare("FONT_BOLD", VU_CONFIG_BOOL, vuFieldOf(c, &C::fontBold), 1, 0), true);
  // The render states go into the embedded set under the same key names that the loader binder
  // uses. The prefix keeps RS_ZFUNC apart from the section's own ZFUNC.
  DeclareRenderStateKeys(*this, m_names, c ? &c->renderStates : nullptr);
}

// ---------------------------------------------------------------------------

vucRenderConfig::vucRenderConfig() : vucConfigSection("RENDERING", "") {
  // The binder comes from the registry, which has to exist by now; it is set before ApplyDefaults
  // because the defaults are those declared on its keys.
  SetBinder(GetGenericBinder(VU_BINDER_RENDER));
  ApplyDefaults();
  unboundFlag = true;
}

// The comparison matters when a second configuration is offered: the manager side deletes the
// newcomer, and its destructor must not clear the pointer to the one still registered.
vucRenderConfig::~vucRenderConfig() {
  if (g_RenderConfig == this) g_RenderConfig = nullptr;
}

bool vucRenderConfig::Dump(vucPrintFunction print, void* context) {
  if (!m_binder) return vucConfigSection::Dump(print, context);
  // The binder keeps the addresses of whichever section was bound last, so it is pointed at this
  // one before its values are printed.
  m_binder->Bind(this);
  if (!vucConfigSection::Dump(print, context)) return false;
  return m_binder->Dump(print, context);
}

// The registry is created first because the section's constructor fetches its binder there. The
// pointer receives the section actually registered, which may be an earlier one; it becomes null
// when there is no manager or when the name RENDERING is held by a section of another type.
void CreateRenderConfig() {
  GenericBinderRegistryCreate();
  g_RenderConfig =
      dynamic_cast<vucRenderConfig*>(OfferSectionToConfigManager(new vucRenderConfig()));
}
