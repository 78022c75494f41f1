#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The shipped model files of the source tree, and files made from them for a test.

// Registers or removes the compiled-in resource bundle, so tests can check what
// happens when the built-in fallbacks are not available either.
void setModelResourcesRegistered(bool registered);

// Path of a file of the shipped model folder in the source tree.
std::string shippedModelPath(const char* fileName);

// Loads the shipped calibration and URDF into the singleton; false if that failed.
bool initShippedModel();

// Writes bytes to a file inside dir and returns its path.
std::string writeTestFile(const QString& dir, const char* name, const QByteArray& bytes);

QByteArray readTestFile(const std::string& path);

// The shipped calibration document with one channel's "joint_calibration" replaced, or with
// one channel removed.
QByteArray calibrationWithLimits(int channel, double lower, double upper);
QByteArray calibrationWithoutChannel(int channel);

// Switches the C library to a locale that writes decimal commas for one scope, as the
// application object does for a German user. active() is false if it is not installed.
class DecimalCommaLocale
{
public:
    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

    bool active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};
