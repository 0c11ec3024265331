// The condition language: token texts, error texts with their positions, and the
// translation into an id query of names and bound literals.
#include <gtest/gtest.h>

#include "conditionparser.h"
#include "hintent.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// One row of the parser table. A row holds either a token text with nothing printed, or a null
// token pointer with the error line that the parser has to write.
struct ParseCase {
  const char* condition;
  const char* tokens;  // nullptr: the parse fails
  // Compared with the whole of stdout, so a successful parse has to stay silent and a failed one
  // may print just its one line.
  const char* printed;
};

TEST(ConditionParser, TokensAndErrors) {
  // In the token text "|$|" parts the operands from the operator, and single spaces part
  // comparisons, brackets and AND/OR. A literal is put in quotes with % written as %25, a space as
  // %20 and the bar before "$" as %7C, so {x|$|y} becomes "x%7C$|y" and can't be split at a
  // separator. The excerpt in an error is a leading piece of the condition; it may end before or
  // after the place that failed.
  const ParseCase cases[] = {
      {"a=b", "a|$|=|$|b", ""},
      {"a = b", "a|$|=|$|b", ""},
      {"  a\t=\tb  ", "a|$|=|$|b", ""},
      {"a = b AND c = d", "a|$|=|$|b AND c|$|=|$|d", ""},
      {"a = b and c = d", "a|$|=|$|b AND c|$|=|$|d", ""},
      {"a = b oR  c = d", "a|$|=|$|b OR c|$|=|$|d", ""},
      {"(kind = model) or size < limit", "( kind|$|=|$|model ) OR size|$|<|$|limit", ""},
      {"((a = b) AND (c = d)) OR e = f", "( ( a|$|=|$|b ) AND ( c|$|=|$|d ) ) OR e|$|=|$|f", ""},
      {"Class.attr_1 == Other.x", "Class.attr_1|$|==|$|Other.x", ""},
      {"a <> b", "a|$|<>|$|b", ""},
      {"a != b", "a|$|!=|$|b", ""},
      {"a <= b", "a|$|<=|$|b", ""},
      {"a >= b", "a|$|>=|$|b", ""},
      {"a>b", "a|$|>|$|b", ""},
      {"name LIKE {web%}", "name|$|LIKE|$|\"web%\"", ""},
      {"name lIkE {x}", "name|$|lIkE|$|\"x\"", ""},
      {"a = {two words\there}", "a|$|=|$|\"two%20words\there\"", ""},
      // Escapes keep every literal as typed through the token text.
      {"a = {50%20off}", "a|$|=|$|\"50%2520off\"", ""},
      {"a = {x|$|y}", "a|$|=|$|\"x%7C$|y\"", ""},
      {"(a = b)AND c = d", nullptr, "Error parsing, expecting a space at (a = b)AN\n"},
      {"a = b AND(c = d)", nullptr, "Error parsing, expecting a space at a = b AN\n"},
      {"a = b)", nullptr, "Error parsing, additional parenthese  a = \n"},
      {"(a = b", nullptr, "Error parsing, expecting a ) at (a = \n"},
      {"= b", nullptr, "Error parsing ident at = b\n"},
      {"", nullptr, "Error parsing ident at \n"},
      {" \t ", nullptr, "Error parsing ident at \n"},
      {"a =< b", nullptr, "Error parsing ident/value at a \n"},
      {"namelike {x}", nullptr, "Error parsing operator at namelike\n"},
      {"a = {}", nullptr, "Error parsing ident/value at a = \n"},
      {"a = {abc", nullptr, "Error parsing ident/value at a = {ab\n"},
      {"a = {x{y}", nullptr, "Error parsing ident/value at a = {\n"},
      {"a = b XOR c = d", nullptr, "Error parsing string operator at a = b\n"},
      {"a = b AN", nullptr, "Error parsing string operator at a = b A\n"},
      {"a = b ANDc = d", nullptr, "Error parsing, expecting a space at a = b AN\n"},
      {"a = 'x'", nullptr, "Error parsing ident/value at a =\n"},
      {"a = b; DROP TABLE x", nullptr, "Error parsing string operator at a = \n"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.condition);
    CConditionParser parser(QString::fromUtf8(c.condition));
    // gtest allows one stdout capture at a time, so this one has to be closed by GetCapturedStdout
    // before the next row opens another.
    CaptureStdout();
    const QString tokens = parser.parse();
    EXPECT_EQ(GetCapturedStdout(), c.printed);
    if (c.tokens) {
      EXPECT_EQ(tokens.toStdString(), c.tokens);
    } else {
      // isNull is stricter than isEmpty: an empty but non-null string would not count as the
      // failure signal.
      EXPECT_TRUE(tokens.isNull()) << tokens.toStdString();
    }
  }
}

// Without a text the parser has to behave exactly like the "" row of the table above, message
// included.
TEST(ConditionParser, DefaultParserFailsLikeAnEmptyText) {
  CConditionParser parser;
  CaptureStdout();
  EXPECT_TRUE(parser.parse().isNull());
  EXPECT_EQ(GetCapturedStdout(), "Error parsing ident at \n");
}

struct TranslateCase {
  const char* condition;
  const char* sql;  // empty: no query
  // In placeholder order: the first entry belongs to ?1, the second to ?2. They are texts even for
  // number columns, as in {"10"} for count.
  QStringList values;
};

// A name turns into its column by adding "_h_" and the type, so count becomes count_h_LONGLONG.
// Literals leave the statement and return in the value list with the parser's escapes undone.
TEST(ConditionTranslation, NamesBecomeColumnsAndLiteralsBoundValues) {
  const HSharedPtr prototype = CHIntent::registeredPrototype("CStoreParent");
  ASSERT_TRUE(prototype);
  // The ending for offset 0, limit -1, no order member and ascending order. SQLite reads a
  // negative LIMIT as no limit.
  const char* tail = " ORDER BY h_id_h_LONGLONG ASC LIMIT -1 ";
  const TranslateCase cases[] = {
      {"name = {x}", "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE name_h_STRING = ?1 ", {"x"}},
      {"count < {10}", "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE count_h_LONGLONG < ?1 ", {"10"}},
      {"(name like {a b%}) or count >= ratio",
       "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE ( name_h_STRING like ?1 ) OR count_h_LONGLONG >= "
       "ratio_h_DOUBLE ",
       {"a b%"}},
      {"name = {p} AND tags != {q}",
       "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE name_h_STRING = ?1 AND tags_h_STRINGLIST != ?2 ",
       {"p", "q"}},
      {"name = {50%20off}",
       "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE name_h_STRING = ?1 ",
       {"50%20off"}},
      {"name = {x|$|y}", "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE name_h_STRING = ?1 ", {"x|$|y"}},
      {"name = {'); DROP TABLE CStoreParent;--}",
       "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE name_h_STRING = ?1 ",
       {"'); DROP TABLE CStoreParent;--"}},
      // A value without braces names an attribute; 10 is none.
      {"count < 10", "", {}},
      {"missing = {x}", "", {}},
      {"name = other", "", {}},
      {"CStoreParent.name = {x}", "", {}},
      {"name = ", "", {}},
      {"", "", {}},
  };
  for (const TranslateCase& c : cases) {
    SCOPED_TRACE(c.condition);
    CaptureStdout();
    const CIdQuery query = prototype->sqlSelectIdsByCondition(c.condition, 0, -1, "", true);
    // Closes the capture and drops the text; the wording of parse errors is checked in the parser
    // table.
    GetCapturedStdout();
    // Refused conditions end here, since the common tail belongs to real queries only.
    if (*c.sql == '\0') {
      EXPECT_TRUE(query.isEmpty()) << query.sql.toStdString();
      continue;
    }
    EXPECT_EQ(query.sql.toStdString(), std::string(c.sql) + tail);
    EXPECT_EQ(query.values, c.values);
  }
}

TEST(ConditionTranslation, OrderAndWindow) {
  const HSharedPtr prototype = CHIntent::registeredPrototype("CStoreParent");
  const QString base = "SELECT h_id_h_LONGLONG FROM CStoreParent WHERE name_h_STRING = ?1 ";
  // A non-zero offset gives SQLite's two-number form, offset first: skip 20 rows, then take 10.
  EXPECT_EQ(prototype->sqlSelectIdsByCondition("name = {x}", 20, 10, "count", false).sql,
            base + " ORDER BY count_h_LONGLONG DESC LIMIT 20 , 10");
  // An order member that the class lacks doesn't refuse the query; the id column takes its place.
  // With offset 0 the single-number LIMIT is used.
  EXPECT_EQ(prototype->sqlSelectIdsByCondition("name = {x}", 0, 1, "nosuch", true).sql,
            base + " ORDER BY h_id_h_LONGLONG ASC LIMIT 1 ");
}

TEST(ConditionTranslation, OnlyStoredClassesGiveQueries) {
  const HSharedPtr plain = CHIntent::registeredPrototype("CStorePlain");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->sqlSelectIdsByCondition("note = {x}", 0, 1, "", true).isEmpty());
  // The class name itself is SQL text here. Setting note gives the object the attribute that the
  // condition names, so the refusal has to come from the class.
  CHIntent loose("x; DROP TABLE CStoreParent");
  loose.setString("note", "");
  EXPECT_TRUE(loose.sqlSelectIdsByCondition("note = {x}", 0, 1, "", true).isEmpty());
}

}  // namespace
