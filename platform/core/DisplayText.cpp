#include "platform/core/DisplayText.h"

#include <QStringDecoder>

namespace ombrell {

namespace {

bool Decodes(QStringDecoder&& decoder, QByteArrayView bytes, QString& out) {
  if (!decoder.isValid()) return false;
  out = decoder.decode(bytes);
  return !decoder.hasError();
}

// Stateless: a decoder keeping state would wait for the rest of an unfinished sequence and
// report nothing, so "report" + E3 81 would read as "report".
// A byte-order mark at the start is part of the name: dropped, "\xEF\xBB\xBFa" would look like "a".
QStringDecoder FreshDecoder(QStringDecoder::Encoding encoding) {
  return QStringDecoder(encoding,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
}

QStringDecoder FreshDecoder(const char* name) {
  return QStringDecoder(name, QStringConverter::Flag::Stateless);
}

}  // namespace

QString DisplayText(std::string_view bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString text;
  // Fresh decoders each time: a converter that has met an error does not reliably start clean again.
  if (Decodes(FreshDecoder(QStringDecoder::Utf8), view, text)) return text;
  if (Decodes(FreshDecoder("windows-31j"), view, text)) return text;
  return QString::fromUtf8(view);
}

}  // namespace ombrell
