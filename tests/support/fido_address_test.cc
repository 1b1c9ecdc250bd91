/*
 * Checks the two ways an address text is read, and how an address is written back.
 * ParseFidoAddress is lenient and gives some value for each text in its table, with zeros for
 * fields it cannot read. IsAddressWord is strict and only says whether a word may be used, so a
 * text can parse to numbers and still be refused.
 */
#include "support/fido_address.h"

#include <gtest/gtest.h>

namespace {

// The parser reports no error, so the expected fields are its whole result. A number too large for
// 16 bits keeps its low half: 70000 - 65536 = 4464.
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
    const support::FidoAddress a = support::ParseFidoAddress(c.text);
    EXPECT_EQ(a.zone, c.zone) << c.name;
    EXPECT_EQ(a.net, c.net) << c.name;
    EXPECT_EQ(a.node, c.node) << c.name;
    EXPECT_EQ(a.point, c.point) << c.name;
  }
}

// The flag alone decides whether the point is written: with true, a point of 0 still appears as
// ".0". Four fields of 65535 give the longest text, 23 characters.
TEST(FidoAddressTest, Format) {
  const support::FidoAddress a{2, 244, 1234, 5};
  EXPECT_EQ(support::FormatFidoAddress(a, false), "2:244/1234");
  EXPECT_EQ(support::FormatFidoAddress(a, true), "2:244/1234.5");
  EXPECT_EQ(support::FormatFidoAddress(support::FidoAddress{65535, 0, 0, 0}, true), "65535:0/0.0");
  EXPECT_EQ(support::FormatFidoAddress(support::FidoAddress{65535, 65535, 65535, 65535}, true),
            "65535:65535/65535.65535");
}

}  // namespace

// The address words a SEND line may carry; every other one is refused.
TEST(FidoAddressTest, AddressWordsGoodAndBad) {
  struct Case {
    const char* word;
    bool usable;
  };
  // An absent zone is accepted but an absent node is not, and a separator must be followed by its
  // field: "2:2/3." and "2:2/3@" are both refused. Signs and trailing blanks count as garbage, and
  // 65535 is the largest value a field takes.
  const Case cases[] = {
      {"", true},                   // a missing word is 0:0/0
      {"2:244/1234", true},
      {"2:244/1234.5", true},
      {"244/1234", true},           // no zone: zone 0
      {"2:2/1@fidonet", true},
      {"2:2/1.7@fidonet", true},
      {"65535:65535/65535.65535", true},
      {"2:2/x3", false},            // the lenient reading gives 2:2/0
      {"2:2/3x", false},
      {"2:2", false},               // no node
      {"2:2/", false},
      {"2", false},
      {":2/3", false},
      {"2:/3", false},
      {"2:2/3.", false},
      {"2:2/3.1.2", false},
      {"2:2/3@", false},
      {"65536:2/3", false},         // does not fit its field
      {"2:2/99999", false},
      {"-2:2/3", false},
      {"+2:2/3", false},
      {"2:2/3 ", false},
      {"NORMAL", false},
      {"2:2:2/3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::IsAddressWord(c.word), c.usable) << '"' << c.word << '"';
  }
}
