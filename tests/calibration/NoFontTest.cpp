// Its own executable: the face is opened once per process, so a machine without fonts can only be
// shown to a process that has not drawn text yet.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/Error.h"
#include "common/TextStamp.h"
#include "tests/support/TestData.h"

using namespace vyrn;

TEST(StampText, WithoutAnyFontFailsWithAMessageAndDrawsNothing) {
  const auto dir = test::ScratchDir("nofont");
  test::WriteFileBytes(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  ASSERT_EQ(setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1), 0);
  Picture p(40, 40);
  const Picture before = p;
  for (int attempt = 0; attempt < 2; ++attempt) {  // a failed opening is retried, not remembered
    try {
      StampText(p, 2, 2, "Vyrn", 24);
      FAIL() << "text drawn without a font";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "No font found for drawing text");
    }
  }
  EXPECT_TRUE(p == before);
}
