/*
 * Turns a RobotModel into MJCF text by walking its link tree from the root. Each joint whose
 * parent is a link becomes a nested child body placed by the joint's origin, and it gets a hinge
 * only when it has a servo channel. Each link's limb is worked out once in the Writer's
 * constructor and decides the contact bits of its collision box. write assembles the options, the
 * floor, the body tree under a free joint and one motor per driven hinge. It names everything
 * through MjcfWriter's index-based name functions, so the loaded model can be searched by the same
 * names.
 */
#include "physics/MjcfWriter.h"

#include "robot/RobotChannels.h"
#include "robot/RobotModel.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

constexpr int kFloorBit = MjcfWriter::kFloorBit;
constexpr int kLeftLegBit = MjcfWriter::kLeftLegBit;
constexpr int kRightLegBit = MjcfWriter::kRightLegBit;
constexpr int kBodyBit = MjcfWriter::kBodyBit;

enum class Limb
{
    Body,
    LeftLeg,
    RightLeg,
};

// Locale-independent, exact enough to round-trip.
QString num(double value)
{
    // QString::number does not follow the locale, so the decimal separator is always a point; 12
    // significant digits keep, for example, 0.001 as "0.001".
    return QString::number(value, 'g', 12);
}

// MJCF vector attributes are space-separated, e.g. {0.1, 0, 2} gives "0.1 0 2".
QString nums(std::initializer_list<double> values)
{
    QStringList out;
    for (double v : values)
        out << num(v);
    return out.join(' ');
}

bool inLeg(const channel::LegChannels& leg, int ch)
{
    return std::find(leg.begin(), leg.end(), ch) != leg.end();
}

// Each link's limb, from the channels of the joints between it and the root.
std::vector<Limb> limbsOf(const RobotModel& model)
{
    // The root, and any link no joint leads to, stays Body.
    std::vector<Limb> limbs(model.links().size(), Limb::Body);
    // Parents come before children, so a parent's limb is known when its child is reached.
    for (const RobotModel::Joint& joint : model.joints()) {
        // A link below a leg joint inherits its parent's limb, so the foot is still a leg. A
        // channel in neither leg list keeps the parent's limb, and left is tested first.
        Limb limb = limbs[joint.parentLink];
        if (inLeg(channel::kLeftLeg, joint.channel))
            limb = Limb::LeftLeg;
        else if (inLeg(channel::kRightLeg, joint.channel))
            limb = Limb::RightLeg;
        limbs[joint.childLink] = limb;
    }
    return limbs;
}

// MuJoCo lets two geoms collide when either one's contype shares a bit with the other's
// conaffinity. Left (2, 5) against right (4, 3) gives 2 & 3 = 2, so they collide. Two left geoms
// give 2 & 5 = 0, so they don't. The body (8, 1) against a leg gives 8 & 5 = 0 and 2 & 1 = 0, so
// those don't either. The floor's conaffinity of 14 meets every other kind.
QString contactAttributes(Limb limb)
{
    switch (limb) {
    case Limb::LeftLeg:
        return QStringLiteral("contype='%1' conaffinity='%2'")
            .arg(kLeftLegBit)
            .arg(kFloorBit | kRightLegBit);
    case Limb::RightLeg:
        return QStringLiteral("contype='%1' conaffinity='%2'")
            .arg(kRightLegBit)
            .arg(kFloorBit | kLeftLegBit);
    case Limb::Body:
        break;
    }
    return QStringLiteral("contype='%1' conaffinity='%2'").arg(kBodyBit).arg(kFloorBit);
}

// The URDF tensor, or a solid box's when the URDF gives none and the link has a box.
std::array<double, 9> inertiaOf(const RobotModel::Link& link)
{
    // An all-zero tensor counts as not given. With neither a tensor nor a box, the zeros are
    // returned.
    const bool given =
        std::any_of(link.inertia.begin(), link.inertia.end(), [](double v) { return v != 0.0; });
    if (given || !link.collisionBox)
        return link.inertia;
    const Vec3& s = link.collisionBox->size;
    // A solid box about its centre, e.g. 0.12 kg and 0.1 × 0.05 × 0.02 m give k = 0.01 and Ixx =
    // 0.01 × (0.0025 + 0.0004) = 2.9e-5. Off-diagonals stay zero in the row-major 3×3.
    const double k = link.mass / 12.0;
    return {k * (s.y * s.y + s.z * s.z), 0, 0, 0, k * (s.x * s.x + s.z * s.z), 0, 0, 0,
            k * (s.x * s.x + s.y * s.y)};
}

class Writer
{
public:
    Writer(const RobotModel& model, const MjcfWriter::Settings& settings)
        : m_model(model), m_settings(settings), m_limbs(limbsOf(model))
    {}

    // Emits this link's body, then recurses through child for every joint whose parent is this
    // link, each level indented two more spaces. Every call scans all joints, and the recursion is
    // as deep as the tree.
    QString body(int link, const QString& placement, const QString& joint, int depth) const
    {
        const QString indent(depth * 2, ' ');
        const RobotModel::Link& l = m_model.links()[link];
        const std::array<double, 9> i = inertiaOf(l);
        QString xml =
            indent + QStringLiteral("<body name='%1' %2>\n")
                         .arg(QString::fromStdString(MjcfWriter::bodyName(link)), placement);
        xml += indent + "  " + joint + "\n";
        // fullinertia wants Ixx Iyy Izz Ixy Ixz Iyz, which are indices 0, 4, 8, 1, 2, 5 of the
        // row-major tensor. The inertial position is the centre of mass in the link frame.
        xml += indent + QStringLiteral("  <inertial pos='%1' mass='%2' fullinertia='%3'/>\n")
                            .arg(nums({l.centreOfMass.x, l.centreOfMass.y, l.centreOfMass.z}),
                                 num(l.mass), nums({i[0], i[4], i[8], i[1], i[2], i[5]}));
        if (l.collisionBox) {
            const RobotModel::Box& b = *l.collisionBox;
            // MJCF box sizes are half-extents, hence the halving.
            xml += indent + QStringLiteral("  <geom type='box' pos='%1' size='%2' %3/>\n")
                                .arg(nums({b.centre.x, b.centre.y, b.centre.z}),
                                     nums({b.size.x / 2, b.size.y / 2, b.size.z / 2}),
                                     contactAttributes(m_limbs[link]));
        }
        for (std::size_t j = 0; j < m_model.joints().size(); ++j)
            if (m_model.joints()[j].parentLink == link)
                xml += child(int(j), depth + 1);
        return xml + indent + "</body>\n";
    }

    // Uses the same channel >= 0 test as child's hinge, so every motor names a hinge that was
    // written. Motor and hinge share the joint's index.
    QString actuators() const
    {
        QString xml;
        for (std::size_t j = 0; j < m_model.joints().size(); ++j)
            if (m_model.joints()[j].channel >= 0)
                xml += QStringLiteral("    <motor name='%1' joint='%2'/>\n")
                           .arg(QString::fromStdString(MjcfWriter::actuatorName(int(j))),
                                QString::fromStdString(MjcfWriter::jointName(int(j))));
        return xml;
    }

private:
    QString child(int jointIndex, int depth) const
    {
        const RobotModel::Joint& j = m_model.joints()[jointIndex];
        // The rotation is row-major, so indices 0, 3, 6 form its first column.
        const RigidTransform& o = j.origin;
        // The child frame's x and y axes are the first two columns of the rotation.
        const QString placement = QStringLiteral("pos='%1' xyaxes='%2'")
                                      .arg(nums({o.t.x, o.t.y, o.t.z}),
                                           nums({o.r[0], o.r[3], o.r[6], o.r[1], o.r[4], o.r[7]}));
        // A joint without a servo channel cannot be driven; it is held rigid.
        const QString hinge =
            j.channel < 0 ? QString()
                          : QStringLiteral("<joint name='%1' type='hinge' axis='%2' limited='true' "
                                           "range='%3' armature='%4' damping='%5'/>")
                                .arg(QString::fromStdString(MjcfWriter::jointName(jointIndex)),
                                     nums({j.axis.x, j.axis.y, j.axis.z}),
                                     nums({std::min(j.lower, j.upper), std::max(j.lower, j.upper)}),
                                     num(m_settings.servo.rotorInertia),
                                     num(m_settings.servo.backEmfDamping()));
        // With an empty hinge, the body gets a blank joint line and moves rigidly with its parent.
        return body(j.childLink, placement, hinge, depth);
    }

    const RobotModel& m_model;
    const MjcfWriter::Settings& m_settings;
    std::vector<Limb> m_limbs;
};

} // namespace

std::string MjcfWriter::bodyName(int link)
{
    return "link" + std::to_string(link);
}

std::string MjcfWriter::jointName(int joint)
{
    return "joint" + std::to_string(joint);
}

std::string MjcfWriter::actuatorName(int joint)
{
    return "servo" + std::to_string(joint);
}

QByteArray MjcfWriter::write(const RobotModel& model, const Settings& settings)
{
    // The Writer keeps references to model and settings, so it lives only inside this call.
    const Writer writer(model, settings);
    // Sliding friction comes from the settings; the torsional and rolling coefficients are fixed.
    // The default applies to every geom, since none sets its own.
    const QString friction = nums({settings.friction, 0.005, 0.0001});
    QString xml;
    xml += "<mujoco model='robot'>\n";
    // Angles are radians, so hinge ranges are written as the URDF gives them.
    // inertiafromgeom='false' makes MuJoCo use the inertial elements written above instead of
    // deriving inertia from the boxes.
    xml += "  <compiler angle='radian' inertiafromgeom='false'/>\n";
    xml += QStringLiteral("  <option timestep='%1' integrator='Euler' gravity='0 0 -9.81'/>\n")
               .arg(num(settings.timestepSeconds));
    xml += "  <size nstack='300000'/>\n";
    xml += QStringLiteral("  <default><geom friction='%1'/></default>\n").arg(friction);
    xml += "  <worldbody>\n";
    // Zero half-sizes make the plane unbounded. Its conaffinity holds the other three bits, so
    // everything can land on it.
    xml += QStringLiteral("    <geom name='%1' type='plane' size='0 0 1' contype='%2' "
                          "conaffinity='%3'/>\n")
               .arg(floorName())
               .arg(kFloorBit)
               .arg(kLeftLegBit | kRightLegBit | kBodyBit);
    // The root gets no placement and a free joint, so its pose is the first seven qpos values.
    xml += writer.body(model.rootLink(), QString(), QStringLiteral("<freejoint/>"), 2);
    xml += "  </worldbody>\n";
    xml += "  <actuator>\n" + writer.actuators() + "  </actuator>\n";
    xml += "</mujoco>\n";
    return xml.toUtf8();
}
