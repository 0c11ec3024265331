// CHIntent's JSON form: records read from and written as JSON objects.
#include <json/reader.h>
#include <json/value.h>

#include <QHash>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>

#include "hintent.h"
#include "hintentformat.h"

using hintent_format::appendDouble;
using hintent_format::appendLongLong;
using hintent_format::isReservedName;

// ---- JSON mapping ----

namespace {

// The text that JSON nulls are read as. Only a value that still shares this string's
// data came from a JSON null, so only that one is written back as null; a user's own
// text "null" stays a text.
const QString& jsonNullText() {
  static const QString text = QString::fromLatin1("null");
  return text;
}

bool isJsonNull(const QString& text) { return text.isSharedWith(jsonNullText()); }

void appendEscaped(QString& out, const QString& text) {
  static const char hex[] = "0123456789abcdef";
  const QChar* begin = text.constData();
  const QChar* end = begin + text.size();
  for (const QChar* p = begin; p != end; ++p) {
    const ushort c = p->unicode();
    switch (c) {
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '"':
        out += QLatin1String("\\\"");
        break;
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      case '\t':
        out += QLatin1String("\\t");
        break;
      case '\b':
        out += QLatin1String("\\b");
        break;
      case '\f':
        out += QLatin1String("\\f");
        break;
      default:
        if (c < 0x20) {
          // Raw control characters would make the text invalid JSON.
          const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
          out += QLatin1String(escaped, 6);
        } else {
          out += *p;
        }
    }
  }
}

void appendName(QString& out, const QString& name) {
  out += QLatin1Char('"');
  appendEscaped(out, name);
  out += QLatin1String("\":");
}

// A JSON array of a typed list, each element written by `write`.
template <typename List, typename Write>
void appendArray(QString& out, const List& list, Write write) {
  out += QLatin1Char('[');
  for (int i = 0; i < list.size(); ++i) {
    if (i) out += QLatin1Char(',');
    write(out, list.at(i));
  }
  out += QLatin1Char(']');
}

QString fromUtf8Range(const char* begin, const char* end) {
  return QString::fromUtf8(begin, static_cast<int>(end - begin));
}

// The member names of one document: they repeat in every element of a list, so each
// distinct name is decoded once and its text shared by all the records that hold it.
class MemberNames {
 public:
  QString text(const char* begin, const char* end) {
    const QByteArray raw = QByteArray::fromRawData(begin, static_cast<int>(end - begin));
    auto it = texts_.constFind(raw);
    if (it != texts_.constEnd()) return it.value();
    const QString decoded = fromUtf8Range(begin, end);
    texts_.insert(QByteArray(begin, static_cast<int>(end - begin)), decoded);
    return decoded;
  }

 private:
  QHash<QByteArray, QString> texts_;
};

// Set while fromJson converts its document; a direct call of fromJsonValue decodes
// every name itself.
thread_local MemberNames* t_memberNames = nullptr;

QString memberName(const char* begin, const char* end) {
  return t_memberNames ? t_memberNames->text(begin, end) : fromUtf8Range(begin, end);
}

}  // namespace

namespace hintent_format {

// Numbers in the C locale whatever the process locale: printf's %g with six significant
// digits where that reads back as the same double, otherwise the shortest text that does.
void appendDouble(QString& out, double value) {
  if (!std::isfinite(value)) {
    out += QLatin1String("null");  // JSON has no form for NaN or infinity
    return;
  }
  char buffer[64];
  std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  double back = 0;
  std::from_chars(buffer, r.ptr, back);
  if (back != value) r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out += QLatin1String(buffer, static_cast<int>(r.ptr - buffer));
}

void appendLongLong(QString& out, qlonglong value) {
  char buffer[32];
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out += QLatin1String(buffer, static_cast<int>(r.ptr - buffer));
}

}  // namespace hintent_format

QString CHIntent::escapeJsonString(const QString& text) {
  QString out;
  out.reserve(text.size() + 8);
  appendEscaped(out, text);
  return out;
}

HSharedPtr CHIntent::fromJson(const QString& text) {
  if (text.isEmpty()) return HSharedPtr();
  QByteArray utf8 = text.toUtf8();
  Json::Value root;
  // The parser reads numbers through streams of the global C++ locale; a German one
  // would refuse 2.5. It is the classic locale unless someone changed it.
  const std::locale global;
  const bool swapLocale = global != std::locale::classic();
  if (swapLocale) std::locale::global(std::locale::classic());
  struct Restore {
    const std::locale& locale;
    bool active;
    ~Restore() {
      if (active) std::locale::global(locale);
    }
  } restore{global, swapLocale};
  try {
    {
      Json::Reader reader;
      if (!reader.parse(utf8.constData(), utf8.constData() + utf8.size(), root, true)) return HSharedPtr();
    }
    // The tree holds its own copies: the document's bytes go before the records are made,
    // so they do not sit beside both trees.
    utf8 = QByteArray();
    if (!root.isObject() || root.empty()) return HSharedPtr();
    MemberNames names;
    struct Scope {
      explicit Scope(MemberNames* names) { t_memberNames = names; }
      ~Scope() { t_memberNames = nullptr; }
    } scope(&names);
    return fromJsonValue(root, QStringLiteral("anonymous"));
  } catch (const std::exception&) {
    // The parser's own limits (such as its nesting depth) end in an exception.
    return HSharedPtr();
  }
}

HSharedPtr CHIntent::fromJsonValue(const Json::Value& value, const QString& className) {
  if (!value.isObject()) return HSharedPtr();
  HSharedPtr record(createObject(className, true));
  for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it) {
    const char* keyEnd = nullptr;
    const char* keyBegin = it.memberName(&keyEnd);
    const QString key = memberName(keyBegin, keyEnd);
    const Json::Value& member = *it;
    switch (member.type()) {
      case Json::nullValue:
        record->setString(key, jsonNullText());
        break;
      case Json::intValue:
        record->setLongLong(key, static_cast<qlonglong>(member.asInt64()));
        break;
      case Json::uintValue: {
        // Integers stay integers as far as 64 bits reach.
        const Json::UInt64 u = member.asUInt64();
        if (u <= static_cast<Json::UInt64>(std::numeric_limits<qlonglong>::max()))
          record->setLongLong(key, static_cast<qlonglong>(u));
        else
          record->setDouble(key, member.asDouble());
        break;
      }
      case Json::realValue:
        record->setDouble(key, member.asDouble());
        break;
      case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        member.getString(&begin, &end);
        record->setString(key, begin ? fromUtf8Range(begin, end) : QString(""));
        break;
      }
      case Json::booleanValue:
        record->setBool(key, member.asBool());
        break;
      case Json::objectValue:
        record->adoptHIntent(key, fromJsonValue(member, key));
        break;
      case Json::arrayValue:
        record->readJsonArray(key, member);
        break;
    }
  }
  return record;
}

// Objects and texts are counted against each other; an array of numbers only becomes a
// number list; numbers beside texts join them as texts; nested arrays are passed over.
void CHIntent::readJsonArray(const QString& key, const Json::Value& array) {
  HIntentList objects;
  QStringList texts;
  IntList integers;
  DoubleList reals;
  bool onlyNumbers = true;
  bool allIntegers = true;
  for (const Json::Value& element : array) {
    switch (element.type()) {
      case Json::nullValue:
      case Json::objectValue: {
        HSharedPtr child = fromJsonValue(element, key);
        if (child) objects.append(child);
        break;
      }
      case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        element.getString(&begin, &end);
        texts.append(begin ? fromUtf8Range(begin, end) : QString(""));
        onlyNumbers = false;
        break;
      }
      case Json::booleanValue:
        texts.append(element.asBool() ? QStringLiteral("true") : QStringLiteral("false"));
        onlyNumbers = false;
        break;
      case Json::intValue:
      case Json::uintValue:
      case Json::realValue: {
        const bool integer = element.isInt64();
        allIntegers = allIntegers && integer;
        if (integer) integers.append(static_cast<qlonglong>(element.asInt64()));
        reals.append(element.asDouble());
        QString text;
        if (integer)
          appendLongLong(text, static_cast<qlonglong>(element.asInt64()));
        else
          appendDouble(text, element.asDouble());
        texts.append(text);
        break;
      }
      case Json::arrayValue:
        break;
    }
  }
  if (texts.size() < objects.size()) {
    adoptHIntentList(key, objects);
  } else if (onlyNumbers && !reals.isEmpty()) {
    if (allIntegers)
      setIntList(key, integers);
    else
      setDoubleList(key, reals);
  } else {
    setStringList(key, texts);
  }
}

QString CHIntent::toJson() const { return writeJson(*this); }

QString CHIntent::writeJson(const CHIntent& record) {
  QString out;
  writeJsonTo(record, out);
  return out;
}

void CHIntent::writeJsonTo(const CHIntent& record, QString& out) {
  out += QLatin1Char('{');
  bool first = true;
  for (auto it = record.m_attributes.constBegin(); it != record.m_attributes.constEnd(); ++it) {
    const QString& name = it.key();
    if (isReservedName(name)) continue;
    const QVariant& value = it.value();
    const int type = value.userType();
    if (type == g_hSharedPtrTypeId) {
      const HSharedPtr& child = *static_cast<const HSharedPtr*>(value.constData());
      if (!child) continue;
      if (!first) out += QLatin1Char(',');
      appendName(out, name);
      writeJsonTo(*child, out);
      first = false;
      continue;
    }
    const int mark = out.size();
    if (!first) out += QLatin1Char(',');
    appendName(out, name);
    bool written = true;
    if (type == QMetaType::Bool) {
      out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
    } else if (type == QMetaType::LongLong) {
      appendLongLong(out, value.toLongLong());
    } else if (type == QMetaType::Double) {
      appendDouble(out, value.toDouble());
    } else if (type == QMetaType::QString) {
      const QString& text = *static_cast<const QString*>(value.constData());
      if (isJsonNull(text)) {
        out += QLatin1String("null");
      } else {
        out += QLatin1Char('"');
        appendEscaped(out, text);
        out += QLatin1Char('"');
      }
    } else if (type == QMetaType::QStringList) {
      appendArray(out, *static_cast<const QStringList*>(value.constData()),
                  [](QString& o, const QString& text) {
                    o += QLatin1Char('"');
                    appendEscaped(o, text);
                    o += QLatin1Char('"');
                  });
    } else if (type == g_intListTypeId) {
      appendArray(out, *static_cast<const IntList*>(value.constData()),
                  [](QString& o, qlonglong n) { appendLongLong(o, n); });
    } else if (type == g_doubleListTypeId) {
      appendArray(out, *static_cast<const DoubleList*>(value.constData()), appendDouble);
    } else if (type == g_boolListTypeId) {
      appendArray(out, *static_cast<const BoolList*>(value.constData()),
                  [](QString& o, bool b) { o += b ? QLatin1String("true") : QLatin1String("false"); });
    } else if (type == g_hIntentListTypeId) {
      out += QLatin1Char('[');
      bool firstElement = true;
      for (const HSharedPtr& element : *static_cast<const HIntentList*>(value.constData())) {
        if (!element) continue;
        if (!firstElement) out += QLatin1Char(',');
        writeJsonTo(*element, out);
        firstElement = false;
      }
      out += QLatin1Char(']');
    } else {
      written = false;
    }
    if (written)
      first = false;
    else
      out.truncate(mark);
  }
  out += QLatin1Char('}');
}
