/*
 * Decodes the simulator's hand-pose JSON into PWM positions by channel, and derives the
 * simulator's topics from the robot's control topic. channelFor resolves each key and wirePwm
 * checks each value; the first bad entry stops decoding and sets its reason.
 */
#include "SimPoseCommand.h"

#include "link/RobotProtocol.h"
#include "robot/RobotTypes.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>

namespace {

std::optional<int> channelFor(const std::string& key,
                              const std::map<std::string, int>& channelByName)
{
    // Calibration names are tried first, so a name that reads as a number would shadow that
    // channel number.
    const auto named = channelByName.find(key);
    if (named != channelByName.end())
        return named->second;
    int channel = -1;
    // Accepts only a plain decimal integer that fills the whole key: "3" and "03" give 3, while
    // "+3", " 3", "3a" and "-1" are refused.
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), channel);
    if (ec != std::errc() || end != key.data() + key.size() || channel < 0 ||
        channel >= kServoCount)
        return std::nullopt;
    return channel;
}

std::optional<int> wirePwm(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The negated range test also rejects NaN, and JSON strings and booleans are already refused
    // above: 120 passes, while 120.5 and "120" do not.
    if (!(number >= RobotProtocol::kMinPwm && number <= RobotProtocol::kMaxPwm) ||
        number != std::floor(number))
        return std::nullopt;
    return static_cast<int>(number);
}

void setError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

namespace SimPoseCommand {

namespace {

std::string simTopic(const std::string& robotId, const char* leaf)
{
    const std::string control = RobotProtocol::controlTopic(robotId);
    // Replaces the control topic's last segment, so robot/kolvanto/<id>/control gives
    // robot/kolvanto/<id>/sim/pose.
    return control.substr(0, control.rfind('/')) + "/sim/" + leaf;
}

} // namespace

std::string topic(const std::string& robotId)
{
    return simTopic(robotId, "pose");
}

std::string bodyTopic(const std::string& robotId)
{
    return simTopic(robotId, "body");
}

std::optional<std::map<int, int>> decode(const std::string& payload,
                                         const std::map<std::string, int>& channelByName,
                                         std::string* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), &parseError);
    // Arrays, scalars and unparseable text all fail here; an empty object passes and decodes to an
    // empty map.
    if (!document.isObject()) {
        setError(error, "not a JSON object of joint positions");
        return std::nullopt;
    }
    std::map<int, int> positions;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = it.key().toStdString();
        const std::optional<int> channel = channelFor(key, channelByName);
        if (!channel) {
            setError(error, "unknown joint \"" + key + "\"");
            return std::nullopt;
        }
        const std::optional<int> pwm = wirePwm(it.value());
        if (!pwm) {
            setError(error, "\"" + key + "\" needs a whole PWM value within " +
                                std::to_string(RobotProtocol::kMinPwm) + ".." +
                                std::to_string(RobotProtocol::kMaxPwm));
            return std::nullopt;
        }
        // If a name and a number reach the same channel, the value read later wins.
        positions[*channel] = *pwm;
    }
    return positions;
}

} // namespace SimPoseCommand
