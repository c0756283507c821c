/*
 * Checks a holder for one typed value that can be read from text, printed, cast and converted.
 * Parsing keeps the held type and changes only the value, and conversion between types goes
 * through the text form, so the rules for reading and printing each type decide most results here.
 * The remaining tests cover the errors, independence from the global locale, copying and
 * comparison, and the helpers that turn animation key values into status codes and float arrays.
 */
#include "scene/Scenette/vuScenetteAny.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

namespace {

using namespace vuScenette;

// Decimal comma and grouped thousands, as a German user's locale prints.
struct CommaNumpunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds a character of value 3, meaning groups of three digits, so 1234.5 prints as
  // "1.234,5".
  std::string do_grouping() const override { return "\3"; }
  // Replaces the words for bool too, so a stream that used this locale would no longer read
  // "true".
  std::string do_truename() const override { return "wahr"; }
  std::string do_falsename() const override { return "falsch"; }
};

// Swaps the global locale for the life of the object. The destructor restores it even when a
// failed assertion leaves the test early, so later tests do not inherit the commas.
class ScopedGlobalLocale {
 public:
  explicit ScopedGlobalLocale(const std::locale& locale) : m_previous(std::locale::global(locale)) {}
  ~ScopedGlobalLocale() { std::locale::global(m_previous); }

 private:
  std::locale m_previous;
};

std::string Printed(const Any& any) { return any.toString(); }

// The initial value fixes the type that parse() reads, and it shows through wherever the text is
// unreadable and the old value is kept.
template <class T>
std::string ParsedAndPrinted(T initial, const char* text) {
  Any any(initial);
  any.parse(text);
  return any.toString();
}

TEST(ScenetteAny, ParsesEachTypeFromItsTextForm) {
  struct Case {
    std::string parsed;
    const char* expected;
  };
  // A vector is overwritten as a whole: from the first component that cannot be read, the rest
  // become zero. "1,2,3" reads 1, stops at the comma and gives "1 0 0". A single number keeps its
  // old value instead, and a string takes the first word only. A shadow technique is two words,
  // except that "none" stands alone and what follows it is ignored.
  const Case cases[] = {
      {ParsedAndPrinted(Vector3<float>{7, 7, 7}, "1 2"), "1 2 0"},
      {ParsedAndPrinted(Vector3<float>{7, 7, 7}, "1,2,3"), "1 0 0"},
      {ParsedAndPrinted(Vector3<float>{7, 7, 7}, ""), "0 0 0"},
      {ParsedAndPrinted(Vector3<float>{7, 7, 7}, "  -1.5\t2e2\n3  "), "-1.5 200 3"},
      {ParsedAndPrinted(Vector4<float>{}, "1 x 3 4"), "1 0 0 0"},  // later ones fail too
      {ParsedAndPrinted(Vector2<uint32_t>{5, 5}, "2048 4"), "2048 4"},
      {ParsedAndPrinted(Vector2<bool>{true, true}, "false maybe"), "false false"},
      {ParsedAndPrinted(2.5f, "abc"), "2.5"},  // unreadable keeps the value
      {ParsedAndPrinted(2.5f, "0.125"), "0.125"},
      {ParsedAndPrinted(true, "True"), "true"},
      {ParsedAndPrinted(true, "1"), "true"},
      {ParsedAndPrinted(true, "false"), "false"},
      {ParsedAndPrinted(int32_t{9}, "-12"), "-12"},
      {ParsedAndPrinted(int32_t{9}, "twelve"), "9"},
      {ParsedAndPrinted(uint32_t{9}, "x"), "9"},
      {ParsedAndPrinted(std::string("old"), "my mesh.mesh"), "my"},
      {ParsedAndPrinted(std::string("old"), ""), ""},
      {ParsedAndPrinted(ShadowTechnique::None, "stencil   modulative"), "stencil modulative"},
      {ParsedAndPrinted(ShadowTechnique::StencilAdditive, "none additive"), "none"},
      {ParsedAndPrinted(LightType::Point, " directional "), "directional"},
      {ParsedAndPrinted(CameraProjection::Perspective, "orthographic"), "orthographic"},
      {ParsedAndPrinted(ShadowCameraSetup::Uniform, "lispsm"), "lispsm"},
      {ParsedAndPrinted(BindingMode::Absolute, "relative"), "relative"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.parsed, c.expected);
}

// Unlike numbers, enumerations do not fall back to the old value in silence: wrong case, empty
// text and longer words throw. The held value has to survive the failed parse unchanged.
TEST(ScenetteAny, UnknownEnumerationWordsThrowTheirMessage) {
  struct Case {
    Any value;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {Any(LightType::Point), "Spot", "Invalid light type"},
      {Any(CameraProjection::Perspective), "", "Invalid camera projection type"},
      // One word other than none: the second word is missing.
      {Any(ShadowTechnique::None), "texture", "Invalid shadow technique"},
      {Any(ShadowCameraSetup::Uniform), "focused", "Invalid shadow camera setup"},
      {Any(BindingMode::Absolute), "absolutely", "Invalid binding mode"},
  };
  // Each case is copied because parse() changes the value and the table is const.
  for (Case c : cases) {
    const std::string before = c.value.toString();
    try {
      c.value.parse(c.text);
      ADD_FAILURE() << "no throw for " << c.text;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(c.value.toString(), before);
  }
}

TEST(ScenetteAny, PrintsFloatsWithSixDigitsAndEnumsOutsideTheirListAsTheDefaultWord) {
  struct Case {
    Any value;
    const char* text;
  };
  // Six significant digits are kept, so 1.333333 loses its last digit. 100000 still fits in six
  // digits, while 1234567 does not and switches to an exponent.
  const Case cases[] = {
      {1.0f, "1"},
      {0.5f, "0.5"},
      {1.333333f, "1.33333"},
      {100000.0f, "100000"},
      {1234567.0f, "1.23457e+06"},
      {0.00001f, "1e-05"},
      {Vector2<bool>{true, false}, "true false"},
      {static_cast<LightType>(7), "point"},
      {static_cast<ShadowTechnique>(-1), "none"},
      {static_cast<ShadowCameraSetup>(3), "uniform"},
      {static_cast<CameraProjection>(5), "orthographic"},
      {static_cast<BindingMode>(2), "absolute"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printed(c.value), c.text);
}

TEST(ScenetteAny, NumbersUseTheCLocaleWhateverTheGlobalOne) {
  // The locale takes ownership of the facet and deletes it with its last copy, so the bare new
  // needs no delete.
  ScopedGlobalLocale german(std::locale(std::locale::classic(), new CommaNumpunct));
  // A stream copies the global locale when it is constructed, so this one has to be created after
  // the switch.
  std::ostringstream check;
  check << 1234.5;
  ASSERT_EQ(check.str(), "1.234,5");  // the fake locale is in force

  Any position(Vector3<float>{1234.5f, -0.25f, 2});
  EXPECT_EQ(position.toString(), "1234.5 -0.25 2");
  // With the decimal comma in force the middle number would read as 1.5. In the C locale it reads
  // 1 and stops at the comma, which leaves the third component 0.
  position.parse("0.5 1,5 3");
  EXPECT_EQ(position.cast<Vector3<float>>(), (Vector3<float>{0.5f, 1, 0}));
  Any flag(false);
  flag.parse("true");
  EXPECT_TRUE(flag.cast<bool>());
  // Grouping would turn this into "10.000".
  EXPECT_EQ(FloatToText(10000.f), "10000");
  double time = 0;
  EXPECT_TRUE(TextToDouble("2.75", time));
  EXPECT_EQ(time, 2.75);
}

// cast() demands the exact held type, even if the text would convert. convertTo() prints the value
// and reads the text as the target type.
TEST(ScenetteAny, CastIsStrictWhileConvertToGoesThroughText) {
  Any text("1.5");
  EXPECT_EQ(text.type(), typeid(std::string));
  try {
    text.cast<float>();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad type");
  }
  float f = 0;
  text.convertTo(f);
  EXPECT_EQ(f, 1.5f);

  Any empty;
  EXPECT_EQ(empty.type(), typeid(void));
  try {
    empty.cast<int32_t>();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Null value");
  }
  f = 4;
  // With no value there is no text, so the target is not touched, and parse() below has no type to
  // read into.
  empty.convertTo(f);  // left as it was
  EXPECT_EQ(f, 4);
  std::string out = "kept";
  empty.toString(out);
  EXPECT_EQ(out, "kept");
  empty.parse("1");
  EXPECT_TRUE(empty.empty());

  float six[6] = {9, 9, 9, 9, 9, 9};
  // Follows the vector rule: four numbers are read and the last two elements become 0 instead of
  // keeping their 9.
  Any("1 2 3 4").convertTo(six);
  EXPECT_EQ(std::vector<float>(six, six + 6), (std::vector<float>{1, 2, 3, 4, 0, 0}));
  Vector3<float> v{9, 9, 9};
  Any(2.0f).convertTo(v);
  EXPECT_EQ(v, (Vector3<float>{2, 0, 0}));

  // as() returns its argument, or a default value, when the text cannot be read. Enumerations are
  // the exception, since an unknown word throws.
  EXPECT_TRUE(Any("true").as<bool>());
  EXPECT_FALSE(Any("yes").as<bool>());  // not a word: the fallback
  EXPECT_TRUE(Any("yes").as<bool>(true));
  // The whole text comes back here, whereas parsing into a string would stop at the first space.
  EXPECT_EQ(Any(Vector2<float>{1, 2}).as<std::string>(), "1 2");
  EXPECT_EQ(Any("42").as<uint32_t>(), 42u);
  EXPECT_EQ(Any("spot").as<LightType>(), LightType::Spot);
  EXPECT_EQ(Any(LightType::Directional).as<LightType>(), LightType::Directional);
  EXPECT_THROW(Any("lamp").as<LightType>(), Exception);
}

TEST(ScenetteAny, AssignKeepsOrReplacesTheTypeAndCopiesAreDeep) {
  Any value(1.0f);
  // The address shows whether assign() reused the storage: a value of the same type is written
  // into the existing object, while another type replaces it.
  const void* held = &value.cast<float>();
  value.assign(2.0f);
  EXPECT_EQ(&value.cast<float>(), held);  // overwritten in place
  value.assign("two");
  EXPECT_EQ(value.cast<std::string>(), "two");
  value.parse("3");  // parsing never changes the type
  EXPECT_EQ(value.cast<std::string>(), "3");

  Any copy(value);
  // Writing through the reference of the copy must not reach the original.
  copy.cast<std::string>() = "changed";
  EXPECT_EQ(value.cast<std::string>(), "3");
  EXPECT_NE(copy, value);
  copy = value;
  EXPECT_EQ(copy, value);
  // The type takes part in the comparison: both of these print as "1" and still differ.
  EXPECT_NE(Any(1.0f), Any(int32_t{1}));
  EXPECT_EQ(Any(), Any());
}

TEST(ScenetteAny, VectorPositionsAreChecked) {
  Vector2<bool> flags{true, false};
  EXPECT_FALSE(flags[1]);
  try {
    (void)flags[2];
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Out of bounds");
  }
  Vector4<float> q{1, 2, 3, 4};
  EXPECT_EQ(q[3], 4);
  EXPECT_THROW(q[4] = 0, Exception);
  const Vector3<float> p{};
  // The index -1 becomes the largest size_t and has to be refused like any other position past the
  // end.
  EXPECT_THROW((void)p[size_t(-1)], Exception);
}

// Media and particle codes are separate lists in which 4 stands for a word the list does not know.
// "stop" is 3 for media and 1 for particles, and "start" is known to particles only. An empty
// value or one that is not a string throws.
TEST(ScenetteAny, TrackKeyConversionsOfTheBindings) {
  struct Status {
    const char* word;
    int32_t media;
    int32_t particle;
  };
  for (Status s : {Status{"play", 0, 4}, Status{"loop", 1, 4}, Status{"pause", 2, 2},
                   Status{"stop", 3, 1}, Status{"start", 4, 0}, Status{"clear", 4, 3},
                   Status{"Play", 4, 4}, Status{"", 4, 4}}) {
    EXPECT_EQ(MediaStatusFromValue(Any(s.word)), s.media) << s.word;
    EXPECT_EQ(ParticleStatusFromValue(Any(s.word)), s.particle) << s.word;
  }
  EXPECT_THROW(MediaStatusFromValue(Any()), Exception);
  EXPECT_THROW(ParticleStatusFromValue(Any(1.0f)), Exception);

  float q[4];
  // The fourth number of the text moves to the front of the array and the other three follow in
  // order.
  OrientationFromValue(Any("0.1 0.2 0.3 0.9"), q);
  EXPECT_EQ(std::vector<float>(q, q + 4), (std::vector<float>{0.9f, 0.1f, 0.2f, 0.3f}));
  float c[4];
  // With 0 as the last argument the fourth element is set to 1 whatever the text says; with 1 the
  // 0 from the text is kept.
  Float4FromValue(Any("0.5 0.25 1 0"), c, 0);
  EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{0.5f, 0.25f, 1, 1}));
  Float4FromValue(Any("0.5 0.25 1 0"), c, 1);
  EXPECT_EQ(c[3], 0);
  float box[6];
  Float6FromValue(Any("-1 -2 -3 1 2"), box);
  EXPECT_EQ(std::vector<float>(box, box + 6), (std::vector<float>{-1, -2, -3, 1, 2, 0}));
}

}  // namespace
