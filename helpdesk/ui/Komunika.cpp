#include "helpdesk/ui/Komunika.h"

#include "foundation/core/Round.h"
#include "helpdesk/core/RoutineTrace.h"
#include "helpdesk/ui/TOPisak.h"
#include "ui_TfrmKomunikat.h"

#include <QApplication>
#include <QStyle>

namespace helpdesk {
namespace {

// The painter's height for a short text; the frame and the dialog grow from
// it as for a longer one, so the button row always stands below the frame.
constexpr int kDesignPainterHeight = 81;
constexpr int kDesignBevelHeight = kDesignPainterHeight + 24;
constexpr int kDesignClientHeight = kDesignPainterHeight + 67;
constexpr int kMaxPainterHeight = 350;

TfrmKomunikat* shownMessage = nullptr;

void Trace(const char* routine) {
    TraceRoutine("Komunika", routine);
}

using foundation::RoundHalfEven;

// Creates the dialog, shows it modally with these pages and frees it.
void Show(const std::string& text, std::uint8_t kind, const QString& buttons,
          const std::string& helpKeyword = {}) {
    Komunikat().Text = text;
    TfrmKomunikat dialog(QApplication::activeWindow());
    shownMessage = &dialog;
    dialog.ChooseKind(kind);
    dialog.ChooseButtons(buttons);
    dialog.HelpKeyword = helpKeyword;
    dialog.DopasujWysokosci();
    dialog.exec();
    shownMessage = nullptr;
}

} // namespace

TKomunikat& Komunikat() {
    static TKomunikat komunikat;
    return komunikat;
}

TfrmKomunikat* ShownKomunikat() {
    return shownMessage;
}

std::function<void(const std::string&)>& TfrmKomunikat::HelpJump() {
    static std::function<void(const std::string&)> jump;
    return jump;
}

TfrmKomunikat::TfrmKomunikat(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TfrmKomunikat>()) {
    Trace("TfrmKomunikat.FormCreate");
    ui->setupUi(this);
    scale_ = logicalDpiY() / 96.0;
    setFixedWidth(width());
    QStyle* style = QApplication::style();
    const std::pair<QLabel*, QStyle::StandardPixmap> pictures[] = {
        {ui->Informacja, QStyle::SP_MessageBoxInformation},
        {ui->Pytanie, QStyle::SP_MessageBoxQuestion},
        {ui->Ostrzezenie, QStyle::SP_MessageBoxWarning},
        {ui->Stop, QStyle::SP_MessageBoxCritical}};
    for (const auto& [label, icon] : pictures)
        label->setPixmap(style->standardIcon(icon).pixmap(48, 48));
    for (QPushButton* ok : {ui->cmdOk, ui->cmdOk1, ui->cmdOk2, ui->cmdOk3})
        connect(ok, &QPushButton::clicked, this, &TfrmKomunikat::cmdOkClick);
    connect(ui->cmdAnuluj, &QPushButton::clicked, this, &TfrmKomunikat::cmdAnulujClick);
    connect(ui->cmdTak, &QPushButton::clicked, this, &TfrmKomunikat::cmdTakClick);
    connect(ui->cmdNie, &QPushButton::clicked, this, &TfrmKomunikat::cmdNieClick);
    connect(ui->cmdPomoc, &QPushButton::clicked, this, &TfrmKomunikat::cmdPomocClick);
}

TfrmKomunikat::~TfrmKomunikat() = default;

TOPisak& TfrmKomunikat::Painter() {
    return *ui->pisKomunikat;
}

void TfrmKomunikat::ChooseKind(std::uint8_t Kind) {
    QWidget* pages[] = {ui->Informacja, ui->Pytanie, ui->Ostrzezenie, ui->Stop};
    if (Kind < 4)
        ui->strObrazki->setCurrentWidget(pages[Kind]);
}

QString TfrmKomunikat::PicturePage() const {
    return ui->strObrazki->currentWidget()->objectName();
}

void TfrmKomunikat::ChooseButtons(const QString& Page) {
    QWidget* page = ui->strKlawisze->findChild<QWidget*>("pag" + Page);
    if (page)
        ui->strKlawisze->setCurrentWidget(page);
    // Enter presses the page's default button, and only that: the buttons
    // do not take the default by having the focus.
    QPushButton* chosen = nullptr;
    for (QPushButton* button : ui->strKlawisze->findChildren<QPushButton*>())
        button->setAutoDefault(false);
    const std::pair<QWidget*, QPushButton*> defaults[] = {{ui->pagPytanie, ui->cmdTak},
                                                          {ui->pagOstrzezenie, ui->cmdOk3},
                                                          {ui->pagStop, ui->cmdOk},
                                                          {ui->pagInformacjaH, ui->cmdOk2},
                                                          {ui->pagInformacja, ui->cmdOk1}};
    for (const auto& [shown, button] : defaults) {
        if (ui->strKlawisze->currentWidget() == shown)
            chosen = button;
    }
    if (chosen) {
        chosen->setDefault(true);
        chosen->setFocus();
    }
}

void TfrmKomunikat::DopasujWysokosci() {
    Trace("DopasujWysokosci");
    ui->pisKomunikat->UstawTekst(Komunikat().Text);
    int h = ui->pisKomunikat->WysokoscTekstu();
    int painter = kDesignPainterHeight, bevel = kDesignBevelHeight, client = kDesignClientHeight;
    if (h >= kMaxPainterHeight) {
        painter = kMaxPainterHeight;
        bevel = kMaxPainterHeight + RoundHalfEven(24 * scale_);
        client = kMaxPainterHeight + RoundHalfEven(67 * scale_);
    } else if (h > 65) {
        painter = RoundHalfEven(h * scale_);
        bevel = RoundHalfEven((h + 24) * scale_);
        client = RoundHalfEven((h + 67) * scale_);
    }
    ui->pisKomunikat->resize(ui->pisKomunikat->width(), painter);
    ui->belRamka->resize(ui->belRamka->width(), bevel);
    ui->strKlawisze->move(ui->strKlawisze->x(), client - ui->strKlawisze->height() - 4);
    setFixedHeight(client);
}

void TfrmKomunikat::Answer(std::uint8_t answer) {
    Komunikat().Answer = answer;
    done(answer == kAnswerOk || answer == kAnswerTak ? Accepted : Rejected);
}

void TfrmKomunikat::cmdOkClick() {
    Trace("TfrmKomunikat.cmdOkClick");
    Answer(kAnswerOk);
}

void TfrmKomunikat::cmdAnulujClick() {
    Trace("TfrmKomunikat.cmdAnulujClick");
    Answer(kAnswerAnuluj);
}

void TfrmKomunikat::cmdTakClick() {
    Trace("TfrmKomunikat.cmdTakClick");
    Answer(kAnswerTak);
}

void TfrmKomunikat::cmdNieClick() {
    Trace("TfrmKomunikat.cmdNieClick");
    Answer(kAnswerNie);
}

void TfrmKomunikat::cmdPomocClick() {
    Trace("TfrmKomunikat.cmdPomocClick");
    if (HelpJump())
        HelpJump()(HelpKeyword);
}

// Escape is the cancel button of the page shown; without one the dialog
// stays: it closes by its buttons only.
void TfrmKomunikat::reject() {
    QWidget* page = ui->strKlawisze->currentWidget();
    if (page == ui->pagPytanie)
        ui->cmdNie->click();
    else if (page == ui->pagOstrzezenie)
        ui->cmdAnuluj->click();
}

void DajInformacje(const std::string& Text, std::uint8_t Kind) {
    Trace("DajInformacje");
    Show(Text, Kind, "Stop");
}

void DajInformacjeH(const std::string& Text, std::uint8_t Kind, const std::string& HelpKeyword) {
    Trace("DajInformacjeH");
    Show(Text, Kind, "InformacjaH", HelpKeyword);
}

void PokazInformacje(const std::string& Text, std::uint8_t Kind, const std::string& HelpKeyword) {
    if (HelpKeyword.empty())
        DajInformacje(Text, Kind);
    else
        DajInformacjeH(Text, Kind, HelpKeyword);
}

void PokazBlad(const std::string& Text) {
    PokazInformacje(Text, 3, {});
}

std::uint8_t Zapytaj(const std::string& Text, std::uint8_t Kind) {
    Trace("Zapytaj");
    Show(Text, Kind, "Pytanie");
    return Komunikat().Answer;
}

bool CzyTak(const std::string& Text, std::uint8_t Kind) {
    return Zapytaj(Text, Kind) == kAnswerTak;
}

std::uint8_t DajOstrzezenie(const std::string& Text, std::uint8_t Kind) {
    Trace("DajOstrzezenie");
    Show(Text, Kind, "Ostrzezenie");
    return Komunikat().Answer;
}

bool CzyOk(const std::string& Text, std::uint8_t Kind) {
    return DajOstrzezenie(Text, Kind) == kAnswerOk;
}

} // namespace helpdesk
