#pragma once

#include "foundation/ui/TfrmBlockURL.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TfrmBlockURLIE;
}

namespace agent {

// The agent's address-block dialog: a slider for the level, the category of
// a block and the buttons.
class TfrmBlockURLIE : public foundation::ui::TfrmBlockURL {
    Q_OBJECT
public:
    // ShowHelpTopic shows a help topic by its code; without it there is no
    // help to offer and "Pomoc" is disabled.
    explicit TfrmBlockURLIE(std::function<void(const std::string&)> ShowHelpTopic = {});
    ~TfrmBlockURLIE() override;

    void SetTypedMode(bool Typed) override;
    int GetLevel() const override;
    void SetLevel(int N) override;
    int GetMinLevel() const override;
    void SetMinLevel(int Level) override;
    int GetMaxLevel() const override;
    void SetMaxLevel(int Level) override;
    // "P", "S", "V" or "D" after the checked category.
    QString GetCategory() const override;
    // The topic of the page shown.
    std::string HelpTopic() const;

public slots:
    void btnOkClick();
    void ctlURLSliderChange(int Position);
    void btnHelpClick();

private:
    void PlaceControls();

    std::unique_ptr<Ui::TfrmBlockURLIE> ui;
    std::function<void(const std::string&)> showHelpTopic_;
};

} // namespace agent
