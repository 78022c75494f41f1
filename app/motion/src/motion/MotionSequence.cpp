/*
 * Keeps a motion as keyframes sorted by time, each holding both PWM values and joint angles,
 * converted through the shared JointCalibration. Poses between keyframes are found by easing each
 * segment with the curve named on its later keyframe, then clamping to the joint limits. Keyframes
 * enter through addKeyframe, which keeps time order and only ever grows durationMs, or through
 * fromJson, which rebuilds angles from the stored PWM and then sorts. Files hold PWM only and
 * never angles. Saving and loading are handed to CheckedFileWrite and MotionFileReader.
 */
#include "motion/MotionSequence.h"

#include "motion/CheckedFileWrite.h"
#include "motion/MotionFileReader.h"
#include "robot/JointCalibration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>

#include <algorithm>
#include <array>

namespace {

const char* const kDefaultEasing = "cubic_in_out";

// Built once: a scan of many motion files looks these up once per channel and keyframe.
const QString& channelKey(int channel)
{
    // A static local is initialised once, on first use; channel must lie in 0..kServoCount-1
    // because the index is not checked.
    static const std::array<QString, kServoCount> keys = [] {
        std::array<QString, kServoCount> built;
        for (int ch = 0; ch < kServoCount; ++ch)
            built[ch] = QString::number(ch);
        return built;
    }();
    return keys[channel];
}

QString str(const std::string& s)
{
    return QString::fromStdString(s);
}

std::string readString(const QJsonObject& obj, const char* key, const char* fallback)
{
    // QJsonValue::toString gives the fallback both when the key is missing and when its value is
    // not a string.
    return obj.value(QLatin1String(key)).toString(QString::fromUtf8(fallback)).toStdString();
}

// A keyframe's pose as it may leave the studio: a stored PWM value outside its joint's
// range (a hand-edited file) is held to the limit, as between keyframes.
void copyLimitedKeyframe(const MotionSequence::Keyframe& key, JointAngleArray& angles,
                         ServoPwmArray& pwm)
{
    const JointCalibration& limits = *JointCalibration::instance();
    for (int ch = 0; ch < kServoCount; ++ch) {
        // The keyframe's stored PWM is not read: PWM is recomputed from the clamped angle, so it
        // matches the joint limits.
        angles[ch] = limits.clamp(ch, key.angles[ch], 0.0);
        pwm[ch] = limits.angleToPwm(ch, angles[ch], 0.0);
    }
}

} // namespace

MotionSequence::MotionSequence() = default;

bool MotionSequence::Keyframe::operator==(const Keyframe& other) const
{
    return timeMs == other.timeMs && easing == other.easing && pwm == other.pwm &&
           angles == other.angles;
}

bool MotionSequence::operator==(const MotionSequence& other) const
{
    return name == other.name && description == other.description &&
           durationMs == other.durationMs && loop == other.loop && fps == other.fps &&
           generatorType == other.generatorType &&
           generatorParameters == other.generatorParameters && keyframes == other.keyframes &&
           music == other.music;
}

void MotionSequence::clear()
{
    *this = MotionSequence();
}

int MotionSequence::addKeyframe(int timeMs, const JointAngleArray& angles,
                                const std::string& easing)
{
    const ServoPwmArray pwm = JointCalibration::instance()->anglesToPwm(angles);
    // Appending in time order (the generators do) needs neither search nor sort.
    if (keyframes.empty() || keyframes.back().timeMs < timeMs) {
        keyframes.push_back({timeMs, easing, pwm, angles});
        // durationMs only grows here; a keyframe earlier than the current duration never shortens
        // it.
        durationMs = std::max(durationMs, timeMs);
        return static_cast<int>(keyframes.size()) - 1;
    }
    // A linear search for an exact time match; a match is overwritten and keeps its index, so
    // neither the order nor the duration changes.
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
        if (keyframes[i].timeMs == timeMs) {
            keyframes[i].easing = easing;
            keyframes[i].angles = angles;
            keyframes[i].pwm = pwm;
            return static_cast<int>(i);
        }
    }
    keyframes.push_back({timeMs, easing, pwm, angles});
    // Example: with keys at 0 and 500, adding 250 appends, sorts to 0, 250, 500, and the search
    // below returns 1.
    sortKeyframes();
    durationMs = std::max(durationMs, timeMs);
    const auto found = std::find_if(keyframes.begin(), keyframes.end(),
                                    [timeMs](const Keyframe& k) { return k.timeMs == timeMs; });
    return static_cast<int>(found - keyframes.begin());
}

int MotionSequence::addKeyframe(int timeMs, const ServoPwmArray& pwm, const std::string& easing)
{
    const JointCalibration& limits = *JointCalibration::instance();
    JointAngleArray angles{};
    for (int ch = 0; ch < kServoCount; ++ch)
        angles[ch] = limits.pwmToAngle(ch, pwm[ch]);
    // Route through the angle path for the search/sort/duration rules, then keep the
    // caller's PWM verbatim instead of the re-derived one.
    const int index = addKeyframe(timeMs, angles, easing);
    keyframes[static_cast<std::size_t>(index)].pwm = pwm;
    return index;
}

bool MotionSequence::removeKeyframe(int index)
{
    if (index < 0 || index >= static_cast<int>(keyframes.size()))
        return false;
    // durationMs stays as it was, even when the last keyframe is removed.
    keyframes.erase(keyframes.begin() + index);
    return true;
}

void MotionSequence::sortKeyframes()
{
    // std::sort is not stable, so keyframes with equal times may end up in either order.
    std::sort(keyframes.begin(), keyframes.end(),
              [](const Keyframe& a, const Keyframe& b) { return a.timeMs < b.timeMs; });
}

const std::vector<std::string>& MotionSequence::easingNames()
{
    static const std::vector<std::string> names{"linear", "cubic_in", "cubic_out", kDefaultEasing};
    return names;
}

double MotionSequence::applyEasing(double t, const std::string& easing)
{
    // Out-of-range t is clamped first, so every curve gives exactly 0 or 1 at its ends.
    if (t < 0.0)
        return 0.0;
    if (t > 1.0)
        return 1.0;
    if (easing == "linear")
        return t;
    if (easing == "cubic_in")
        return t * t * t;
    if (easing == "cubic_out") {
        const double u = 1.0 - t;
        return 1.0 - u * u * u;
    }
    // Any other name, empty and "cubic_in_out" included, takes the symmetric cubic ease-in-out: t
    // 0.25 gives 0.0625 and t 0.75 gives 0.9375.
    if (t < 0.5)
        return 4.0 * t * t * t;
    const double u = -2.0 * t + 2.0;
    return 1.0 - u * u * u / 2.0;
}

bool MotionSequence::evaluate(int timeMs, JointAngleArray& angles, ServoPwmArray& pwm) const
{
    const JointCalibration& limits = *JointCalibration::instance();
    if (keyframes.empty()) {
        for (int ch = 0; ch < kServoCount; ++ch) {
            angles[ch] = 0.0;
            // Angles are set to 0, but PWM comes from each calibration centre, not from converting
            // that angle.
            pwm[ch] = limits.getAllCalibrations().at(ch).center;
        }
        return false;
    }
    if (keyframes.size() == 1) {
        copyLimitedKeyframe(keyframes.front(), angles, pwm);
        return true;
    }
    int time = timeMs;
    // The end of a loop is still its last keyframe, so that keyframe shows its own pose;
    // only later times come round again.
    if (loop && durationMs > 0 && time > durationMs)
        time %= durationMs;
    // Times at or before the first keyframe, negative ones included, hold its pose.
    if (time <= keyframes.front().timeMs) {
        copyLimitedKeyframe(keyframes.front(), angles, pwm);
        return true;
    }
    if (time >= keyframes.back().timeMs) {
        copyLimitedKeyframe(keyframes.back(), angles, pwm);
        return true;
    }
    // First segment [A, B] with A.time <= time <= B.time: B is the first keyframe
    // not earlier than time, A the one before it.
    const auto b = std::lower_bound(keyframes.begin(), keyframes.end(), time,
                                    [](const Keyframe& k, int t) { return k.timeMs < t; });
    // Here time lies strictly between the first and last keyframe times, so b is past begin and b
    // - 1 exists.
    const Keyframe& kb = *b;
    const Keyframe& ka = *(b - 1);
    const double span = static_cast<double>(kb.timeMs) - static_cast<double>(ka.timeMs);
    const double fraction =
        span <= 0.0 ? 0.0 : (static_cast<double>(time) - static_cast<double>(ka.timeMs)) / span;
    const double eased = applyEasing(fraction, kb.easing);
    for (int ch = 0; ch < kServoCount; ++ch) {
        // Example: ka at 0 ms with angle 10, kb at 400 ms with angle 50, linear, time 100:
        // fraction 0.25 gives angle 20, which is then clamped to the joint's limits.
        const double raw = ka.angles[ch] + (kb.angles[ch] - ka.angles[ch]) * eased;
        const double angle = limits.clamp(ch, raw, 0.0);
        angles[ch] = angle;
        pwm[ch] = limits.angleToPwm(ch, angle, 0.0);
    }
    return true;
}

MotionSequence MotionSequence::createDefaultStandby()
{
    MotionSequence seq;
    seq.name = "Standby Neutral";
    seq.description = "Canonical neutral upright posture with balanced support";
    seq.durationMs = 1000;
    seq.loop = false;
    ServoPwmArray pose{};
    for (int ch = 0; ch < kServoCount; ++ch)
        pose[ch] = JointCalibration::instance()->getCalibration(ch).center;
    seq.addKeyframe(0, pose, "linear");
    seq.addKeyframe(1000, pose, "linear");
    return seq;
}

QJsonObject MotionSequence::toJson() const
{
    QJsonArray frames;
    for (const Keyframe& key : keyframes) {
        QJsonObject channels;
        for (int ch = 0; ch < kServoCount; ++ch)
            channels.insert(channelKey(ch), key.pwm[ch]);
        frames.append(QJsonObject{
            {"time_ms", key.timeMs}, {"easing", str(key.easing)}, {"channels", channels}});
    }
    QJsonObject json{
        {"version", "1.0"},
        {"name", str(name)},
        {"description", str(description)},
        {"duration_ms", durationMs},
        {"loop", loop},
        {"fps", fps},
        {"generator",
         QJsonObject{{"type", str(generatorType)}, {"parameters", generatorParameters}}},
        {"keyframes", frames},
    };
    if (!music.isEmpty())
        json.insert(QLatin1String("music"), music.toJson());
    return json;
}

bool MotionSequence::fromJson(const QJsonObject& json)
{
    const JointCalibration& limits = *JointCalibration::instance();
    name = readString(json, "name", "New Motion");
    description = readString(json, "description", "");
    // Missing or wrongly typed fields take the same defaults the class declares.
    durationMs = json.value(QLatin1String("duration_ms")).toInt(1000);
    loop = json.value(QLatin1String("loop")).toBool(false);
    fps = json.value(QLatin1String("fps")).toInt(50);
    const QJsonObject generator = json.value(QLatin1String("generator")).toObject();
    generatorType = readString(generator, "type", "manual");
    generatorParameters = generator.value(QLatin1String("parameters")).toObject();

    // Keyframes are replaced, not merged; each array entry yields a keyframe, even one that is not
    // an object, which gets time 0 and centre PWM.
    keyframes.clear();
    const QJsonArray frames = json.value(QLatin1String("keyframes")).toArray();
    keyframes.reserve(static_cast<std::size_t>(frames.size()));
    for (const QJsonValue& value : frames) {
        const QJsonObject frame = value.toObject();
        const QJsonObject channels = frame.value(QLatin1String("channels")).toObject();
        Keyframe key;
        key.timeMs = frame.value(QLatin1String("time_ms")).toInt(0);
        key.easing = readString(frame, "easing", kDefaultEasing);
        for (int ch = 0; ch < kServoCount; ++ch) {
            const int center = limits.getAllCalibrations().at(ch).center;
            // A missing or non-numeric channel takes its calibration centre.
            key.pwm[ch] = channels.value(channelKey(ch)).toInt(center);
            key.angles[ch] = limits.pwmToAngle(ch, key.pwm[ch]);
        }
        keyframes.push_back(std::move(key));
    }
    // Files may list frames in any order; sorting here is what evaluate's binary search depends
    // on.
    sortKeyframes();
    // No note is requested, so a damaged music entry is dropped or its offset zeroed without a
    // word.
    music = MusicReference::fromJson(json.value(QLatin1String("music")));
    // durationMs is taken as stored, with no check against the keyframes, and the result is always
    // true.
    return true;
}

bool MotionSequence::saveToFile(const std::string& path) const
{
    CheckedFileWrite::Options options;
    options.directWriteFallback = true;
    return CheckedFileWrite::write(
        str(path), QJsonDocument(toJson()).toJson(QJsonDocument::Indented), nullptr, options);
}

bool MotionSequence::loadFromFile(const std::string& path)
{
    return MotionFileReader::read(path, *this).ok;
}
