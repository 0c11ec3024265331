// CHIntent's XML forms: the attribute form of report files, the typed form and the
// member form with its type words.
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "hintent.h"
#include "hintentformat.h"

using hintent_format::appendDouble;
using hintent_format::appendLongLong;
using hintent_format::isReservedName;

// ---- XML mapping ----

namespace {

// Deeper documents are refused rather than risk the stack; report files are shallow.
const int kMaxXmlDepth = 512;

// Skips what may stand before the top element (comments, processing instructions, a
// document type declaration, white space) and stops on its start.
bool readToTopElement(QXmlStreamReader& reader) {
  // Works by pulling tokens until a start tag comes, so the reader is left on that tag and its
  // name and attributes can still be read. Text without an element ends in Invalid or EndDocument
  // and gives false.
  while (!reader.atEnd()) {
    QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) return true;
    if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) return false;
  }
  return false;
}

// Where an element walk starts: on the top element when no name is given yet (the name
// is taken from it), and never deeper than the limit.
bool enterXmlElement(QXmlStreamReader& reader, QString& name, int depth) {
  // An empty name marks the outermost call, where the reader still stands before the top element.
  // Nested calls pass the name of the start tag the reader is already on, so nothing may be read
  // here for them. Depth starts at 0, so 512 is still accepted and 513 is refused.
  if (name.isEmpty()) {
    if (!readToTopElement(reader)) return false;
    name = reader.name().toString();
  }
  return depth <= kMaxXmlDepth;
}

// Reads through the end of the element whose start was just read.
bool skipElement(QXmlStreamReader& reader) {
  // Counts open elements, starting at 1 for the one whose start tag the caller has read. For
  // <a><b/></a> with the reader on a, the count goes 1, 2 at b's start, 1 at b's end and 0 at a's
  // end. Calling this after the end tag was read would swallow part of the parent.
  int depth = 1;
  while (depth > 0) {
    QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement)
      ++depth;
    else if (token == QXmlStreamReader::EndElement)
      --depth;
    else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument)
      return false;
  }
  return true;
}

// The whole text must be a decimal integer that fits 64 bits. "12.5", an empty text or an
// overflowing number gives false and leaves value at 0, so callers must test the result before
// they store it.
bool parseLongLong(const QString& text, qlonglong& value) {
  bool ok = false;
  value = text.toLongLong(&ok, 10);
  return ok;
}

// "Bool" members and typed bool attributes: a decimal integer of at least 1, or "true".
bool parseXmlBool(const QString& text) {
  // The number is tried first, so "2" is true and "0" and "-1" are false. Anything else is
  // compared without regard to case: "True" and "TRUE" are true, while "yes" and "1.0" are false.
  // A text that means nothing is therefore false, not an error.
  qlonglong number = 0;
  if (parseLongLong(text, number)) return number >= 1;
  return text.toLower() == QLatin1String("true");
}

QString doubleText(double value) {
  QString text;
  appendDouble(text, value);
  return text;
}

QString longLongText(qlonglong value) {
  QString text;
  appendLongLong(text, value);
  return text;
}

}  // namespace

// Reads the attribute form. A null result covers an empty path, a missing file, a directory, a
// file that cannot be opened and malformed XML alike, so a caller cannot tell these apart from the
// result.
HSharedPtr CHIntent::fromXmlFile(const QString& path) {
  if (path.isEmpty()) return HSharedPtr();
  QFileInfo info(path);
  if (!info.exists() || info.isDir()) return HSharedPtr();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return HSharedPtr();
  QXmlStreamReader reader(&file);
  return fromXml(reader, true);
}

// Moves past the document start, which the reader reports even when the text has no XML
// declaration, then hands over to the walk of the chosen form. If the reader fails here, the walk
// finds no top element and sets error itself.
HSharedPtr CHIntent::fromXml(QXmlStreamReader& reader, bool attributeFormat) {
  while (!reader.atEnd() && !reader.hasError()) {
    if (reader.readNext() == QXmlStreamReader::StartDocument) break;
  }
  bool error = false;
  // Left empty on purpose: it tells the walk to look for the top element and take the name from
  // there.
  QString name;
  HSharedPtr record = attributeFormat ? readXmlAttributeFormat(reader, name, HSharedPtr(), error)
                                      : readXmlMemberFormat(reader, name, error);
  // Even if part of the tree was built before the error, nothing of it reaches the caller.
  return error ? HSharedPtr() : record;
}

// With a parent, the element is attached to it under its own name. With a null parent, as fromXml
// passes, the element is the top of the tree and the result is the record itself.
HSharedPtr CHIntent::readXmlAttributeFormat(QXmlStreamReader& reader, QString& name, const HSharedPtr& parent,
                                            bool& error) {
  return readXmlElementWalk(reader, name, parent.data(), error, 0, false);
}

// Runs the same walk as the attribute form with typed set: XML attributes are ignored, records
// come from createObject, and a repeated element can be converted to the type its attribute
// already has.
HSharedPtr CHIntent::readXmlTypedFormat(QXmlStreamReader& reader, QString& name, const HSharedPtr& parent,
                                        bool& error) {
  return readXmlElementWalk(reader, name, parent.data(), error, 0, true);
}

// One element and everything inside it; each call reads through its own end tag, so a
// child of the same name can never be taken for the end of its parent.
HSharedPtr CHIntent::readXmlElementWalk(QXmlStreamReader& reader, QString& name, CHIntent* parent,
                                        bool& error, int depth, bool typed) {
  if (!enterXmlElement(reader, name, depth)) {
    error = true;
    return HSharedPtr();
  }
  HSharedPtr record;
  QString text;
  // Taken before the next readNext, which replaces the reader's current attributes. It stays empty
  // in the typed form, so the attribute handling after the loop is skipped there.
  const QXmlStreamAttributes attributes = typed ? QXmlStreamAttributes() : reader.attributes();
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      // The record is made when the first child element turns up. An element with neither children
      // nor attributes keeps a null record, and that is how attachXmlElement knows to store it as
      // plain text.
      if (!record) record = typed ? HSharedPtr(createObject(name, true)) : HSharedPtr(new CHIntent(name));
      QString childName = reader.name().toString();
      // The child attaches itself to this record through the parent pointer, so its return value
      // is not needed. When it returns, the reader is on the child's end tag and the loop can go
      // on with the next sibling.
      readXmlElementWalk(reader, childName, record.data(), error, depth + 1, typed);
      if (error) return HSharedPtr();
    } else if (token == QXmlStreamReader::Characters) {
      if (typed)
        text = reader.text().toString();
      else
        text += reader.text();
    } else if (token == QXmlStreamReader::EndElement) {
      break;
    } else if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument ||
               reader.hasError()) {
      error = true;
      return HSharedPtr();
    }
  }
  // Attributes force a record even for an element without children, since a plain string has no
  // place for them. <a x="1">hi</a> becomes a record a with x__attr = "1" and a__value = "hi". The
  // suffixes are what writeXmlAttributeFormat looks for when it writes the record back.
  if (!attributes.isEmpty()) {
    if (!record) record = HSharedPtr(new CHIntent(name));
    for (const QXmlStreamAttribute& attribute : attributes)
      record->setString(attribute.name().toString() + QLatin1String("__attr"), attribute.value().toString());
    if (!text.isEmpty()) record->setString(name + QLatin1String("__value"), text);
  }
  if (parent) {
    // Text goes along but is used just where record is null or the existing attribute holds text,
    // so text beside child elements is dropped unless XML attributes saved it above.
    parent->attachXmlElement(name, record, text, typed);
  } else if (!record && !name.isEmpty()) {
    // A top element that holds nothing but text has no parent to store it, so a wrapper record is
    // made: <a>5</a> gives a record "anonymous" whose string a is "5".
    record = HSharedPtr(new CHIntent(QStringLiteral("anonymous")));
    record->setString(name, text);
  }
  return record;
}

// The first occurrence of a name decides its kind; repeats turn it into a list.
void CHIntent::attachXmlElement(const QString& name, const HSharedPtr& record, const QString& text,
                                bool typed) {
  // The type of the value already stored under the name picks the branch. For
  // <n>1</n><n>2</n><n>3</n> the first element stores the string "1", the second replaces it with
  // the list "1", "2", and the third appends "3". The type is copied out first because some
  // branches remove the attribute that existing points to.
  bool ok = false;
  const QVariant* existing = findAttribute(name);
  const int type = existing ? existing->userType() : 0;
  if (!existing) {
    if (record)
      adoptHIntent(name, record);
    else
      setString(name, text);
  } else if (type == QMetaType::QString) {
    // The old text must be fetched before the attribute is removed, or the first item of the list
    // would be lost.
    const QString old = getString(name, ok);
    removeAttribute(name);
    setStringList(name, QStringList() << old << text);
  } else if (type == QMetaType::QStringList) {
    appendToStringList(name, text);
  } else if (type == g_hSharedPtrTypeId) {
    // A second record under the name turns the single one into a list, the earlier record first. A
    // repeat that has only text adds nothing, yet the attribute still becomes a list, of one
    // element.
    HIntentList list;
    list << getHIntent(name, ok);
    if (record) list << record;
    removeAttribute(name);
    adoptHIntentList(name, list);
  } else if (type == g_hIntentListTypeId) {
    if (record) adoptIntoHIntentList(name, record);
  } else if (typed) {
    // Reached when the record already held a number, a bool or a list of them under this name,
    // which the text branches above do not create. The stored type is kept and the text converted
    // to it. A number that does not parse leaves the old value as it was, whereas a single bool is
    // overwritten with false.
    qlonglong number = 0;
    bool converts = false;
    const double real = text.toDouble(&converts);
    if (type == QMetaType::Bool) {
      setBool(name, parseXmlBool(text));
    } else if (type == QMetaType::Double) {
      if (converts) setDouble(name, real);
    } else if (type == QMetaType::LongLong) {
      if (parseLongLong(text, number)) setLongLong(name, number);
    } else if (type == g_intListTypeId) {
      if (parseLongLong(text, number)) appendToIntList(name, number);
    } else if (type == g_doubleListTypeId) {
      if (converts) appendToDoubleList(name, real);
    } else if (type == g_boolListTypeId) {
      if (parseLongLong(text, number)) appendToBoolList(name, number >= 1);
    }
  }
}

HSharedPtr CHIntent::fromXmlText(const QString& text) {
  if (text.isEmpty()) return HSharedPtr();
  QXmlStreamReader reader(text);
  return fromXml(reader, true);
}

// Reads the member form, the one toXml(false) writes. Text of white space alone counts as empty
// here and gives null before any parsing.
HSharedPtr CHIntent::fromXmlMemberText(const QString& text) {
  if (text.trimmed().isEmpty()) return HSharedPtr();
  QXmlStreamReader reader(text);
  return fromXml(reader, false);
}

// Repeats the opening steps of fromXml because that method chooses between the attribute and
// member forms alone.
HSharedPtr CHIntent::fromXmlTypedText(const QString& text) {
  if (text.isEmpty()) return HSharedPtr();
  QXmlStreamReader reader(text);
  while (!reader.atEnd() && !reader.hasError()) {
    if (reader.readNext() == QXmlStreamReader::StartDocument) break;
  }
  bool error = false;
  QString name;
  HSharedPtr record = readXmlTypedFormat(reader, name, HSharedPtr(), error);
  return error ? HSharedPtr() : record;
}

// No document start is written, so the text begins with the root element and has no XML
// declaration. The empty element name passed for the attribute form makes the root use its class
// name.
QString CHIntent::toXml(bool attributeFormat) const {
  QString out;
  QXmlStreamWriter writer(&out);
  writer.setAutoFormatting(true);
  writer.setAutoFormattingIndent(2);
  if (attributeFormat)
    writeXmlAttributeFormat(*this, writer, QString());
  else
    writeXmlMemberFormat(*this, writer);
  return out;
}

// Must run straight after writeStartElement: the writer accepts attributes only while the start
// tag is still open, before any text or child element.
void CHIntent::writeXmlAttributes(QXmlStreamWriter& writer) const {
  QSet<QString> written;
  for (auto it = m_attributes.constBegin(); it != m_attributes.constEnd(); ++it) {
    if (!it.key().contains(QLatin1String("__attr"))) continue;
    QString name = it.key();
    // Removes each occurrence of the marker, so x__attr and x__attr__attr both come out as x. The
    // first one met is written and the other is skipped.
    name.remove(QLatin1String("__attr"));
    // Two names that differ only in the suffix would make the element malformed.
    if (name.isEmpty() || written.contains(name)) continue;
    written.insert(name);
    writer.writeAttribute(name, it.value().toString());
  }
}

// A nested record is written under the name of the attribute that holds it, so its own class name
// does not appear in the output. Reading it back builds the record from that element name instead.
// Just the root, called with an empty elementName, shows its class.
void CHIntent::writeXmlAttributeFormat(const CHIntent& record, QXmlStreamWriter& writer,
                                       const QString& elementName) {
  writer.writeStartElement(elementName.isEmpty() ? record.m_className : elementName);
  record.writeXmlAttributes(writer);
  for (auto it = record.m_attributes.constBegin(); it != record.m_attributes.constEnd(); ++it) {
    const QString& name = it.key();
    // The __attr entries were already written into the start tag; without this test they would
    // appear a second time as child elements.
    if (isReservedName(name) || name.contains(QLatin1String("__attr"))) continue;
    const QVariant& value = it.value();
    const int type = value.userType();
    if (type == QMetaType::LongLong) {
      writer.writeTextElement(name, longLongText(value.toLongLong()));
    } else if (type == QMetaType::Bool) {
      writer.writeTextElement(name, value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (type == QMetaType::Double) {
      writer.writeTextElement(name, doubleText(value.toDouble()));
    } else if (type == QMetaType::QString) {
      // The reverse of what the reading walk does with text beside attributes: a__value = "hi" is
      // written as the bare text hi inside the element, not as a child named a__value.
      if (name.contains(QLatin1String("__value")))
        writer.writeCharacters(value.toString());
      else
        writer.writeTextElement(name, value.toString());
    } else if (type == QMetaType::QStringList) {
      // A list has no element of its own; its items are repeated elements, so t = "p", "q" becomes
      // <t>p</t><t>q</t>. An empty list therefore leaves no trace, and a list of one item reads
      // back as a plain string. The lists of numbers, bools and records below are written in the
      // same way.
      for (const QString& item : *static_cast<const QStringList*>(value.constData())) {
        writer.writeStartElement(name);
        writer.writeCDATA(item);
        writer.writeEndElement();
      }
    } else if (type == g_intListTypeId) {
      for (qlonglong item : *static_cast<const IntList*>(value.constData()))
        writer.writeTextElement(name, longLongText(item));
    } else if (type == g_doubleListTypeId) {
      for (double item : *static_cast<const DoubleList*>(value.constData()))
        writer.writeTextElement(name, doubleText(item));
    } else if (type == g_boolListTypeId) {
      for (bool item : *static_cast<const BoolList*>(value.constData()))
        writer.writeTextElement(name, item ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (type == g_hIntentListTypeId) {
      for (const HSharedPtr& element : *static_cast<const HIntentList*>(value.constData())) {
        if (element) writeXmlAttributeFormat(*element, writer, name);
      }
    } else if (type == g_hSharedPtrTypeId) {
      // The cast reads the pointer where the variant holds it, without a copy. It is valid only
      // because the type id was compared first; the list casts above depend on the same check.
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value.constData());
      if (child) writeXmlAttributeFormat(*child, writer, name);
    }
  }
  writer.writeEndElement();
}

namespace {

// These words go into the Type attribute and are what readXmlMemberWalk and readXmlMember compare
// against, so a word changed here must change there too. The ids of the project's own types are
// variables, not constants, which rules out a switch. An unknown type gives an empty word.
QString memberTypeWord(int type) {
  if (type == QMetaType::LongLong) return QStringLiteral("LongLong");
  if (type == QMetaType::Bool) return QStringLiteral("Bool");
  if (type == QMetaType::Double) return QStringLiteral("Double");
  if (type == QMetaType::QString) return QStringLiteral("String");
  if (type == QMetaType::QStringList) return QStringLiteral("StringList");
  if (type == g_intListTypeId) return QStringLiteral("IntList");
  if (type == g_doubleListTypeId) return QStringLiteral("DoubleList");
  if (type == g_boolListTypeId) return QStringLiteral("BoolList");
  if (type == g_hIntentListTypeId) return QStringLiteral("HIntentList");
  if (type == g_hSharedPtrTypeId) return QStringLiteral("CHIntent");
  return QString();
}

// Selects the members whose value is a row of item elements, to be read by readXmlMember.
// "CHIntent" is absent because the walk handles a single nested record in a branch of its own. A
// new list word needs an entry here, in memberTypeWord and in readXmlMember's final choice.
bool isListTypeWord(const QString& word) {
  return word == QLatin1String("HIntentList") || word == QLatin1String("StringList") ||
         word == QLatin1String("IntList") || word == QLatin1String("DoubleList") ||
         word == QLatin1String("BoolList");
}

}  // namespace

// The element name is fixed and the class goes into CType, so unlike the attribute form this one
// keeps the class of nested records as well. The reader skips a record that has no CType.
void CHIntent::writeXmlMemberFormat(const CHIntent& record, QXmlStreamWriter& writer) {
  writer.writeStartElement(QStringLiteral("CHIntent"));
  writer.writeAttribute(QStringLiteral("CType"), record.m_className);
  for (auto it = record.m_attributes.constBegin(); it != record.m_attributes.constEnd(); ++it) {
    const QVariant& value = it.value();
    if (!value.isValid()) continue;
    const int type = value.userType();
    const QString word = memberTypeWord(type);
    writer.writeStartElement(QStringLiteral("Member"));
    writer.writeAttribute(QStringLiteral("Name"), it.key());
    // A value of a type without a word is written as an empty Member with just its name. The
    // reader finds no matching type for it and sets nothing.
    if (!word.isEmpty()) writer.writeAttribute(QStringLiteral("Type"), word);
    if (type == QMetaType::LongLong) {
      writer.writeCharacters(longLongText(value.toLongLong()));
    } else if (type == QMetaType::Bool) {
      // Single bools are written capitalised and list items in lower case; parseXmlBool ignores
      // case and reads both.
      writer.writeCharacters(value.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
    } else if (type == QMetaType::Double) {
      writer.writeCharacters(doubleText(value.toDouble()));
    } else if (type == QMetaType::QString) {
      writer.writeCDATA(value.toString());
    } else if (type == QMetaType::QStringList) {
      for (const QString& item : *static_cast<const QStringList*>(value.constData())) {
        // The item names string, qlonglong, double and bool are the ones readXmlMember sorts by,
        // so both sides must agree on them.
        writer.writeStartElement(QStringLiteral("string"));
        writer.writeCDATA(item);
        writer.writeEndElement();
      }
    } else if (type == g_intListTypeId) {
      for (qlonglong item : *static_cast<const IntList*>(value.constData()))
        writer.writeTextElement(QStringLiteral("qlonglong"), longLongText(item));
    } else if (type == g_doubleListTypeId) {
      for (double item : *static_cast<const DoubleList*>(value.constData()))
        writer.writeTextElement(QStringLiteral("double"), doubleText(item));
    } else if (type == g_boolListTypeId) {
      for (bool item : *static_cast<const BoolList*>(value.constData()))
        writer.writeTextElement(QStringLiteral("bool"),
                                item ? QStringLiteral("true") : QStringLiteral("false"));
    } else if (type == g_hIntentListTypeId) {
      for (const HSharedPtr& element : *static_cast<const HIntentList*>(value.constData())) {
        // Null elements are left out, so a list that holds some comes back shorter and its later
        // records move to lower positions.
        if (element) writeXmlMemberFormat(*element, writer);
      }
    } else if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value.constData());
      // A null child leaves a Member of type CHIntent with nothing inside, which the reader
      // accepts without setting the attribute.
      if (child) writeXmlMemberFormat(*child, writer);
    }
    writer.writeEndElement();
  }
  writer.writeEndElement();
}

HSharedPtr CHIntent::readXmlMemberFormat(QXmlStreamReader& reader, QString& name, bool& error) {
  return readXmlMemberWalk(reader, name, error, 0);
}

HSharedPtr CHIntent::readXmlMemberWalk(QXmlStreamReader& reader, QString& name, bool& error, int depth) {
  if (!enterXmlElement(reader, name, depth)) {
    error = true;
    return HSharedPtr();
  }
  // "NULL" stands for a missing class name. A missing CType and one that literally says "NULL" are
  // treated alike: the element is read through to its end and null is returned without an error,
  // so the surrounding document goes on loading.
  QString className = QStringLiteral("NULL");
  if (reader.attributes().hasAttribute(QLatin1String("CType")))
    className = reader.attributes().value(QLatin1String("CType")).toString();
  if (className == QLatin1String("NULL")) {
    if (!skipElement(reader)) error = true;
    return HSharedPtr();
  }
  HSharedPtr record;
  // For an element of another name the record stays null. The loop below still runs and skips the
  // children, which keeps the reader in step with the document.
  if (name == QLatin1String("CHIntent")) record = HSharedPtr(createObject(className, true));
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    // This can only be the record's own end tag, because each branch below reads its child through
    // to the child's end. A new branch must do the same, or the record would end too early.
    if (token == QXmlStreamReader::EndElement) break;
    if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
      error = true;
      return HSharedPtr();
    }
    if (token != QXmlStreamReader::StartElement) continue;
    // The name and both attributes are copied out now, since the branches below move the reader on
    // and these values would be gone.
    const QString element = reader.name().toString();
    const QString type = reader.attributes().value(QLatin1String("Type")).toString();
    const QString member = reader.attributes().value(QLatin1String("Name")).toString();
    if (!record) {
      if (!skipElement(reader)) error = true;
    } else if (type == QLatin1String("CHIntent")) {
      // The nested record, then whatever else the member holds.
      bool found = false;
      for (;;) {
        const QXmlStreamReader::TokenType inner = reader.readNext();
        if (inner == QXmlStreamReader::StartElement) {
          found = true;
          break;
        }
        // The member was empty and its end tag has just been read. found stays false so that
        // skipElement is not called, which would otherwise run on into the following members.
        if (inner == QXmlStreamReader::EndElement) break;
        if (inner == QXmlStreamReader::Invalid || inner == QXmlStreamReader::EndDocument) {
          error = true;
          return HSharedPtr();
        }
      }
      if (found) {
        QString nestedName = reader.name().toString();
        HSharedPtr child = readXmlMemberWalk(reader, nestedName, error, depth + 1);
        if (error) return HSharedPtr();
        if (child) record->adoptHIntent(member, child);
        // The nested walk stopped on the end tag of the inner record, so the Member is still open.
        // skipElement starts its count at 1 for it and reads any remaining content up to
        // </Member>.
        if (!skipElement(reader)) error = true;
      }
    } else if (element == QLatin1String("Member") && isListTypeWord(type)) {
      readXmlMember(reader, type, element, member, record, error);
    } else if (element == QLatin1String("Member")) {
      // A single value must be pure text: a child element inside it raises a reader error and the
      // whole document is refused. A number that does not parse is milder, as the member is just
      // not set and reading goes on.
      const QString text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
      if (reader.hasError()) {
        error = true;
        return HSharedPtr();
      }
      bool converts = false;
      if (type == QLatin1String("Bool")) {
        record->setBool(member, parseXmlBool(text));
      } else if (type == QLatin1String("Double")) {
        const double value = text.toDouble(&converts);
        if (converts) record->setDouble(member, value);
      } else if (type == QLatin1String("LongLong")) {
        qlonglong value = 0;
        if (parseLongLong(text, value)) record->setLongLong(member, value);
      } else if (type == QLatin1String("String")) {
        record->setString(member, text);
      }
    } else if (!skipElement(reader)) {
      error = true;
    }
    // Catches the branches above that set error without returning themselves, before the loop
    // reads another token.
    if (error) return HSharedPtr();
  }
  return record;
}

void CHIntent::readXmlMember(QXmlStreamReader& reader, const QString& typeWord, const QString& elementName,
                             const QString& attributeName, const HSharedPtr& record, bool& error) {
  (void)elementName;
  // Items are sorted by their own element name, not by the member's type word, and at the end only
  // the list that fits the word is stored. With IntList,
  // <qlonglong>1</qlonglong><string>a</string><qlonglong>x</qlonglong> yields the single number 1.
  QStringList texts;
  IntList integers;
  DoubleList reals;
  BoolList flags;
  HIntentList records;
  for (;;) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::EndElement) break;
    if (token == QXmlStreamReader::Invalid || token == QXmlStreamReader::EndDocument) {
      error = true;
      return;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    // Lower case is used for the comparison, so that CHIntent and other spellings match; the
    // nested walk below needs the name as written and reads it afresh.
    const QString item = reader.name().toString().toLower();
    if (item == QLatin1String("chintent")) {
      QString nestedName = reader.name().toString();
      HSharedPtr child = readXmlMemberWalk(reader, nestedName, error, 1);
      if (error) return;
      if (child) records.append(child);
      continue;
    }
    // Child elements inside an item are dropped and the text around them is kept, which is more
    // lenient than for a single member. The call also consumes the item's end tag, so the next end
    // tag seen by the loop is the member's.
    const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
    if (reader.hasError()) {
      error = true;
      return;
    }
    bool converts = false;
    qlonglong number = 0;
    if (item == QLatin1String("string")) {
      texts.append(text);
    } else if (item == QLatin1String("qlonglong")) {
      if (parseLongLong(text, number)) integers.append(number);
    } else if (item == QLatin1String("double")) {
      const double value = text.toDouble(&converts);
      if (converts) reals.append(value);
    } else if (item == QLatin1String("bool")) {
      // A bool item that makes no sense is appended as false and keeps its place, while number
      // items that do not parse are left out and shorten the list.
      flags.append(parseXmlBool(text));
    }
  }
  // The list is set even when no item was found, so an empty list survives this form, unlike the
  // attribute form.
  if (typeWord == QLatin1String("StringList"))
    record->setStringList(attributeName, texts);
  else if (typeWord == QLatin1String("IntList"))
    record->setIntList(attributeName, integers);
  else if (typeWord == QLatin1String("DoubleList"))
    record->setDoubleList(attributeName, reals);
  else if (typeWord == QLatin1String("BoolList"))
    record->setBoolList(attributeName, flags);
  else if (typeWord == QLatin1String("HIntentList"))
    record->adoptHIntentList(attributeName, records);
}
