#pragma once

#include "foundation/ui/T_fraStdFrame.h"

#include <memory>

namespace Ui {
class TfraImageSpin;
}

// The child's picture, chosen from the console's list of children's pictures.
namespace console {

class TfraImageSpin : public foundation::ui::T_fraStdFrame {
    Q_OBJECT
public:
    explicit TfraImageSpin(QWidget* Parent = nullptr);
    ~TfraImageSpin() override;

    // The spin runs over the whole list; the first picture is shown.
    void ResetImages();
    int GetImageIndex() const;
    // An index outside the list stands at its nearest end.
    void SetImageIndex(int Index);

public slots:
    void spnImageChanging();

private:
    std::unique_ptr<Ui::TfraImageSpin> ui;
};

} // namespace console
