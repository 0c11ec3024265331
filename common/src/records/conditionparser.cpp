// The condition language of the object store: a hand-written recursive reader over the
// condition text that writes the token text as it goes and stops at the first error.
#include "conditionparser.h"

#include <cstdio>

#include "parserexception.h"

namespace {

// Only the space and the tab separate tokens. A line break outside braces belongs to no rule, so
// it makes the condition fail.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

bool isNameCharacter(QChar c) {
  const ushort u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '_';
}

// Matches an ASCII letter in either case: the capital lies 32 below the small letter, so 'a' (97)
// also accepts 65, 'A'. The second argument must be a small letter.
bool isLetter(QChar c, char lower) {
  return c.unicode() == ushort(lower) || c.unicode() == ushort(lower - 32);
}

}  // namespace

// The cursor is the index of the last character consumed, not of the next one. It is therefore -1
// at the start, and peek() with its default of 1 reads the first character.
CConditionParser::CConditionParser() : m_cursor(-1), m_depth(0) {}

CConditionParser::CConditionParser(const QString& condition)
    : m_cursor(-1), m_depth(0), m_condition(condition.trimmed()) {}

CConditionParser::~CConditionParser() = default;

// Cursor, depth and output are members that are not reset here, so one parser object serves one
// call.
QString CConditionParser::parse() {
  try {
    parseCondition();
    return m_output;
  } catch (const CParserException& e) {
    printf("%s\n", e.message().toLatin1().constData());
    return QString();
  }
}

QChar CConditionParser::peek(int ahead) const {
  // Past either end the answer is a null QChar, which equals no character the rules look for. The
  // rules can thus look several places ahead without checking the length.
  const int index = m_cursor + ahead;
  return index >= 0 && index < m_condition.size() ? m_condition.at(index) : QChar();
}

bool CConditionParser::atEnd() const { return m_cursor + 1 >= m_condition.size(); }

void CConditionParser::fail(const char* message) const {
  const QString position = m_cursor < 0 ? m_condition : m_condition.left(m_cursor);
  throw CParserException(QString::fromLatin1(message) + position);
}

bool CConditionParser::consumeBlanks() {
  bool any = false;
  while (isBlank(peek())) {
    consume();
    any = true;
  }
  return any;
}

// Each round reads one comparison with its brackets and the operator after it. For example, a = {x
// y} and b > c becomes a|$|=|$|"x%20y" AND b|$|>|$|c, where every single space separates two
// tokens.
void CConditionParser::parseCondition() {
  for (;;) {
    parseTermStart();
    parseComparison();
    const bool blankBefore = parseTermEnd();
    if (blankBefore) m_output += QLatin1Char(' ');
    if (atEnd()) {
      if (m_depth != 0) fail("Error parsing, expecting a ) at ");
      return;
    }
    parseLogicalOperator();
    // AND and OR need a blank on both sides. The one before was consumed by parseTermEnd(), so its
    // result has to be kept until here; the one after is still unread.
    if (!blankBefore || !isBlank(peek())) fail("Error parsing, expecting a space at ");
    consumeBlanks();
    m_output += QLatin1Char(' ');
  }
}

void CConditionParser::parseTermStart() {
  for (QChar c = peek(); c == QLatin1Char('(') || isBlank(c); c = peek()) {
    consume();
    if (c == QLatin1Char('(')) {
      m_output += QLatin1String("( ");
      ++m_depth;
    }
  }
}

void CConditionParser::parseComparison() {
  consumeBlanks();
  parseName(false);
  consumeBlanks();
  m_output += QLatin1String("|$|");
  parseOperator();
  m_output += QLatin1String("|$|");
  consumeBlanks();
  parseValue();
}

// True when the last character this step consumed was a blank.
bool CConditionParser::parseTermEnd() {
  bool lastWasBlank = false;
  for (QChar c = peek(); c == QLatin1Char(')') || isBlank(c); c = peek()) {
    if (c == QLatin1Char(')')) {
      // Checked before the bracket is consumed, so that the depth never goes below zero and a
      // surplus bracket is reported where it stands.
      if (m_depth - 1 < 0) fail("Error parsing, additional parenthese  ");
      consume();
      m_output += QLatin1String(" )");
      --m_depth;
      lastWasBlank = false;
    } else {
      consume();
      lastWasBlank = true;
    }
  }
  return lastWasBlank;
}

void CConditionParser::parseName(bool asValue) {
  const int start = m_cursor + 1;
  while (isNameCharacter(peek())) consume();
  // The flag only selects the message. A name may start with a digit or a dot, so 1.5 passes as a
  // bare value, while -5 has to be written in braces.
  if (m_cursor + 1 == start) fail(asValue ? "Error parsing ident/value at " : "Error parsing ident at ");
  m_output += m_condition.mid(start, m_cursor + 1 - start);
}

void CConditionParser::parseOperator() {
  const QChar c = peek();
  const QChar d = peek(2);
  QString op;
  // One character is taken as the whole operator only after the next has been looked at; otherwise
  // "<=" or "<>" would leave its second half to be read as a value.
  if (c == QLatin1Char('<') && d != QLatin1Char('=') && d != QLatin1Char('>')) {
    op = QStringLiteral("<");
  } else if (c == QLatin1Char('>') && d != QLatin1Char('=')) {
    op = QStringLiteral(">");
  } else if (c == QLatin1Char('=')) {
    op = d == QLatin1Char('=') ? QStringLiteral("==") : QStringLiteral("=");
  } else if ((c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('!')) &&
             d == QLatin1Char('=')) {
    op = QString(c) + d;
  } else if (c == QLatin1Char('<') && d == QLatin1Char('>')) {
    op = QStringLiteral("<>");
  } else if (isLetter(c, 'l') && isLetter(d, 'i') && isLetter(peek(3), 'k') && isLetter(peek(4), 'e')) {
    // The word keeps the case it was typed in. It needs a blank before it, since parseName() would
    // otherwise read its letters as part of the name.
    op = m_condition.mid(m_cursor + 1, 4);
  } else {
    fail("Error parsing operator at ");
  }
  for (int i = 0; i < op.size(); ++i) consume();
  m_output += op;
}

void CConditionParser::parseValue() {
  if (peek() == QLatin1Char('{'))
    parseLiteral();
  else
    parseName(true);
}

// Spaces become "%20" so that the token text splits at blanks only between tokens. A
// "%" that would read as one of the escapes, and the field separator "|$|", are escaped
// too, so that every literal comes back exactly as typed.
void CConditionParser::parseLiteral() {
  consume();
  const int start = m_cursor + 1;
  while (!peek().isNull() && peek() != QLatin1Char('{') && peek() != QLatin1Char('}')) consume();
  const QString typed = m_condition.mid(start, m_cursor + 1 - start);
  // An empty literal, a second opening brace and a missing closing brace all end here.
  if (typed.isEmpty() || peek() != QLatin1Char('}')) fail("Error parsing ident/value at ");
  consume();
  QString text;
  for (int i = 0; i < typed.size(); ++i) {
    const QChar c = typed.at(i);
    const QStringRef next = typed.midRef(i + 1, 2);
    if (c == QLatin1Char(' ')) {
      text += QLatin1String("%20");
    } else if (c == QLatin1Char('%') &&
               (next == QLatin1String("20") || next == QLatin1String("25") || next == QLatin1String("7C"))) {
      text += QLatin1String("%25");
    } else if (typed.midRef(i, 3) == QLatin1String("|$|")) {
      // Only the first bar is replaced, which is enough to break the separator: a|$|b becomes
      // a%7C$|b. A typed %20 becomes %2520 by the branch above and decodes to %20 again.
      text += QLatin1String("%7C");
    } else {
      text += c;
    }
  }
  m_output += QLatin1Char('"') + text + QLatin1Char('"');
}

void CConditionParser::parseLogicalOperator() {
  const char* word = isLetter(peek(), 'a') ? "and" : isLetter(peek(), 'o') ? "or" : nullptr;
  if (!word) fail("Error parsing string operator at ");
  for (const char* p = word; *p; ++p) {
    if (!isLetter(peek(), *p)) fail("Error parsing string operator at ");
    consume();
    // Written in capitals whatever the case typed, because the translator compares these words
    // exactly.
    m_output += QLatin1Char(char(*p - 32));
  }
}
