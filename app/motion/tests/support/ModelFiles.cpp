/*
 * Finds the shipped model files under the source tree, loads them into the calibration singleton,
 * and builds edited calibration documents for tests. An edited document comes from reading the
 * shipped calibration.json, changing its "channels" object through a callback, and serialising it
 * again. Tests write their files with writeTestFile and read them back with readTestFile, which
 * returns an empty array when the file cannot be opened. DecimalCommaLocale saves the C locale
 * when it is built and restores it when it is destroyed, so code can run under a comma decimal
 * separator for one scope.
 */
#include "ModelFiles.h"

#include "robot/JointCalibration.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>

void setModelResourcesRegistered(bool registered)
{
    if (registered)
        Q_INIT_RESOURCE(motion_resources);
    else
        Q_CLEANUP_RESOURCE(motion_resources);
}

std::string shippedModelPath(const char* fileName)
{
    const char* sourceDir = std::getenv("KOLVANTO_SOURCE_DIR");
    // Without KOLVANTO_SOURCE_DIR the path is relative to the working directory, e.g.
    // "./app/motion/resources/model/calibration.json".
    return std::string(sourceDir ? sourceDir : ".") + "/app/motion/resources/model/" + fileName;
}

bool initShippedModel()
{
    return JointCalibration::instance()->init(shippedModelPath("kolvanto.urdf"),
                                        shippedModelPath("calibration.json"));
}

std::string writeTestFile(const QString& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    // A short write also counts as a failure. The test is marked failed but keeps running, and the
    // path is returned either way.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write test file " << path.toStdString();
    return path.toStdString();
}

QByteArray readTestFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The current locale name is copied into a string at once, because the pointer setlocale returns
// may be overwritten by the next setlocale call.
DecimalCommaLocale::DecimalCommaLocale() : m_previous(std::setlocale(LC_ALL, nullptr))
{
    // The locale is active only when it installs and really uses a comma as decimal point. If
    // setlocale fails, the previous locale stays in place and active() is false.
    m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr &&
               std::strcmp(std::localeconv()->decimal_point, ",") == 0;
}

DecimalCommaLocale::~DecimalCommaLocale()
{
    std::setlocale(LC_ALL, m_previous.c_str());
}

namespace {

QByteArray editedCalibration(const std::function<void(QJsonObject&)>& edit)
{
    // A missing or unparsable file gives an empty object, so the edit then works on an empty
    // channels object.
    QJsonObject doc =
        QJsonDocument::fromJson(readTestFile(shippedModelPath("calibration.json"))).object();
    QJsonObject channels = doc.value("channels").toObject();
    edit(channels);
    // QJsonObject::value returns a copy, so the edited channels must be inserted back for the
    // change to reach doc.
    doc.insert("channels", channels);
    return QJsonDocument(doc).toJson();
}

} // namespace

QByteArray calibrationWithLimits(int channel, double lower, double upper)
{
    return editedCalibration([=](QJsonObject& channels) {
        const QString key = QString::number(channel);
        // Channel 3 uses key "3". A channel absent from the document gets a new entry holding only
        // joint_calibration; other keys of an existing entry are kept.
        QJsonObject entry = channels.value(key).toObject();
        entry.insert("joint_calibration", QJsonObject{{"lower", lower}, {"upper", upper}});
        channels.insert(key, entry);
    });
}

QByteArray calibrationWithoutChannel(int channel)
{
    return editedCalibration(
        [=](QJsonObject& channels) { channels.remove(QString::number(channel)); });
}
