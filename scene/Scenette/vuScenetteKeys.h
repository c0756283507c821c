#pragma once
// Property names and enumeration words of the scene description: the keys of
// the property tables, the XML attribute names and the words of their values.

namespace vuScenetteKey {

// Objects of every kind.
constexpr char Priority[] = "priority";
constexpr char Visible[] = "visible";
// Entities and particle systems: casts shadows, and a second flag.
constexpr char Shadow[] = "shadow";
// Entities.
constexpr char Mesh[] = "mesh";
constexpr char Customs[] = "customs";
// Lights.
constexpr char Type[] = "type";
constexpr char Point[] = "point";
constexpr char Spot[] = "spot";
constexpr char Directional[] = "directional";
// Cameras.
constexpr char Clips[] = "clips";
constexpr char Aspect[] = "aspect";
constexpr char Fovy[] = "fovy";
constexpr char Projection[] = "projection";
constexpr char Perspective[] = "perspective";
constexpr char Orthographic[] = "orthographic";
// Lights again.
constexpr char LightShadow[] = "shadow";
constexpr char Diffuse[] = "diffuse";
constexpr char Specular[] = "specular";
constexpr char Attenuation[] = "attenuation";
constexpr char Range[] = "range";
constexpr char Power[] = "power";
// Particle systems.
constexpr char Template[] = "template";
constexpr char Rate[] = "rate";
constexpr char Active[] = "active";
// Nodes (their "priority" is the objects' key).
constexpr char NodeVisible[] = "visible";
constexpr char Position[] = "position";
constexpr char Scale[] = "scale";
constexpr char Orientation[] = "orientation";
constexpr char Objects[] = "objects";
constexpr char Children[] = "children";
constexpr char ShowBox[] = "show_box";
// Environment.
constexpr char Ambient[] = "ambient";
constexpr char Camera[] = "camera";
constexpr char Background[] = "background";
// Shadow settings.
constexpr char Technique[] = "technique";
constexpr char None[] = "none";
constexpr char TextureAdditive[] = "texture additive";
constexpr char TextureModulative[] = "texture modulative";
constexpr char StencilAdditive[] = "stencil additive";
constexpr char StencilModulative[] = "stencil modulative";
constexpr char Size[] = "size";
constexpr char Distance[] = "distance";
constexpr char Color[] = "color";
constexpr char Self[] = "self";
constexpr char Setup[] = "setup";
constexpr char Uniform[] = "uniform";
constexpr char Focus[] = "focus";
constexpr char Lispsm[] = "lispsm";
// Binding modes.
constexpr char Relative[] = "relative";
constexpr char Absolute[] = "absolute";

}  // namespace vuScenetteKey
