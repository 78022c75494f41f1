/*
 * Keeps one process-wide pair of per-channel tables, joint limits and the angle-to-PWM
 * calibration, and converts between joint angles and servo PWM values with them. The constructor
 * fills every channel with fallback values. init clears and refills them, then lays the
 * calibration JSON over them and the URDF joint limits after that, so for each channel a later
 * source overrides an earlier one. Each conversion looks the channel up, clamps the angle into its
 * range and applies center, sign and radPerPwm. A channel outside 0..kServoCount-1 gets fixed
 * fallback results instead.
 */
#include "robot/JointCalibration.h"

#include "robot/Angles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace {

// PWM value used as a channel's center whenever calibration gives none, and returned by angleToPwm
// for an unknown channel.
constexpr int kFallbackCenter = 135;
// Fallback scale of one degree (pi/180 rad) per PWM step: with the fallback center, a PWM of 165
// reads as +30 degrees.
constexpr double kFallbackRadPerPwm = kPi / 180.0;
// Qt resource paths, tried in order after the caller's own path fails to open.
const char* const kBuiltinCalibration = ":/model/calibration.json";
const char* const kBuiltinUrdfPaths[] = {":/model/kolvanto.urdf", ":/urdf/kolvanto.urdf"};

void report(const std::string& message)
{
    std::cerr << "JointCalibration: " << message << std::endl;
}

bool isChannel(int channel)
{
    return channel >= 0 && channel < kServoCount;
}

// Saturating round-half-away-from-zero; hostile calibration data (zero step,
// overflowing products) must never turn into undefined float-to-int casts.
int roundToInt(double value, int fallback)
{
    // A NaN, such as the 0/0 from a channel with radPerPwm 0 and angle 0, yields the fallback.
    // std::round takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3, and an
    // infinity saturates to the int range.
    if (std::isnan(value))
        return fallback;
    const double rounded = std::round(value);
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

bool openWithFallbacks(QFile& file, const std::string& path,
                       std::initializer_list<const char*> fallbacks)
{
    // The caller's path is tried first, and each fallback only if every earlier path failed to
    // open; the file is left open on the first path that succeeds.
    file.setFileName(QString::fromStdString(path));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        return true;
    for (const char* fallback : fallbacks) {
        file.setFileName(QString::fromLatin1(fallback));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            return true;
    }
    return false;
}

// strtod semantics (leading blanks, an optional sign, text that does not begin with a
// number reads 0) but independent of the C library's locale, which follows the user's
// once the application object exists.
double leadingNumber(const char* text)
{
    const char* end = text + std::strlen(text);
    // A '+' is skipped because std::from_chars rejects it, except before '-', so "+-5" still fails
    // to parse and reads 0 as strtod would.
    while (text != end && std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (text != end && *text == '+' && (text + 1 == end || text[1] != '-'))
        ++text;
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(text, end, value);
    // Out-of-range text such as 1e999 becomes NaN, so limitAttribute treats it as missing; any
    // other parse failure reads 0.
    if (result.ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::quiet_NaN();
    return result.ec == std::errc() ? value : 0.0;
}

// A limit attribute: missing keeps the current value, text that is not a number reads 0,
// and values that are not finite (or out of range) are ignored like a missing one.
double limitAttribute(const pugi::xml_node& limit, const char* name, double current)
{
    const pugi::xml_attribute attr = limit.attribute(name);
    // Examples: lower="abc" gives 0, while lower="1e999" keeps the current value.
    if (!attr)
        return current;
    const double value = leadingNumber(attr.value());
    return std::isfinite(value) ? value : current;
}

// The range shrinks by the margin on both sides unless that would close it.
double clampTo(const JointCalibration::ChannelCalibration& cal, double angle, double marginDeg)
{
    // The range works whichever of lower and upper is larger. Limits -1 and 1 rad with a 5 degree
    // (0.0873 rad) margin give [-0.9127, 0.9127]. Limits 0 and 0.1 rad with the same margin would
    // cross, so the full [0, 0.1] is used.
    const double lo = std::min(cal.lower, cal.upper);
    const double hi = std::max(cal.lower, cal.upper);
    const double margin = marginDeg * kPi / 180.0;
    const bool closed = hi - margin < lo + margin;
    const double low = closed ? lo : lo + margin;
    const double high = closed ? hi : hi - margin;
    return std::max(std::min(angle, high), low);
}

} // namespace

// Built during static initialisation; its constructor installs the fallback tables, so instance()
// can be used before init.
JointCalibration JointCalibration::_self;

JointCalibration::JointCalibration()
{
    populateFallbackLimits();
}

JointCalibration* JointCalibration::instance()
{
    return &_self;
}

void JointCalibration::populateFallbackLimits()
{
    // Both tables are cleared and every channel 0..kServoCount-1 is refilled, so afterwards each
    // channel has an entry named joint_<n> with range -pi..pi.
    m_limits.clear();
    m_calibrations.clear();
    for (int ch = 0; ch < kServoCount; ++ch) {
        const std::string name = "joint_" + std::to_string(ch);
        m_calibrations[ch] = {name, ch, kFallbackCenter, 1.0, kFallbackRadPerPwm, -kPi, kPi};
        m_limits[ch] = {name, ch, -kPi, kPi, 0.0};
    }
}

bool JointCalibration::loadCalibrationJson(const std::string& path)
{
    QFile file;
    // Falls back to the built-in calibration resource when the given path cannot be opened.
    if (!openWithFallbacks(file, path, {kBuiltinCalibration})) {
        report("could not open calibration JSON: " + path);
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        report("JSON parse error in " + path + ": " + error.errorString().toStdString());
        return false;
    }
    const QJsonObject channels = doc.object().value(QLatin1String("channels")).toObject();
    if (channels.isEmpty()) {
        report("missing 'channels' in " + path);
        return false;
    }
    // Keys are decimal channel numbers, and channels absent from the file keep their current
    // entries. A missing numeric field takes the same default as the fallback table, and the limit
    // entry is rebuilt with defaultAngle 0.
    for (int ch = 0; ch < kServoCount; ++ch) {
        const QString key = QString::number(ch);
        if (!channels.contains(key))
            continue;
        const QJsonObject entry = channels.value(key).toObject();
        const QJsonObject limits = entry.value(QLatin1String("joint_calibration")).toObject();
        ChannelCalibration cal;
        cal.name = entry.value(QLatin1String("name")).toString().toStdString();
        cal.channel = ch;
        cal.center = entry.value(QLatin1String("center")).toInt(kFallbackCenter);
        cal.sign = entry.value(QLatin1String("sign")).toDouble(1.0);
        cal.radPerPwm = entry.value(QLatin1String("rad_per_pwm")).toDouble(kFallbackRadPerPwm);
        cal.lower = limits.value(QLatin1String("lower")).toDouble(-kPi);
        cal.upper = limits.value(QLatin1String("upper")).toDouble(kPi);
        m_limits[ch] = {cal.name, ch, cal.lower, cal.upper, 0.0};
        m_calibrations[ch] = std::move(cal);
    }
    return true;
}

bool JointCalibration::init(const std::string& urdfPath, const std::string& calibrationPath)
{
    // The order matters. The fallback comes first so that every channel has an entry, then the
    // JSON supplies names and calibration, then the URDF is matched to joints by those names.
    // Returns false only when both files fail.
    populateFallbackLimits();
    const bool calibrationOk = loadCalibrationJson(calibrationPath);
    if (!calibrationOk)
        report("warning, using fallback calibration.");
    return applyUrdf(urdfPath) || calibrationOk;
}

bool JointCalibration::applyUrdf(const std::string& urdfPath)
{
    QFile file;
    if (!openWithFallbacks(file, urdfPath, {kBuiltinUrdfPaths[0], kBuiltinUrdfPaths[1]})) {
        report("could not open URDF: " + urdfPath);
        return false;
    }
    const QByteArray data = file.readAll();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(data.constData(), data.size());
    if (!parsed) {
        report(std::string("XML parse failed: ") + parsed.description());
        return false;
    }
    const pugi::xml_node robot = doc.child("robot");
    if (!robot) {
        report("missing <robot> tag in URDF.");
        return false;
    }
    // URDF joints are matched to channels by calibration name; if two channels share a name, the
    // higher channel number wins, because std::map iterates in ascending order.
    std::map<std::string, int> channelByName;
    for (const auto& [ch, cal] : m_calibrations)
        channelByName[cal.name] = ch;

    for (const pugi::xml_node& joint : robot.children("joint")) {
        const std::string name = joint.attribute("name").as_string("");
        const auto found = channelByName.find(name);
        const pugi::xml_node limit = joint.child("limit");
        // A joint with no calibrated name or no <limit> element leaves its channel unchanged.
        if (found == channelByName.end() || !limit)
            continue;
        const int ch = found->second;
        JointLimit& jl = m_limits[ch];
        // Absent or unreadable attributes keep the current limits. Both tables get the same range,
        // so clamp and getLimit agree.
        const double lower = limitAttribute(limit, "lower", jl.lower);
        const double upper = limitAttribute(limit, "upper", jl.upper);
        jl = {name, ch, lower, upper, 0.0};
        m_calibrations[ch].lower = lower;
        m_calibrations[ch].upper = upper;
    }
    return true;
}

bool JointCalibration::hasLimit(int channel) const
{
    // True for every in-range channel, because after construction both tables always hold all of
    // them.
    return isChannel(channel);
}

bool JointCalibration::hasCalibration(int channel) const
{
    return isChannel(channel);
}

JointCalibration::JointLimit JointCalibration::getLimit(int channel) const
{
    // The "unknown" entry only arises for channels outside 0..kServoCount-1.
    const auto it = m_limits.find(channel);
    if (it != m_limits.end())
        return it->second;
    return {"unknown", channel, -kPi, kPi, 0.0};
}

JointCalibration::ChannelCalibration JointCalibration::getCalibration(int channel) const
{
    const auto it = m_calibrations.find(channel);
    if (it != m_calibrations.end())
        return it->second;
    return {"unknown", channel, kFallbackCenter, 1.0, kFallbackRadPerPwm, -kPi, kPi};
}

double JointCalibration::clamp(int channel, double angle, double marginDeg) const
{
    const auto it = m_calibrations.find(channel);
    // A channel outside the table gets its angle back untouched.
    if (!isChannel(channel) || it == m_calibrations.end())
        return angle;
    return clampTo(it->second, angle, marginDeg);
}

JointAngleArray JointCalibration::defaultAngles() const
{
    JointAngleArray angles{};
    for (int ch = 0; ch < kServoCount; ++ch)
        angles[ch] = getLimit(ch).defaultAngle;
    return angles;
}

ServoPwmArray JointCalibration::anglesToPwm(const JointAngleArray& angles) const
{
    ServoPwmArray pwm{};
    // No margin is used, so each angle is clamped to its channel's full range before conversion.
    for (int ch = 0; ch < kServoCount; ++ch)
        pwm[ch] = angleToPwm(ch, angles[ch], 0.0);
    return pwm;
}

int JointCalibration::angleToPwm(int channel, double angle, double marginDeg) const
{
    const auto it = m_calibrations.find(channel);
    if (!isChannel(channel) || it == m_calibrations.end())
        return kFallbackCenter;
    const ChannelCalibration& cal = it->second;
    const double clamped = clampTo(cal, angle, marginDeg);
    // Inverse of pwmToAngle. With center 135, sign 1 and radPerPwm pi/180, an angle of 0.5236 rad
    // (30 degrees) gives 30 + 135 = 165; with sign -1 it gives 105. A quotient that overflows or
    // is NaN is saturated or replaced by center in roundToInt.
    return roundToInt(clamped / (cal.radPerPwm * cal.sign) + cal.center, cal.center);
}

double JointCalibration::pwmToAngle(int channel, int pwm) const
{
    const auto it = m_calibrations.find(channel);
    if (!isChannel(channel) || it == m_calibrations.end())
        return 0.0;
    const ChannelCalibration& cal = it->second;
    // The result is clamped to the channel's full range without margin, so a PWM beyond the limits
    // reads as the nearest limit angle.
    const double angle =
        (static_cast<double>(pwm) - static_cast<double>(cal.center)) * cal.radPerPwm * cal.sign;
    return std::max(std::min(angle, std::max(cal.lower, cal.upper)),
                    std::min(cal.lower, cal.upper));
}
