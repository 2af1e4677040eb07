// The message dialog's Help button and the layout of texts with hard line
// breaks, on the real Qt message box.
#include "foundation/ui/MessageDlg.h"

#include "ModalAnswer.h"
#include "foundation/ui/TScrollbinder.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace foundation::ui {
namespace {

QAbstractButton* ButtonCaptioned(QWidget& Box, const QString& Caption) {
    for (auto* button : Box.findChildren<QAbstractButton*>())
        if (button->text() == Caption)
            return button;
    return nullptr;
}

// Records the help requests in place of the help client.
class MessageDlgHelpTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ =
            std::exchange(ApplicationHelpHandler(), [this](quint16, qintptr Data, bool& CallHelp) {
                requests_.push_back(Data);
                CallHelp = false;
                return true;
            });
    }
    void TearDown() override { ApplicationHelpHandler() = saved_; }

    std::vector<qintptr> requests_;
    THelpEvent saved_;
};

TEST_F(MessageDlgHelpTest, HelpAsksForTheBoxTopicAndLeavesTheBoxOpen) {
    struct Case {
        qintptr context;
        TMsgDlgButtons buttons;
        TModalResult closedWith;
    };
    const Case cases[] = {
        {0, mbOK | mbHelp, mrOk},
        {4711, mbOK | mbHelp, mrOk},
        {12, mbYes | mbNo | mbCancel | mbHelp, mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        requests_.clear();
        bool helpShown = false;
        bool openAfterHelp = false;
        // Help first; the box comes back, then Escape closes it.
        ui_test::AnswerNextModal([&](QWidget& box) {
            QAbstractButton* help = ButtonCaptioned(box, QStringLiteral("&Pomoc"));
            helpShown = help != nullptr && help->isVisible() && help->isEnabled();
            if (help != nullptr)
                help->click();
            ui_test::AnswerNextModal([&](QWidget& again) {
                openAfterHelp = again.isVisible();
                static_cast<QMessageBox&>(again).escapeButton()->click();
            });
        });
        TMessageDlgLook look;
        look.HelpContext = c.context;
        const TModalResult result =
            MessageDlg(QStringLiteral("Tekst"), TMsgDlgType::mtWarning, c.buttons, look);
        EXPECT_TRUE(helpShown);
        EXPECT_TRUE(openAfterHelp);
        EXPECT_EQ(requests_, std::vector<qintptr>{c.context});
        EXPECT_EQ(result, c.closedWith);
    }
}

TEST_F(MessageDlgHelpTest, WithoutHelpInTheSetTheBoxHasNoHelpButton) {
    bool helpShown = true;
    ui_test::AnswerNextModal([&](QWidget& box) {
        helpShown = ButtonCaptioned(box, QStringLiteral("&Pomoc")) != nullptr;
        ButtonCaptioned(box, QStringLiteral("OK"))->click();
    });
    EXPECT_EQ(MessageDlg(QStringLiteral("Tekst"), TMsgDlgType::mtWarning, mbOK), mrOk);
    EXPECT_FALSE(helpShown);
    EXPECT_TRUE(requests_.empty());
}

// Every hard line of the text fits the label's width, so the box breaks the
// text only where its author did; a text without breaks still wraps.
TEST(MessageDlgLayoutTest, HardLinesAreNeverWrapped) {
    struct Case {
        const char* text;
        bool hardLinesWhole;
    };
    const Case cases[] = {
        {"Tylko jedno dziecko może być \"użytkownikiem domyślnym\" i nie mieć \r\nżadnego "
         "hasła. Konieczne jest więc podanie hasła dla dodawanego \r\nprofilu dziecka.",
         true},
        {"Nie udało się zapisać ustawień w bazie danych programu, ponieważ baza jest "
         "zablokowana\nSpróbuj ponownie za chwilę albo uruchom naprawę bazy danych z menu.",
         true},
        {"Krótki tekst\nw dwóch wierszach", true},
        {"Bardzo długi tekst bez żadnych złamań wiersza, który musi zostać zawinięty, bo "
         "inaczej okno komunikatu byłoby szersze niż połowa ekranu, a tego nikt nie chce "
         "oglądać na swoim pulpicie, nawet gdy ekran jest naprawdę bardzo szeroki i jasny.",
         false},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(text.toStdString());
        bool whole = true;
        bool wrapped = false;
        ui_test::AnswerNextModal([&](QWidget& box) {
            auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr);
            const QFontMetrics metrics(label->font());
            const int width = label->contentsRect().width();
            for (QString line : label->text().split(QLatin1Char('\n')))
                whole = whole && metrics.horizontalAdvance(line) <= width;
            wrapped = label->height() >
                      metrics.lineSpacing() * (label->text().count(QLatin1Char('\n')) + 1) +
                          metrics.lineSpacing() / 2;
            ButtonCaptioned(box, QStringLiteral("OK"))->click();
        });
        MessageDlg(text, TMsgDlgType::mtWarning, mbOK);
        EXPECT_EQ(whole, c.hardLinesWhole);
        EXPECT_EQ(wrapped, !c.hardLinesWhole);
    }
}

} // namespace
} // namespace foundation::ui
