#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ComPort.h"

namespace {

struct TerminatorCase {
  const char* Text;
  TByteString Bytes;  // what FTerminator holds afterwards, read back in hash notation
  const char* Error;  // nullptr when the text is accepted
};

const char* const kIllegal =
    "Illegal terminator string.\rformat : #<asciicode>#<asciicode>#<...>\rexample: #13#10";
const char* const kEmpty = "Terminator string cannot be empty!";

// The text as written, quoted: what a failure names.
void PrintTo(const TerminatorCase& Case, std::ostream* Out) {
  *Out << '"' << Case.Text << '"';
}

// A test name holds letters, digits and "_" only: "#13#10" is Hash13Hash10, "" is Empty.
std::string CaseName(const testing::TestParamInfo<TerminatorCase>& Info) {
  std::string name;
  for (const char c : std::string_view(Info.param.Text)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (c == '#') {
      name += "Hash";
    } else if (c == '+') {
      name += "Plus";
    } else if (c == '-') {
      name += "Minus";
    } else if (c == ' ') {
      name += "Space";
    } else {
      name += "_" + std::to_string(static_cast<unsigned char>(c)) + "_";
    }
  }
  return name.empty() ? "Empty" : name;
}

class TerminatorWrite : public testing::TestWithParam<TerminatorCase> {};

TEST_P(TerminatorWrite, SetsBytesOrRaises) {
  const TerminatorCase& c = GetParam();
  TComPort port;
  port.SetTerminator("#65");  // something other than the default, to see what the write leaves
  if (c.Error == nullptr) {
    port.SetTerminator(c.Text);
  } else {
    try {
      port.SetTerminator(c.Text);
      FAIL() << "no EComError for " << c.Text;
    } catch (const EComError& error) {
      EXPECT_STREQ(error.what(), c.Error);
    }
  }
  EXPECT_EQ(port.Terminator(), c.Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Notation, TerminatorWrite,
    testing::Values(TerminatorCase{"#13#10", "#13#10", nullptr},
                    TerminatorCase{"#65#66", "#65#66", nullptr},
                    TerminatorCase{"#13#", "#13", nullptr},  // trailing hash adds nothing
                    TerminatorCase{"#300", "#44", nullptr},  // low 8 bits
                    TerminatorCase{"#-1", "#255", nullptr},
                    TerminatorCase{"#0", "#0", nullptr},          // NUL is a byte like any other
                    TerminatorCase{"x13#10", "#13#10", nullptr},  // first character always dropped
                    TerminatorCase{"#+7", "#7", nullptr}, TerminatorCase{"", "#65", kEmpty},
                    TerminatorCase{"#", "#65", kEmpty}, TerminatorCase{"#x", "#65", kIllegal},
                    TerminatorCase{"##13", "#65", kIllegal},  // empty first token
                    TerminatorCase{"#13#1x", "#65", kIllegal},
                    TerminatorCase{"# 13", "#65", kIllegal},
                    TerminatorCase{"#4294967296", "#65", kIllegal}),  // beyond 32 bits
    CaseName);

TEST(TerminatorRead, WritesEachByteInDecimal) {
  TComPort port;
  EXPECT_EQ(port.Terminator(), "#13#10");  // the default
  port.SetTerminator("#0#255#007");
  EXPECT_EQ(port.Terminator(), "#0#255#7");
}

}  // namespace
