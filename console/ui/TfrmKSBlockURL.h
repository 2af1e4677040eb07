#pragma once

#include "foundation/ui/TfrmBlockURL.h"

#include <QString>
#include <memory>

class QButtonGroup;

namespace Ui {
class TfrmKSBlockURL;
}

// The console's address-block dialog for the options' address lists: the
// parent types the address; a block is filed under the chosen category at
// the narrowest form of the address.
namespace console {

class TfrmKSBlockURL : public foundation::ui::TfrmBlockURL {
    Q_OBJECT
public:
    TfrmKSBlockURL();
    ~TfrmKSBlockURL() override;

    // "P", "S", "V" or "D" by the item index of rgCategory; any other index
    // raises std::runtime_error "Unknow url category !".
    static QString CategoryLetter(int ItemIndex);
    QString GetCategory() const override;
    int CategoryIndex() const;
    void SetCategoryIndex(int ItemIndex);
    QString HelpTopic() const;

public slots:
    void btnOkClick();
    void btnHelpClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ThemeButtons();
    void FormCreate();
    void PlaceControls();

    std::unique_ptr<Ui::TfrmKSBlockURL> ui;
    QButtonGroup* rgCategoryItems;
};

} // namespace console
