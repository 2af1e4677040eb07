#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TfrmKomunikat;
}

// The help program's message dialog: a picture by the message kind, the
// text drawn by the painter (the dialog grows with it) and the buttons of
// the routine that shows it. Answers: 0 "Tak", 1 "Nie", 2 "Ok", 3 "Anuluj".
namespace helpdesk {

class TOPisak;

enum : std::uint8_t { kAnswerTak = 0, kAnswerNie = 1, kAnswerOk = 2, kAnswerAnuluj = 3 };

struct TKomunikat {
    std::string Text;
    std::uint8_t Answer = kAnswerOk;
};
// The process-wide message record; buttons set its answer.
TKomunikat& Komunikat();

class TfrmKomunikat : public QDialog {
    Q_OBJECT

public:
    explicit TfrmKomunikat(QWidget* parent = nullptr);
    ~TfrmKomunikat() override;

    // Picture page by the message kind (any other kind keeps "Stop").
    void ChooseKind(std::uint8_t Kind);
    // Button page: "Pytanie", "Ostrzezenie", "Stop", "InformacjaH", "Informacja".
    void ChooseButtons(const QString& Page);
    // Sizes the painter, its frame and the dialog to the text.
    void DopasujWysokosci();
    QString PicturePage() const;
    TOPisak& Painter();
    std::string HelpKeyword;

    // The help jump of "Pomoc"; the program sets it.
    static std::function<void(const std::string&)>& HelpJump();

public slots:
    void reject() override;

private slots:
    void cmdOkClick();
    void cmdAnulujClick();
    void cmdTakClick();
    void cmdNieClick();
    void cmdPomocClick();

private:
    void Answer(std::uint8_t answer);

    std::unique_ptr<Ui::TfrmKomunikat> ui;
    double scale_ = 1.0;
};

// The dialog being shown (nullptr when none).
TfrmKomunikat* ShownKomunikat();

void DajInformacje(const std::string& Text, std::uint8_t Kind);
void DajInformacjeH(const std::string& Text, std::uint8_t Kind, const std::string& HelpKeyword);
void PokazInformacje(const std::string& Text, std::uint8_t Kind, const std::string& HelpKeyword);
void PokazBlad(const std::string& Text);
std::uint8_t Zapytaj(const std::string& Text, std::uint8_t Kind);
bool CzyTak(const std::string& Text, std::uint8_t Kind);
std::uint8_t DajOstrzezenie(const std::string& Text, std::uint8_t Kind);
bool CzyOk(const std::string& Text, std::uint8_t Kind);

} // namespace helpdesk
