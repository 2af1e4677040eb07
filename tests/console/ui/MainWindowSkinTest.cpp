// The console's main window on a real X display (its own Xvfb): the client
// area, where no control covers it, shows the skin's dialog background
// (colour 11) as the X server has it, in both interfaces and after a skin is
// chosen from the menu.
#include "console/core/ui/TdmMain.h"
#include "console/ui/TfrmMain.h"
#include "foundation/core/SharedBlock.h"
#include "foundation/ui/ExceptionReportSetup.h"
#include "tests/agent/AgentInstallation.h"
#include "tests/common/XvfbDisplay.h"
#include "ui_TfrmMain.h"

#include <QAction>
#include <QScreen>
#include <QTest>
#include <array>
#include <gtest/gtest.h>

namespace console {
namespace {

using agent_testing::AgentInstallation;

class THelpIgnored : public THelpTopicClient {
public:
    void ShowTopicByStr(const QString&, const QString&) override {}
};

// An installation with a parent at the agent (no login) and one child.
class MainWindowSkin : public testing::TestWithParam<std::uint8_t> {
protected:
    void SetUp() override {
        install.AddUser({.name = "Mama", .password = "sekret", .parent = true});
        install.AddUser({.name = "Ola", .password = "ola1"});
        dm = std::make_unique<TdmMain>(install.InstallDir());
        dm->Scrollbinder = &help;
        install.Block().FIsParent = true;
    }

    std::unique_ptr<TfrmMain> Shown(std::uint8_t Skin, bool Simple) {
        dm->Settings->Record.FSkin = Skin;
        dm->Settings->Record.FSimpleInterface = Simple;
        dm->Settings->Save();
        auto window = std::make_unique<TfrmMain>();
        window->resize(800, 560);
        EXPECT_TRUE(window->FormShow());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // The colour the display shows at the notebook's left margin, half-way
    // down: the page's margin in the simple interface, beside the day list
    // in the advanced one.
    static QColor ClientAreaColour(TfrmMain& Window) {
        QWidget& notebook = *Window.Form().Notebook;
        const QPoint spot = notebook.mapTo(&Window, QPoint(3, notebook.height() / 2));
        const QImage shown =
            Window.screen()->grabWindow(Window.winId(), spot.x(), spot.y(), 1, 1).toImage();
        return shown.isNull() ? QColor() : shown.pixelColor(0, 0);
    }

    // The display's colour once painting has settled on Expected (or the
    // last one seen).
    static QColor SettledColour(TfrmMain& Window, const QColor& Expected) {
        QColor seen;
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [&] {
                seen = ClientAreaColour(Window);
                return seen.rgb() == Expected.rgb();
            },
            5000);
        return seen;
    }

    AgentInstallation install;
    THelpIgnored help;
    std::unique_ptr<TdmMain> dm;
};

TEST_P(MainWindowSkin, ClientAreaShowsTheSkinsDialogBackground) {
    const std::uint8_t skin = GetParam();
    for (const bool simple : {false, true}) {
        auto window = Shown(skin, simple);
        const QColor expected = dm->ThemeColor(11);
        EXPECT_EQ(SettledColour(*window, expected).name().toStdString(),
                  expected.name().toStdString())
            << "skin " << int(skin) << (simple ? ", simple" : ", advanced") << " interface";
    }
}

TEST_P(MainWindowSkin, SkinChosenFromTheMenuRepaintsTheClientArea) {
    const std::uint8_t skin = GetParam();
    auto window = Shown(skin == 0 ? 1 : 0, false);
    Ui::TfrmMain& form = window->Form();
    const std::array<QAction*, 6> items{form.miSkinNone,   form.miSkinLuna,  form.miSkinLines,
                                        form.miSkinViolet, form.miSkinMetal, form.miSkinKDE};
    items.at(skin)->trigger();
    const QColor expected = dm->ThemeColor(11);
    EXPECT_EQ(SettledColour(*window, expected).name().toStdString(), expected.name().toStdString())
        << "skin " << int(skin);
}

INSTANTIATE_TEST_SUITE_P(Skins, MainWindowSkin, testing::Range<std::uint8_t>(0, 6));

} // namespace
} // namespace console

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testing_support::XvfbDisplay display;
    if (display.Display().empty())
        return 1;
    qputenv("DISPLAY", QByteArray::fromStdString(display.Display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    foundation::ui::TQMApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
