#include "support/fido_address.h"

#include <gtest/gtest.h>

namespace {

TEST(FidoAddressTest, ParseTable) {
  const struct {
    const char* name;
    const char* text;
    uint16_t zone, net, node, point;
  } cases[] = {
      {"full with point", "2:244/1234.5", 2, 244, 1234, 5},
      {"no zone", "244/1234", 0, 244, 1234, 0},
      {"domain ignored", "2:244/1234@net", 2, 244, 1234, 0},
      {"point and domain", "2:244/1234.5@fidonet", 2, 244, 1234, 5},
      {"empty", "", 0, 0, 0, 0},
      {"node only", "1234", 0, 0, 1234, 0},
      {"no slash: the rest is the node", "2:244", 2, 0, 244, 0},
      {"16 bits kept", "70000:1/1", 4464, 1, 1, 0},
      {"garbage fields are 0", "x:y/z.w", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const FidoAddress a = ParseFidoAddress(c.text);
    EXPECT_EQ(a.zone, c.zone) << c.name;
    EXPECT_EQ(a.net, c.net) << c.name;
    EXPECT_EQ(a.node, c.node) << c.name;
    EXPECT_EQ(a.point, c.point) << c.name;
  }
}

TEST(FidoAddressTest, Format) {
  const FidoAddress a{2, 244, 1234, 5};
  EXPECT_EQ(FormatFidoAddress(a, false), "2:244/1234");
  EXPECT_EQ(FormatFidoAddress(a, true), "2:244/1234.5");
  EXPECT_EQ(FormatFidoAddress(FidoAddress{65535, 0, 0, 0}, true), "65535:0/0.0");
  EXPECT_EQ(FormatFidoAddress(FidoAddress{65535, 65535, 65535, 65535}, true),
            "65535:65535/65535.65535");
}

}  // namespace
