#pragma once
// D-Bus types of the AT-SPI protocol that the reader (and test peers) exchange.

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

namespace corkle::atspi {

inline constexpr char kBusService[] = "org.a11y.Bus";
inline constexpr char kBusPath[] = "/org/a11y/bus";
inline constexpr char kBusInterface[] = "org.a11y.Bus";
inline constexpr char kStatusInterface[] = "org.a11y.Status";
inline constexpr char kRegistryService[] = "org.a11y.atspi.Registry";
inline constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
inline constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
inline constexpr char kDocument[] = "org.a11y.atspi.Document";
inline constexpr char kCollection[] = "org.a11y.atspi.Collection";
inline constexpr char kText[] = "org.a11y.atspi.Text";
inline constexpr char kHypertext[] = "org.a11y.atspi.Hypertext";
inline constexpr char kHyperlink[] = "org.a11y.atspi.Hyperlink";
inline constexpr char16_t kEmbeddedObject = u'\uFFFC'; // stands for a child in an object's text

// Roles and states used here (numbering of the AT-SPI protocol).
enum Role : uint {
    RoleComboBox = 11,
    RoleFrame = 23,
    RoleImage = 27,
    RoleListItem = 32,
    RolePushButton = 43,
    RoleTableCell = 56,
    RoleToggleButton = 62,
    RoleParagraph = 73,
    RoleHeading = 83,
    RoleSection = 85,
    RoleTableRow = 90,
    RoleDocumentFrame = 82,
    RoleDocumentSpreadsheet = 92,
    RoleDocumentPresentation = 93,
    RoleDocumentText = 94,
    RoleDocumentWeb = 95,
    RoleDocumentEmail = 96,
    RoleGrouping = 99,
    RoleArticle = 109,
    RoleLandmark = 110,
    RoleStatic = 116,
    RolePushButtonMenu = 129,
};
enum State : uint {
    StateActive = 1,
    StateFocused = 12,
    StateShowing = 25,
};

// A reference to an accessible object: the bus name of its application and its object path.
struct Ref
{
    QString service;
    QDBusObjectPath path;
};
using RefList = QList<Ref>;
using Attributes = QMap<QString, QString>;

inline QDBusArgument &operator<<(QDBusArgument &arg, const Ref &ref)
{
    arg.beginStructure();
    arg << ref.service << ref.path;
    arg.endStructure();
    return arg;
}

inline const QDBusArgument &operator>>(const QDBusArgument &arg, Ref &ref)
{
    arg.beginStructure();
    arg >> ref.service >> ref.path;
    arg.endStructure();
    return arg;
}

// Registers the types with QtDBus; safe to call more than once.
void registerTypes();

} // namespace corkle::atspi

Q_DECLARE_METATYPE(corkle::atspi::Ref)
