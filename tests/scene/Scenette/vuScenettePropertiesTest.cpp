/*
 * Pins down how typed property tables start, convert, fail and copy. Each kind is a table of named
 * values with its own defaults, and the kind travels with the table, so a plain Object can become
 * a Particle at run time. Typed getters read the same entries that the index operator writes,
 * which lets the tests plant texts, empty values and wrong types and see what comes back. The last
 * test nests tables as node trees and shows that a copy shares nothing with its source.
 */
#include "scene/Scenette/vuScenetteProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vuScenette;

// "name=text" for every property, in the table's order.
std::string Dump(const PropertyTable& table) {
  std::string text;
  for (const auto& property : table.properties())
    text += property.first + "=" + property.second.toString() + ";";
  return text;
}

// The parameter is a plain function pointer, so the lambdas passed in cannot capture and each one
// builds its own table.
std::string Message(void (*action)()) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "no throw";
}

TEST(ScenetteProperties, EachKindStartsWithItsDefaultsInNameOrder) {
  struct Case {
    // The static type is PropertyTable whatever kind initialises it, so kind() has to come from
    // the table itself.
    PropertyTable table;
    const std::type_info& kind;
    const char* dump;
  };
  const Case cases[] = {
      {Environment(), typeid(Environment), "ambient=0 0 0;background=0 0 0;camera=;"},
      {Shadow(), typeid(Shadow),
       "color=0 0 0;distance=10000;self=false;setup=uniform;size=1024 1;technique=none;"},
      {Object(), typeid(Object), "priority=0;visible=true;"},
      {Entity(), typeid(Entity), "customs=;mesh=;priority=0;shadow=true false;visible=true;"},
      {Light(), typeid(Light),
       "attenuation=100000 1 0 0;diffuse=1 1 1;power=1;priority=0;range=30 40 1;shadow=true;"
       "specular=0 0 0;type=point;visible=true;"},
      {Particle(), typeid(Particle),
       "active=true;priority=0;rate=1;shadow=true false;template=;visible=true;"},
      {Camera(), typeid(Camera),
       "aspect=1.33333;clips=1 5000;fovy=45;priority=0;projection=perspective;visible=true;"},
      {Node3D(), typeid(Node3D),
       "children=;objects=;orientation=0 0 0 1;position=0 0 0;priority=0;scale=1 1 1;"
       "show_box=false;visible=true;"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.table.kind(), c.kind) << c.kind.name();
    EXPECT_EQ(Dump(c.table), c.dump) << c.kind.name();
  }
  // The dump above shows only six significant digits, so the exact default is compared here: it is
  // the literal 1.333333, slightly below four thirds.
  EXPECT_EQ(Camera().getAspect(), 1.333333f);
  EXPECT_LT(Camera().getAspect(), 4.0f / 3.0f);
}

TEST(ScenetteProperties, LookupsAndTypedAccessorsReportTheirFailures) {
  EXPECT_EQ(Message([] { Light().get("mesh"); }), "Invalid property 'mesh'");
  EXPECT_EQ(Message([] { Light().getMesh(); }), "Invalid property 'mesh'");
  EXPECT_EQ(Message([] {
              Node3D node;
              node["colour"].parse("1 0 0");  // absent: an empty property, nothing parsed
              EXPECT_TRUE(node.get("colour").empty());
              node.get("colour").cast<Vector3<float>>();
            }),
            "Null value");
  EXPECT_EQ(Message([] {
              Entity entity;
              entity.setMesh("a.mesh");
              entity["visible"] = Any(1.0f);  // another type from outside
              entity.getPriority();
              entity.get("visible").cast<bool>();
            }),
            "Bad type");
  EXPECT_EQ(Message([] { Light().copyValuesFrom(Camera()); }), "Type mismatch");

  Light light;
  light["shadow"] = Any("false");  // lenient getters also read texts
  light["type"] = Any("spot");
  light["visible"] = Any("false");
  EXPECT_FALSE(light.getShadow());
  EXPECT_EQ(light.getType(), LightType::Spot);
  EXPECT_FALSE(light.getVisible());
  // An empty value and a word that is no boolean both fall back to true instead of throwing,
  // unlike an unknown light type, which throws.
  light["visible"] = Any();
  light["shadow"] = Any("maybe");
  EXPECT_TRUE(light.getVisible());
  EXPECT_TRUE(light.getShadow());
  light["type"] = Any("lamp");
  EXPECT_EQ(Message([] {
              Light l;
              l["type"] = Any("lamp");
              l.getType();
            }),
            "Invalid light type");

  Entity entity;
  // Both start as the opposite of the default "true false", so an output left unwritten would
  // show.
  bool cast = false, second = true;
  entity.getShadow(cast, second);
  EXPECT_TRUE(cast);
  EXPECT_FALSE(second);
}

TEST(ScenetteProperties, CopyingValuesAndResettingToAKind) {
  Light a, b;
  b.setDiffuse({0.5f, 0.25f, 1});
  b["extra"] = Any(int32_t{3});
  // The copy also brings over names the target never had, here "extra".
  a.copyValuesFrom(b);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.has("extra"));
  a.copyValuesFrom(a);
  EXPECT_EQ(a, b);

  Object object;
  object.setPriority(5);
  // Assigning replaces both kind and values: the priority of 5 goes back to the particle default
  // of 0, and getRate() works although the variable is declared as an Object.
  object.assign(Particle());
  EXPECT_EQ(object.kind(), typeid(Particle));
  EXPECT_EQ(object.getPriority(), 0);
  EXPECT_EQ(object.getRate(), 1);
  object.setRate(2);
  Object copy(object);
  EXPECT_EQ(copy, object);
  copy.setRate(3);
  EXPECT_EQ(object.getRate(), 2);
  EXPECT_NE(copy, object);
}

TEST(ScenetteProperties, NodeTreesAreHeldByValue) {
  Node3D root;
  Node3D& a = root.child("a");
  a.child("b").setPosition({1, 2, 3});
  a.object("lamp").assign(Light());
  EXPECT_EQ(root.getChildren().size(), 1u);
  EXPECT_EQ(&root.child("a"), &a);  // found, not created again

  Node3D copy(root);
  copy.child("a").child("b").setPosition({0, 0, 0});
  EXPECT_EQ(root.child("a").child("b").getPosition(), (Vector3<float>{1, 2, 3}));

  // A descendant copied over its own ancestor's entry.
  root.setChild("a", root.child("a").child("b"));
  // The source sat inside the entry being replaced, so its values must outlive that entry. Node
  // "b" had no children, hence the empty map.
  EXPECT_EQ(root.child("a").getPosition(), (Vector3<float>{1, 2, 3}));
  EXPECT_TRUE(root.child("a").getChildren().empty());

  root.setObject("cam", Camera());
  EXPECT_EQ(root.getObjects().at("cam").kind(), typeid(Camera));
  // Removing a name that is not there does nothing.
  root.removeObject("cam");
  root.removeObject("none");
  root.removeChild("none");
  EXPECT_TRUE(root.getObjects().empty());
  root.child("z");
  root.object("o");
  root.clearNode();
  EXPECT_TRUE(root.getChildren().empty());
  EXPECT_TRUE(root.getObjects().empty());
  // The cleared name is created afresh as a plain Object, with nothing left of an earlier kind.
  EXPECT_EQ(root.object("o").kind(), typeid(Object));

  Entity entity;
  entity.getCustoms().push_back({"sub0", 3, {1, 2, 3, 4}});
  // Storing an entity as a plain Object keeps its custom values.
  Object stored(entity);
  EXPECT_EQ(stored.getCustoms().size(), 1u);
  EXPECT_EQ(stored.getCustoms()[0].id, 3);
}

}  // namespace
