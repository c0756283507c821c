#include <gtest/gtest.h>

#include "core/Base/vuException.h"
#include "core/Configuration/vuXMLParser.h"
#include "core/Error/vuFailureCause.h"

#include <tinyxml.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "vuConsoleCapture.h"
#include "vuLogCapture.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

TEST(XMLParserTest, StringToIntReadsLikeAStream) {
  const struct {
    const char* text;
    bool strict;
    bool result;
    int value;  // 77 = unchanged
  } cases[] = {
      {"12", false, true, 12},
      {"12", true, true, 12},
      {"12 ", false, true, 12},
      {"12 ", true, false, 12},
      {"12a", false, true, 12},
      {"12a", true, false, 12},
      {"  -3", true, true, -3},
      {"+4", true, true, 4},
      {"abc", false, false, 77},
      {"", false, false, 77},
      {"-", false, false, 77},
      {"0x10", false, true, 0},
      {"99999999999", false, false, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int value = 77;
    EXPECT_EQ(StringToInt(c.text, value, c.strict), c.result);
    EXPECT_EQ(value, c.value);
  }
  int value = 77;
  EXPECT_FALSE(StringToInt(nullptr, value, false));
}

TEST(XMLParserTest, GetValueMatchesIndexAttributesStrictly) {
  vucXMLParser parser;
  ASSERT_TRUE(
      parser.ParseText("<R><S><V index=\"2\">two</V><V index=\"0\">zero</V><V index=\"1 \">one</V>"
                       "<V index=\"1\">uno</V><E></E><F/><G><H/></G></S></R>",
                       "R"));
  ASSERT_TRUE(parser.FindChild("S"));
  EXPECT_STREQ(parser.GetValue("V", -1), "two");
  EXPECT_STREQ(parser.GetValue("V", 2), "two");
  EXPECT_STREQ(parser.GetValue("V", 0), "zero");
  EXPECT_STREQ(parser.GetValue("V", 1), "uno");  // "1 " is not an integer
  EXPECT_EQ(parser.GetValue("V", 3), nullptr);
  EXPECT_EQ(parser.GetValue("E", -1), nullptr);
  EXPECT_EQ(parser.GetValue("F", -1), nullptr);
  EXPECT_EQ(parser.GetValue("G", -1), nullptr);
  EXPECT_EQ(parser.GetValue("MISSING", -1), nullptr);
}

TEST(XMLParserTest, CursorWalksDownAndBack) {
  vucXMLParser parser;
  const std::string text = "<A><B><C><D>deep</D></C></B><B2/></A>";
  ASSERT_TRUE(parser.ParseText(text, ""));  // the document is the root
  EXPECT_EQ(parser.GetCurrentElementName(), "");
  ASSERT_TRUE(parser.FindChild("A"));

  parser.Enter();
  EXPECT_EQ(parser.GetCurrentElementName(), "A");
  ASSERT_TRUE(parser.FindChild("B"));
  EXPECT_FALSE(parser.FindDescendant("NOWHERE"));
  EXPECT_EQ(parser.GetCurrentElementName(), "A");
  EXPECT_FALSE(parser.HasCurrentChild());  // the failed search leaves no child
  ASSERT_TRUE(parser.FindDescendant("D"));
  EXPECT_EQ(parser.GetCurrentElementName(), "C");
  EXPECT_EQ(parser.GetCurrentChildName(), "D");
  ASSERT_TRUE(parser.FindDescendant("D"));  // again from the parent: the same one
  EXPECT_EQ(parser.GetCurrentChildName(), "D");

  parser.Leave();
  EXPECT_EQ(parser.GetCurrentElementName(), "B");
  EXPECT_EQ(parser.GetCurrentChildName(), "C");
  parser.Leave();
  parser.Leave();
  EXPECT_EQ(parser.GetCurrentChildName(), "A");
  parser.Leave();  // at the document: stays
  EXPECT_EQ(parser.GetCurrentChildName(), "A");

  // Entering without a current child keeps the cursor where it is.
  parser.Enter();
  ASSERT_FALSE(parser.FindChild("NOWHERE"));
  parser.Enter();
  EXPECT_EQ(parser.GetCurrentElementName(), "A");
  EXPECT_TRUE(parser.FindChild("B2"));
  parser.Leave();
  parser.Leave();

  EXPECT_FALSE(parser.ParseText(text, "A/X"));
  EXPECT_FALSE(parser.HasParseError());
  EXPECT_TRUE(parser.ParseText(text, "/A//B/"));
  EXPECT_EQ(parser.GetCurrentElementName(), "B");
}

TEST(XMLParserTest, NewDocumentPrintsWithFourBlankIndentation) {
  vucXMLParser parser;
  parser.NewDocument("ROOT/INNER");
  parser.AddChild("SECTION");
  parser.AddValue("KEY", "a < b", -1);
  parser.AddValue("LIST", "x", 1);
  parser.AddValue("EMPTY", "", -1);
  std::string text;
  ASSERT_TRUE(parser.Print(text));
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
            "<ROOT>\n"
            "    <INNER>\n"
            "        <SECTION>\n"
            "            <KEY>a &lt; b</KEY>\n"
            "            <LIST index=\"1\">x</LIST>\n"
            "            <EMPTY></EMPTY>\n"
            "        </SECTION>\n"
            "    </INNER>\n"
            "</ROOT>\n");
  ASSERT_TRUE(parser.ParseText(text, "ROOT/INNER"));
  ASSERT_TRUE(parser.FindChild("SECTION"));
  EXPECT_STREQ(parser.GetValue("KEY", -1), "a < b");
  EXPECT_EQ(parser.GetValue("EMPTY", -1), nullptr);
}

TEST(XMLParserTest, TextEndingInsideAUtf8SequenceIsMalformed) {
  // Each text stops inside a UTF-8 sequence; the bytes left in the string's
  // buffer past its end would complete the document if they were read.
  const struct {
    const char* visible;
    const char* hidden;
  } cases[] = {
      {"<R>\xd1", "x</R>"},
      {"<R>\xe1\x80", "x</R>"},
      {"<R v='\xf1", "xyz'/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visible);
    std::string text = std::string(c.visible) + '\0' + c.hidden;
    text.resize(std::string(c.visible).size());
    vucXMLParser parser;
    EXPECT_FALSE(parser.ParseText(text, "R"));
    EXPECT_TRUE(parser.HasParseError());
  }
  vucXMLParser parser;
  ASSERT_TRUE(parser.ParseText("<R><S><K>caf\xc3\xa9</K></S></R>", "R"));
  ASSERT_TRUE(parser.FindChild("S"));
  EXPECT_STREQ(parser.GetValue("K", -1), "caf\xc3\xa9");
}

// The encoding is left to TinyXML's detection: a Latin-1 text without
// declaration reads byte by byte, a byte-order mark or a UTF-8 declaration
// makes it UTF-8.
TEST(XMLParserTest, TextEncodingIsDetected) {
  vucXMLParser parser;
  ASSERT_TRUE(parser.ParseText("<R><S><K>caf\xe9</K><L>x</L></S></R>", "R"));
  ASSERT_TRUE(parser.FindChild("S"));
  EXPECT_STREQ(parser.GetValue("K", -1), "caf\xe9");
  EXPECT_STREQ(parser.GetValue("L", -1), "x");
  ASSERT_TRUE(parser.ParseText("\xEF\xBB\xBF<R><S><K>caf\xc3\xa9</K></S></R>", "R"));
  ASSERT_TRUE(parser.FindChild("S"));
  EXPECT_STREQ(parser.GetValue("K", -1), "caf\xc3\xa9");
  ASSERT_TRUE(parser.ParseText("<?xml version=\"1.0\"?><R><S><K>caf\xc3\xa9</K></S></R>", "R"));
  ASSERT_TRUE(parser.FindChild("S"));
  EXPECT_STREQ(parser.GetValue("K", -1), "caf\xc3\xa9");
}

TEST(XMLParserTest, FilesKeepTheirPathOnlyOnSuccess) {
  vuTest::ScratchDirectory dir;
  vucXMLParser parser;
  std::string text = "kept";
  EXPECT_FALSE(parser.LoadFile(dir.Path("missing.xml"), text, ""));
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(parser.GetFilePath(), "");
  ASSERT_TRUE(parser.SaveFile(dir.Path("out.xml"), "<A/>\n", ""));
  EXPECT_EQ(parser.GetFilePath(), dir.Path("out.xml"));
  ASSERT_TRUE(parser.LoadFile(dir.Path("out.xml"), text, ""));
  EXPECT_EQ(text, "<A/>\n");
  EXPECT_FALSE(parser.SaveFile(dir.Path("no/such/folder/out.xml"), "x", ""));
  EXPECT_EQ(parser.GetFilePath(), "");
}

class XMLReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_parser.ParseText(
        "<CONF><APP><RATE>2.5</RATE><COUNT>12x</COUNT><NAME>lounge</NAME><EMPTY></EMPTY>"
        "<ON>True</ON><OFF>FALSE</OFF><BAD>yes</BAD><SIZE>4000000000</SIZE>"
        "<ANIM>a</ANIM><ANIM>b</ANIM></APP></CONF>",
        "CONF"));
    ASSERT_TRUE(m_parser.FindChild("APP"));
    SetApplicationConfigParser(&m_parser);
  }
  void TearDown() override { SetApplicationConfigParser(nullptr); }
  vucXMLParser m_parser;
};

TEST_F(XMLReadersTest, TypedReadersConvertOrKeepTheCallersDefault) {
  double rate = 0;
  long count = 0;
  std::string name = "default";
  bool on = false, off = true;
  unsigned long size = 0;
  ReadXmlDouble(m_parser, "RATE", &rate);
  ReadXmlLong(m_parser, "COUNT", &count);
  ReadXmlString(m_parser, "NAME", &name);
  ReadXmlBool(m_parser, "ON", &on);
  ReadXmlBool(m_parser, "OFF", &off);
  ReadXmlUnsigned("SIZE", &size);
  EXPECT_DOUBLE_EQ(rate, 2.5);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(name, "lounge");
  EXPECT_TRUE(on);
  EXPECT_FALSE(off);
  EXPECT_EQ(size, 4000000000ul);

  // Missing or empty values: the notice on standard output at every read.
  {
    vuConsoleCapture console;
    ReadXmlString(m_parser, "EMPTY", &name);
    ReadXmlDouble(m_parser, "MISSING", &rate);
    ReadXmlDouble(m_parser, "MISSING", &rate);
    EXPECT_EQ(console.Out(),
              "\tValue \"EMPTY\" isn't defined.\n"
              "\tValue \"MISSING\" isn't defined.\n"
              "\tValue \"MISSING\" isn't defined.\n");
    EXPECT_EQ(console.Error(), "");
  }
  EXPECT_EQ(name, "lounge");
  EXPECT_DOUBLE_EQ(rate, 2.5);

  try {
    ReadXmlBool(m_parser, "BAD", &on);
    FAIL() << "no exception";
  } catch (const vucException& e) {
    EXPECT_STREQ(e.what(), "\tValue \"YES\" isn't valid.");
  }
}

TEST_F(XMLReadersTest, NextValueWalksTheApplicationParser) {
  EXPECT_STREQ(vucXMLParser::GetNextValue("ANIM"), "a");
  EXPECT_STREQ(vucXMLParser::GetNextValue("ANIM"), "b");
  EXPECT_EQ(vucXMLParser::GetNextValue("ANIM"), nullptr);
  EXPECT_STREQ(vucXMLParser::GetNextValue("ANIM"), "a");  // starts again
  m_parser.GetValue("RATE", -1);                          // resets the position
  EXPECT_STREQ(vucXMLParser::GetNextValue("ANIM"), "a");
  SetApplicationConfigParser(nullptr);
  EXPECT_EQ(vucXMLParser::GetNextValue("ANIM"), nullptr);
}

}  // namespace

namespace {

// Nesting of the tree TinyXML built, walked without recursion.
int TreeDepth(const TiXmlNode& root) {
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
      deepest = std::max(deepest, depth + 1);
      pending.emplace_back(e, depth + 1);
    }
  }
  return deepest;
}

std::string Nested(int levels, const std::string& open = "<a>", const std::string& close = "</a>") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// Each line shows a way a byte scan would read fewer levels than TinyXML
// builds: the bound must never be below TinyXML's own tree.
TEST(XMLParserDepthTest, BoundIsNeverBelowTheTreeTinyXMLBuilds) {
  struct Case {
    const char* unit;  // repeated 200 times
    int depth;         // TinyXML's depth after them
  };
  const Case cases[] = {
      {"<a>", 200},
      {"<a><b/>t<!-- </a> --><![CDATA[</a>]]>", 201},  // <b/> a level below the last <a>
      {"<a x=\"</a>\" y='/>'>", 200},
      {"<a>\xF0</a>", 200},             // a lead byte swallows the end tag
      {"<a x=\"\xC3\" ></a>\">", 200},  // ... and the closing quote
      {"<a><?xml version=\"</a>\"?>", 200},
      {"<a><?XML encoding='</a>'?>", 200},
      {"<a><?xml other=\"><b>", 400},      // other values are not quoted
      {"<a><!DOCTYPE x \"</a>\">", 200},  // unknown tags end at the first '>'
      {"<a><1 \"><b>", 400},
      {"<a><!--></a>-->", 200},  // a comment ends after its start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    std::string text = "</x></x>";  // end tags outside any element change nothing
    for (int i = 0; i < 200; ++i) text += c.unit;
    TiXmlDocument document;
    ASSERT_TRUE(ParseXmlDocument(document, text));
    EXPECT_EQ(TreeDepth(document), c.depth);
    EXPECT_EQ(XmlElementDepth(text), c.depth);
  }

  // Random texts of the same pieces, TinyXML as the oracle.
  const char* pieces[] = {"<a>",  "</a>", "<b/>", "</b>", "<!--",      "-->", "<![CDATA[",
                          "]]>",  "<?xml version=\"", "<?xml x=\"",    "\"",   "'",  "?>",
                          "<1 ",  "\xF0", "\xC3", "\xE2", ">",         "<",    " ",  "t",
                          "<!x ", "<a b=\"", "<a b='", "<a b=", "/>", "&#x3c;", "<?x "};
  std::mt19937 random(61);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    for (int i = 0; i < 80; ++i) text += pieces[pick(random)];
    TiXmlDocument document;
    ASSERT_TRUE(ParseXmlDocument(document, text));
    ASSERT_GE(XmlElementDepth(text), TreeDepth(document)) << text;
  }
}

// With the encoding left to TinyXML's detection, bytes are characters of
// their own until a byte-order mark or a declaration naming UTF-8 says
// otherwise: the bound follows TinyXML there too.
TEST(XMLParserDepthTest, DetectedEncodingBoundIsNeverBelowTheTreeTinyXMLBuilds) {
  struct Case {
    const char* prefix;
    const char* unit;  // repeated 200 times
    int depth;
  };
  const Case cases[] = {
      {"", "<a x=\"\xC3\" ></a>\">", 1},  // one byte each: the quote closes, the end tag ends
      {"<?xml version=\"1.0\"?>", "<a x=\"\xC3\" ></a>\">", 200},  // UTF-8: as without detection
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<a>\xF0</a>", 0},
      {"\xEF\xBB\xBF", "<a>\xF0</a>", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + c.unit);
    std::string text = c.prefix;
    for (int i = 0; i < 200; ++i) text += c.unit;
    TiXmlDocument document;
    ASSERT_TRUE(ParseXmlDocument(document, text, kXmlMaxElementDepth, true));
    if (c.depth > 0) {
      EXPECT_EQ(TreeDepth(document), c.depth);
    }
    EXPECT_GE(XmlElementDepthDetected(text), TreeDepth(document));
  }

  const char* pieces[] = {"<a>",  "</a>", "<b/>", "</b>", "<!--", "-->", "<![CDATA[", "]]>",
                          "<?xml version=\"1.0\"?>", "<?xml encoding='latin1'?>",
                          "<?xml encoding=\"UTF-8\"?>", "<?xml x=\"", "\"", "'", "?>",
                          "<1 ", "\xF0", "\xC3", "\xE2", "\xE9", ">", "<", " ", "t",
                          "<a b=\"", "<a b='", "/>", "&#233;"};
  std::mt19937 random(62);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  for (int n = 0; n < 3000; ++n) {
    std::string text = n % 3 == 0 ? "\xEF\xBB\xBF" : "";
    for (int i = 0; i < 80; ++i) text += pieces[pick(random)];
    TiXmlDocument document;
    ASSERT_TRUE(ParseXmlDocument(document, text, kXmlMaxElementDepth, true));
    ASSERT_GE(XmlElementDepthDetected(text), TreeDepth(document)) << text;
  }
  // The limit given is the one applied.
  TiXmlDocument document;
  EXPECT_TRUE(ParseXmlDocument(document, Nested(600), 600, true));
  EXPECT_FALSE(ParseXmlDocument(document, Nested(601), 600, true));
}

// The parse error is the failure cause, kept for the failure reporter: no
// line of its own, neither in the log nor on standard error.
TEST(XMLParserDepthTest, DeeperDocumentsAreRefusedWithTheirName) {
  vucXMLParser parser;
  EXPECT_TRUE(parser.ParseText(Nested(kXmlMaxElementDepth), "a", "limit.xml"));
  vuLogCapture log;
  vuConsoleCapture console;
  const struct {
    std::string text;
    const char* source;
    std::string cause;
  } cases[] = {
      {Nested(kXmlMaxElementDepth + 1), "over.xml",
       "XML error in over.xml : elements nested deeper than 512 levels"},
      {Nested(100000), "deep.xml", "XML error in deep.xml : elements nested deeper"},
      {"<a>" + Nested(100000, "<b x='1'>\xC3\xA9", "</b>") + "</a>", "",
       "XML error in configuration text : elements nested deeper"},
      {"<a><b></a>", "mismatched.xml", "XML error in mismatched.xml line 1 column "},
  };
  for (const auto& c : cases) {
    ClearFailureCause();
    EXPECT_FALSE(parser.ParseText(c.text, "a", c.source)) << c.cause;
    EXPECT_TRUE(parser.HasParseError());
    EXPECT_EQ(FailureCause().rfind(c.cause, 0), 0u) << FailureCause();
    EXPECT_EQ(parser.GetParseErrorText(), FailureCause());
  }
  ClearFailureCause();
  EXPECT_FALSE(log.Contains("XML error")) << log.Text();
  EXPECT_EQ(console.Error(), "");
}

}  // namespace
