/*
 * Checks that a name list numbers its names from 0 in the order added and upper-cases the text it
 * looks up.
 */
#include <gtest/gtest.h>

#include "core/Base/vuString.h"
#include "core/Configuration/vuEnumNames.h"

TEST(EnumNamesTest, IndicesFollowInsertionAndLookupsUpperCase) {
  vucEnumNames names;
  EXPECT_TRUE(names.Add("OFF"));
  EXPECT_TRUE(names.Add("ON"));
  EXPECT_TRUE(names.Add("lower"));
  // The refused duplicate takes no index: three names stay, and index 3 below has none.
  EXPECT_FALSE(names.Add("ON"));
  EXPECT_EQ(names.IndexOf("on"), 1);
  EXPECT_EQ(names.IndexOf("OFF"), 0);
  EXPECT_EQ(names.IndexOf("lower"), -1);  // stored as given, looked up upper-cased
  EXPECT_EQ(names.IndexOf(""), -1);
  EXPECT_STREQ(names.NameOf(2), "lower");
  EXPECT_EQ(names.NameOf(3), nullptr);
  EXPECT_EQ(names.NameOf(-1), nullptr);
}

TEST(EnumNamesTest, TakesThePixelFormatNames) {
  vucEnumNames names;
  AddPixelFormatNames(names);
  EXPECT_EQ(names.GetCount(), PixelFormatNameCount);
  // The lower-case request matches because the stored name is in upper case.
  EXPECT_EQ(names.IndexOf("rgb24"), 3);
  EXPECT_STREQ(names.NameOf(41), "YUV");
}
