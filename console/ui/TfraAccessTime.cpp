#include "console/ui/TfraAccessTime.h"

#include "console/core/ui/SkinColor.h"
#include "ui_TfraAccessTime.h"

namespace console {

const std::array<TTimeDescRec, 15> DayTimeChoices = {{
    {"10 minut", 10},
    {"20 minut", 20},
    {"30 minut", 30},
    {"45 minut", 45},
    {"1 godzinę", 60},
    {"1.5 godziny", 90},
    {"2 godziny", 120},
    {"3 godziny", 180},
    {"4 godziny", 240},
    {"5 godzin", 300},
    {"6 godzin", 360},
    {"7 godzin", 420},
    {"8 godzin", 480},
    {"9 godzin", 540},
    {"10 godzin", 600},
}};

const std::array<TTimeDescRec, 23> WeekTimeChoices = {{
    {"1 godzinę", 60},   {"1.5 godziny", 90}, {"2 godziny", 120},  {"3 godziny", 180},
    {"4 godziny", 240},  {"5 godzin", 300},   {"6 godzin", 360},   {"7 godzin", 420},
    {"8 godzin", 480},   {"9 godzin", 540},   {"10 godzin", 600},  {"11 godzin", 660},
    {"12 godzin", 720},  {"13 godzin", 780},  {"14 godzin", 840},  {"15 godzin", 900},
    {"16 godzin", 960},  {"17 godzin", 1020}, {"18 godzin", 1080}, {"19 godzin", 1140},
    {"20 godzin", 1200}, {"25 godzin", 1500}, {"30 godzin", 1800},
}};

namespace {

constexpr int kFirstHour = 5;
constexpr int kLastHour = 24;

template <std::size_t N> void Fill(QComboBox& List, const std::array<TTimeDescRec, N>& Choices) {
    for (const TTimeDescRec& choice : Choices)
        List.addItem(QString::fromUtf8(choice.Text), choice.Minutes);
}

int ChosenMinutes(const QComboBox& List) {
    return List.currentIndex() < 0 ? -1 : List.currentData().toInt();
}

void ChooseMinutes(QComboBox& List, int Minutes) {
    for (int i = 0; i < List.count(); ++i) {
        if (List.itemData(i).toInt() >= Minutes) {
            List.setCurrentIndex(i);
            return;
        }
    }
}

} // namespace

TfraAccessTime::TfraAccessTime(QWidget* Parent)
    : T_fraStdFrame(Parent), ui(std::make_unique<Ui::TfraAccessTime>()) {
    ui->setupUi(this);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, SkinColor(6));
    setPalette(palette);
    FillChoices();
    connect(ui->chbEnabled, &QRadioButton::toggled, this, &TfraAccessTime::chbEnabledClick);
    connect(ui->cmbTimeBegin, &QComboBox::currentIndexChanged, this,
            &TfraAccessTime::cmbTimeBeginChange);
    connect(ui->cmbTimeEnd, &QComboBox::currentIndexChanged, this,
            &TfraAccessTime::cmbTimeBeginChange);
    chbEnabledClick();
}

TfraAccessTime::~TfraAccessTime() = default;

void TfraAccessTime::FillChoices() {
    Fill(*ui->cmbDayTime, DayTimeChoices);
    Fill(*ui->cmbWeekTime, WeekTimeChoices);
    for (int hour = kFirstHour; hour <= kLastHour; ++hour) {
        ui->cmbTimeBegin->addItem(QStringLiteral("%1:00").arg(hour));
        ui->cmbTimeEnd->addItem(QStringLiteral("%1:00").arg(hour));
    }
}

void TfraAccessTime::GetTimeRules(TChildInfoRec& Info) const {
    Info.timerestrictions = GetRulesEnabled();
    if (!Info.timerestrictions)
        return;
    Info.daytime = GetDayMinutes();
    Info.weektime = GetWeekMinutes();
    Info.timebegin = GetTimeBegin();
    Info.timeend = GetTimeEnd();
}

void TfraAccessTime::SetTimeRules(const TChildInfoRec& Info) {
    SetRulesEnabled(Info.timerestrictions);
    TChildInfoRec shown = Info;
    if (!Info.timerestrictions)
        DefaultChildInfo(shown);
    SetDayMinutes(shown.daytime);
    SetWeekMinutes(shown.weektime);
    SetTimeBegin(shown.timebegin);
    SetTimeEnd(shown.timeend);
}

bool TfraAccessTime::GetRulesEnabled() const {
    return ui->chbEnabled->isChecked();
}

void TfraAccessTime::SetRulesEnabled(bool Value) {
    ui->chbEnabled->setChecked(Value);
    ui->chbDisabled->setChecked(!Value);
    ui->panSettings->setVisible(Value);
}

void TfraAccessTime::chbEnabledClick() {
    ui->panSettings->setVisible(ui->chbEnabled->isChecked());
    cmbTimeBeginChange();
}

int TfraAccessTime::GetDayMinutes() const {
    return ChosenMinutes(*ui->cmbDayTime);
}

int TfraAccessTime::GetWeekMinutes() const {
    return ChosenMinutes(*ui->cmbWeekTime);
}

void TfraAccessTime::SetDayMinutes(int Minutes) {
    ChooseMinutes(*ui->cmbDayTime, Minutes);
}

void TfraAccessTime::SetWeekMinutes(int Minutes) {
    ChooseMinutes(*ui->cmbWeekTime, Minutes);
}

int TfraAccessTime::GetTimeBegin() const {
    return ui->cmbTimeBegin->currentIndex() + kFirstHour;
}

int TfraAccessTime::GetTimeEnd() const {
    return ui->cmbTimeEnd->currentIndex() + kFirstHour;
}

void TfraAccessTime::SetTimeBegin(int Hour) {
    ui->cmbTimeBegin->setCurrentIndex(Hour - kFirstHour);
}

void TfraAccessTime::SetTimeEnd(int Hour) {
    ui->cmbTimeEnd->setCurrentIndex(Hour - kFirstHour);
}

bool TfraAccessTime::IsTimeRangeInvalid() const {
    return GetRulesEnabled() && ui->cmbTimeBegin->currentIndex() >= ui->cmbTimeEnd->currentIndex();
}

// The message is only shown; nothing refuses to save the range.
void TfraAccessTime::cmbTimeBeginChange() {
    ui->labInvalidTimeRangeMessage->setVisible(IsTimeRangeInvalid());
    FitMessage();
}

void TfraAccessTime::resizeEvent(QResizeEvent* Event) {
    T_fraStdFrame::resizeEvent(Event);
    FitMessage();
}

// The page holding the frame does not pass on the height a wrapped text
// needs at its width: the message asks for its rows itself.
void TfraAccessTime::FitMessage() {
    QLabel& message = *ui->labInvalidTimeRangeMessage;
    message.setMinimumHeight(message.heightForWidth(message.width()));
}

} // namespace console
