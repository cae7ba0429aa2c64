/*
 * Makes the random set identifier that one request's shares share, and lists the description as
 * prefixed PNG text pairs, with sets for a gas scheme and k for the others.
 */
#include "core/sharedescription.h"

#include "core/randomsource.h"

QString ShareDescription::newSetId() {
  RandomSource& random = RandomSource::system();
  QString id;
  for (int i = 0; i < 8; ++i)
    id += QStringLiteral("%1").arg(random.below(1u << 16), 4, 16, QLatin1Char('0'));
  return id;
}

QList<QPair<QByteArray, QByteArray>> ShareDescription::textChunks() const {
  QList<QPair<QByteArray, QByteArray>> text;
  if (!described()) return text;
  auto add = [&](const char* key, const QString& value) {
    text.append({QByteArray("tessellon.") + key, value.toUtf8()});
  };
  add("version", QStringLiteral(TESSELLON_VERSION));
  add("scheme", scheme);
  if (scheme == QLatin1String("gas")) {
    add("sets", sets);
  } else {
    add("k", QString::number(k));
  }
  add("n", QString::number(n));
  add("participant", QString::number(participant));
  add("block", QStringLiteral("%1x%2").arg(blockWidth).arg(blockHeight));
  add("layout", layout);
  if (!construction.isEmpty()) add("construction", construction);
  add("set", setId);
  return text;
}
