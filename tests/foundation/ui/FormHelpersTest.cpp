// Property, component and table helpers, and the skins.
#include "foundation/core/DBUtils.h"
#include "foundation/core/Exception.h"
#include "foundation/ui/PropertyUtils.h"
#include "foundation/ui/ThemeEngine.h"
#include "foundation/ui/VCLUtils.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"
#include "tests/common/TestSandbox.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace foundation::ui {
namespace {

using foundation::GetIDFieldName;
using foundation::GetIDValue;
using foundation::RefreshDataSet;
using foundation::ReopenDataSet;
using platform::db::FieldType;
using testing::HasSubstr;

class TPropHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* Engine MEMBER engine)
    Q_PROPERTY(int Count MEMBER count)
public:
    QObject* engine = nullptr;
    int count = 3;
};

TEST(PropertyUtilsTest, ListsAndFindsPropertiesIgnoringCase) {
    TPropHolder holder;
    const auto list = GetPropList(holder.metaObject());
    ASSERT_NE(list, nullptr);
    // Properties come back in meta-object order with the inherited ones first, so QObject's
    // objectName is at index 0 ahead of Engine at 1; the lookup ignores case and gives -1 for a
    // name it does not find.
    EXPECT_EQ(IndexOfProp(*list, "objectName"), 0); // the base's first
    EXPECT_EQ(IndexOfProp(*list, "ENGINE"), 1);
    EXPECT_EQ(IndexOfProp(*list, "missing"), -1);
    // A null meta-object throws EPropertyError instead of yielding an empty list.
    EXPECT_THROW(GetPropList(nullptr), EPropertyError);
}

// The getter writes into the pointer it is passed, so value is set to a non-null pointer before
// each read to show that the call overwrites it, with null while Engine is unset. Names match in
// any case here: "engine" sets Engine.
TEST(VCLUtilsTest, ObjectPropertiesByName) {
    TPropHolder holder;
    QObject engine;
    QObject* value = &engine;
    EXPECT_TRUE(GetComponentObjectProp(&holder, "Engine", value));
    EXPECT_EQ(value, nullptr);
    EXPECT_TRUE(SetComponentObjectProp(&holder, "engine", &engine));
    EXPECT_EQ(holder.engine, &engine);
    EXPECT_TRUE(GetComponentObjectProp(&holder, "Engine", value));
    EXPECT_EQ(value, &engine);
    // A property that holds no object: found, no value.
    value = &engine;
    EXPECT_TRUE(GetComponentObjectProp(&holder, "Count", value));
    EXPECT_EQ(value, nullptr);
    // An unknown property name reports false rather than throwing; only a null component throws,
    // with ID ZRW28.
    EXPECT_FALSE(SetComponentObjectProp(&holder, "Missing", &engine));
    EXPECT_THAT([&] { GetComponentObjectProp(nullptr, "Engine", value); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("ZRW28")));
}

// The search reaches all descendants and not just direct children: first sits under panel, yet the
// unnamed lookup returns it ahead of second, a direct child of the form. Names compare
// case-sensitively, unlike property names.
TEST(VCLUtilsTest, FindsComponentsByClassAndExactName) {
    QWidget form;
    auto* panel = new QWidget(&form);
    auto* first = new QLabel(panel);
    first->setObjectName("labFirst");
    auto* second = new QLabel(&form);
    second->setObjectName("labSecond");
    EXPECT_EQ(FindComponentOfClass<QLabel>(form), first);
    EXPECT_EQ(FindComponentOfClass<QLabel>(form, "labSecond"), second);
    EXPECT_EQ(FindComponentOfClass<QLabel>(form, "LABSECOND"), nullptr);
    EXPECT_EQ(FindComponentOfClass<QWidget>(form, "labFirst"), first); // descendants count
}

// Each test gets a fresh database in its own sandbox folder, connected in SetUp so tables can be
// created straight away.
class DBUtilsTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string folder = sandbox.Root() + "/db";
        std::filesystem::create_directories(folder);
        database = std::make_unique<platform::db::Database>(folder, "secret");
        database->Connect(true);
    }
    // Declared before database, so the sandbox is destroyed after the database it holds.
    testing_support::TestSandbox sandbox;
    std::unique_ptr<platform::db::Database> database;
};

// Only a field named with lowercase "id_" counts as the id field: table two has two and throws,
// and table none has "ID_x" and yields an empty name.
TEST_F(DBUtilsTest, IdFieldIsTheOneNamedIdUnderscore) {
    database->CreateTable(
        {"one", {{"name", FieldType::String, 10}, {"id_one", FieldType::AutoInc}}, {}});
    database->CreateTable(
        {"two", {{"id_user", FieldType::Integer}, {"id_group", FieldType::Integer}}, {}});
    database->CreateTable({"none", {{"ID_x", FieldType::Integer}}, {}});
    platform::db::Table one(*database, "one", platform::db::Access::ReadWrite);
    platform::db::Table two(*database, "two", platform::db::Access::ReadWrite);
    platform::db::Table none(*database, "none", platform::db::Access::ReadWrite);
    EXPECT_EQ(GetIDFieldName(one), "id_one");
    EXPECT_EQ(GetIDFieldName(none), ""); // case-sensitive
    EXPECT_THAT([&] { GetIDFieldName(two); },
                testing::ThrowsMessage<foundation::Exception>(
                    HasSubstr("Dataset two has more than one id field!")));
    // Only name is set, so id_one is filled by the AutoInc column and the first posted row gets 1,
    // which GetIDValue reads back.
    one.Append();
    one.FieldByName("name").SetAsString("a");
    one.Post();
    EXPECT_EQ(GetIDValue(one), 1);
    EXPECT_THAT([&] { GetIDValue(none); },
                testing::ThrowsMessage<foundation::Exception>(
                    HasSubstr("ZRT31 and message: W datasecie \"none\" brak pola ID!")));
}

// ReopenDataSet must bring the cursor back to the record it was on (the second, "b"), and
// RefreshDataSet must see a deletion made through another Table on the same database, dropping the
// count from 3 to 2.
TEST_F(DBUtilsTest, ReopenKeepsTheRecordAndSeesOtherWriters) {
    database->CreateTable({"one",
                           {{"id_one", FieldType::AutoInc}, {"name", FieldType::String, 10}},
                           {{"", {"id_one"}, true}}});
    platform::db::Table table(*database, "one", platform::db::Access::ReadWrite);
    for (const char* name : {"a", "b", "c"}) {
        table.Append();
        table.FieldByName("name").SetAsString(name);
        table.Post();
    }
    table.First();
    table.Next();
    ReopenDataSet(table);
    EXPECT_EQ(table.FieldByName("name").AsString(), "b");
    platform::db::Table other(*database, "one", platform::db::Access::ReadWrite);
    other.Last();
    other.Delete();
    RefreshDataSet(table);
    EXPECT_EQ(table.RecordCount(), 2);
    // Empty after reopening: stays on its first, empty, position.
    for (other.First(); !other.Eof();)
        other.Delete();
    ReopenDataSet(table);
    EXPECT_TRUE(table.Eof());
}

// ---- Skins ----

TEST(SkinsTest, SkinToThemeFollowsTheTable) {
    // Each row pairs a skin number with the theme and hue that SkinToTheme must give for it. Skin
    // 0 still sets a theme but leaves the hue the caller passed.
    struct Row {
        std::uint8_t Skin;
        foundation::TThemeClass Theme;
        std::int32_t Hue;
    };
    const Row rows[] = {
        {0, foundation::TThemeClass::TTeTheme, 77}, // the caller's stays
        {1, foundation::TThemeClass::TTeThemeLuna, -125},
        {2, foundation::TThemeClass::TTeThemeLines, 20},
        {3, foundation::TThemeClass::TTeThemeLines, -125},
        {4, foundation::TThemeClass::TTeThemeMetalLuna, 0},
        {5, foundation::TThemeClass::TTeThemeKDE, 0},
    };
    // Theme and hue are reset to KDE and 77 before every call, so no row can pass by inheriting
    // the previous row's output.
    for (const Row& row : rows) {
        foundation::TThemeClass theme = foundation::TThemeClass::TTeThemeKDE;
        std::int32_t hue = 77;
        foundation::SkinToTheme(row.Skin, theme, hue);
        EXPECT_EQ(theme, row.Theme) << int(row.Skin);
        EXPECT_EQ(hue, row.Hue) << int(row.Skin);
    }
    foundation::TThemeClass theme;
    std::int32_t hue = 0;
    // Skin 6 lies past the table and throws with ID ZRT76.
    EXPECT_THAT([&] { foundation::SkinToTheme(6, theme, hue); },
                testing::ThrowsMessage<foundation::Exception>(HasSubstr("ZRT76")));
}

TEST(SkinsTest, HueShiftTurnsColoursAndLeavesGreys) {
    EXPECT_EQ(ShiftHue(QColor(255, 0, 0), 120), QColor(0, 255, 0));
    EXPECT_EQ(ShiftHue(QColor(255, 0, 0), -120), QColor(0, 0, 255));
    EXPECT_EQ(ShiftHue(QColor(128, 128, 128), 77), QColor(128, 128, 128));
}

TEST(SkinsTest, SkinsTwoAndThreeDifferOnlyByHue) {
    TTeThemeEngine engine;
    engine.SetSkin(2);
    // Colours are read through an optional that holds a value under a themed skin and is empty
    // under skin 0.
    const QColor highlight2 = *engine.Color(15);
    const QColor grid2 = *engine.Color(6);
    engine.SetSkin(3);
    EXPECT_EQ(engine.Theme(), foundation::TThemeClass::TTeThemeLines);
    // Adding 360 before the modulo keeps a negative difference in 0..359; the one-degree tolerance
    // absorbs rounding in the HSV conversion.
    const int turned = (highlight2.hsvHue() - engine.Color(15)->hsvHue() + 360) % 360;
    EXPECT_NEAR(turned, 145, 1);        // 20 - (-125)
    EXPECT_EQ(*engine.Color(6), grid2); // a white grid stays white
    EXPECT_FALSE(engine.StyleSheet().isEmpty());
    EXPECT_THAT(engine.StyleSheet().toStdString(),
                HasSubstr(engine.Color(15)->name().toStdString()));
    // Back on skin 0 the engine is plain, with no style sheet and no colours, yet the hue shift
    // set by skin 3 remains.
    engine.SetSkin(0);
    EXPECT_TRUE(engine.IsPlain());
    EXPECT_TRUE(engine.StyleSheet().isEmpty());
    EXPECT_FALSE(engine.Color(6).has_value());
    EXPECT_EQ(engine.HueShift(), -125); // skin 0 keeps the engine's shift
}

// Attaching an engine copies its style sheet onto the form, and later skin changes reach the form
// without another call, as the empty sheet after SetSkin(0) shows.
TEST(SkinsTest, ThemedFormFollowsItsEngine) {
    QWidget form;
    auto* themeForm = new TTeThemeForm(form);
    TTeThemeEngine engine;
    engine.SetSkin(1);
    EXPECT_TRUE(IsThemedControl(*themeForm));
    EXPECT_FALSE(IsThemedControl(form));
    themeForm->setThemeEngine(&engine);
    EXPECT_EQ(form.styleSheet(), engine.StyleSheet());
    engine.SetSkin(0);
    EXPECT_TRUE(form.styleSheet().isEmpty());
}

// In every skin a disabled box shows it cannot be typed into: the dialog's
// own background instead of the edit colour.
TEST(SkinsTest, DisabledBoxesDoNotLookEditable) {
    TTeThemeEngine engine;
    for (std::uint8_t skin = 1; skin <= 5; ++skin) {
        SCOPED_TRACE(int(skin));
        engine.SetSkin(skin);
        // A new dialog for each skin, so no style from the previous skin can linger on it.
        QDialog dialog;
        engine.ApplyTo(dialog);
        auto* layout = new QVBoxLayout(&dialog);
        auto* enabled = new QLineEdit(QStringLiteral("proxy"), &dialog);
        auto* disabled = new QLineEdit(QStringLiteral("proxy"), &dialog);
        disabled->setEnabled(false);
        layout->addWidget(enabled);
        layout->addWidget(disabled);
        // Shown so that the layout sizes the edits before they are grabbed.
        dialog.show();
        const QImage on = enabled->grab().toImage();
        const QImage off = disabled->grab().toImage();
        // Six pixels in from the right edge at mid height, to sample past the left-aligned text
        // and inside the frame.
        const QPoint inside(on.width() - 6, on.height() / 2);
        // Colour 13 must fill the enabled edit and colour 11 the disabled one.
        EXPECT_EQ(on.pixelColor(inside).rgb(), engine.Color(13)->rgb());
        EXPECT_EQ(off.pixelColor(inside).rgb(), engine.Color(11)->rgb());
    }
}

} // namespace
} // namespace foundation::ui

#include "FormHelpersTest.moc"
