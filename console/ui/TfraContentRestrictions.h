#pragma once

#include "foundation/ui/T_fraStdFrame.h"

#include <memory>
#include <string>

namespace Ui {
class TfraContentRestrictions;
}

// The blocked content categories of a child, as their letters P, S, V, D.
namespace console {

class TfraContentRestrictions : public foundation::ui::T_fraStdFrame {
    Q_OBJECT
public:
    explicit TfraContentRestrictions(QWidget* Parent = nullptr);
    ~TfraContentRestrictions() override;

    // The letters of the checked boxes in the order P, S, V, D.
    std::string GetCategories() const;
    // Each box is checked exactly when its letter occurs in the text.
    void SetCategories(const std::string& Letters);

private:
    std::unique_ptr<Ui::TfraContentRestrictions> ui;
};

} // namespace console
