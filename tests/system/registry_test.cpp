// The hive model: parsing .reg text, writing it back unchanged, and setting values.
#include "registry.h"

#include <gtest/gtest.h>

namespace {

using sys::ParseHive;
using sys::RegType;
using sys::RegValue;

// A hive as a user or another program may leave it: comments, every value form, a default
// value, hex data over continuation lines, names in mixed case.
const std::string kSample =
    "Windows Registry Editor Version 5.00\n"
    "; kept by hand\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Calverra\\Vivur Overi Zuvurirezi]\n"
    "\"hdLimit\"=dword:0000000A\n"
    "\"Note\"=\"C:\\\\temp \\\"quoted\\\"\"\n"
    "@=\"default\"\n"
    "\"Blob\"=hex:01,02,03,\\\n"
    "  04,05\n"
    "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"AsDword\"=hex(4):07,00,00,00\n"
    "\"Short\"=hex(4):07,00\n"
    "; about the next value\n"
    "\"Seven\"=\"7\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
    "\"x\"=dword:ffffffff\n"
    "\n";

TEST(HiveParse, ReadsEveryValueFormWithTypesAndNamesWithoutCase) {
  auto parsed = ParseHive(kSample);
  ASSERT_TRUE(parsed.hive) << parsed.error;
  const sys::HiveKey* key = parsed.hive->FindKey("SOFTWARE\\calverra\\vivur overi ZUVURIREZI");
  ASSERT_NE(key, nullptr);
  sys::RegKeyValues values;
  for (const auto& e : key->entries) {
    if (e.isValue) values.values.push_back({e.name, e.value});
  }
  struct Expect {
    const char* name;
    RegValue value;
  };
  const Expect expected[] = {
      {"HDLIMIT", RegValue::Dword(10)},
      {"note", RegValue::String("C:\\temp \"quoted\"")},
      {"", RegValue::String("default")},
      {"blob", RegValue{}},
      {"Quad", RegValue{}},
      {"AsDword", RegValue::Dword(7)},   // hex(4) is a REG_DWORD written out in bytes
      {"Short", RegValue{}},             // ... but only with its four bytes
      {"Seven", RegValue::String("7")},  // a string stays a string, however it reads
  };
  for (const auto& e : expected) {
    const RegValue* v = values.Find(e.name);
    ASSERT_NE(v, nullptr) << e.name;
    EXPECT_EQ(*v, e.value) << e.name;
  }
  EXPECT_EQ(values.values.size(), std::size(expected));
  ASSERT_NE(parsed.hive->FindKey("software\\other"), nullptr);
  EXPECT_TRUE(parsed.hive->KeyExists("Software"));
  EXPECT_FALSE(parsed.hive->KeyExists("Soft"));
}

TEST(HiveParse, FormatsBackExactlyWhatWasRead) {
  auto parsed = ParseHive(kSample);
  ASSERT_TRUE(parsed.hive) << parsed.error;
  EXPECT_EQ(sys::FormatHive(*parsed.hive), kSample);
}

TEST(HiveParse, AcceptsCrlfLineEndsAndAByteOrderMark) {
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : kSample) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto parsed = ParseHive(crlf);
  ASSERT_TRUE(parsed.hive) << parsed.error;
  EXPECT_EQ(sys::FormatHive(*parsed.hive), kSample);
}

TEST(HiveParse, EmptyOrBlankTextIsAnEmptyHive) {
  for (const char* text : {"", "\n\n", "  \r\n"}) {
    auto parsed = ParseHive(text);
    ASSERT_TRUE(parsed.hive) << parsed.error;
    EXPECT_TRUE(parsed.hive->keys.empty());
  }
}

struct MalformedCase {
  const char* name;
  std::string text;
  const char* errorPart;  // the error names the line and the reason
};

const std::string kHead = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n";

const char kNulLine[] = "\"a\"=dword:0000\0\0\0\n";

const MalformedCase kMalformed[] = {
    {"NoHeader", "[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:00000001\n", "line 1: the first line"},
    {"OtherHeader", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n", "line 1: the first line"},
    {"TruncatedInAValue", kHead + "\"hdLimit\"=dword:0000", "line 4: the file ends inside"},
    {"TruncatedInHexData", kHead + "\"b\"=hex:01,02,\\\n", "hex data continues past the end"},
    {"Binary", kHead + std::string(kNulLine, sizeof kNulLine - 1),
     "line 4: binary data (byte 0x00)"},
    {"LoneCarriageReturn", kHead + "\"a\"=\"x\ry\"\n", "line 4: binary data (byte 0x0D)"},
    {"ShortDword", kHead + "\"a\"=dword:a\n", "line 4: a dword needs exactly 8 hex digits"},
    {"DwordNotHex", kHead + "\"a\"=dword:0000000g\n", "a dword needs exactly 8 hex digits"},
    {"UnknownEscape", kHead + "\"a\"=\"x\\ty\"\n", "line 4: unknown escape"},
    {"UnclosedString", kHead + "\"a\"=\"xy\n", "line 4: quoted text not closed"},
    {"TextAfterString", kHead + "\"a\"=\"x\" y\n", "text after the closing quote"},
    {"NoEquals", kHead + "\"a\" dword:00000001\n", "expected '='"},
    {"ValueBeforeAnyKey", "Windows Registry Editor Version 5.00\n\"a\"=\"x\"\n",
     "line 2: a value before the first key"},
    {"KeyOfAnotherRoot", "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n",
     "line 2: key outside HKEY_LOCAL_MACHINE"},
    {"KeyDeletion", "Windows Registry Editor Version 5.00\n[-HKEY_LOCAL_MACHINE\\A]\n",
     "key deletion"},
    {"ValueDeletion", kHead + "\"a\"=-\n", "value deletion"},
    {"EmptyKeyName", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n",
     "empty key name"},
    {"UnclosedKey", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A\n",
     "not closed by ']'"},
    {"BadHexByte", kHead + "\"b\"=hex:1,02\n", "two-digit bytes"},
    {"HexContinuedIntoBlank", kHead + "\"b\"=hex:01,\\\n\n", "continues into a blank line"},
    {"StrayText", kHead + "hdLimit=5\n", "line 4: not a key, a value or a comment"},
};

class HiveMalformed : public testing::TestWithParam<MalformedCase> {};

TEST_P(HiveMalformed, IsRefusedWithLineAndReason) {
  auto parsed = ParseHive(GetParam().text);
  EXPECT_FALSE(parsed.hive);
  EXPECT_NE(parsed.error.find(GetParam().errorPart), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(All, HiveMalformed, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

// However a file is cut short, unless the cut falls at a line end the rest is not trusted.
TEST(HiveParse, EveryCutInsideALineIsMalformed) {
  for (std::size_t length = 1; length < kSample.size(); ++length) {
    if (kSample[length - 1] == '\n') continue;
    std::string cut = kSample.substr(0, length);
    if (cut.find_first_not_of(" \n") == std::string::npos) continue;
    EXPECT_FALSE(ParseHive(cut).hive) << "cut after " << length << " bytes";
  }
}

TEST(HiveParse, ALaterDuplicateWinsAndKeysMerge) {
  auto parsed = ParseHive(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:00000001\n\n"
      "[HKEY_LOCAL_MACHINE\\B]\n\n"
      "[hkey_local_machine\\a]\n\"V\"=dword:00000002\n\"w\"=\"x\"\n");
  ASSERT_TRUE(parsed.hive) << parsed.error;
  ASSERT_EQ(parsed.hive->keys.size(), 2u);
  const auto& entries = parsed.hive->keys[0].entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].value, RegValue::Dword(2));
  EXPECT_EQ(entries[1].value, RegValue::String("x"));
}

TEST(HiveSetValues, KeepsPlaceAndSpellingAndAppendsNewValuesInOrder) {
  auto parsed = ParseHive(kSample);
  ASSERT_TRUE(parsed.hive);
  sys::Hive hive = *parsed.hive;
  const sys::RegNamedValue values[] = {{"HDLIMIT", RegValue::Dword(12)},
                                       {"hdcheck", RegValue::Dword(0)},
                                       {"memcheck", RegValue::Dword(1)}};
  ASSERT_TRUE(hive.SetValues("software\\calverra\\vivur overi zuvurirezi", values).ok());

  std::string expected = kSample;
  expected.replace(expected.find("\"hdLimit\"=dword:0000000A"), 24, "\"hdLimit\"=dword:0000000c");
  expected.insert(expected.find("\n[HKEY_LOCAL_MACHINE\\Software\\Other]"),
                  "\"hdcheck\"=dword:00000000\n\"memcheck\"=dword:00000001\n");
  EXPECT_EQ(sys::FormatHive(hive), expected);
}

TEST(HiveSetValues, ANewKeyTakesTheSpellingOfItsExistingParents) {
  auto parsed = ParseHive(
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Calverra\\Other]\n");
  ASSERT_TRUE(parsed.hive);
  const sys::RegNamedValue values[] = {{"v", RegValue::String("a\\b \"c\"")}};
  ASSERT_TRUE(parsed.hive->SetValues("software\\CALVERRA\\New Key", values).ok());
  EXPECT_EQ(parsed.hive->keys.back().path, "SOFTWARE\\Calverra\\New Key");

  auto reparsed = ParseHive(sys::FormatHive(*parsed.hive));
  ASSERT_TRUE(reparsed.hive) << reparsed.error;
  EXPECT_EQ(reparsed.hive->FindKey("software\\calverra\\new key")->entries[0].value,
            values[0].value);
}

TEST(HiveSetValues, RefusesWhatTheFileCannotHoldAndChangesNothing) {
  struct Case {
    const char* path;
    sys::RegNamedValue value;
  };
  const Case cases[] = {
      {"A\\\\B", {"v", RegValue::Dword(1)}},
      {"A", {"v", RegValue::String("two\nlines")}},
      {"A", {"new\nline", RegValue::Dword(1)}},
      {"A", {"v", RegValue{}}},
  };
  for (const auto& c : cases) {
    sys::Hive hive;
    auto status = hive.SetValues(c.path, std::span(&c.value, 1));
    EXPECT_EQ(status.error, sys::RegError::InvalidValue) << c.path << " " << c.value.name;
    EXPECT_TRUE(hive.keys.empty());
  }
}

}  // namespace
