#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

namespace launcher {

// The self-update's own values in the launcher's settings store: the
// channel the player chose, this install's id for staged rollouts, and the
// launcher versions that must not be offered again. The core owns the store
// and calls these on the GUI thread.

// "stable" or "beta"; anything else stored reads as "stable".
QString updateChannel(QSettings& settings);

// Stores "beta" or "stable" and says so in the log. A running update check
// is left alone: the channel counts from the next check.
void setBetaUpdates(QSettings& settings, bool enabled);

// The install's id: made once (32 lower-case hexadecimal digits of a random
// UUID) and from then on whatever the store holds, never replaced.
QString installId(QSettings& settings);

// The skip list as stored, without empty entries. Some stores give a list of
// one entry back as a plain string; that is read as that one entry.
QStringList skippedVersions(QSettings& settings);

// Adds `version` to the skip list, which is kept without duplicates in plain
// string order (1.10.0 before 1.9.0: versions are not parsed).
void skipVersion(QSettings& settings, const QString& version);

}  // namespace launcher
