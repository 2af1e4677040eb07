#pragma once

#include "console/core/RepairDatabase.h"

#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

namespace Ui {
class TfrmVigilorProgress;
}

// The console's progress window: a borderless window on top with a turning
// picture, a title and one or two bars. At most one exists; the functions
// below create, drive and free it.
namespace console {

class TfrmVigilorProgress : public QWidget {
    Q_OBJECT
public:
    explicit TfrmVigilorProgress(QWidget* parent = nullptr);
    ~TfrmVigilorProgress() override;

    // Title, picture and the bars that `kind` shows, and the height that
    // fits them; internal error ZRT78 for a kind other than 0, 1 or 2.
    void Arrange(const std::string& title, int kind);
    void SetTitle(const std::string& title);
    // bar 1 or 2; the position is fraction * 100, halves to even.
    void SetBar(int bar, double fraction);
    int BarPosition(int bar) const;
    bool BarShown(int bar) const;
    std::string Title() const;

private:
    void TurnPicture();

    std::unique_ptr<Ui::TfrmVigilorProgress> ui_;
    QTimer animation_;
    int frame_ = 0;
};

// The window of ShowProgress, null when none is shown.
TfrmVigilorProgress* ProgressWindow();

void ShowProgress(const std::string& title, int kind);
// Internal errors ZRW37 for a fraction outside 0..1, ZRW38 without a window.
void SetProgress(const std::string& title, double fraction);
void SetTotalProgress(const std::string& title, double fraction);
void HideProgress();
bool IsProgressShown();

// The repair's progress shown in this window.
class ProgressWindowDisplay : public IProgressDisplay {
public:
    void ShowProgress(const std::string& title, int kind) override;
    void SetProgress(const std::string& title, double fraction) override;
    void SetTotalProgress(const std::string& title, double fraction) override;
    void HideProgress() override;
    bool IsProgressShown() const override;
};

} // namespace console
