#pragma once

#include "console/core/SiteList.h"
#include "foundation/ui/T_fraStdFrame.h"

#include <memory>

namespace Ui {
class TfrmUrlList;
}

namespace platform::db {
class Database;
}

// The requests a child made: all of one day, or the blocked ones the parent
// has not marked seen. The parent opens an address in the browser, sees the
// category of a blocked request and marks the list's blocked requests seen.
namespace console {

class TfrmUrlList : public foundation::ui::T_fraStdFrame {
    Q_OBJECT
public:
    explicit TfrmUrlList(QWidget* Parent = nullptr);
    ~TfrmUrlList() override;

    // The database the list reads and marks; set before LoadSites.
    void SetDatabase(platform::db::Database& Database) { database_ = &Database; }

    // Day 0: the unseen blocked requests of every day.
    void LoadSites(std::int32_t ChildId, std::int32_t Day);
    // Marks every blocked request of the list seen (or not seen).
    void SetChecked(bool Value);
    void SetShowDate(bool Value);
    bool IsEmpty() const { return sites_.Rows.empty(); }
    void UpdateColors();

    // The current row, -1 without one.
    int CurrentRow() const;
    const TSiteList& Sites() const { return sites_; }

public slots:
    void btnOpenSiteClick();
    void grdSitesDblClick();
    void btnShowPreviewClick();
    void chbUrlsCheckedClick();
    void labMoreInfoClick();
    void sbSitesChange(int Position);
    void dsSitesDataChange();

private:
    void ShowRows();
    void ShowWarningOf(int Row);

    std::unique_ptr<Ui::TfrmUrlList> ui;
    platform::db::Database* database_ = nullptr;
    TSiteList sites_;
    bool FShowDate = true;
};

} // namespace console
