#pragma once

#include <QSettings>

// The studio's settings store, under its organisation and application names.
QSettings studioSettings();
