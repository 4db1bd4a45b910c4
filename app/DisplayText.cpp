#include "app/DisplayText.h"

#include <QStringDecoder>

namespace ombrell {

namespace {

bool Decodes(QStringDecoder&& decoder, QByteArrayView bytes, QString& out) {
  if (!decoder.isValid()) return false;
  out = decoder.decode(bytes);
  return !decoder.hasError();
}

}  // namespace

QString DisplayText(std::string_view bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString text;
  // Fresh decoders each time: a converter that has met an error does not reliably start clean again.
  // A byte-order mark at the start is part of the name: dropped, "\xEF\xBB\xBFa" would look like "a".
  if (Decodes(QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom), view, text))
    return text;
  if (Decodes(QStringDecoder("windows-31j"), view, text)) return text;
  return QString::fromUtf8(view);
}

}  // namespace ombrell
