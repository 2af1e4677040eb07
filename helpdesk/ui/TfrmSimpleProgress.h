#pragma once

#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TfrmSimpleProgress;
}

namespace helpdesk {

// A borderless window with a title, a turning picture and a percent bar,
// shown during long work.
class TfrmSimpleProgress : public QWidget {
    Q_OBJECT

public:
    TfrmSimpleProgress();
    ~TfrmSimpleProgress() override;
    Ui::TfrmSimpleProgress& Form() { return *ui; }

    QTimer tmrShow;
    std::uint8_t Flags = 0;

private:
    void Animate();

    std::unique_ptr<Ui::TfrmSimpleProgress> ui;
    QTimer animation_;
    int frame_ = 0;
};

inline constexpr std::uint8_t kProgressNoBar = 1;
inline constexpr std::uint8_t kProgressHourglass = 2;
inline constexpr std::uint8_t kProgressDelayed = 4;

// Flags: 1 no percent bar, 2 hourglass cursor, 4 shown only after 800 ms.
void ShowSimpleProgress(const std::string& Title, std::uint8_t Flags);
// Fraction 0 to 1 (ZRW37 outside); ZRW38 without a window. A non-empty title
// replaces the shown one.
void UpdateSimpleProgress(const std::string& Title, double Fraction);
void HideSimpleProgress();
TfrmSimpleProgress* SimpleProgress();

} // namespace helpdesk
