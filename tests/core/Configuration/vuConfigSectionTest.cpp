/*
 * Checks how configuration sections load, save, reset and take values, alone, nested and as lists.
 * A section moves its values through a binder, which is attached to one section at a time and may
 * be shared by several, and it hands the parser's cursor on to its children in turn. Much of what
 * is tested is the state left behind by a failure: where the cursor stands, whether a file exists,
 * which values survived and which save brackets were called.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/Configuration/vuConfigManager.h"
#include "core/Configuration/vuConfigSection.h"
#include "core/System/vuFile.h"
#include "tests/core/Configuration/vuConfigTestSection.h"
#include "tests/core/System/vuSystemTestSupport.h"

namespace {

using vuTest::SampleBinder;
using vuTest::SampleSection;

// A list section of "ITEM" children bound by the sample binder, with a plain
// "HEADER" child of its own.
struct ListSection : public vucConfigSection {
  explicit ListSection(vucConfigBinder* binder)
      : vucConfigSection("LIST", "ITEM"), binder(binder) {}
  // Called for the elements found while loading. A list section needs this override to get
  // children with the right name and binder; the base version makes sections that a list refuses.
  vucConfigSection* CreateElement() override { return new SampleSection("ITEM", binder); }
  // The cast is unchecked. It holds because CreateElement and the tests put nothing but
  // SampleSection objects into this list.
  SampleSection* Item(int i) const { return static_cast<SampleSection*>(GetChild(i)); }
  vucConfigBinder* binder;
};

// One plain child next to one list child, which covers both ways of matching elements. The two
// pointers are shortcuts to sections that the base class also holds as children.
struct GroupSection : public vucConfigSection {
  explicit GroupSection(vucConfigBinder* binder) : vucConfigSection("GROUP", "") {
    AddChild(header = new SampleSection("HEADER", binder));
    AddChild(list = new ListSection(binder));
  }
  SampleSection* header;
  ListSection* list;
};

// Adds nothing to the shared fixture, whose m_binder connects the sample sections to their values.
class ConfigSectionTest : public vuTest::ConfigFixture {};

// Fails to load, throws while saving, and counts its save brackets.
struct FaultySection : public vucConfigSection {
  FaultySection() : vucConfigSection("FAULTY", "") {}
  bool Load(vucXMLParser&) override { return false; }
  bool Save(vucXMLParser&) override { throw std::runtime_error("disk full"); }
  void BeginSave() override { ++begun; }
  void EndSave() override { ++ended; }
  int begun = 0, ended = 0;
};

TEST_F(ConfigSectionTest, AFailingChildLeavesTheCursorInsideAndAThrowingSaveGetsNoEndSave) {
  vucConfigSection parent("PARENT", "");
  // The pointer is kept after the section is handed to its parent, because the counters are read
  // from it later. It must not be used once the parent is gone.
  auto* faulty = new FaultySection;
  ASSERT_TRUE(parent.AddChild(faulty));
  vucXMLParser parser;
  ASSERT_TRUE(parser.ParseText("<ROOT><PARENT><FAULTY/></PARENT><NEXT/></ROOT>", "ROOT"));
  ASSERT_TRUE(parser.FindChild("PARENT"));
  // A successful load puts the cursor back where it was, but a failure returns at once from the
  // depth it reached. A caller that wanted to go on to NEXT would first have to step out of
  // PARENT.
  EXPECT_FALSE(parent.Load(parser));
  EXPECT_EQ(parser.GetCurrentElementName(), "PARENT");  // still inside PARENT
  EXPECT_EQ(parser.GetCurrentChildName(), "FAULTY");

  vuTest::ScratchDirectory dir;
  // The exception passes through SaveFile to the caller. BeginSave had already reached the child
  // by then, so a section cannot count on EndSave to undo what BeginSave set up.
  EXPECT_THROW(parent.SaveFile(dir.Path("parent.xml")), std::runtime_error);
  EXPECT_EQ(faulty->begun, 1);
  EXPECT_EQ(faulty->ended, 0);  // the save did not complete
  EXPECT_FALSE(FileExists(dir.Path("parent.xml")));
}

// Refuses to save by its result, and counts its save brackets.
struct RefusingSection : public vucConfigSection {
  RefusingSection() : vucConfigSection("REFUSING", "") {}
  bool Save(vucXMLParser&) override { return false; }
  void BeginSave() override { ++begun; }
  void EndSave() override { ++ended; }
  int begun = 0, ended = 0;
};

// A save refused by a section ends there: nothing written, no EndSave.
TEST_F(ConfigSectionTest, ARefusedSaveWritesNothingAndGetsNoEndSave) {
  vuTest::ScratchDirectory dir;
  RefusingSection alone;
  EXPECT_FALSE(alone.SaveFile(dir.Path("alone.xml")));
  EXPECT_EQ(alone.begun, 1);
  EXPECT_EQ(alone.ended, 0);
  EXPECT_FALSE(FileExists(dir.Path("alone.xml")));

  auto* registered = new RefusingSection;
  ASSERT_TRUE(g_ConfigManager->AddSection(registered));
  // Saving through the manager keeps the same rule as a section's own SaveFile: one refusal ends
  // the whole save, after BeginSave and before any file is written.
  EXPECT_FALSE(g_ConfigManager->SaveFile(dir.Path("all.xml"), "VU/MiradorRUD"));
  EXPECT_EQ(registered->begun, 1);
  EXPECT_EQ(registered->ended, 0);
  EXPECT_FALSE(FileExists(dir.Path("all.xml")));

  // A child that refuses leaves the cursor inside its parent's element.
  vucConfigSection parent("PARENT", "");
  ASSERT_TRUE(parent.AddChild(new RefusingSection));
  vucXMLParser parser;
  // Builds by hand the position that Save expects: the section's element already exists and is the
  // current child. The child's element is created before the child is asked to save, so after the
  // refusal REFUSING is present in the document and the cursor is on it.
  parser.NewDocument("ROOT");
  parser.AddChild("PARENT");
  EXPECT_FALSE(parent.Save(parser));
  EXPECT_EQ(parser.GetCurrentElementName(), "PARENT");
  EXPECT_EQ(parser.GetCurrentChildName(), "REFUSING");
}

TEST_F(ConfigSectionTest, ListSectionsRebuildTheirChildrenOnEveryLoad) {
  GroupSection group(&m_binder);
  // The second HEADER and the OTHER element between the items are there to be passed over: a plain
  // child takes the first element of its name, and a list takes only elements of its child name.
  const std::string text =
      "<ROOT><GROUP><HEADER><NUMBER>1</NUMBER></HEADER><HEADER><NUMBER>2</NUMBER></HEADER>"
      "<LIST><ITEM><LABEL>a</LABEL></ITEM><OTHER/><ITEM><NUMBER>9</NUMBER></ITEM></LIST>"
      "</GROUP></ROOT>";
  // The same group is loaded twice. If the children of the first pass stayed, the second would end
  // with four items instead of two.
  for (int pass = 0; pass < 2; ++pass) {
    vucXMLParser parser;
    ASSERT_TRUE(parser.ParseText(text, "ROOT"));
    ASSERT_TRUE(parser.FindChild("GROUP"));
    // Load works on an open parser and is called directly here, so the test itself resets the
    // values and announces the load first.
    group.Reset();
    group.BeginLoad();
    ASSERT_TRUE(group.Load(parser));
    EXPECT_EQ(parser.GetCurrentChildName(), "GROUP");  // cursor left as found
    ASSERT_EQ(group.list->GetChildCount(), 2);
  }
  EXPECT_EQ(group.header->number, 1);  // first of two elements
  EXPECT_EQ(group.list->Item(0)->label, "a");
  EXPECT_EQ(group.list->Item(0)->number, 7);  // each child starts from its defaults
  EXPECT_EQ(group.list->Item(1)->number, 9);
  // Lookup by name is for plain children, whose names are unique. Children of a list share one
  // name, so they are reached by index and the lookup answers null.
  EXPECT_EQ(group.FindChild("LIST"), group.list);
  EXPECT_EQ(group.list->FindChild("ITEM"), nullptr);

  // A reset treats the two kinds of children differently: the list loses its items, while the
  // header stays and returns to its default number, 7.
  group.Reset();
  EXPECT_EQ(group.list->GetChildCount(), 0);
  EXPECT_EQ(group.header->number, 7);
}

TEST_F(ConfigSectionTest, ChildrenAreRefusedByNameRules) {
  GroupSection group(&m_binder);
  // A refused section stays with the caller, which is why objects on the stack can be used here.
  // Those that are accepted below are allocated with new.
  SampleSection sameName("HEADER", &m_binder);
  EXPECT_FALSE(group.AddChild(&sameName));
  SampleSection wrongElement("ENTRY", &m_binder);
  EXPECT_FALSE(group.list->AddChild(&wrongElement));
  EXPECT_TRUE(group.list->AddChild(new SampleSection("ITEM", &m_binder)));
  EXPECT_TRUE(group.list->AddChild(new SampleSection("ITEM", &m_binder)));
  // Removing index 0 leaves one child, which is now index 0, so index 1 no longer exists and the
  // next call is refused.
  EXPECT_TRUE(group.list->RemoveChild(0));
  EXPECT_FALSE(group.list->RemoveChild(1));
  EXPECT_EQ(group.list->GetChildCount(), 1);

  // The base element maker copies the section's own names, which a list
  // section refuses as a child: its elements do not load.
  vucConfigSection generic("ROWS", "ROW");
  // A section that has not been added to a parent belongs to the caller of CreateElement.
  std::unique_ptr<vucConfigSection> row(generic.CreateElement());
  EXPECT_EQ(row->GetName(), "ROWS");
  EXPECT_EQ(row->GetChildElementName(), "ROW");
  vucXMLParser parser;
  ASSERT_TRUE(parser.ParseText("<ROOT><ROWS><ROW/></ROWS></ROOT>", "ROOT"));
  ASSERT_TRUE(parser.FindChild("ROWS"));
  EXPECT_FALSE(generic.Load(parser));
  EXPECT_EQ(generic.GetChildCount(), 0);
  ASSERT_TRUE(parser.ParseText("<ROOT><ROWS/></ROOT>", "ROOT"));  // no element: nothing made
  ASSERT_TRUE(parser.FindChild("ROWS"));
  EXPECT_TRUE(generic.Load(parser));
}

TEST_F(ConfigSectionTest, SaveFileThenLoadFileRestoresValuesAndListChildren) {
  vuTest::ScratchDirectory dir;
  const std::string path = dir.Path("group.xml");
  GroupSection saved(&m_binder);
  saved.header->label = "head";
  saved.list->AddChild(new SampleSection("ITEM", &m_binder));
  saved.list->AddChild(new SampleSection("ITEM", &m_binder));
  // Changing one array element of the second item alone shows that both the order of the items and
  // the array index survive the round trip.
  saved.list->Item(1)->sizes[2] = 22;
  ASSERT_TRUE(saved.SaveFile(path));

  GroupSection loaded(&m_binder);
  // A value that the saved group does not have. It must be gone after loading, when the number is
  // back at 7.
  loaded.header->number = 50;
  ASSERT_TRUE(loaded.LoadFile(path));
  EXPECT_EQ(loaded.header->label, "head");
  EXPECT_EQ(loaded.header->number, 7);
  ASSERT_EQ(loaded.list->GetChildCount(), 2);
  EXPECT_EQ(loaded.list->Item(1)->sizes[2], 22);
  EXPECT_EQ(loaded.header->endLoads, 1);
  EXPECT_TRUE(loaded.IsLoaded());
}

TEST_F(ConfigSectionTest, SaveFileNestsTheSectionInARootOfItsNameValuesBeforeChildren) {
  // Sections carrying only the base binder's COMMENTS key.
  vucConfigBinder comments;
  // The binder is set first because the defaults are applied through it, and the comment comes
  // last so that the defaults cannot replace it. The sections keep using the binder, so it is
  // declared before them and outlives them.
  auto make = [&comments](const char* name, const char* element, const char* comment) {
    vucConfigSection* section = new vucConfigSection(name, element);
    section->SetBinder(&comments);
    section->ApplyDefaults();
    section->GetComment() = comment;
    return section;
  };
  std::unique_ptr<vucConfigSection> parent(make("PARENT", "", "top"));
  // Kept as a plain pointer so that rows can be added after it has been handed to parent, which is
  // the only one of these sections held by a unique_ptr.
  vucConfigSection* rows = make("ROWS", "ROW", "");
  parent->AddChild(make("CHILD", "", ""));
  parent->AddChild(rows);
  rows->AddChild(make("ROW", "", "r1"));
  rows->AddChild(make("ROW", "", "r2"));

  vuTest::ScratchDirectory dir;
  ASSERT_TRUE(parent->SaveFile(dir.Path("parent.xml")));
  // Binary mode keeps the line ends as they are in the file, since the comparison below covers
  // every byte.
  std::ifstream in(dir.Path("parent.xml"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // PARENT appears twice: the outer one is the document's root, the inner one the section. Empty
  // comments are written as empty elements, children follow in the order they were added, and each
  // level is indented by four spaces.
  EXPECT_EQ(text.str(),
            "<?xml version=\"1.0\" standalone=\"yes\" ?>\n"
            "<PARENT>\n"
            "    <PARENT>\n"
            "        <COMMENTS>top</COMMENTS>\n"
            "        <CHILD>\n"
            "            <COMMENTS></COMMENTS>\n"
            "        </CHILD>\n"
            "        <ROWS>\n"
            "            <COMMENTS></COMMENTS>\n"
            "            <ROW>\n"
            "                <COMMENTS>r1</COMMENTS>\n"
            "            </ROW>\n"
            "            <ROW>\n"
            "                <COMMENTS>r2</COMMENTS>\n"
            "            </ROW>\n"
            "        </ROWS>\n"
            "    </PARENT>\n"
            "</PARENT>\n");
}

TEST_F(ConfigSectionTest, LoadFileNeedsTheElementBelowARootOfItsName) {
  vuTest::ScratchDirectory dir;
  dir.WriteFile("bare.xml", "<SAMPLE><NUMBER>1</NUMBER></SAMPLE>");
  // The section may lie at any of the depths tried here: in this text it is two levels below a
  // root of another name. In the first text SAMPLE is the root itself, and that is not found.
  dir.WriteFile("nested.xml", "<ANY><DEEPER><SAMPLE><NUMBER>2</NUMBER></SAMPLE></DEEPER></ANY>");
  dir.WriteFile("broken.xml", "<ANY><SAMPLE><NUMBER>3</NUMBER></SAMPLE>");
  SampleSection section("SAMPLE", &m_binder);
  section.number = 40;
  EXPECT_FALSE(section.LoadFile(dir.Path("bare.xml")));
  EXPECT_EQ(section.number, 40);  // not reset
  EXPECT_TRUE(section.LoadFile(dir.Path("nested.xml")));
  EXPECT_EQ(section.number, 2);
  // The SAMPLE element is complete, but the root is never closed, so the text fails to parse and
  // the number stays 2 instead of becoming 3.
  EXPECT_FALSE(section.LoadFile(dir.Path("broken.xml")));
  EXPECT_FALSE(section.LoadFile(dir.Path("missing.xml")));
  EXPECT_FALSE(section.LoadFile(dir.Path("nested.txt")));
  EXPECT_EQ(section.number, 2);
}

TEST_F(ConfigSectionTest, OpenFileReadsOneRecordAtATime) {
  vuTest::ScratchDirectory dir;
  dir.WriteFile("records.xml",
                "<SAMPLE><SAMPLE><NUMBER>1</NUMBER></SAMPLE><SAMPLE><NUMBER>2</NUMBER></SAMPLE>"
                "<OTHER/><SAMPLE><LABEL>third</LABEL></SAMPLE></SAMPLE>");
  SampleSection section("SAMPLE", &m_binder);
  // Opening the file already reads the first record, so a loop over the records must use the
  // section before it calls ReadNext.
  ASSERT_TRUE(section.OpenFile(dir.Path("records.xml")));
  EXPECT_EQ(section.number, 1);
  ASSERT_TRUE(section.ReadNext());
  EXPECT_EQ(section.number, 2);
  ASSERT_TRUE(section.ReadNext());
  // The third record has no NUMBER, and the section shows the default 7 rather than the 2 of the
  // record before, so values do not carry over. OTHER was skipped on the way.
  EXPECT_EQ(section.number, 7);
  EXPECT_EQ(section.label, "third");
  EXPECT_FALSE(section.ReadNext());
  EXPECT_FALSE(section.ReadNext());
}

TEST_F(ConfigSectionTest, SetValuesAnswersTrueWhenAPairIsRefused) {
  SampleSection section("SAMPLE", &m_binder);
  // Names and values alternate, separated by semicolons. A refused pair does not undo the others:
  // NUMBER is 5 although BOGUS makes the call answer true.
  EXPECT_TRUE(section.SetValues("NUMBER;5;BOGUS;1"));
  EXPECT_EQ(section.number, 5);
  EXPECT_FALSE(section.SetValues("number;6;LABEL;two words;MODE;auto"));
  EXPECT_EQ(section.number, 6);
  EXPECT_EQ(section.label, "two words");
  EXPECT_EQ(section.mode, 2);
  EXPECT_TRUE(section.SetValues(""));        // one call with an empty name
  EXPECT_FALSE(section.SetValues("LABEL"));  // a missing value is an empty one
  EXPECT_EQ(section.label, "");
  // Without a binder there is nothing to take the pair, so it counts as refused.
  vucConfigSection noBinder("NONE", "");
  EXPECT_TRUE(noBinder.SetValues("NUMBER;1"));
}

// A binder that refuses sections of another kind: the section asking stays
// untouched, and so does the section it was bound to last.
TEST_F(ConfigSectionTest, ASectionItsBinderRefusesMovesNoValues) {
  struct KindBinder : public SampleBinder {
    bool Bind(vucConfigSection* section) override {
      // The cast gives null for a plain section, and the base Bind is then not reached. The binder
      // therefore remains attached to the last section it accepted, where a careless operation
      // would put its values.
      return dynamic_cast<SampleSection*>(section) && SampleBinder::Bind(section);
    }
  } binder;
  // Both sections share one binder. This one is accepted and serves as the witness for values that
  // go astray.
  SampleSection bound("SAMPLE", &binder);
  vucConfigSection other("OTHER", "");
  other.SetBinder(&binder);

  vucXMLParser document;
  // The values differ from the 5 and "kept" given to the bound section, so a load into the wrong
  // section would show.
  ASSERT_TRUE(document.ParseText("<R><OTHER><NUMBER>99</NUMBER><LABEL>x</LABEL></OTHER></R>", "R"));
  struct Case {
    const char* what;
    std::function<bool()> run;  ///< the operation's answer
    // Reset and ApplyDefaults return nothing, so their rows supply a fixed true after the comma;
    // what counts for them is that the bound section is unchanged.
    bool answer;
  } cases[] = {
      {"Load", [&] { return document.FindChild("OTHER") && other.Load(document); }, false},
      {"Save",
       [&] {
         // A fresh document with the cursor on an OTHER element, so the refused binding is the
         // reason for the failure and not a missing place to write.
         vucXMLParser out;
         out.NewDocument("R");
         out.AddChild("OTHER");
         return other.Save(out);
       },
       false},
      {"Reset", [&] { return other.Reset(), true; }, true},
      {"ApplyDefaults", [&] { return other.ApplyDefaults(), true; }, true},
      {"SetValues", [&] { return other.SetValues("NUMBER;99"); }, true},  // refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Repeated for each case because it does two things: it restores the known values and makes
    // this section the one the binder was attached to last.
    ASSERT_FALSE(bound.SetValues("NUMBER;5;LABEL;kept"));  // all taken
    EXPECT_EQ(c.run(), c.answer);
    EXPECT_EQ(bound.number, 5);
    EXPECT_EQ(bound.label, "kept");
  }
}

}  // namespace
